#pragma once
// TinyXML parses, prints and frees a document recursively, one stack frame per element level:
// a hostile document nested deep enough would overflow the stack. Documents are measured first.

#include <cstddef>
#include <string_view>

namespace kestor {

// The deepest element nesting any document of the library needs is far below this.
inline constexpr std::size_t kMaxXmlNesting = 1000;

// The offset of the first start tag that opens a level beyond `maxDepth`, or npos. Follows the
// markup the way TinyXML does (comments, CDATA, declarations, quoted attribute values) and
// errs on the side of counting too deep.
std::size_t FindExcessiveNesting(std::string_view text, std::size_t maxDepth = kMaxXmlNesting);

}  // namespace kestor
