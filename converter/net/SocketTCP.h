#pragma once
// The TCP client: packets (the default) or a raw byte stream that the listener consumes a part at
// a time. One send and one receive of 8192 bytes at a time; the send queue is first in, first out.

#include "SocketBase.h"

#include <deque>
#include <vector>

namespace pdcvt {

class cSocketTCP : public cSocketBase {
 public:
  cSocketTCP() = default;
  ~cSocketTCP() override;

  void SetPacketMode(int32_t on) override { m_packetMode = on; }
  // Host and port are not used: the data goes to the connected peer.
  int Send(const char* host, int32_t port, int32_t id, const void* data, int32_t length) override;
  // The socket owns the packet from now on.
  int SendPacket(cSocketPacket* packet) override;

 protected:
  int Run() override;
  void ClearState() override;

 private:
  // Cuts the received bytes into packets or hands them to OnData; a reason when the bytes end
  // the connection, else -1.
  int OnReceive(const char* data, int32_t length);
  // The front packet, made ready to send, or null (finished empty packets are dropped).
  cSocketPacket* TakeFront(bool dropFront);

  std::vector<char> m_received;
  std::size_t m_consumed = 0;  // bytes at the front of m_received already handed out
  std::deque<cSocketPacket*> m_queue;
  int32_t m_packetMode = 1;
};

}  // namespace pdcvt
