/*
 * Runs HTTP requests, downloads and uploads, one socket per task, and reports them on the event
 * system's owner thread. Start builds the request text, lists the task and opens the socket; the
 * socket's listener calls then send the text in chunks, parse the header and put the body into
 * memory, into a temporary file or nowhere. Those calls work on the task under m_lock but do not
 * free it: they post events, and OnEvent runs the callback and destroys the task on its close
 * event. Tasks are found by socket address, with a serial to tell apart two that had the same one.
 */
#include "Http.h"

#include "NetText.h"
#include "SocketBase.h"
#include "Utility.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pdcvt {

// Task states.
enum : int32_t {
  // A task waits here for the whole header, passes through 5, goes to 6, 8 or 9 when there is a
  // body to take in, and ends at 11, where further bytes are dropped.
  kTaskWaitHeader = 0,
  kTaskHeaderRead = 5,
  kTaskWritingFile = 6,
  kTaskReadingBody = 8,
  kTaskDroppingBody = 9,
  kTaskComplete = 11,
};

enum : int32_t { kTaskRequest = 1, kTaskDownload = 2, kTaskUpload = 3 };

// Holds one reference each to the socket, request and response, which DestroyTask releases. The
// body pointer comes from the response's SetBody and is not freed by the task.
struct cHttpTask {
  cSocket* socket = nullptr;
  int32_t kind = kTaskRequest;
  int32_t state = kTaskWaitHeader;
  cHttpRequestDefault* request = nullptr;
  cHttpResponseDefault* response = nullptr;
  // Request text bytes sent for an upload, response body bytes received for the other kinds;
  // events carry it as the progress so far.
  int32_t count = 0;
  int64_t context = 0;
  std::string filePath;
  int file = -1;
  char* body = nullptr;
  // Tells event 100 of this task from a late one of an earlier task whose socket had the same
  // address.
  uint32_t serial = 0;
  int32_t textSent = 0;      // bytes of the request text whose send completed
  bool failed = false;       // ends with 2 whatever the close reason
  bool closePosted = false;  // event 100 is on its way
  // The body has no stated length and ends with the connection (HTTP/1.0).
  bool untilClose = false;
  std::vector<char> received;  // such a body, while it is read into memory
};

// Lives on the stack of RequestSync, and its address serves as the request's context. Its fields
// change under m_lock only while m_sync points to it.
struct cHttpDefault::SyncWait {
  std::condition_variable wake;
  bool woken = false;
  cHttpResponse* response = nullptr;
  // The waiting request's task: an earlier one that timed out may carry the same context.
  uint32_t serial = 0;
};

namespace http_client_detail {

std::string TempPath(const cHttpTask& task) { return task.filePath + ".td"; }

bool WriteAll(int fd, const char* data, int32_t length) {
  // One write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  int32_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(length - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<int32_t>(n);
  }
  return true;
}

// The context travels as the event's sender and is turned back into a number in OnEvent; nothing
// here dereferences it.
void* ContextSender(int64_t context) { return reinterpret_cast<void*>(static_cast<intptr_t>(context)); }

// An HTTP/1.0 response without a Content-Length runs to the close of the connection, unless
// its status never carries a body.
bool BodyRunsToClose(const cHttpResponseDefault& response) {
  const int32_t status = response.GetStatus();
  return response.GetMinorVersion() == 0 && !response.HasContentLength() && status >= 200 && status != 204 &&
         status != 304;
}

}  // namespace http_client_detail

namespace client_detail = http_client_detail;

bool SplitUrl(const char* url, cHttpUrl& parts) {
  parts = cHttpUrl();
  if (url == nullptr) return false;
  const std::string_view text(url);
  const std::size_t scheme = text.find("http://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 7;
  const std::size_t slash = text.find('/', start);
  if (slash == std::string_view::npos) return false;
  const std::string_view authority = text.substr(start, slash - start);
  const std::size_t colon = authority.find(':');
  parts.host = std::string(authority.substr(0, colon));
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // At most five digits, so stoi cannot overflow: "99999" still converts and is then refused by
    // the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    parts.port = std::stoi(std::string(port));
    if (parts.port < 1 || parts.port > 65535) return false;
  }
  if (parts.host.empty()) return false;
  const std::size_t question = text.find('?', slash);
  parts.path = std::string(text.substr(slash, question == std::string_view::npos ? question : question - slash));
  if (question != std::string_view::npos) parts.query = std::string(text.substr(question + 1));
  return true;
}

