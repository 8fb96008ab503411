/*
 * Parses received request bytes as a state machine driven by Feed. ParseHeader takes the header
 * and picks the next state: complete, a body of stated length, or a multipart form, for which
 * ReadPartHeader and ReadPartData take turns until the closing boundary. The methods return how
 * many bytes they used, and the caller must pass the rest again with what follows; 0 means that
 * more bytes are needed. Any failure goes through Fail, after which Feed returns -1 until Reset.
 */
#include "EventSystem.h"
#include "HttpPool.h"
#include "HttpRequest.h"
#include "NetText.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace pdcvt {

namespace http_request_parser_detail {

// The index of a name is the method's number, so the order must be that of the enum from kHttpGet
// to kHttpOptions, and the loop in ParseHeader counts these eight.
constexpr std::string_view kMethodNames[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "TRACE", "CONNECT", "OPTIONS"};

// Whole texts, ASCII letters folded.
bool SameNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because views have no terminator and the comparison reads
  // a.size() bytes from both.
  return a.size() == b.size() && CompareNoCaseN(a.data(), b.data(), static_cast<int32_t>(a.size())) == 0;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from = 0) {
  // The position returned counts from the start of the text, not from `from`.
  if (pattern.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + pattern.size() <= text.size(); ++i)
    if (CompareNoCaseN(text.data() + i, pattern.data(), static_cast<int32_t>(pattern.size())) == 0) return i;
  return std::string_view::npos;
}

std::size_t FindBytes(std::string_view text, std::string_view pattern) {
  const auto at = std::search(text.begin(), text.end(), pattern.begin(), pattern.end());
  return at == text.end() ? std::string_view::npos : static_cast<std::size_t>(at - text.begin());
}

// A file name a client may choose: no folder part left, nothing that names a folder, no
// control character and no backslash (a separator on the client's side).
bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Unsigned, so that the bytes of 0x80 and above in a UTF-8 name do not pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/') return false;
  }
  return true;
}

}  // namespace http_request_parser_detail

namespace request_parser = http_request_parser_detail;

// Returns -1 so that a caller can write "return Fail()". The file of a part cut short is closed
// but not removed.
int32_t cHttpRequestDefault::Fail() {
  ClosePartFile();
  m_state = kRequestFailed;
  return -1;
}

void cHttpRequestDefault::ClosePartFile() {
  if (m_partFile >= 0) ::close(m_partFile);
  m_partFile = -1;
}

int32_t cHttpRequestDefault::Feed(const char* bytes, int32_t length) {
  if (bytes == nullptr) return -1;
  length = http_pool::TextLength(bytes, length);
  switch (m_state) {
    case kRequestNew:
    // A completed request is cleared only when the next bytes arrive, so the caller can read its
    // fields until then. After that, pointers from its getters are no longer valid.
    case kRequestComplete:
      Reset();
      return ParseHeader(bytes, length);
    case kRequestHeader: return ParseHeader(bytes, length);
    case kRequestBody: return ReadBody(bytes, length);
    case kRequestPartHeader: return ReadPartHeader(bytes, length);
    case kRequestPartData: return ReadPartData(bytes, length);
    default: return -1;
  }
}

int32_t cHttpRequestDefault::ParseHeader(const char* bytes, int32_t length) {
  // The whole header, its empty line included, within the bound.
  const std::string_view all(bytes, static_cast<std::size_t>(std::min(length, kMaxHeader)));
  const std::size_t end = request_parser::FindBytes(all, "\r\n\r\n");
  if (end == std::string_view::npos) return Fail();
  // Keeping the last CR LF lets the line loop find an end for each line. In "GET / HTTP/1.1",
  // "Host: a" and the empty line, `end` is 23, the header is 25 bytes long and 27 bytes are
  // consumed.
  const std::string_view header = all.substr(0, end + 2);  // every line with its CR LF

  const std::size_t lineEnd = header.find("\r\n");
  const std::string_view line = header.substr(0, lineEnd);
  const std::size_t methodEnd = line.find(' ');
  if (methodEnd == std::string_view::npos) return Fail();
  const std::string_view method = line.substr(0, methodEnd);
  m_method = kHttpNoMethod;
  for (int32_t i = 0; i < 8; ++i)
    if (request_parser::SameNoCase(method, request_parser::kMethodNames[i])) m_method = i;
  if (m_method == kHttpNoMethod) return Fail();

  std::size_t at = line.find_first_not_of(' ', methodEnd);
  const std::size_t targetEnd = at == std::string_view::npos ? at : line.find(' ', at);
  // The target must be followed by a space, so a request line without a version, such as "GET /",
  // fails here.
  if (targetEnd == std::string_view::npos) return Fail();
  const std::string_view target = line.substr(at, targetEnd - at);
  const std::size_t question = target.find('?');
  if (question != std::string_view::npos) {
    SetQuery(target.data() + question + 1, static_cast<int32_t>(target.size() - question - 1));
    if (m_state == kRequestFailed) return Fail();
  }
  // Without a "?" the position is npos, the largest value, and min picks the whole target.
  // "/a?b=1" gives the path "/a" and the query "b=1".
  SetPath(target.data(), static_cast<int32_t>(std::min(question, target.size())));
  // Both tests are needed: too many parts set the failed state, while a missing pool block only
  // leaves the path null.
  if (m_state == kRequestFailed || m_path == nullptr) return Fail();

  at = line.find_first_not_of(' ', targetEnd);
  if (at == std::string_view::npos || !request_parser::SameNoCase(request_parser::TrimBlanks(line.substr(at)), "HTTP/1.1"))
    return Fail();

  // Complete is the assumption for a request without a body; the lines read next may supply a
  // length or a type that changes it below.
  m_state = kRequestComplete;
  std::size_t next = lineEnd + 2;
  while (next < header.size()) {
    const std::size_t stop = header.find("\r\n", next);
    if (!ParseHeaderLine(header.data() + next, static_cast<int32_t>(stop - next))) return Fail();
    next = stop + 2;
  }
  // Tested before the length, because a form ends at its closing boundary and the stated length
  // plays no part in that.
  if (m_contentType != nullptr && request_parser::SameNoCase(m_contentType, "multipart/form-data")) {
    if (m_boundary == nullptr) return Fail();
    m_state = kRequestPartHeader;
  } else if (m_bodyLength > 0) {
    m_state = kRequestBody;
  }
  return static_cast<int32_t>(end + 4);
}

