/*
 * Manages packet buffers, creates sockets by kind and wraps the system calls for event
 * descriptors, IPv4 lookup and connecting. A packet starts with its id and payload length, four
 * bytes each, and Append keeps that length current as it adds data. Connect polls a stop
 * descriptor beside the new socket, so that a waiting attempt can be ended from outside.
 */
#include "Socket.h"

#include "SocketTCP.h"
#include "SocketUDP.h"
#include "SocketWEB.h"
#include "SocketWorker.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pdcvt {

namespace socket_detail {

// Lowest byte first whatever the byte order of the host: 258 is stored as 2, 1, 0, 0.
void PutInt32(char* at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const char* at) {
  uint32_t v = 0;
  // Through unsigned char, or a byte of 0x80 and more would be sign-extended and spoil the higher
  // ones.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace socket_detail

cSocketPacket::cSocketPacket(int32_t id, int32_t room) { MakeBuffer(id, room); }

cSocketPacket::cSocketPacket(const char* address, int port, int32_t id, int32_t room) {
  SetPeer(address, port);
  MakeBuffer(id, room);
}

// Keeps the pointer without copying, so the buffer has to outlive the packet.
cSocketPacket::cSocketPacket(const void* buffer, int32_t used)
    : m_capacity(used), m_used(used), m_buffer(static_cast<char*>(const_cast<void*>(buffer))) {}

cSocketPacket::cSocketPacket(const char* address, int port, const void* buffer, int32_t used)
    : cSocketPacket(buffer, used) {
  SetPeer(address, port);
}

cSocketPacket::~cSocketPacket() {
  if (m_ownsBuffer) std::free(m_buffer);
}

void cSocketPacket::SetPeer(const char* address, int port) {
  socket_worker::CopyAddress(m_peerAddress, address);
  m_peerPort = static_cast<uint16_t>(port);
}

void cSocketPacket::MakeBuffer(int32_t id, int32_t room) {
  // A room that is negative or would overflow with the header added counts as 0; Append can still
  // grow the packet.
  if (room < 0 || room > INT32_MAX - kHeaderSize) room = 0;
  m_buffer = static_cast<char*>(std::malloc(static_cast<std::size_t>(room) + kHeaderSize));
  if (m_buffer == nullptr) return;
  m_ownsBuffer = true;
  m_capacity = room + kHeaderSize;
  m_used = kHeaderSize;
  socket_detail::PutInt32(m_buffer, id);
  socket_detail::PutInt32(m_buffer + 4, 0);
}

// Adds all the bytes or none and returns how many; null data adds zeros. The data must not point
// into this packet, as growing frees the old buffer before the copy.
int32_t cSocketPacket::Append(const void* data, int32_t count) {
  if (count <= 0 || !m_ownsBuffer || int64_t{m_used} + count > INT32_MAX) return 0;
  if (m_capacity - m_used < count) {
    // With a capacity of 16, 12 used and 30 to add, doubling passes 32 and stops at 64, which
    // leaves 52. The cap at INT32_MAX still leaves enough, because the sum was checked above.
    int64_t capacity = m_capacity > 0 ? m_capacity : 1;
    while (capacity - m_used < count) capacity *= 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    char* grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity)));
    if (grown == nullptr) return 0;
    std::memcpy(grown, m_buffer, static_cast<std::size_t>(m_used));
    std::free(m_buffer);
    m_buffer = grown;
    m_capacity = static_cast<int32_t>(capacity);
  }
  if (data != nullptr) std::memcpy(m_buffer + m_used, data, static_cast<std::size_t>(count));
  else std::memset(m_buffer + m_used, 0, static_cast<std::size_t>(count));
  m_used += count;
  socket_detail::PutInt32(m_buffer + 4, GetPayloadLength() + count);
  return count;
}

int32_t cSocketPacket::GetId() const { return m_used >= 4 ? socket_detail::GetInt32(m_buffer) : 0; }

// A wrapped buffer shorter than the header gives 0.
int32_t cSocketPacket::GetPayloadLength() const {
  return m_used >= kHeaderSize ? socket_detail::GetInt32(m_buffer + 4) : 0;
}

cSocket* CreateSocket(int32_t kind) {
  switch (kind) {
    case 0: return new cSocketTCP();
    case 1: return new cSocketUDP();
    case 2: return new cSocketWEB();
    default: return nullptr;
  }
}

namespace socket_worker {

// Non-blocking, so DrainFd returns at once when nothing was signalled.
int MakeEventFd() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void SignalFd(int fd) {
  const uint64_t one = 1;
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void DrainFd(int fd) {
  uint64_t value;
  if (fd < 0) return;
  // One read sets the counter back to 0, however many signals came before.
  [[maybe_unused]] const ssize_t got = ::read(fd, &value, sizeof value);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // -1 makes a second call harmless, and SignalFd and DrainFd skip it.
  fd = -1;
}

void CopyAddress(char address[17], const char* text) {
  // strncpy adds no terminator when it copies 16 characters; the zeros put here provide it.
  std::memset(address, 0, 17);
  if (text != nullptr) std::strncpy(address, text, 16);
}

bool ResolveIPv4(const char* host, char address[17]) {
  if (host == nullptr) return false;
  addrinfo hints{};
  // The cast to sockaddr_in below relies on getting IPv4 results only.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  char text[INET_ADDRSTRLEN] = {};
  const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  if (ok) CopyAddress(address, text);
  return ok;
}

// Returns 0 or a kClose code. The socket stays open when a step after its creation fails, so
// closing fd is up to the caller in either case.
int Connect(const char* address, int32_t port, int stopFd, int timeoutMs, int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kCloseSetup;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) return kCloseSocketError;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
    return kCloseSocketError;
  // One deadline for all turns: a poll broken off by a signal does not start the wait anew.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLOUT, 0}};
    const int ready = ::poll(fds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kCloseWaitFailed;
    }
    // Checked first, so a stop wins over a connection completed in the same poll.
    if ((fds[0].revents & POLLIN) != 0) return kCloseStopped;
    // Errors and hang-ups end the wait as well; SO_ERROR below tells success from failure.
    if (fds[1].revents != 0) break;
    if (ready == 0 && left.count() <= 0) return kCloseConnectTimeout;
  }
  // The outcome of the attempt: a refused connection ends here, before anyone hears of it.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return kCloseSocketError;
  return 0;
}

}  // namespace socket_worker

}  // namespace pdcvt