cHttp* CreateHttp() { return new cHttpDefault(); }

cHttpDefault::cHttpDefault() {
  cEventSystem* events = cEventSystem::GetInstance();
  // Relies on the event ids being consecutive from closed to response; OnEvent tests the same
  // range.
  for (int32_t id = kEventHttpClosed; id <= kEventHttpResponse; ++id) events->Register(id, this);
}

cHttpDefault::~cHttpDefault() {
  // Tasks go first, so that no socket worker can still call into this object; events left in the
  // queue then find no handler here.
  CancelAll();
  cEventSystem* events = cEventSystem::GetInstance();
  for (int32_t id = kEventHttpClosed; id <= kEventHttpResponse; ++id) events->Unregister(id, this);
}

// Must be called without m_lock, and only for a task that has left m_tasks or never entered it, so
// that no listener call can find it any more.
void cHttpDefault::DestroyTask(cHttpTask* task) {
  // The socket first: its worker may still be inside a listener call.
  if (task->socket != nullptr) task->socket->Release();
  // Still open only when FinishDownload has not run, since that sets the descriptor to -1.
  if (task->file >= 0) {
    // A download that did not finish leaves no temporary file.
    ::close(task->file);
    ::unlink(client_detail::TempPath(*task).c_str());
  }
  if (task->request != nullptr) task->request->Release();
  if (task->response != nullptr) task->response->Release();
  delete task;
}

void cHttpDefault::CancelAll() {
  // Cleared first, so cancelled tasks are not reported to the callback.
  m_callback = nullptr;
  std::vector<cHttpTask*> tasks;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Once the list is empty, a listener call that was waiting for the lock finds no task and
    // returns.
    tasks.swap(m_tasks);
    if (m_sync != nullptr) {
      m_sync->woken = true;
      m_sync->wake.notify_all();
    }
  }
  // Outside the lock: releasing a socket waits for its worker, which may be waiting for it.
  for (cHttpTask* task : tasks) DestroyTask(task);
}

bool cHttpDefault::Upload(const char* url, const char* filePath, int64_t context) {
  return filePath != nullptr && Start(kTaskUpload, url, filePath, context);
}

bool cHttpDefault::Download(const char* url, const char* filePath, int64_t context) {
  return filePath != nullptr && filePath[0] != '\0' && Start(kTaskDownload, url, filePath, context);
}

bool cHttpDefault::Request(const char* url, const char* body, int64_t context) {
  return Start(kTaskRequest, url, body, context);
}

// The text is the body for a request and the file path for the other two kinds. On false the task
// is already destroyed and no callback will follow.
bool cHttpDefault::Start(int32_t kind, const char* url, const char* text, int64_t context) {
  cHttpUrl parts;
  if (!SplitUrl(url, parts)) return false;
  auto* task = new cHttpTask();
  task->kind = kind;
  task->context = context;
  if (kind != kTaskRequest) task->filePath = text;
  task->request = CreateHttpRequest();
  cHttpRequestDefault& request = *task->request;
  request.SetHost(parts.host.c_str(), parts.port);
  request.SetPath(parts.path.data(), static_cast<int32_t>(parts.path.size()));
  if (!parts.query.empty()) request.SetQuery(parts.query.data(), static_cast<int32_t>(parts.query.size()));
  if (kind == kTaskRequest) {
    // A null or empty body makes the request a GET; anything else is posted as JSON.
    if (text != nullptr && text[0] != '\0') {
      request.SetMethod(kHttpPost);
      request.SetContentType("application/json", -1);
      request.SetBody(text, static_cast<int32_t>(std::strlen(text)));
    } else {
      request.SetMethod(kHttpGet);
    }
  } else if (kind == kTaskDownload) {
    request.SetMethod(kHttpGet);
    int64_t written = 0;
    // The target's own write time is sent, or 0 when it cannot be read. FinishDownload stamps the
    // file with the server's Last-Modified, so the next download sends that same time back.
    if (!GetFileTimes(text, nullptr, nullptr, &written)) written = 0;
    request.SetIfModifiedSince(written);
  } else {
    request.SetMethod(kHttpPost);
    request.SetUploadFile(text);
  }
  // A path or query the request cannot hold whole is refused rather than sent cut.
  if (request.GetState() == kRequestFailed || request.GetPath() == nullptr || !request.Build()) {
    DestroyTask(task);
    return false;
  }
  task->response = CreateHttpResponse();
  task->socket = CreateSocket(0);
  task->socket->SetPacketMode(0);
  task->socket->SetListener(this);
  static_cast<cSocketBase*>(task->socket)->SetConnectTimeout(m_connectTimeoutMs);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    task->serial = m_nextSerial++;
    if (m_nextSerial == 0) m_nextSerial = 1;  // 0 is no task
    // Ties the waiting RequestSync to this task by its context, the address of its SyncWait. From
    // then on only the serial is compared.
    if (m_sync != nullptr && m_sync->serial == 0 && context == static_cast<int64_t>(reinterpret_cast<intptr_t>(m_sync)))
      m_sync->serial = task->serial;
    // Listed before Open, because the worker may report the connection before Open returns and
    // FindTask must already find the task.
    m_tasks.push_back(task);
  }
  if (task->socket->Open(parts.host.c_str(), parts.port)) return true;
  // No worker was started: nothing will ever end this task, so it goes now.
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.erase(std::find(m_tasks.begin(), m_tasks.end(), task));
  }
  DestroyTask(task);
  return false;
}

