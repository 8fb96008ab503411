#pragma once
// An HTTP response: a server side fills it and has BuildHeader compose an HTTP/1.1 header; the
// client parses a received HTTP/1.x header into it and keeps the body there. Texts and the body are
// memory-pool blocks.

#include <cstdint>

namespace pdcvt {

class cHttpResponse {
 public:
  virtual void Release() = 0;
  virtual void Reset() = 0;
  virtual void SetStatus(int32_t code) = 0;
  virtual void SetConnection(int32_t mode) = 0;
  virtual void SetFile(const char* path) = 0;
  // The body block (length + 1 bytes, a zero after them), or null for no body.
  virtual char* SetBody(const void* bytes, int32_t length) = 0;
  virtual void SetContentType(const char* text) = 0;
  virtual bool BuildHeader() = 0;
  // The length parsed (the whole text given), or -1.
  virtual int32_t ParseHeader(const char* bytes, int32_t length) = 0;
  virtual int32_t GetStatus() const = 0;
  virtual int32_t GetConnection() const = 0;
  virtual int64_t GetLastModified() const = 0;
  virtual char* GetBody() const = 0;
  virtual int32_t GetBodyLength() const = 0;
  virtual const char* GetHeader() const = 0;
  virtual int32_t GetHeaderLength() const = 0;
  virtual ~cHttpResponse() = default;
};

class cHttpResponseDefault : public cHttpResponse {
 public:
  cHttpResponseDefault() = default;
  ~cHttpResponseDefault() override;
  cHttpResponseDefault(const cHttpResponseDefault&) = delete;
  cHttpResponseDefault& operator=(const cHttpResponseDefault&) = delete;

  void Release() override { delete this; }
  void Reset() override;
  void SetStatus(int32_t code) override { m_status = code; }
  void SetConnection(int32_t mode) override { m_connection = mode; }
  void SetFile(const char* path) override;
  char* SetBody(const void* bytes, int32_t length) override;
  void SetContentType(const char* text) override;
  bool BuildHeader() override;
  int32_t ParseHeader(const char* bytes, int32_t length) override;
  int32_t GetStatus() const override { return m_status; }
  int32_t GetConnection() const override { return m_connection; }
  int64_t GetLastModified() const override { return m_lastModified; }
  char* GetBody() const override { return m_body; }
  int32_t GetBodyLength() const override { return m_bodyLength; }
  const char* GetHeader() const override { return m_header; }
  int32_t GetHeaderLength() const override { return m_headerLength; }

  // Of the parsed status line: the x of HTTP/1.x.
  int32_t GetMinorVersion() const { return m_minorVersion; }
  // Whether the parsed header stated a Content-Length.
  bool HasContentLength() const { return m_hasContentLength; }

 private:
  int32_t m_status = 0;
  int32_t m_connection = 1;
  char* m_body = nullptr;
  int32_t m_bodyLength = 0;
  char* m_contentType = nullptr;
  int64_t m_lastModified = 0;
  char* m_filePath = nullptr;
  char* m_header = nullptr;
  int32_t m_headerLength = 0;
  int32_t m_minorVersion = 1;
  bool m_hasContentLength = false;
};

cHttpResponseDefault* CreateHttpResponse();

}  // namespace pdcvt
