/*
 * Holds what the client fills in for a request and composes the text to send from it. The setters
 * free the old value and store a copy in a pool block, except SetQuery, which adds to the pairs
 * already held. SetPath and SetQuery decode first and split afterwards, and as they return nothing
 * they report a refusal through m_state. Build runs last and reads all those fields. The parser
 * fills the same object through SetPath, SetQuery and SetContentType, so a change to these affects
 * received requests too.
 */
#include "HttpRequest.h"

#include "HttpPool.h"
#include "NetText.h"
#include "Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace pdcvt {

namespace http_pool {

char* ReadWholeFile(const char* path, int32_t& size, const char* file, int32_t line) {
  size = 0;
  if (path == nullptr) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  char* block = nullptr;
  // Strictly less than kMaxRequest, because the block takes one byte more than the file for the
  // final zero.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      info.st_size < cMemoryPool::kMaxRequest) {
    const auto bytes = static_cast<int32_t>(info.st_size);
    block = static_cast<char*>(PoolAlloc(int64_t{bytes} + 1, file, line));
    int32_t got = 0;
    // One read may deliver less than was asked for, so the loop goes on until the size from fstat
    // is reached. An interrupted read is repeated. If the file has shrunk meanwhile, read returns
    // 0, got stays below bytes and the partial block is dropped.
    while (block != nullptr && got < bytes) {
      const ssize_t n = ::read(fd, block + got, static_cast<std::size_t>(bytes - got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<int32_t>(n);
    }
    if (block != nullptr && got == bytes) {
      block[bytes] = '\0';
      size = bytes;
    } else {
      PoolFree(block);
      block = nullptr;
    }
  }
  ::close(fd);
  return block;
}

}  // namespace http_pool

using http_pool::CopyText;
using http_pool::FreeText;

namespace http_request_detail {

// A decoded path or query may hold CR, LF or other control bytes; written raw into the request
// they would end the line early and add header lines of their own.
bool HoldsControl(const char* text) {
  if (text == nullptr) return false;
  // The cast matters where char is signed: a byte of 0x80 or above would be negative there and
  // count as a control character, which would refuse names with accented letters.
  for (const char* p = text; *p != '\0'; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
  return false;
}

}  // namespace http_request_detail

cHttpRequestDefault* CreateHttpRequest() { return new cHttpRequestDefault(); }

cHttpRequestDefault::~cHttpRequestDefault() { Reset(); }

void cHttpRequestDefault::FreePathParts() {
  for (int32_t i = 0; i < m_partCount; ++i) FreeText(m_parts[i]);
  m_partCount = 0;
}

// Used by the destructor and by Feed before each new request. FreeText nulls each pointer, so a
// second call finds nothing left to free. The port and the If-Modified-Since time keep their
// values, and the method becomes GET, whereas a new object starts with kHttpNoMethod.
void cHttpRequestDefault::Reset() {
  FreeText(m_host);
  FreeText(m_path);
  FreePathParts();
  for (int32_t i = 0; i < m_queryCount; ++i) {
    FreeText(m_queryNames[i]);
    FreeText(m_queryValues[i]);
  }
  m_queryCount = 0;
  FreeText(m_fileName);
  FreeText(m_body);
  FreeText(m_contentType);
  FreeText(m_boundary);
  ClosePartFile();
  m_bodyLength = 0;
  m_received = 0;
  m_boundaryLength = 0;
  m_state = kRequestNew;
  m_method = kHttpGet;
  m_connection = 0;
  m_text.Clear();
}

// Null for an index out of range, and also for a part whose copy found no pool block, since
// SetPath counts that part all the same.
const char* cHttpRequestDefault::GetPathPart(int32_t index) const {
  return index >= 0 && index < m_partCount ? m_parts[index] : nullptr;
}

const char* cHttpRequestDefault::GetQueryName(int32_t index) const {
  return index >= 0 && index < m_queryCount ? m_queryNames[index] : nullptr;
}

const char* cHttpRequestDefault::GetQueryValue(int32_t index) const {
  return index >= 0 && index < m_queryCount ? m_queryValues[index] : nullptr;
}

void cHttpRequestDefault::SetHost(const char* host, int32_t port) {
  FreeText(m_host);
  m_host = CopyText(host, -1, __FILE__, __LINE__);
  m_port = port;
}

// The old path is freed before the text is read, so the text must not be this request's own path.
// As decoding comes before the split, a slash that decoding yields separates parts as well.
void cHttpRequestDefault::SetPath(const char* text, int32_t length) {
  FreeText(m_path);
  FreePathParts();
  length = http_pool::TextLength(text, length);
  if (text == nullptr) return;
  m_path = static_cast<char*>(PoolAlloc(int64_t{length} + 1, __FILE__, __LINE__));
  if (m_path == nullptr) return;
  UrlDecode(text, length, m_path);
  const int32_t decoded = static_cast<int32_t>(std::strlen(m_path));
  // Each slash starts one part, so the number of slashes is the number of slots needed, and
  // checking it first keeps the loop below within m_parts. "/a/b" has two slashes and gives "a"
  // and "b"; "/" gives one empty part; text before the first slash belongs to no part.
  if (std::count(m_path, m_path + decoded, '/') > kMaxPathParts) {
    // More parts than the request holds: refused whole rather than cut.
    FreeText(m_path);
    m_state = kRequestFailed;
    return;
  }
  const char* slash = static_cast<const char*>(std::memchr(m_path, '/', static_cast<std::size_t>(decoded)));
  const char* end = m_path + decoded;
  while (slash != nullptr) {
    const char* start = slash + 1;
    const char* next = static_cast<const char*>(std::memchr(start, '/', static_cast<std::size_t>(end - start)));
    const char* partEnd = next != nullptr ? next : end;
    m_parts[m_partCount++] = CopyText(start, static_cast<int32_t>(partEnd - start), __FILE__, __LINE__);
    slash = next;
  }
}

// Adds pairs to those already present, so kMaxQueryPairs bounds the sum over several calls. An
// empty or null text changes nothing.
void cHttpRequestDefault::SetQuery(const char* text, int32_t length) {
  length = http_pool::TextLength(text, length);
  if (text == nullptr || length == 0) return;
  char* decoded = static_cast<char*>(PoolAlloc(int64_t{length} + 1, __FILE__, __LINE__));
  if (decoded == nullptr) {
    m_state = kRequestFailed;
    return;
  }
  UrlDecode(text, length, decoded);
  const int32_t size = static_cast<int32_t>(std::strlen(decoded));
  // Pieces are one more than the separators: "a=1&b=2" has one "&" and needs two slots.
  const int64_t pieces = std::count(decoded, decoded + size, '&') + 1;
  if (m_queryCount + pieces > kMaxQueryPairs) {
    // More pairs than the request holds: refused whole rather than cut.
    m_state = kRequestFailed;
    PoolFree(decoded);
    return;
  }
  const char* at = decoded;
  const char* end = decoded + size;
  for (;;) {
    const char* amp = static_cast<const char*>(std::memchr(at, '&', static_cast<std::size_t>(end - at)));
    const char* pieceEnd = amp != nullptr ? amp : end;
    // The search stops at the end of the piece, so an "=" of the next pair is never taken. The
    // first "=" divides: "a=b=c" gives the name "a" and the value "b=c".
    const char* equals = static_cast<const char*>(std::memchr(at, '=', static_cast<std::size_t>(pieceEnd - at)));
    // A piece without "=" fails the request, and so does the empty piece after a trailing "&", as
    // in "a=1&". Pairs stored before it stay until Reset.
    if (equals == nullptr) {
      m_state = kRequestFailed;
      break;
    }
    m_queryNames[m_queryCount] = CopyText(at, static_cast<int32_t>(equals - at), __FILE__, __LINE__);
    m_queryValues[m_queryCount] =
        CopyText(equals + 1, static_cast<int32_t>(pieceEnd - equals - 1), __FILE__, __LINE__);
    ++m_queryCount;
    if (amp == nullptr) break;
    at = amp + 1;
  }
  PoolFree(decoded);
}

// Loads the file at once, so later changes to it do not reach the request. If it cannot be loaded,
// both the name and the body are left null. Otherwise the name is what follows the last slash or
// backslash: "/tmp/a.pdf" is sent as "a.pdf".
void cHttpRequestDefault::SetUploadFile(const char* path) {
  FreeText(m_fileName);
  FreeText(m_body);
  m_bodyLength = 0;
  m_body = http_pool::ReadWholeFile(path, m_bodyLength, __FILE__, __LINE__);
  if (m_body == nullptr) return;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  m_fileName = CopyText(name, -1, __FILE__, __LINE__);
}

void cHttpRequestDefault::SetFileName(const char* name) {
  FreeText(m_fileName);
  m_fileName = CopyText(name, -1, __FILE__, __LINE__);
}

void cHttpRequestDefault::SetContentType(const char* text, int32_t length) {
  FreeText(m_contentType);
  length = http_pool::TextLength(text, length);
  if (length > 0) m_contentType = CopyText(text, length, __FILE__, __LINE__);
}

// The length is set last, so after a failed allocation the body is null and its length 0, which
// Build takes as no body. Null bytes with a positive length reserve the block without copying
// anything into it.
void cHttpRequestDefault::SetBody(const void* bytes, int32_t length) {
  FreeText(m_body);
  m_bodyLength = 0;
  if (length <= 0) return;
  m_body = static_cast<char*>(PoolAlloc(int64_t{length} + 1, __FILE__, __LINE__));
  if (m_body == nullptr) return;
  if (bytes != nullptr) std::memcpy(m_body, bytes, static_cast<std::size_t>(length));
  m_body[length] = '\0';
  m_bodyLength = length;
}

// Names are compared with case, and for a name given twice the first value is returned.
const char* cHttpRequestDefault::GetParam(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < m_queryCount; ++i)
    if (m_queryNames[i] != nullptr && std::strcmp(m_queryNames[i], name) == 0) return m_queryValues[i];
  return nullptr;
}

// The text is cleared before the checks, so a refused request leaves none of an earlier one
// behind. The content type needs no check for control characters because it is only compared here,
// never written out. For GET the pairs go into the request line, for a form POST into the body.
bool cHttpRequestDefault::Build() {
  m_text.Clear();
  bool unsafe = http_request_detail::HoldsControl(m_host) || http_request_detail::HoldsControl(m_path) ||
                http_request_detail::HoldsControl(m_fileName);
  for (int32_t i = 0; i < m_queryCount && !unsafe; ++i)
    unsafe = http_request_detail::HoldsControl(m_queryNames[i]) || http_request_detail::HoldsControl(m_queryValues[i]);
  if (unsafe) return false;
  m_text.Append(m_method == kHttpPost ? "POST " : "GET ");
  if (m_path != nullptr) m_text.Append(m_path);
  if (m_method == kHttpGet) {
    for (int32_t i = 0; i < m_queryCount; ++i) {
      m_text.Append(i == 0 ? "?" : "&");
      const std::string name = AnsiToUtf8(m_queryNames[i] != nullptr ? m_queryNames[i] : "");
      const std::string value = AnsiToUtf8(m_queryValues[i] != nullptr ? m_queryValues[i] : "");
      m_text.Append(name.data(), static_cast<int32_t>(name.size()));
      m_text.Append("=");
      m_text.Append(value.data(), static_cast<int32_t>(value.size()));
    }
  }
  m_text.Append(" HTTP/1.1\r\nHost: ");
  if (m_host != nullptr) m_text.Append(m_host);
  if (m_port != 80) {
    m_text.Append(":");
    m_text.AppendInt(m_port);
  }
  m_text.Append("\r\nAccept: */*\r\nConnection: close\r\n");
  if (m_method == kHttpGet) {
    // With a time set, the server may answer that nothing has changed since then; without one,
    // caches on the way are asked not to answer from their store.
    if (m_ifModifiedSince > 0) {
      m_text.Append("Cache-Control: max-age=0\r\nIf-Modified-Since: ");
      m_text.Append(FormatHttpDate(m_ifModifiedSince).c_str());
      m_text.Append("\r\n");
    } else {
      m_text.Append("Cache-Control: no-cache\r\nPragma: no-cache\r\n");
    }
    m_text.Append("\r\n");
  } else if (m_method == kHttpPost && m_contentType != nullptr &&
             CompareNoCase(m_contentType, "application/json") == 0) {
    // Chosen only if the stored type is exactly "application/json", apart from case; a POST with
    // another type, or with none, goes out as a multipart form below.
    m_text.Append("Content-Type: application/json;charset=utf-8\r\nContent-Length: ");
    m_text.AppendInt(m_bodyLength);
    m_text.Append("\r\n\r\n");
    if (m_bodyLength > 0) m_text.Append(m_body, m_bodyLength);
  } else if (m_method == kHttpPost) {
    char boundary[48];
    std::snprintf(boundary, sizeof boundary, "---------------------------%d", static_cast<int32_t>(std::time(nullptr)));
    // The form is composed in a builder of its own because its length has to stand in the header,
    // ahead of the form itself.
    cStringBuilder body;
    for (int32_t i = 0; i < m_queryCount; ++i) {
      const std::string name = AnsiToUtf8(m_queryNames[i] != nullptr ? m_queryNames[i] : "");
      const std::string value = AnsiToUtf8(m_queryValues[i] != nullptr ? m_queryValues[i] : "");
      body.Append("--");
      body.Append(boundary);
      body.Append("\r\nContent-Disposition: form-data; name=\"");
      body.Append(name.data(), static_cast<int32_t>(name.size()));
      body.Append("\"\r\n\r\n");
      body.Append(value.data(), static_cast<int32_t>(value.size()));
      body.Append("\r\n");
    }
    body.Append("--");
    body.Append(boundary);
    body.Append("\r\n");
    if (m_bodyLength > 0) {
      const std::string name = AnsiToUtf8(m_fileName != nullptr ? m_fileName : "");
      body.Append("Content-Disposition: form-data; name=\"file\"; filename=\"");
      body.Append(name.data(), static_cast<int32_t>(name.size()));
      body.Append("\"\r\nContent-Type: application/octet-stream\r\n\r\n");
      // Passed with its length, as a file may hold zero bytes.
      body.Append(m_body, m_bodyLength);
      body.Append("\r\n");
    }
    // The two dashes after the boundary mark the end of the form; ReadPartHeader recognises the
    // end of a received form by the same mark.
    body.Append("--");
    body.Append(boundary);
    body.Append("--\r\n");
    m_text.Append("Content-Length: ");
    m_text.AppendInt(body.GetLength());
    m_text.Append("\r\nContent-Type: multipart/form-data; boundary=");
    m_text.Append(boundary);
    m_text.Append("\r\n\r\n");
    m_text.Append(body.GetText(), body.GetLength());
  }
  return true;
}

}  // namespace pdcvt