// Blocks until a listener call wakes it directly, so the response does not depend on Pump. A
// timeout of 0 or less waits without limit. Null means that the request could not start, timed
// out, or ended or was cancelled without a response. No reference is added for the caller: the
// task holds the response until its close event is handled or CancelAll runs.
cHttpResponse* cHttpDefault::RequestSync(const char* url, const char* body, int32_t timeoutMs) {
  SyncWait wait;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_sync != nullptr) return nullptr;  // one synchronous request at a time
    m_sync = &wait;
  }
  cHttpResponse* response = nullptr;
  if (Request(url, body, static_cast<int64_t>(reinterpret_cast<intptr_t>(&wait)))) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto woken = [&] { return wait.woken; };
    if (timeoutMs > 0) wait.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    else wait.wake.wait(lock, woken);
    response = wait.response;
    // Cleared under the same lock that guarded the wait, so no worker can reach the SyncWait after
    // it leaves the stack.
    m_sync = nullptr;
  } else {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sync = nullptr;
  }
  return response;
}

// The caller holds m_lock. Null means the task was cancelled or has already ended.
cHttpTask* cHttpDefault::FindTask(const cSocket* socket) const {
  for (cHttpTask* task : m_tasks)
    if (task->socket == socket) return task;
  return nullptr;
}

void cHttpDefault::OnConnected(cSocket* socket) {
  std::lock_guard<std::mutex> guard(m_lock);
  cHttpTask* task = FindTask(socket);
  if (task == nullptr) return;
  task->count = 0;
  task->textSent = 0;
  const int32_t length = task->request->GetTextLength();
  // Only the first chunk goes out here; OnSent sends each further one when the chunk before it is
  // complete. A text of two and a half chunks thus takes three sends.
  socket->Send(nullptr, 0, 0, task->request->GetText(), std::min(kChunk, length));
}

void cHttpDefault::OnSent(cSocket* socket, int32_t total, int32_t sent) {
  std::lock_guard<std::mutex> guard(m_lock);
  cHttpTask* task = FindTask(socket);
  // A chunk counts once its last byte is out.
  if (task == nullptr || sent < total) return;
  task->textSent += total;
  const int32_t length = task->request->GetTextLength();
  if (task->kind == kTaskUpload) {
    // Uploads report progress over the whole request text, headers included, not over the file
    // alone.
    task->count += total;
    const cHttpEventInfo info{0, length, task->count, task->response};
    cEventSystem::GetInstance()->Post(client_detail::ContextSender(task->context), kEventHttpSendProgress, &info,
                                      sizeof info, 0);
  }
  // Every kind sends the rest of a long request text.
  if (task->textSent < length)
    socket->Send(nullptr, 0, 0, task->request->GetText() + task->textSent, std::min(kChunk, length - task->textSent));
}

