#pragma once
// The WebSocket client: connects like the TCP socket, sends the upgrade request, checks the
// answer, then exchanges packets as binary messages and "%07d:" texts as text messages. The
// 64-bit length form is sent with the 32-bit length in its first four bytes.

#include "SocketBase.h"

#include <deque>
#include <string>
#include <vector>

namespace pdcvt {

class cSocketWEB : public cSocketBase {
 public:
  static constexpr int32_t kMaxMessage = 64 * 1024 * 1024;
  static constexpr std::size_t kMaxReplyHeader = 8 * 1024;
  enum : int32_t { kText = 1, kMasked = 2 };

  cSocketWEB() = default;
  ~cSocketWEB() override;

  // The port argument carries the flags kText and kMasked. A text frame carries "%07d:" and
  // the `length` bytes of data; a binary frame a packet of the id and the data. 0 when the id
  // does not fit seven digits or no block could be had.
  int Send(const char* host, int32_t flags, int32_t id, const void* data, int32_t length) override;
  // An unmasked binary frame of the packet's id and payload; the packet stays with the caller.
  int SendPacket(cSocketPacket* packet) override;

 protected:
  int Run() override;
  void ClearState() override;

 private:
  // -1 while incomplete, 0 accepted, else the close reason.
  int CheckHandshake(const char* data, int32_t length, const std::string& key);
  // -1 to go on, else the close reason.
  int OnReceive(const char* data, int32_t length);
  char* TakeFront(bool dropFront);

  std::vector<char> m_received;
  std::size_t m_messageLength = 0;  // the message assembled so far, at the front
  bool m_inMessage = false;
  bool m_textMessage = false;
  std::string m_accept;
  std::size_t m_replyLength = 0;  // bytes of the upgrade reply received so far
  std::deque<char*> m_queue;  // pool blocks: start, length, sent, then the bytes
};

}  // namespace pdcvt