bool cHttpRequestDefault::ParseHeaderLine(const char* text, int32_t length) {
  const std::string_view line(text, static_cast<std::size_t>(length));
  const std::size_t colon = line.find(':');
  // A line without a colon is skipped, as is a header with a name not handled below.
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = request_parser::TrimBlanks(line.substr(colon + 1));
  if (request_parser::SameNoCase(name, "Connection")) {
    if (request_parser::SameNoCase(value, "close")) m_connection = 1;
    else if (request_parser::SameNoCase(value, "keep-alive")) m_connection = 2;
  } else if (request_parser::SameNoCase(name, "Content-Length")) {
    // Digits only and within the bound, checked before the body is ever allocated.
    int32_t stated = -1;
    // The whole value has to be digits: "12a" stops before the end and is refused, and a number
    // too large for int32_t gives an error. "-0" would parse as 0, which is why the sign is tested
    // separately.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), stated);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || stated < 0 ||
        stated > kMaxBody || value.front() == '-')
      return false;
    m_bodyLength = stated;
  } else if (request_parser::SameNoCase(name, "Content-Type")) {
    const std::size_t semicolon = value.find(';');
    const std::string_view type = request_parser::TrimBlanks(value.substr(0, semicolon));
    SetContentType(type.data(), static_cast<int32_t>(type.size()));
    http_pool::FreeText(m_boundary);
    m_boundaryLength = 0;
    if (request_parser::SameNoCase(type, "multipart/form-data") && semicolon != std::string_view::npos) {
      const std::string_view rest = value.substr(semicolon);
      const std::size_t key = request_parser::FindNoCase(rest, "boundary=");
      // Not refused here; ParseHeader fails the request when a form has ended up without a
      // boundary.
      if (key == std::string_view::npos) return true;
      std::string_view boundary = rest.substr(key + 9);
      boundary = request_parser::TrimBlanks(boundary.substr(0, boundary.find(';')));
      if (boundary.empty()) return false;
      // Stored with the line break and dashes that precede it between parts: for "XX" the text is
      // CR LF "--XX", 6 bytes. ReadPartData searches for all of it, ReadPartHeader skips the first
      // two bytes.
      const std::string stored = "\r\n--" + std::string(boundary);
      m_boundary = http_pool::CopyText(stored.data(), static_cast<int32_t>(stored.size()), __FILE__, __LINE__);
      if (m_boundary == nullptr) return false;
      m_boundaryLength = static_cast<int32_t>(stored.size());
    }
  }
  return true;
}

int32_t cHttpRequestDefault::ReadBody(const char* bytes, int32_t length) {
  if (m_body == nullptr) {
    m_body = static_cast<char*>(PoolAlloc(int64_t{m_bodyLength} + 1, __FILE__, __LINE__));
    if (m_body == nullptr) return Fail();
    m_received = 0;
  }
  // Takes no more than the body still lacks. With 8 of 10 bytes received and 5 passed, 2 are
  // copied and 2 returned; the other 3 belong to whatever follows this request.
  const int32_t count = std::min(length, m_bodyLength - m_received);
  if (count > 0) std::memcpy(m_body + m_received, bytes, static_cast<std::size_t>(count));
  m_received += std::max(count, 0);
  if (m_received >= m_bodyLength) {
    m_body[m_bodyLength] = '\0';
    m_state = kRequestComplete;
  }
  return std::max(count, 0);
}