// Only posts the close event, because releasing the socket waits for its worker, which may be the
// thread running this call. OnEvent destroys the task later on the owner thread.
void cHttpDefault::OnClosed(cSocket* socket, int reason) {
  std::lock_guard<std::mutex> guard(m_lock);
  cHttpTask* task = FindTask(socket);
  // The order matters: a body that ends with the connection is finished before the close event is
  // posted, so its response or last progress event is delivered while the task still exists.
  if (task == nullptr) return;
  // Only an orderly close ends such a body whole; a failed connection leaves it failed.
  if (reason == kClosePeer && task->untilClose && !task->failed && task->state != kTaskComplete) EndUnstatedBody(*task);
  if (!task->closePosted) {
    task->closePosted = true;
    const cHttpEventInfo info{reason, static_cast<int32_t>(task->serial), 0, task->response};
    cEventSystem::GetInstance()->Post(socket, kEventHttpClosed, &info, sizeof info, 0);
  }
  // Wakes the waiter even when no response came; RequestSync then returns null.
  if (m_sync != nullptr && task->serial == m_sync->serial) {
    m_sync->woken = true;
    m_sync->wake.notify_all();
  }
}

// The caller holds m_lock. The task stays listed until OnEvent handles the close event, and
// closePosted keeps the later OnClosed from posting a second one.
void cHttpDefault::FailTask(cHttpTask& task) {
  task.failed = true;
  if (task.closePosted) return;
  task.closePosted = true;
  const cHttpEventInfo info{kCloseSocketError, static_cast<int32_t>(task.serial), 0, task.response};
  cEventSystem::GetInstance()->Post(task.socket, kEventHttpClosed, &info, sizeof info, 0);
}

// The caller holds m_lock. The response counts as whole from here on; a waiting RequestSync gets
// it at once, other users through the event.
void cHttpDefault::PostResponse(cHttpTask& task) {
  task.state = kTaskComplete;
  if (m_sync != nullptr && task.serial == m_sync->serial) {
    m_sync->response = task.response;
    m_sync->woken = true;
    m_sync->wake.notify_all();
  }
  const cHttpEventInfo info{0, task.response->GetBodyLength(), task.count, task.response};
  cEventSystem::GetInstance()->Post(client_detail::ContextSender(task.context), kEventHttpResponse, &info, sizeof info,
                                    0);
}

void cHttpDefault::FinishDownload(cHttpTask& task) {
  ::close(task.file);
  // Marks the file as finished, so DestroyTask neither closes it again nor removes the temporary
  // file.
  task.file = -1;
  const std::string temp = client_detail::TempPath(task);
  // Same folder, so the target is replaced in one step and never seen half written.
  if (::rename(temp.c_str(), task.filePath.c_str()) != 0) {
    ::unlink(temp.c_str());
    task.failed = true;
  } else {
    const int64_t modified = task.response->GetLastModified();
    if (modified > 0) SetFileTimes(task.filePath.c_str(), modified, modified, modified);
  }
  // Set even when the rename failed; the failed flag then makes OnEvent report 2.
  task.state = kTaskComplete;
}

// Returns how many bytes were used up. While the header is incomplete that is 0, and the same
// bytes come again with more behind them; after that each call uses everything it gets.
int32_t cHttpDefault::OnData(cSocket* socket, const char* data, int32_t length) {
  std::lock_guard<std::mutex> guard(m_lock);
  cHttpTask* task = FindTask(socket);
  // Bytes of a cancelled or failed task, or after a complete response, are dropped.
  if (task == nullptr || task->failed || task->state == kTaskComplete) return length;
  if (task->state != kTaskWaitHeader) {
    OnBody(*task, data, length);
    return length;
  }
  const std::string_view bytes(data, static_cast<std::size_t>(length));
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos || end + 4 > static_cast<std::size_t>(kMaxResponseHeader)) {
    // The limit holds both for a header that is complete but too long and for one whose end has
    // not come within kMaxResponseHeader bytes.
    if (end != std::string_view::npos || length > kMaxResponseHeader) {
      FailTask(*task);
      return length;
    }
    return 0;  // the socket keeps the bytes until the header is whole
  }
  // With 250 bytes whose blank line ends at 200, the header takes 200 and the other 50 go to
  // OnHeader as the start of the body.
  const auto headerLength = static_cast<int32_t>(end + 4);
  if (task->response->ParseHeader(data, headerLength) < 0) {
    // Not an HTTP/1.1 response: no OnResponse, the task ends with 2.
    FailTask(*task);
    return length;
  }
  OnHeader(*task, data + headerLength, length - headerLength);
  return length;
}

