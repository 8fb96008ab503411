#pragma once
// The part every socket shares: the resolved address and port, the wake and stop event fds, the
// send-queue lock, the worker thread and the listener. Open starts Run on the worker; Close sets
// the stop fd and joins, and since every wait of a worker watches the stop fd, it always returns.

#include "Socket.h"

#include <deque>
#include <mutex>
#include <thread>

namespace pdcvt {

class cSocketBase : public cSocket {
 public:
  void Release() override;
  void SetListener(cSocketListener* listener) override { m_listener = listener; }
  void SetPacketMode(int32_t) override {}
  bool Open(const char* host, int32_t port) override;
  void Close();

  // How long a connect may take (10000 ms unless a test shortens it).
  void SetConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }
  const char* GetAddress() const { return m_address; }

 protected:
  cSocketBase() = default;
  // The worker body; returns the close reason. OnClosed is called after it.
  virtual int Run() = 0;
  // Frees the send queue and any received bytes kept (the worker has ended).
  virtual void ClearState() = 0;
  // Wakes the worker after a queue change: nonzero when it was woken.
  int Wake();
  // A send queue of packets (TCP, UDP): the packet joins it and the worker wakes; 0 for none.
  int QueuePacket(std::deque<cSocketPacket*>& queue, cSocketPacket* packet);
  // The packet filled with the payload, then queued; 0 (and the packet freed) when it cannot hold
  // it. `length` comes from PayloadLength.
  int QueueFilledPacket(std::deque<cSocketPacket*>& queue, cSocketPacket* packet, const void* data, int32_t length);
  // A negative length sends the text up to its NUL.
  static int32_t PayloadLength(const void* data, int32_t length);

  char m_address[17] = {};
  int32_t m_port = 0;
  int m_wakeFd = -1;
  int m_stopFd = -1;
  std::mutex m_lock;
  std::thread m_worker;
  cSocketListener* m_listener = nullptr;
  int m_connectTimeoutMs = 10000;

 private:
  void Work();
};

}  // namespace pdcvt