int32_t cHttpRequestDefault::ReadPartHeader(const char* bytes, int32_t length) {
  const std::string_view all(bytes, static_cast<std::size_t>(length));
  const std::string_view dashBoundary(m_boundary + 2, static_cast<std::size_t>(m_boundaryLength - 2));
  // A part header still arriving is waited for, within the same bound as the request header.
  const std::size_t lineEnd = all.find("\r\n");
  if (lineEnd == std::string_view::npos) return length > kMaxHeader ? Fail() : 0;
  const std::string_view first = all.substr(0, lineEnd);
  const std::size_t found = request_parser::FindNoCase(first, dashBoundary);
  if (found == std::string_view::npos) return Fail();
  if (first.substr(found + dashBoundary.size()).substr(0, 2) == "--") {
    m_state = kRequestComplete;
    return static_cast<int32_t>(lineEnd + 2);
  }
  // Searched from the end of the boundary line itself, so that a part without header lines, whose
  // boundary is followed directly by the empty line, is found too.
  const std::size_t end = all.find("\r\n\r\n", lineEnd);
  if (end == std::string_view::npos) return length > kMaxHeader ? Fail() : 0;
  if (end + 4 > static_cast<std::size_t>(kMaxHeader)) return Fail();

  // Each part names its own file; a part without one is not written anywhere.
  http_pool::FreeText(m_fileName);
  std::size_t next = lineEnd + 2;
  while (next < end + 2) {
    const std::size_t stop = all.find("\r\n", next);
    const std::string_view line = all.substr(next, stop - next);
    next = stop + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !request_parser::SameNoCase(line.substr(0, colon), "Content-Disposition")) continue;
    // The file name is looked for only after "name=". In a line that has just "filename=", this
    // search hits the "name=" inside it, nothing follows, and the part counts as one without a
    // file.
    const std::size_t nameAt = request_parser::FindNoCase(line, "name=", colon);
    if (nameAt == std::string_view::npos) continue;
    const std::size_t fileAt = request_parser::FindNoCase(line, "filename=", nameAt + 5);
    if (fileAt == std::string_view::npos) continue;
    std::string_view value = line.substr(fileAt + 9);
    value = request_parser::TrimBlanks(value.substr(0, value.find(';')));
    // Drops the first and the last character, taken to be the quotes. An empty name, "" in the
    // line, is left empty and fails the check below.
    value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
    const std::size_t slash = value.rfind('/');
    if (slash != std::string_view::npos) value.remove_prefix(slash + 1);
    if (!request_parser::IsSafeFileName(value)) return Fail();
    m_fileName = http_pool::CopyText(value.data(), static_cast<int32_t>(value.size()), __FILE__, __LINE__);
    if (m_fileName == nullptr) return Fail();
    // Dispatched after the name is stored and before the file is opened, which happens in the
    // first ReadPartData, so a handler can still change it. A name set by the handler is used as
    // it stands, without the check above.
    cEventSystem::GetInstance()->Dispatch(nullptr, kEventRequestPartFile, this, 0);
  }
  m_state = kRequestPartData;
  return static_cast<int32_t>(end + 4);
}

bool cHttpRequestDefault::OpenPartFile() {
  const std::string name = Utf8ToAnsi(m_fileName);
  // Never replaces or follows what is already there.
  m_partFile = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  return m_partFile >= 0;
}

int32_t cHttpRequestDefault::ReadPartData(const char* bytes, int32_t length) {
  // Opens the file once per part, even if the data comes in many calls. With a null or empty name
  // nothing is opened, and the data is consumed without being written.
  if (m_partFile < 0 && m_fileName != nullptr && m_fileName[0] != '\0' && !OpenPartFile()) return Fail();
  const std::string_view all(bytes, static_cast<std::size_t>(length));
  const std::string_view boundary(m_boundary, static_cast<std::size_t>(m_boundaryLength));
  std::size_t data = request_parser::FindBytes(all, boundary);
  const bool found = data != std::string_view::npos;
  if (!found) {
    // Held back: a tail that may be the start of the boundary.
    data = all.size();
    const std::size_t longest = std::min(all.size(), boundary.size() - 1);
    // Tries the longest tail first, so that no byte of a possible boundary reaches the file. With
    // the boundary CR LF "--XX" and the data "abc" CR LF "-", three bytes are held back, "abc" is
    // written and 3 is returned.
    for (std::size_t keep = longest; keep > 0; --keep) {
      if (all.substr(all.size() - keep) == boundary.substr(0, keep)) {
        data = all.size() - keep;
        break;
      }
    }
  }
  std::size_t written = 0;
  while (m_partFile >= 0 && written < data) {
    const ssize_t n = ::write(m_partFile, bytes + written, data - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail();
    written += static_cast<std::size_t>(n);
  }
  if (!found) return static_cast<int32_t>(data);
  ClosePartFile();
  m_state = kRequestPartHeader;
  // Skips the CR LF but leaves the dashes and the boundary, which ReadPartHeader expects at the
  // start. For "abc" CR LF "--XX", `data` is 3 and 5 bytes are consumed.
  return static_cast<int32_t>(data + 2);
}

}  // namespace pdcvt
