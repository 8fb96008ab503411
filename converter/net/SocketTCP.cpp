/*
 * Runs one TCP connection on the worker thread: it connects, then polls the wake fd, the socket
 * and the stop fd until something gives a close reason. Senders add packets to m_queue under the
 * lock, and the worker sends the front one in as many parts as the socket takes. Received bytes
 * gather in m_received, which the worker alone touches while it runs, until they make whole
 * packets or the listener consumes them.
 */
#include "SocketTCP.h"

#include "SocketWorker.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pdcvt {

cSocketTCP::~cSocketTCP() { Close(); }

int cSocketTCP::Send(const char*, int32_t, int32_t id, const void* data, int32_t length) {
  // The length is settled first because it sizes the buffer: -1 with "abc" becomes 3, so the
  // packet gets room for 3 + 8 bytes.
  length = PayloadLength(data, length);
  return QueueFilledPacket(m_queue, new cSocketPacket(id, length), data, length);
}

int cSocketTCP::SendPacket(cSocketPacket* packet) { return QueuePacket(m_queue, packet); }

void cSocketTCP::ClearState() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (cSocketPacket* packet : m_queue) delete packet;
  m_queue.clear();
  m_received.clear();
  m_received.shrink_to_fit();
  m_consumed = 0;
}

// The packet returned stays in the queue while it is sent, so ClearState still frees it when the
// worker ends halfway. dropFront removes it once its last byte has gone.
cSocketPacket* cSocketTCP::TakeFront(bool dropFront) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (dropFront && !m_queue.empty()) {
    delete m_queue.front();
    m_queue.pop_front();
  }
  while (!m_queue.empty()) {
    cSocketPacket* packet = m_queue.front();
    // Packet mode sends from byte 0, header included; raw mode starts at 8. An empty raw packet
    // has 8 bytes used and offset 8, so it has nothing to send.
    packet->SetOffset(m_packetMode != 0 ? 0 : cSocketPacket::kHeaderSize);
    if (packet->GetUsed() > packet->GetOffset()) return packet;
    // Nothing to send: finished at once, so it cannot hold up the packets behind it.
    delete packet;
    m_queue.pop_front();
  }
  return nullptr;
}

int cSocketTCP::Run() {
  int fd = -1;
  int reason = socket_worker::Connect(m_address, m_port, m_stopFd, m_connectTimeoutMs, fd);
  if (reason != 0) {
    socket_worker::CloseFd(fd);
    return reason;
  }
  if (m_listener != nullptr) m_listener->OnConnected(this);

  std::vector<char> buffer(socket_worker::kReceiveSize);
  cSocketPacket* sending = nullptr;
  reason = -1;
  while (reason < 0) {
    // POLLOUT is asked for only while a packet is waiting: an idle socket is nearly always
    // writable, and poll would return at once again and again.
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0},
                     {fd, static_cast<short>(POLLIN | (sending != nullptr ? POLLOUT : 0)), 0},
                     {m_stopFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      reason = kCloseWaitFailed;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      // Drained before the queue is looked at: a packet added after the look signals the fd again
      // and is not missed.
      socket_worker::DrainFd(m_wakeFd);
      if (sending == nullptr) sending = TakeFront(false);
    }
    if (sending != nullptr && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const char* bytes = sending->GetBuffer() + sending->GetOffset();
      const ssize_t sent = ::send(fd, bytes, static_cast<std::size_t>(sending->GetUsed() - sending->GetOffset()),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        reason = kCloseSocketError;
        break;
      }
      if (sent > 0) {
        sending->SetOffset(sending->GetOffset() + static_cast<int32_t>(sent));
        // Progress leaves out the header in raw mode. With a payload of 100 and 50 bytes sent,
        // packet mode reports 50 of 108 and raw mode 50 of 100.
        const int32_t skip = m_packetMode != 0 ? 0 : cSocketPacket::kHeaderSize;
        if (m_listener != nullptr)
          m_listener->OnSent(this, sending->GetUsed() - skip, sending->GetOffset() - skip);
        if (sending->GetOffset() >= sending->GetUsed()) sending = TakeFront(true);
      }
    }
    if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got == 0) {
        reason = kClosePeer;
        break;
      }
      if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) reason = kCloseSocketError;
      } else {
        reason = OnReceive(buffer.data(), static_cast<int32_t>(got));
      }
    }
    if (reason < 0 && (fds[2].revents & POLLIN) != 0) reason = kCloseStopped;
  }
  socket_worker::CloseFd(fd);
  return reason;
}

int cSocketTCP::OnReceive(const char* data, int32_t length) {
  m_received.insert(m_received.end(), data, data + length);
  if (m_packetMode != 0) {
    while (m_received.size() - m_consumed >= static_cast<std::size_t>(cSocketPacket::kHeaderSize)) {
      const char* front = m_received.data() + m_consumed;
      const cSocketPacket header(front, cSocketPacket::kHeaderSize);
      const int32_t payload = header.GetPayloadLength();
      // Tested before the 8 is added below, so the sum cannot overflow.
      if (payload < 0 || payload > cSocketPacket::kMaxPayload) return kCloseSocketError;
      const int32_t size = payload + cSocketPacket::kHeaderSize;
      // An unfinished packet waits for the next receive. With 20 bytes held and a first payload of
      // 4, 12 bytes are handed out and the other 8 are read as the next header.
      if (m_received.size() - m_consumed < static_cast<std::size_t>(size)) break;
      if (m_listener != nullptr) m_listener->OnPacket(this, cSocketPacket(front, size));
      m_consumed += static_cast<std::size_t>(size);
    }
  } else if (m_listener != nullptr) {
    const int32_t available = static_cast<int32_t>(m_received.size() - m_consumed);
    int32_t used = m_listener->OnData(this, m_received.data() + m_consumed, available);
    // The listener's count is held between 0 and what it was given, so the erase below stays
    // inside the vector. Bytes it leaves are offered again, with the new ones behind them.
    if (used < 0) used = 0;
    if (used > available) used = available;
    m_consumed += static_cast<std::size_t>(used);
  }
  // Consumed bytes leave the front once per receive, not once per packet.
  m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(m_consumed));
  m_consumed = 0;
  return -1;
}

}  // namespace pdcvt
