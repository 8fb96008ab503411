#pragma once
// The UDP socket: bound to a local address and port, every datagram one packet. Each queued
// packet goes to the dotted IPv4 address and port written in its own record.

#include "SocketBase.h"

#include <deque>

namespace pdcvt {

class cSocketUDP : public cSocketBase {
 public:
  cSocketUDP() = default;
  ~cSocketUDP() override;

  // `host` must be dotted IPv4 text (it is not looked up).
  int Send(const char* host, int32_t port, int32_t id, const void* data, int32_t length) override;
  int SendPacket(cSocketPacket* packet) override;

 protected:
  int Run() override;
  void ClearState() override;

 private:
  cSocketPacket* TakeFront(bool dropFront);

  std::deque<cSocketPacket*> m_queue;
};

}  // namespace pdcvt
