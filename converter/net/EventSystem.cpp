/*
 * Carries events from any thread to handlers on the owner thread, through a locked queue and an
 * eventfd that is readable while events wait. Post copies the caller's bytes into one heap record,
 * queues it and signals; Pump clears the signal, takes the whole queue and passes each record
 * through Deliver to Dispatch, which calls the handlers of its id. The lock covers the queue
 * alone. The handler table is used without it, so it must stay on the owner thread.
 */
#include "EventSystem.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace pdcvt {

cEventSystem::cEventSystem() : m_owner(std::this_thread::get_id()) {
  // Nonblocking, so that a Pump with nothing posted returns 0 instead of hanging in read.
  m_notifyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

cEventSystem::~cEventSystem() {
  for (cEventMessage* message : m_queue) std::free(message);
  if (m_notifyFd >= 0) ::close(m_notifyFd);
}

void cEventSystem::Register(int32_t eventId, cEventHandler* handler) {
  assert(IsOwnerThread());
  m_handlers[eventId].push_back(handler);
}

int cEventSystem::Unregister(int32_t eventId, cEventHandler* handler) {
  assert(IsOwnerThread());
  const auto found = m_handlers.find(eventId);
  if (found == m_handlers.end()) return 0;
  std::vector<cEventHandler*>& list = found->second;
  const auto at = std::find(list.begin(), list.end(), handler);
  // Takes out one registration only: a handler registered twice for the id stays in the list once.
  if (at != list.end()) list.erase(at);
  if (!list.empty()) return 0;
  m_handlers.erase(found);
  return 1;
}

void cEventSystem::Dispatch(void* sender, int32_t eventId, const void* data, int32_t length) {
  assert(IsOwnerThread());
  const auto found = m_handlers.find(eventId);
  if (found == m_handlers.end()) return;
  // A handler may register or unregister (itself or another) while it runs: walk a copy and
  // skip a handler that has left meanwhile.
  const std::vector<cEventHandler*> handlers = found->second;
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (i > 0) {
      // Looked up afresh each time, because the handler just called may have erased the id's entry
      // and left "found" dangling.
      const auto live = m_handlers.find(eventId);
      if (live == m_handlers.end()) return;
      if (std::find(live->second.begin(), live->second.end(), handlers[i]) == live->second.end()) continue;
    }
    handlers[i]->OnEvent(sender, eventId, data, length);
  }
}

int cEventSystem::Post(void* sender, int32_t eventId, const void* data, int32_t length, int32_t extra) {
  if (m_notifyFd < 0 || length < 0 || extra < 0) return 0;
  const std::size_t copied = data != nullptr ? static_cast<std::size_t>(length) : 0;
  auto* message = static_cast<cEventMessage*>(
      std::malloc(sizeof(cEventMessage) + static_cast<std::size_t>(length) + static_cast<std::size_t>(extra)));
  if (message == nullptr) return 0;
  message->sender = sender;
  message->eventId = eventId;
  message->length = length;
  message->reserved = 0;
  if (copied > 0) std::memcpy(message->Data(), data, copied);
  else if (length > 0) std::memset(message->Data(), 0, static_cast<std::size_t>(length));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(message);
  }
  const uint64_t one = 1;
  // A full counter still leaves the fd readable, so the event is not lost.
  [[maybe_unused]] const ssize_t written = ::write(m_notifyFd, &one, sizeof one);
  return 1;
}

int cEventSystem::Pump() {
  assert(IsOwnerThread());
  if (m_notifyFd < 0) return 0;
  uint64_t count = 0;
  // Cleared before the queue is taken: an event posted after the swap signals again, whereas
  // clearing afterwards could wipe the signal of an event still waiting.
  [[maybe_unused]] const ssize_t got = ::read(m_notifyFd, &count, sizeof count);
  std::deque<cEventMessage*> ready;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ready.swap(m_queue);
  }
  int delivered = 0;
  while (!ready.empty()) {
    cEventMessage* message = ready.front();
    ready.pop_front();
    Deliver(message);
    ++delivered;
  }
  return delivered;
}

void cEventSystem::Deliver(cEventMessage* message) {
  if (message->length != 0) Dispatch(message->sender, message->eventId, message->Data(), message->length);
  else Dispatch(message->sender, message->eventId, nullptr, 0);
  std::free(message);
}

}  // namespace pdcvt
