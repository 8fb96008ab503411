#pragma once
// An HTTP/1.1 request in both directions: the client fills it and has Build compose the request
// text; the parser (Feed) fills the same fields from received request bytes. Texts and buffers
// are memory-pool blocks; the request text lives in a string builder.

#include "StringBuilder.h"

#include <cstdint>

namespace pdcvt {

enum : int32_t {
  kHttpGet = 0, kHttpPost, kHttpHead, kHttpPut, kHttpDelete, kHttpTrace, kHttpConnect, kHttpOptions,
  kHttpNoMethod = 8,
};

// Parser states.
enum : int32_t {
  kRequestNew = 0,
  kRequestHeader = 1,
  kRequestBody = 2,
  kRequestPartHeader = 3,
  kRequestPartData = 4,
  kRequestFailed = 10,
  kRequestComplete = 11,
};

// The parser dispatches it (no sender, the request as data, length 0) when a part names a file;
// a handler may then SetFileName to choose where the data goes.
constexpr int32_t kEventRequestPartFile = 104;

class cHttpRequest {
 public:
  virtual void Release() = 0;
  virtual void Reset() = 0;
  // Bytes consumed, or -1 (the request failed). The caller passes what was not consumed again
  // with the bytes that follow; a request header is passed whole. A multipart body is parsed on
  // the event system's owner thread, where event 104 is dispatched.
  virtual int32_t Feed(const char* bytes, int32_t length) = 0;
  virtual int32_t GetPathPartCount() const = 0;
  virtual const char* GetPathPart(int32_t index) const = 0;
  virtual const char* GetPath() const = 0;
  virtual void SetMethod(int32_t method) = 0;
  virtual void SetHost(const char* host, int32_t port) = 0;
  virtual void SetPath(const char* text, int32_t length) = 0;
  virtual void SetQuery(const char* text, int32_t length) = 0;
  virtual void SetIfModifiedSince(int64_t timeValue) = 0;
  virtual void SetUploadFile(const char* path) = 0;
  virtual void SetFileName(const char* name) = 0;
  virtual void SetContentType(const char* text, int32_t length) = 0;
  virtual void SetBody(const void* bytes, int32_t length) = 0;
  virtual bool Build() = 0;
  virtual int32_t GetState() const = 0;
  virtual int32_t GetMethod() const = 0;
  virtual int32_t GetConnection() const = 0;
  virtual const char* GetParam(const char* name) const = 0;
  virtual const char* GetBoundary() const = 0;
  virtual const char* GetFileName() const = 0;
  virtual const char* GetBody() const = 0;
  virtual int32_t GetBodyLength() const = 0;
  virtual const char* GetText() const = 0;
  virtual int32_t GetTextLength() const = 0;
  virtual ~cHttpRequest() = default;
};

class cHttpRequestDefault : public cHttpRequest {
 public:
  static constexpr int32_t kMaxPathParts = 32;
  static constexpr int32_t kMaxQueryPairs = 31;
  // Bounds on what a client may send: a larger stated body or header fails the request.
  static constexpr int32_t kMaxBody = 64 * 1024 * 1024;
  static constexpr int32_t kMaxHeader = 64 * 1024;

  cHttpRequestDefault() = default;
  ~cHttpRequestDefault() override;
  cHttpRequestDefault(const cHttpRequestDefault&) = delete;
  cHttpRequestDefault& operator=(const cHttpRequestDefault&) = delete;

  void Release() override { delete this; }
  void Reset() override;
  int32_t Feed(const char* bytes, int32_t length) override;
  int32_t GetPathPartCount() const override { return m_partCount; }
  const char* GetPathPart(int32_t index) const override;
  const char* GetPath() const override { return m_path; }
  void SetMethod(int32_t method) override { m_method = method; }
  void SetHost(const char* host, int32_t port) override;
  void SetPath(const char* text, int32_t length) override;
  void SetQuery(const char* text, int32_t length) override;
  void SetIfModifiedSince(int64_t timeValue) override { m_ifModifiedSince = timeValue; }
  void SetUploadFile(const char* path) override;
  void SetFileName(const char* name) override;
  void SetContentType(const char* text, int32_t length) override;
  void SetBody(const void* bytes, int32_t length) override;
  // False (and no text) when the host, the path, a query text or the file name holds a control
  // character: it would break the request's lines.
  bool Build() override;
  int32_t GetState() const override { return m_state; }
  int32_t GetMethod() const override { return m_method; }
  int32_t GetConnection() const override { return m_connection; }
  const char* GetParam(const char* name) const override;
  const char* GetBoundary() const override { return m_boundary; }
  const char* GetFileName() const override { return m_fileName; }
  const char* GetBody() const override { return m_body; }
  int32_t GetBodyLength() const override { return m_bodyLength; }
  const char* GetText() const override { return m_text.GetText(); }
  int32_t GetTextLength() const override { return m_text.GetLength(); }

  int32_t GetPort() const { return m_port; }
  const char* GetHost() const { return m_host; }
  const char* GetContentType() const { return m_contentType; }
  int32_t GetQueryCount() const { return m_queryCount; }
  const char* GetQueryName(int32_t index) const;
  const char* GetQueryValue(int32_t index) const;
  int64_t GetIfModifiedSince() const { return m_ifModifiedSince; }

 private:
  int32_t Fail();
  int32_t ParseHeader(const char* bytes, int32_t length);
  // One header line (without its CR LF); false when it makes the request fail.
  bool ParseHeaderLine(const char* line, int32_t length);
  int32_t ReadBody(const char* bytes, int32_t length);
  int32_t ReadPartHeader(const char* bytes, int32_t length);
  int32_t ReadPartData(const char* bytes, int32_t length);
  bool OpenPartFile();
  void ClosePartFile();
  void FreePathParts();

  int32_t m_state = kRequestNew;
  int32_t m_method = kHttpNoMethod;
  int32_t m_connection = 0;
  int32_t m_port = 80;
  char* m_host = nullptr;
  char* m_path = nullptr;
  char* m_parts[kMaxPathParts] = {};
  int32_t m_partCount = 0;
  char* m_queryNames[kMaxQueryPairs] = {};
  char* m_queryValues[kMaxQueryPairs] = {};
  int32_t m_queryCount = 0;
  int64_t m_ifModifiedSince = 0;
  cStringBuilder m_text;
  char* m_fileName = nullptr;
  char* m_body = nullptr;
  int32_t m_bodyLength = 0;
  int32_t m_received = 0;
  char* m_contentType = nullptr;
  char* m_boundary = nullptr;
  int32_t m_boundaryLength = 0;
  int m_partFile = -1;
};

cHttpRequestDefault* CreateHttpRequest();

}  // namespace pdcvt
