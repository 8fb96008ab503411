/*
 * Gives a socket the life cycle of its worker: opening makes the two event fds, resolves the host
 * and starts a thread that runs the derived class's loop and then reports the close reason.
 * Sending threads add packets under m_lock and signal m_wakeFd. Closing signals m_stopFd and joins
 * the worker, unless it runs on the worker itself, before the fds and the shared state go.
 */
#include "SocketBase.h"

#include "SocketWorker.h"

#include <cstring>

namespace pdcvt {

void cSocketBase::Release() {
  Close();
  delete this;
}

bool cSocketBase::Open(const char* host, int32_t port) {
  // Opening again ends the earlier connection first; the listener stays.
  cSocketListener* const listener = m_listener;
  Close();
  // Close has set the listener to null; it must be back before the thread starts, because the
  // worker reads it.
  m_listener = listener;
  m_stopFd = socket_worker::MakeEventFd();
  m_wakeFd = socket_worker::MakeEventFd();
  if (m_stopFd < 0 || m_wakeFd < 0 || !socket_worker::ResolveIPv4(host, m_address)) {
    Close();
    return false;
  }
  m_port = port;
  try {
    m_worker = std::thread(&cSocketBase::Work, this);
  } catch (...) {
    Close();
    return false;
  }
  return true;
}

void cSocketBase::Work() {
  const int reason = Run();
  if (m_listener != nullptr) m_listener->OnClosed(this, reason);
}

void cSocketBase::Close() {
  socket_worker::SignalFd(m_stopFd);
  if (m_worker.joinable()) {
    // A listener must not close its socket from a listener call; if one does, the worker is
    // left to end by itself rather than waiting for itself.
    if (m_worker.get_id() == std::this_thread::get_id()) m_worker.detach();
    else m_worker.join();
  }
  {
    // Wake tests and signals m_wakeFd under the same lock, so a sender cannot signal the fd while
    // it is being closed.
    std::lock_guard<std::mutex> guard(m_lock);
    socket_worker::CloseFd(m_stopFd);
    socket_worker::CloseFd(m_wakeFd);
  }
  ClearState();
  socket_worker::CopyAddress(m_address, nullptr);
  m_port = 0;
  m_listener = nullptr;
}

int cSocketBase::QueuePacket(std::deque<cSocketPacket*>& queue, cSocketPacket* packet) {
  if (packet == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    queue.push_back(packet);
  }
  // Wake takes m_lock itself and the mutex is not recursive, so the guard above must have ended by
  // now.
  return Wake();
}

int cSocketBase::QueueFilledPacket(std::deque<cSocketPacket*>& queue, cSocketPacket* packet, const void* data,
                                   int32_t length) {
  if (length > 0 && packet->Append(data, length) != length) {
    delete packet;
    return 0;
  }
  return QueuePacket(queue, packet);
}

int32_t cSocketBase::PayloadLength(const void* data, int32_t length) {
  if (length >= 0) return length;
  return data != nullptr ? static_cast<int32_t>(std::strlen(static_cast<const char*>(data))) : 0;
}

int cSocketBase::Wake() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_wakeFd < 0) return 0;
  socket_worker::SignalFd(m_wakeFd);
  return 1;
}

}  // namespace pdcvt
