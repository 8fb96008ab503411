#include "XmlNesting.h"

namespace kestor {

namespace {

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position just after the end marker, or the end of the text.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view marker) {
  const std::size_t at = text.find(marker, from);
  return at == std::string_view::npos ? text.size() : at + marker.size();
}

}  // namespace

std::size_t FindExcessiveNesting(std::string_view text, std::size_t maxDepth) {
  std::size_t depth = 0;
  std::size_t position = 0;
  while ((position = text.find('<', position)) != std::string_view::npos) {
    const std::string_view rest = text.substr(position);
    if (rest.starts_with("<!--")) {
      position = SkipPast(text, position + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      position = SkipPast(text, position + 9, "]]>");
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      position = SkipPast(text, position + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) {
        --depth;
      }
      position = SkipPast(text, position + 2, ">");
    } else {
      // A start tag: quotes count only as attribute values, right after "=".
      const std::size_t tagStart = position;
      ++position;
      while (position < text.size() && text[position] != '>') {
        if (text[position] == '=') {
          ++position;
          while (position < text.size() && IsSpace(text[position])) {
            ++position;
          }
          if (position < text.size() && (text[position] == '"' || text[position] == '\'')) {
            const char quote = text[position];
            const std::size_t close = text.find(quote, position + 1);
            position = close == std::string_view::npos ? text.size() : close + 1;
          }
          continue;
        }
        ++position;
      }
      const bool empty = position < text.size() && text[position - 1] == '/';
      if (!empty && ++depth > maxDepth) {
        return tagStart;
      }
      position = position < text.size() ? position + 1 : position;
    }
  }
  return std::string_view::npos;
}

}  // namespace kestor