// Chooses where the body goes: into memory for a request, into the temporary file for a download
// with status 200, and counted but dropped for a download with another status. An upload is
// complete at its header, whatever body follows.
void cHttpDefault::OnHeader(cHttpTask& task, const char* data, int32_t length) {
  task.state = kTaskHeaderRead;
  if (task.kind != kTaskUpload && client_detail::BodyRunsToClose(*task.response))
    return StartUnstatedBody(task, data, length);
  const int32_t bodyLength = task.response->GetBodyLength();
  const int32_t take = std::min(length, bodyLength);
  if (task.kind == kTaskRequest && bodyLength > 0) {
    if (bodyLength > kMaxMemoryBody) return FailTask(task);
    // A null source asks the response for a buffer of that size, which this call and OnBody then
    // fill.
    task.body = task.response->SetBody(nullptr, bodyLength);
    if (task.body == nullptr) return FailTask(task);
    std::memcpy(task.body, data, static_cast<std::size_t>(take));
    task.state = kTaskReadingBody;
    task.count = take;
    if (task.count == bodyLength) PostResponse(task);
  } else if (bodyLength <= 0 || task.kind != kTaskDownload) {
    // A download without body bytes ends here too, without opening or replacing the target file.
    PostResponse(task);
  } else if (task.response->GetStatus() == 200) {
    MakeSurePathExists(task.filePath);
    // A link planted at the temporary name is not written through.
    task.file = ::open(client_detail::TempPath(task).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (task.file < 0) return FailTask(task);
    task.state = kTaskWritingFile;
    task.count = 0;
    // Called even when no body bytes came with the header: a download then reports a count of 0
    // with the full total.
    OnBody(task, data, length);
  } else {
    task.state = kTaskDroppingBody;
    task.count = 0;
    OnBody(task, data, length);
  }
}

// The counterpart of OnHeader's choice for a body whose end only the close of the connection
// shows. Nothing completes here; OnClosed finishes it through EndUnstatedBody.
void cHttpDefault::StartUnstatedBody(cHttpTask& task, const char* data, int32_t length) {
  task.untilClose = true;
  task.count = 0;
  if (task.kind == kTaskRequest) {
    task.state = kTaskReadingBody;
  } else if (task.response->GetStatus() == 200) {
    MakeSurePathExists(task.filePath);
    task.file = ::open(client_detail::TempPath(task).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (task.file < 0) return FailTask(task);
    task.state = kTaskWritingFile;
  } else {
    task.state = kTaskDroppingBody;
  }
  if (length > 0) OnUnstatedBody(task, data, length);
}

void cHttpDefault::OnUnstatedBody(cHttpTask& task, const char* data, int32_t length) {
  switch (task.state) {
    case kTaskReadingBody:
      // Compared by subtraction, because the sum of count and length could overflow.
      if (length > kMaxMemoryBody - task.count) return FailTask(task);
      task.received.insert(task.received.end(), data, data + length);
      task.count += length;
      break;
    case kTaskWritingFile: {
      // The count must stay within 32 bits: at 2147483000 bytes, another 647 fit and 648 fail the
      // task.
      if (length > INT32_MAX - task.count || !client_detail::WriteAll(task.file, data, length)) return FailTask(task);
      task.count += length;
      // The total is not known before the end: 0 until then.
      const cHttpEventInfo info{0, 0, task.count, task.response};
      cEventSystem::GetInstance()->Post(client_detail::ContextSender(task.context), kEventHttpReceiveProgress, &info,
                                        sizeof info, 0);
      break;
    }
    case kTaskDroppingBody:
      task.count = length > INT32_MAX - task.count ? INT32_MAX : task.count + length;
      break;
    default: break;
  }
}

// Called from OnClosed after an orderly close, under m_lock, as the end of the connection is the
// only sign that the body is whole.
void cHttpDefault::EndUnstatedBody(cHttpTask& task) {
  switch (task.state) {
    case kTaskReadingBody:
      if (task.count > 0) {
        task.body = task.response->SetBody(task.received.data(), task.count);
        if (task.body == nullptr) return FailTask(task);
      }
      // Swapping with an empty vector gives the memory back at once, which clear would not do.
      std::vector<char>().swap(task.received);
      PostResponse(task);
      break;
    case kTaskWritingFile: {
      FinishDownload(task);
      // The total is known at last, so this event carries it equal to the count, where earlier
      // ones had 0.
      const cHttpEventInfo info{0, task.count, task.count, task.response};
      cEventSystem::GetInstance()->Post(client_detail::ContextSender(task.context), kEventHttpReceiveProgress, &info,
                                        sizeof info, 0);
      break;
    }
    case kTaskDroppingBody: PostResponse(task); break;
    default: break;
  }
}

void cHttpDefault::OnBody(cHttpTask& task, const char* data, int32_t length) {
  if (task.untilClose) return OnUnstatedBody(task, data, length);
  const int32_t bodyLength = task.response->GetBodyLength();
  // Bytes past the stated length are dropped: with 990 of 1000 received, a block of 50 adds only
  // 10.
  const int32_t take = std::min(length, bodyLength - task.count);
  switch (task.state) {
    case kTaskReadingBody:
      std::memcpy(task.body + task.count, data, static_cast<std::size_t>(take));
      task.count += take;
      if (task.count == bodyLength) {
        // This writes one byte past the body, so the buffer from SetBody must hold bodyLength + 1
        // bytes.
        task.body[bodyLength] = '\0';
        PostResponse(task);
      }
      break;
    case kTaskWritingFile: {
      if (!client_detail::WriteAll(task.file, data, take)) return FailTask(task);
      task.count += take;
      // Done before the event is posted, so the target has been replaced, or the task marked
      // failed, when the last progress arrives. A download that went to the file posts no response
      // event; OnComplete follows with the result.
      if (task.count == bodyLength) FinishDownload(task);
      const cHttpEventInfo info{0, bodyLength, task.count, task.response};
      cEventSystem::GetInstance()->Post(client_detail::ContextSender(task.context), kEventHttpReceiveProgress, &info,
                                        sizeof info, 0);
      break;
    }
    case kTaskDroppingBody:
      task.count += take;
      if (task.count == bodyLength) PostResponse(task);
      break;
    default: break;
  }
}

// Runs on the owner thread and holds m_lock only to search the list. The callbacks run without it,
// because they may start or cancel tasks, which takes the same lock.
void cHttpDefault::OnEvent(void* sender, int32_t eventId, const void* data, int32_t length) {
  if (eventId < kEventHttpClosed || eventId > kEventHttpResponse || data == nullptr ||
      length < static_cast<int32_t>(sizeof(cHttpEventInfo)))
    return;
  cHttpEventInfo info;
  std::memcpy(&info, data, sizeof info);
  if (eventId == kEventHttpClosed) {
    cHttpTask* task = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (auto at = m_tasks.begin(); at != m_tasks.end(); ++at) {
        // In a close event the total field carries the serial, so an event left over from an
        // earlier socket at this address matches nothing.
        if ((*at)->socket == sender && (*at)->serial == static_cast<uint32_t>(info.total)) {
          task = *at;
          m_tasks.erase(at);
          break;
        }
      }
    }
    if (task == nullptr) return;
    // Success only for a response read whole: a connection that ends early has failed.
    const bool whole = task->state == kTaskComplete && !task->failed;
    // A peer that closes after 300 of 1000 stated bytes leaves the state short of complete, so the
    // result is 2 although the close was orderly.
    const int32_t result = (info.reason == kClosePeer || info.reason == kCloseStopped) && whole ? 0 : 2;
    const int64_t context = task->context;
    DestroyTask(task);
    // Last: the callback may release the client.
    if (m_callback != nullptr) m_callback->OnComplete(context, result);
    return;
  }
  // Only this client's own events: every client receives every event of these ids.
  const int64_t context = static_cast<int64_t>(reinterpret_cast<intptr_t>(sender));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The context alone may be shared by several tasks or clients, so the response pointer must
    // match as well. An event whose task is gone matches nothing and is ignored, and its response
    // pointer is not dereferenced.
    const bool mine = std::any_of(m_tasks.begin(), m_tasks.end(), [&](const cHttpTask* task) {
      return task->response == info.response && task->context == context;
    });
    if (!mine) return;
  }
  if (m_callback == nullptr) return;
  if (eventId == kEventHttpSendProgress) m_callback->OnSendProgress(context, info.total, info.count);
  else if (eventId == kEventHttpReceiveProgress) m_callback->OnReceiveProgress(context, info.total, info.count);
  else m_callback->OnResponse(context, info.response, &info);
}

}  // namespace pdcvt
