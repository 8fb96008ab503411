/*
 * Runs a bound UDP socket on the worker thread, with one loop that polls for queued packets,
 * datagrams and the stop signal. Each queued packet carries its own destination and goes out as
 * one datagram, header included. A received datagram is checked against the length in its header
 * and passed to the listener as a view of the receive buffer, together with the sender's address.
 */
#include "SocketUDP.h"

#include "SocketWorker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pdcvt {

cSocketUDP::~cSocketUDP() { Close(); }

int cSocketUDP::Send(const char* host, int32_t port, int32_t id, const void* data, int32_t length) {
  length = PayloadLength(data, length);
  // The destination is kept in the packet as text and read by the worker just before sending, so
  // the result here says nothing about the address.
  return QueueFilledPacket(m_queue, new cSocketPacket(host, port, id, length), data, length);
}

int cSocketUDP::SendPacket(cSocketPacket* packet) { return QueuePacket(m_queue, packet); }

void cSocketUDP::ClearState() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (cSocketPacket* packet : m_queue) delete packet;
  m_queue.clear();
}

cSocketPacket* cSocketUDP::TakeFront(bool dropFront) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (dropFront && !m_queue.empty()) {
    delete m_queue.front();
    m_queue.pop_front();
  }
  if (m_queue.empty()) return nullptr;
  // Sending starts at byte 0 because the receiver needs the id and length in each datagram.
  m_queue.front()->SetOffset(0);
  return m_queue.front();
}

int cSocketUDP::Run() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kCloseSetup;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(m_port));
  // The range is tested because the cast to 16 bits above would turn port 65537 into 1. The
  // address is the one Open resolved, already in dotted form.
  if (m_port < 0 || m_port > 65535 || ::inet_pton(AF_INET, m_address, &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return kCloseSetup;
  }

  // recvfrom cuts off what does not fit in this buffer; the header of such a datagram then states
  // more than arrived, and the length test below drops it.
  std::vector<char> buffer(socket_worker::kReceiveSize);
  cSocketPacket* sending = nullptr;
  int reason = -1;
  while (reason < 0) {
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0},
                     {fd, static_cast<short>(POLLIN | (sending != nullptr ? POLLOUT : 0)), 0},
                     {m_stopFd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      reason = kCloseWaitFailed;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      socket_worker::DrainFd(m_wakeFd);
      if (sending == nullptr) sending = TakeFront(false);
    }
    while (sending != nullptr && sending->GetUsed() <= sending->GetOffset()) sending = TakeFront(true);
    if (sending != nullptr && (fds[1].revents & POLLOUT) != 0) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(sending->GetPeerPort());
      if (::inet_pton(AF_INET, sending->GetPeerAddress(), &to.sin_addr) != 1) {
        // An address that cannot be read ends the socket, not just this packet.
        reason = kCloseSocketError;
        break;
      }
      const ssize_t sent = ::sendto(fd, sending->GetBuffer() + sending->GetOffset(),
                                    static_cast<std::size_t>(sending->GetUsed() - sending->GetOffset()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      if (sent < 0) {
        // A port that refused an earlier datagram reports it here; datagrams carry on.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED) {
          reason = kCloseSocketError;
          break;
        }
        // Reporting the error has cleared it, and this packet has not gone out. Its offset is
        // unchanged, so the next turn tries the same packet again.
        if (errno == ECONNREFUSED) continue;
      } else {
        sending->SetOffset(sending->GetOffset() + static_cast<int32_t>(sent));
        // The finished packet is freed here and the next one taken without a new wake, since one
        // wake can stand for several packets.
        if (sending->GetOffset() >= sending->GetUsed()) sending = TakeFront(true);
      }
    }
    // POLLERR is included so that recvfrom picks up a pending error; left in place, it would make
    // each poll return at once.
    if ((fds[1].revents & (POLLIN | POLLERR)) != 0) {
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
      // UDP has no end of stream, so 0 means that an empty datagram arrived.
      if (got == 0) {
        reason = kClosePeer;
        break;
      }
      if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNREFUSED)
          reason = kCloseSocketError;
      } else if (got >= cSocketPacket::kHeaderSize) {
        // The header is read alone first, to learn the length. Of a 20-byte datagram 12 bytes can
        // be payload: a stated 10 is delivered as 18 bytes and the last 2 are ignored, a stated 13
        // is dropped.
        const cSocketPacket header(buffer.data(), cSocketPacket::kHeaderSize);
        const int32_t payload = header.GetPayloadLength();
        // A datagram shorter than its header says is dropped: the record never reaches past it.
        if (payload >= 0 && payload <= got - cSocketPacket::kHeaderSize && m_listener != nullptr) {
          char sender[INET_ADDRSTRLEN] = {};
          ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
          m_listener->OnPacket(this, cSocketPacket(sender, ntohs(from.sin_port), buffer.data(),
                                                   payload + cSocketPacket::kHeaderSize));
        }
      }
    }
    if (reason < 0 && (fds[2].revents & POLLIN) != 0) reason = kCloseStopped;
  }
  ::close(fd);
  return reason;
}

}  // namespace pdcvt
