#pragma once
// The HTTP client: HTTP/1.1 requests, HTTP/1.x responses; one raw TCP socket and one task per
// request. Socket callbacks arrive on the socket workers and go through the event system
// (events 100 to 103), so the caller's callback runs on the event system's owner thread, in
// posting order.

#include "EventSystem.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "Socket.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pdcvt {

enum : int32_t {
  kEventHttpClosed = 100,
  kEventHttpSendProgress = 101,
  kEventHttpReceiveProgress = 102,
  kEventHttpResponse = 103,
};

// The data of events 100 to 103.
struct cHttpEventInfo {
  int32_t reason;
  int32_t total;
  int32_t count;
  cHttpResponse* response;
};
static_assert(sizeof(cHttpEventInfo) == 24);

class cHttpCallback {
 public:
  virtual void OnSendProgress(int64_t context, int32_t total, int32_t sent) = 0;
  // A body whose length the response does not state (it ends with the connection) has the
  // total 0 until it has ended.
  virtual void OnReceiveProgress(int64_t context, int32_t total, int32_t received) = 0;
  // The response stays the client's; it is valid until OnComplete of the same request.
  virtual void OnResponse(int64_t context, cHttpResponse* response, const cHttpEventInfo* info) = 0;
  // 0 success, 2 failure.
  virtual void OnComplete(int64_t context, int32_t result) = 0;

 protected:
  ~cHttpCallback() = default;
};

class cHttp {
 public:
  virtual void Release() = 0;
  virtual void CancelAll() = 0;
  virtual void SetCallback(cHttpCallback* callback) = 0;
  // The start calls: false (and no task, no callback) when the URL does not split, the request
  // cannot be composed or the socket cannot be opened.
  virtual bool Upload(const char* url, const char* filePath, int64_t context) = 0;
  virtual bool Download(const char* url, const char* filePath, int64_t context) = 0;
  virtual bool Request(const char* url, const char* body, int64_t context) = 0;
  virtual cHttpResponse* RequestSync(const char* url, const char* body, int32_t timeoutMs) = 0;
  virtual ~cHttp() = default;
};

struct cHttpUrl {
  std::string host;
  int32_t port = 80;
  std::string path;
  std::string query;
};

// "http://" is optional; the path starts at the first "/" after the host and is required; a ":"
// before it gives the port (1 to 65535), else 80; the query follows the first "?" of the path.
bool SplitUrl(const char* url, cHttpUrl& parts);

struct cHttpTask;

class cHttpDefault : public cHttp, public cSocketListener, public cEventHandler {
 public:
  // The largest body kept in memory; a larger stated one fails the request.
  static constexpr int32_t kMaxMemoryBody = 64 * 1024 * 1024;
  // A response header that has not ended within this many bytes fails the request.
  static constexpr int32_t kMaxResponseHeader = 64 * 1024;
  static constexpr int32_t kChunk = 4096;

  // On the event system's owner thread: registers for the events 100 to 103.
  cHttpDefault();
  ~cHttpDefault() override;
  cHttpDefault(const cHttpDefault&) = delete;
  cHttpDefault& operator=(const cHttpDefault&) = delete;

  void Release() override { delete this; }
  void CancelAll() override;
  void SetCallback(cHttpCallback* callback) override { m_callback = callback; }
  bool Upload(const char* url, const char* filePath, int64_t context) override;
  bool Download(const char* url, const char* filePath, int64_t context) override;
  bool Request(const char* url, const char* body, int64_t context) override;
  cHttpResponse* RequestSync(const char* url, const char* body, int32_t timeoutMs) override;

  // Sockets made from now on wait this long for their connection (tests).
  void SetConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }

  void OnConnected(cSocket* socket) override;
  void OnPacket(cSocket*, const cSocketPacket&) override {}
  void OnSent(cSocket* socket, int32_t total, int32_t sent) override;
  int32_t OnData(cSocket* socket, const char* data, int32_t length) override;
  void OnClosed(cSocket* socket, int reason) override;

  void OnEvent(void* sender, int32_t eventId, const void* data, int32_t length) override;

 private:
  struct SyncWait;

  bool Start(int32_t kind, const char* url, const char* text, int64_t context);
  // Under the lock.
  cHttpTask* FindTask(const cSocket* socket) const;
  // The rest of the response once its header is read; all the bytes are used.
  void OnBody(cHttpTask& task, const char* data, int32_t length);
  void OnHeader(cHttpTask& task, const char* data, int32_t length);
  // A body without a stated length, which the close of the connection ends (HTTP/1.0).
  void StartUnstatedBody(cHttpTask& task, const char* data, int32_t length);
  void OnUnstatedBody(cHttpTask& task, const char* data, int32_t length);
  void EndUnstatedBody(cHttpTask& task);
  // Ends the task from its worker: no more bytes are taken and event 100 follows at once.
  void FailTask(cHttpTask& task);
  void PostResponse(cHttpTask& task);
  void FinishDownload(cHttpTask& task);
  static void DestroyTask(cHttpTask* task);

  cHttpCallback* m_callback = nullptr;
  mutable std::mutex m_lock;  // over the task list and the synchronous wait
  std::vector<cHttpTask*> m_tasks;
  SyncWait* m_sync = nullptr;
  uint32_t m_nextSerial = 1;
  int m_connectTimeoutMs = 10000;
};

// A new client, registered with the event system; the caller ends it with Release.
cHttp* CreateHttp();

}  // namespace pdcvt
