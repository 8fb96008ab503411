#pragma once
// The network library's event dispatcher: worker threads post events (a sender, an id and a copy
// of some bytes) and the handlers registered for the id receive them on the owner thread, the
// thread of the first GetInstance. The owner delivers with Pump, or waits on GetNotifyFd in its
// own poll or Qt loop and pumps when it is readable.

#include "Singleton.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pdcvt {

class cEventHandler {
 public:
  virtual void OnEvent(void* sender, int32_t eventId, const void* data, int32_t length) = 0;

 protected:
  ~cEventHandler() = default;
};

class cEvent {
 public:
  virtual void Register(int32_t eventId, cEventHandler* handler) = 0;
  // Nonzero only when the id's last handler left.
  virtual int Unregister(int32_t eventId, cEventHandler* handler) = 0;
  virtual void Dispatch(void* sender, int32_t eventId, const void* data, int32_t length) = 0;
  // Nonzero when the event was queued.
  virtual int Post(void* sender, int32_t eventId, const void* data, int32_t length, int32_t extra) = 0;

 protected:
  ~cEvent() = default;
};

// The posted record: sender, id, length, then the data bytes (24 bytes before them).
struct cEventMessage {
  void* sender;
  int32_t eventId;
  int32_t length;
  int64_t reserved;
  // The data bytes follow.
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
};
static_assert(sizeof(cEventMessage) == 24);

class cEventSystem : public cSingleton<cEventSystem>, public cEvent {
 public:
  // Register, Unregister and Dispatch run on the owner thread only; handlers are not owned.
  void Register(int32_t eventId, cEventHandler* handler) override;
  int Unregister(int32_t eventId, cEventHandler* handler) override;
  void Dispatch(void* sender, int32_t eventId, const void* data, int32_t length) override;
  // Any thread. 0 when the record cannot be made (negative length, no memory, no notify fd).
  int Post(void* sender, int32_t eventId, const void* data, int32_t length, int32_t extra) override;

  // Owner thread: delivers the events queued so far, one at a time in posting order; returns
  // how many. Events posted meanwhile wait for the next Pump (the fd is readable again).
  int Pump();
  // Readable while events wait.
  int GetNotifyFd() const { return m_notifyFd; }
  bool IsOwnerThread() const { return std::this_thread::get_id() == m_owner; }

 private:
  friend class cSingleton<cEventSystem>;
  cEventSystem();
  ~cEventSystem();

  // Delivers one record and frees it.
  void Deliver(cEventMessage* message);

  int m_notifyFd = -1;
  std::thread::id m_owner;
  std::mutex m_lock;  // over the queue only
  std::deque<cEventMessage*> m_queue;
  std::unordered_map<int32_t, std::vector<cEventHandler*>> m_handlers;
};

}  // namespace pdcvt
