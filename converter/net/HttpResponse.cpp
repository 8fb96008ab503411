/*
 * Composes HTTP response headers and parses received ones over one set of fields. The setters
 * store status, body, path and content type; BuildHeader then reads them and replaces m_header, so
 * it has to run after them. ParseHeader goes the other way: it clears the object through Reset,
 * then fills in the status, minor version, announced body length and modification date from the
 * text.
 */
#include "HttpResponse.h"

#include "HttpPool.h"
#include "NetText.h"
#include "StringBuilder.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <string_view>

namespace pdcvt {

namespace http_response_detail {

struct StatusLine {
  int32_t code;
  const char* text;
};
constexpr StatusLine kStatusLines[] = {
    {200, "200 OK\r\n"},           {400, "400 Bad Request\r\n"},
    {401, "401 Unauthorized\r\n"}, {403, "403 Forbidden\r\n"},
    {404, "404 Not Found\r\n"},    {500, "500 Internal Server Error\r\n"},
    {503, "503 Server Unavailable\r\n"},
};

struct ExtensionType {
  const char* extension;
  const char* type;
};
// Searched in this order, case-sensitive.
constexpr ExtensionType kExtensionTypes[] = {
    {"htm", "text/html"}, {"html", "text/html"}, {"js", "application/x-javascript"},
    {"png", "image/png"}, {"jpg", "image/jpg"},  {"sgz", "application/octet-stream"},
};

// The sizes are compared first, so CompareNoCaseN stays inside both views, which need no
// terminator, and a mere prefix does not match.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCaseN(a.data(), b.data(), static_cast<int32_t>(a.size())) == 0;
}

// A decimal made of digits only that fits 32 bits; -1 otherwise.
int32_t ReadDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int32_t value = -1;
  // from_chars accepts a leading "-" for a signed type, so signs are refused beforehand: "-5"
  // gives -1, not -5.
  if (text.empty() || text.front() == '-' || text.front() == '+') return -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12a" stops before the "a" and "2147483648" is out of range; both give -1.
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace http_response_detail

namespace response_detail = http_response_detail;

cHttpResponseDefault* CreateHttpResponse() { return new cHttpResponseDefault(); }

cHttpResponseDefault::~cHttpResponseDefault() { Reset(); }

void cHttpResponseDefault::Reset() {
  m_status = 0;
  http_pool::FreeText(m_body);
  http_pool::FreeText(m_contentType);
  http_pool::FreeText(m_filePath);
  http_pool::FreeText(m_header);
  m_bodyLength = 0;
  m_headerLength = 0;
  m_connection = 1;
  m_minorVersion = 1;
  m_hasContentLength = false;
}

// The path is kept beside the content because BuildHeader takes the content type from its
// extension when none was set.
void cHttpResponseDefault::SetFile(const char* path) {
  http_pool::FreeText(m_filePath);
  m_filePath = http_pool::CopyText(path, -1, __FILE__, __LINE__);
  http_pool::FreeText(m_body);
  m_bodyLength = 0;
  m_body = http_pool::ReadWholeFile(path, m_bodyLength, __FILE__, __LINE__);
}

// Null bytes with a positive length give a block whose content the caller fills in through the
// returned pointer. A negative length has the bytes measured as text. The old body goes first, so
// the bytes must not point into it.
char* cHttpResponseDefault::SetBody(const void* bytes, int32_t length) {
  http_pool::FreeText(m_body);
  m_bodyLength = 0;
  if (length < 0 && bytes != nullptr) length = http_pool::TextLength(static_cast<const char*>(bytes), -1);
  if (length <= 0) return nullptr;
  // Widened before adding 1, since the largest int32_t length plus the terminator does not fit 32
  // bits.
  m_body = static_cast<char*>(PoolAlloc(int64_t{length} + 1, __FILE__, __LINE__));
  if (m_body == nullptr) return nullptr;
  if (bytes != nullptr) std::memcpy(m_body, bytes, static_cast<std::size_t>(length));
  m_body[length] = '\0';
  m_bodyLength = length;
  return m_body;
}

void cHttpResponseDefault::SetContentType(const char* text) {
  http_pool::FreeText(m_contentType);
  m_contentType = http_pool::CopyText(text, -1, __FILE__, __LINE__);
}

// A status outside the table returns false before anything is composed, and a header built earlier
// stays in place.
bool cHttpResponseDefault::BuildHeader() {
  const char* statusLine = nullptr;
  for (const auto& line : response_detail::kStatusLines)
    if (line.code == m_status) statusLine = line.text;
  if (statusLine == nullptr) return false;
  cStringBuilder text;
  text.Append("HTTP/1.1 ");
  text.Append(statusLine);
  text.Append("Date: ");
  text.Append(FormatHttpDate(static_cast<int64_t>(std::time(nullptr))).c_str());
  text.Append("\r\nCache-Control: no-cache\r\n");
  if (m_connection == 1) text.Append("Connection: close\r\n");
  else if (m_connection == 2) text.Append("Connection: keep-alive\r\n");
  if (m_bodyLength > 0) {
    const char* type = m_contentType;
    if (type == nullptr && m_filePath != nullptr) {
      // "page.min.js" gives "js"; an extension not in the table, such as "PNG", ends as
      // application/octet-stream.
      const char* dot = std::strrchr(m_filePath, '.');
      if (dot != nullptr)
        for (const auto& entry : response_detail::kExtensionTypes)
          if (type == nullptr && std::strcmp(dot + 1, entry.extension) == 0) type = entry.type;
    }
    if (type == nullptr) type = "application/octet-stream";
    text.Append("Content-Type: ");
    text.Append(type);
    text.Append("\r\nContent-Length: ");
    text.AppendInt(m_bodyLength);
    text.Append("\r\n");
  }
  text.Append("\r\n");
  http_pool::FreeText(m_header);
  // Read while the builder still holds the text; Detach then hands the buffer over to m_header.
  m_headerLength = text.GetLength();
  m_header = text.Detach();
  return true;
}

int32_t cHttpResponseDefault::ParseHeader(const char* bytes, int32_t length) {
  Reset();
  if (bytes == nullptr) return -1;
  length = http_pool::TextLength(bytes, length);
  const std::string_view all(bytes, static_cast<std::size_t>(length));
  const std::size_t lineEnd = all.find("\r\n");
  if (lineEnd == std::string_view::npos) return -1;
  const std::string_view line = all.substr(0, lineEnd);
  // In "HTTP/1.1 200 OK" the first blank is at index 8 and the version digit at 7. Requiring 8
  // also guarantees that line[7] exists.
  const std::size_t blank = line.find(' ');
  // Any HTTP/1.x server is understood: the minor version only changes how a body without a
  // stated length ends.
  if (blank != 8 || !response_detail::SameNoCase(line.substr(0, 7), "HTTP/1.") || line[7] < '0' || line[7] > '9')
    return -1;
  const int32_t minorVersion = line[7] - '0';
  bool hasContentLength = false;
  const std::size_t codeAt = line.find_first_not_of(' ', blank);
  // A blank has to follow the code: in "HTTP/1.1 200 OK" codeAt is 9 and codeEnd 12, while
  // "HTTP/1.1 200" is refused.
  const std::size_t codeEnd = codeAt == std::string_view::npos ? codeAt : line.find(' ', codeAt);
  if (codeEnd == std::string_view::npos) return -1;
  m_status = response_detail::ReadDecimal(line.substr(codeAt, codeEnd - codeAt));
  if (m_status < 100 || m_status > 999) {
    m_status = 0;
    return -1;
  }
  std::size_t next = lineEnd + 2;
  for (;;) {
    const std::size_t stop = all.find("\r\n", next);
    // An empty line ends the headers; a last line without CR LF is not read.
    if (stop == std::string_view::npos || stop == next) break;
    const std::string_view header = all.substr(next, stop - next);
    next = stop + 2;
    const std::size_t colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = header.substr(colon + 1);
    if (response_detail::SameNoCase(name, "Content-Length")) {
      // A length that is not a plain decimal would size the body wrongly: the header is refused.
      m_bodyLength = response_detail::ReadDecimal(value);
      if (m_bodyLength < 0) {
        m_bodyLength = 0;
        return -1;
      }
      // m_bodyLength now holds the announced length although no body is stored yet; SetBody later
      // replaces it.
      hasContentLength = true;
    } else if (response_detail::SameNoCase(name, "Last-Modified")) {
      // The view has no terminator of its own, and ParseHttpDate expects one.
      const std::string date(value);
      m_lastModified = ParseHttpDate(date.c_str());
    }
  }
  // Stored only once the lines were accepted: after a refusal the values from Reset, 1 and false,
  // remain.
  m_minorVersion = minorVersion;
  m_hasContentLength = hasContentLength;
  return length;
}

}  // namespace pdcvt
