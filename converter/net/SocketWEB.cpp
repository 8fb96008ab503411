/*
 * Carries packets as WebSocket messages, as the client of the connection. Send builds a whole
 * frame in one pool block, headed by a record of how much has been sent, and queues it for the
 * worker. The worker connects, sends the upgrade request, checks the reply, and then joins
 * incoming frames into messages for the listener. Binary messages hold the packet with its 8-byte
 * header; text messages hold seven id digits and a colon in its place. The reply check and the
 * frame reader share m_received, so bytes that follow the reply are kept.
 */
#include "SocketWEB.h"

#include "MemoryPool.h"
#include "NetText.h"
#include "SocketWorker.h"
#include "SystemRandom.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pdcvt {

namespace socket_web_detail {

constexpr int32_t kRecordSize = 12;  // start, length, sent
constexpr int32_t kHeaderRoom = 14;
constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Views the front of a block as its three counters. The start is counted from behind the record,
// so the next byte to send is at 12 + start + sent.
int32_t* Record(char* block) { return reinterpret_cast<int32_t*>(block); }

// Writes byte by byte, so the result does not depend on the machine's byte order: 258 becomes 2,
// 1, 0, 0.
void PutLittle(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetBig(const unsigned char* at) {
  // Each byte is widened to unsigned 32 bits first; shifted as an int, a byte of 128 or more would
  // reach the sign bit.
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Hashes the key as the Base64 text that was sent, not the 16 bytes behind it. The 20-byte digest
// becomes 28 characters.
std::string AcceptFor(const std::string& key) {
  const std::string text = key + kAcceptGuid;
  unsigned char digest[20];
  Sha1Digest(text.data(), static_cast<int32_t>(text.size()), digest);
  return Base64Encode(digest, 20);
}

bool RandomBytes(unsigned char* bytes, std::size_t count) { return kestor::host::SystemRandomBytes(bytes, count); }

// Reads 8 bytes without a length test, so the caller must know that they are there. "0000042:"
// passes.
bool IsTextPrefix(const char* payload) {
  for (int i = 0; i < 7; ++i)
    if (payload[i] < '0' || payload[i] > '9') return false;
  return payload[7] == ':';
}

}  // namespace socket_web_detail

cSocketWEB::~cSocketWEB() { Close(); }

int cSocketWEB::Send(const char*, int32_t flags, int32_t id, const void* data, int32_t length) {
  using namespace socket_web_detail;
  const bool text = (flags & kText) != 0;
  if (length < 0) length = data != nullptr ? static_cast<int32_t>(std::strlen(static_cast<const char*>(data))) : 0;
  // Null data makes a text message empty, while a binary one keeps the given length and carries
  // that many zero bytes.
  if (data == nullptr && text) length = 0;
  // The text prefix has room for seven digits, so a negative or longer id is refused before
  // anything is allocated.
  if ((text && (id < 0 || id > 9999999)) || length > kMaxMessage) return 0;
  const int32_t payloadLength = 8 + length;
  // 34 is 12 for the record, 14 for the longest frame header and 8 for the packet header or text
  // prefix. The payload has a fixed place, and the frame header is later put right before it.
  char* block = static_cast<char*>(PoolAlloc(int64_t{length} + 34, __FILE__, __LINE__));
  if (block == nullptr) return 0;
  auto* payload = reinterpret_cast<unsigned char*>(block + kRecordSize + kHeaderRoom);
  if (text) {
    // Eight characters and the NUL that snprintf writes; the copy below leaves the NUL out.
    char prefix[9];
    std::snprintf(prefix, sizeof prefix, "%07d:", id);
    std::memcpy(payload, prefix, 8);
  } else {
    PutLittle(payload, static_cast<uint32_t>(id));
    PutLittle(payload + 4, static_cast<uint32_t>(length));
  }
  if (length > 0) {
    if (data != nullptr) std::memcpy(payload + 8, data, static_cast<std::size_t>(length));
    else std::memset(payload + 8, 0, static_cast<std::size_t>(length));
  }
  unsigned char header[14];
  int32_t headerLength = 2;
  header[0] = text ? 0x81 : 0x82;
  if (payloadLength <= 125) {
    header[1] = static_cast<unsigned char>(payloadLength);
  } else if (payloadLength <= 65535) {
    // Up to 65535 the length follows in two bytes, high byte first: 292 bytes of data make a
    // payload of 300, sent as 1 and 44.
    header[1] = 126;
    header[2] = static_cast<unsigned char>(payloadLength >> 8);
    header[3] = static_cast<unsigned char>(payloadLength);
    headerLength = 4;
  } else {
    // The 32-bit length in the first four of the eight bytes, as the peers of this library read it.
    header[1] = 127;
    // A payload of 70000 is 0x00011170 and goes out as 00 01 11 70, then four zero bytes.
    // OnReceive knows this form by its nonzero first half.
    for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<unsigned char>(static_cast<uint32_t>(payloadLength) >> (24 - 8 * i));
    std::memset(header + 6, 0, 4);
    headerLength = 10;
  }
  if ((flags & kMasked) != 0) {
    unsigned char key[4];
    // Mask keys must not be predictable: from the system's random source.
    if (!RandomBytes(key, 4)) {
      PoolFree(block);
      return 0;
    }
    header[1] |= 0x80;
    std::memcpy(header + headerLength, key, 4);
    headerLength += 4;
    // The mask covers the 8 leading bytes as well as the data, and the key index counts from the
    // first of them, as the receiver counts.
    for (int32_t i = 0; i < payloadLength; ++i) payload[i] ^= key[i % 4];
  }
  // The header ends where the payload begins. A 2-byte header starts at 12, and a 10-byte one with
  // a 4-byte key starts at 0, so the frame is one unbroken run of bytes for send.
  const int32_t start = kHeaderRoom - headerLength;
  std::memcpy(block + kRecordSize + start, header, static_cast<std::size_t>(headerLength));
  Record(block)[0] = start;
  Record(block)[1] = headerLength + payloadLength;
  Record(block)[2] = 0;
  {
    // The block must be complete by now: once the lock is released, the worker may send and free
    // it.
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(block);
  }
  return Wake();
}

int cSocketWEB::SendPacket(cSocketPacket* packet) {
  if (packet == nullptr) return 0;
  // Send copies the payload into a block of its own and a binary, unmasked frame results. The
  // packet itself is neither queued nor freed here.
  return Send(nullptr, 0, packet->GetId(), packet->GetPayload(), packet->GetPayloadLength());
}

void cSocketWEB::ClearState() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (char* block : m_queue) PoolFree(block);
  m_queue.clear();
  m_received.clear();
  m_received.shrink_to_fit();
  m_messageLength = 0;
  m_inMessage = false;
  m_textMessage = false;
  m_accept.clear();
}

// The block returned stays in the queue while it is sent, so ClearState can free it if the worker
// ends early. Its record keeps the progress, so nothing is reset here.
char* cSocketWEB::TakeFront(bool dropFront) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (dropFront && !m_queue.empty()) {
    PoolFree(m_queue.front());
    m_queue.pop_front();
  }
  return m_queue.empty() ? nullptr : m_queue.front();
}

int cSocketWEB::Run() {
  using namespace socket_web_detail;
  int fd = -1;
  int reason = socket_worker::Connect(m_address, m_port, m_stopFd, m_connectTimeoutMs, fd);
  if (reason != 0) {
    socket_worker::CloseFd(fd);
    return reason;
  }
  m_received.clear();
  m_accept.clear();
  m_replyLength = 0;

  // The key: 16 bytes from the system's random source, Base64, 24 characters; servers refuse
  // a key of any other length, and a key that can be foreseen proves nothing.
  unsigned char nonce[16];
  if (!RandomBytes(nonce, sizeof nonce)) {
    socket_worker::CloseFd(fd);
    return kCloseSetup;
  }
  const std::string key = Base64Encode(nonce, static_cast<int32_t>(sizeof nonce));

  // The request gets the same record in front as a queued frame, so one send branch serves both.
  // It is not in m_queue, so this function must free it.
  char* request = static_cast<char*>(PoolAlloc(1024, __FILE__, __LINE__));
  if (request == nullptr) {
    socket_worker::CloseFd(fd);
    return kCloseSocketError;
  }
  const int requestLength = std::snprintf(request + kRecordSize, 1024 - kRecordSize,
                                          "GET / HTTP/1.1\r\nConnection: upgrade\r\nHost: 127.0.0.1:%d\r\n"
                                          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: %s\r\n"
                                          "Upgrade: websocket\r\n\r\n",
                                          static_cast<int>(m_port), key.c_str());
  Record(request)[0] = 0;
  Record(request)[1] = requestLength;
  Record(request)[2] = 0;

  std::vector<char> buffer(socket_worker::kReceiveSize);
  char* sending = request;
  bool upgraded = false;
  reason = -1;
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
    if (sending != nullptr && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      int32_t* record = Record(sending);
      const ssize_t sent = ::send(fd, sending + kRecordSize + record[0] + record[2],
                                  static_cast<std::size_t>(record[1] - record[2]), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        reason = kCloseSocketError;
        break;
      }
      if (sent > 0) record[2] += static_cast<int32_t>(sent);
      if (record[2] >= record[1]) {
        if (sending == request) {
          PoolFree(request);
          // Set to null so that the free at the end does not repeat this one. The front of the
          // queue has not been sent yet, so it is taken without dropping anything.
          request = nullptr;
          sending = TakeFront(false);
        } else {
          sending = TakeFront(true);
        }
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
      } else if (!upgraded) {
        // The check gives 0 for an accepted reply, -1 while the reply is unfinished and a close
        // reason when it is refused.
        const int check = CheckHandshake(buffer.data(), static_cast<int32_t>(got), key);
        if (check > 0) {
          reason = check;
        } else if (check == 0) {
          upgraded = true;
          if (m_listener != nullptr) m_listener->OnConnected(this);
          // Without this call, frames already in m_received would wait until the peer sent
          // something more.
          reason = OnReceive(nullptr, 0);  // frames that came with the reply
        }
      } else {
        reason = OnReceive(buffer.data(), static_cast<int32_t>(got));
      }
    }
    if (reason < 0 && (fds[2].revents & POLLIN) != 0) reason = kCloseStopped;
  }
  // Not null when the loop ended before the whole request had gone out. Queued blocks are left to
  // ClearState.
  if (request != nullptr) PoolFree(request);
  socket_worker::CloseFd(fd);
  return reason;
}

int cSocketWEB::CheckHandshake(const char* data, int32_t length, const std::string& key) {
  m_received.insert(m_received.end(), data, data + length);
  // Counted apart from m_received, which loses its finished lines after each receive and so does
  // not show how long the reply has become.
  m_replyLength += static_cast<std::size_t>(length);
  std::size_t at = 0;
  for (;;) {
    std::size_t end = at;
    while (end + 1 < m_received.size() && !(m_received[end] == '\r' && m_received[end + 1] == '\n')) ++end;
    if (end + 1 >= m_received.size()) {
      // Finished lines go and the unfinished one stays, so a header split between two receives is
      // read whole next time. m_accept keeps a value found earlier.
      m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(at));
      // A header that never ends is refused rather than read without bound.
      return m_replyLength > kMaxReplyHeader ? kCloseWebSocket : -1;
    }
    std::string line(m_received.data() + at, end - at);
    at = end + 2;
    if (line.empty()) break;
    if (line == "HTTP/1.1 101 Switching Protocols") {
      m_accept.clear();
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    TrimText(name);
    TrimText(value);
    // Header names are not case-sensitive.
    if (name.size() == 20 && CompareNoCaseN(name.c_str(), "Sec-WebSocket-Accept", 20) == 0) m_accept = value;
  }
  // Removes the header up to and including the blank line; what stays is the start of the frame
  // stream.
  m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(at));
  // The value must be the hash of the key made for this connection, which ties the reply to this
  // request.
  if (m_accept.empty() || m_accept != socket_web_detail::AcceptFor(key)) return kCloseWebSocket;
  m_messageLength = 0;
  m_inMessage = false;
  m_textMessage = false;
  return 0;
}

// Works inside m_received, which holds, in order, messages already handed out, the joined payload
// of the message in progress, and frames not yet read. The message state lives in members, so a
// message may spread over several calls.
int cSocketWEB::OnReceive(const char* data, int32_t length) {
  using namespace socket_web_detail;
  if (length > 0) m_received.insert(m_received.end(), data, data + length);
  std::size_t consumed = 0;  // whole messages handed out, at the front
  for (;;) {
    const std::size_t frame = consumed + m_messageLength;
    const std::size_t available = m_received.size() - frame;
    // Too few bytes for a header: nothing has been changed, so the next call reads this frame
    // again from its start.
    if (available < 2) break;
    auto* bytes = reinterpret_cast<unsigned char*>(m_received.data() + frame);
    const bool fin = (bytes[0] & 0x80) != 0;
    const int opcode = bytes[0] & 0x0F;
    const bool masked = (bytes[1] & 0x80) != 0;
    uint64_t payload = bytes[1] & 0x7F;
    std::size_t header = 2;
    if (payload == 126) {
      if (available < 4) break;
      payload = (uint64_t{bytes[2]} << 8) | bytes[3];
      header = 4;
    } else if (payload == 127) {
      if (available < 10) break;
      const uint32_t first = GetBig(bytes + 2);
      const uint32_t last = GetBig(bytes + 6);
      // Standard servers put a length below 4 GiB in the last four bytes; this library's own
      // form puts it in the first four and never leaves them zero.
      payload = first == 0 && last != 0 ? last : first;
      header = 10;
    }
    // Tested before the frame has fully arrived, so an oversized one is not gathered first. The
    // first test bounds the payload, so the sum in the second cannot wrap.
    if (payload > static_cast<uint64_t>(kMaxMessage) || m_messageLength + payload > static_cast<uint64_t>(kMaxMessage))
      return kCloseWebSocket;
    const std::size_t keyAt = header;
    if (masked) header += 4;
    // The whole frame must be there before unmasking, which changes the bytes in place: doing it
    // twice would bring the masked bytes back.
    if (available < header + payload) break;
    if (opcode == 8) return kCloseWebSocket;

    char* body = m_received.data() + frame + header;
    if (masked)
      for (uint64_t i = 0; i < payload; ++i) body[i] = static_cast<char>(body[i] ^ bytes[keyAt + i % 4]);
    const bool first = !m_inMessage;
    if (payload > 0) {
      if (first) {
        m_inMessage = true;
        // The first frame with a payload decides the kind for the whole message; later frames are
        // judged by this flag, not by their own opcode.
        m_textMessage = opcode == 1;
      }
      std::size_t kept = static_cast<std::size_t>(payload);
      std::size_t skip = 0;
      if (m_textMessage) {
        // Each text frame with a payload must bring the prefix, later ones too. The length is
        // tested first because the prefix check reads 8 bytes.
        if (payload < 8 || !IsTextPrefix(body)) return kCloseWebSocket;
        if (!first) {
          skip = 8;
          kept -= 8;
        }
      }
      // Header, key and a later text frame's prefix leave; the payload joins the message.
      const auto from = m_received.begin() + static_cast<std::ptrdiff_t>(frame);
      m_received.erase(from, from + static_cast<std::ptrdiff_t>(header + skip));
      // Text frames "0000005:ab" and "0000005:cd" add 10 and then 2 bytes, leaving "0000005:abcd"
      // with a message length of 12.
      m_messageLength += kept;
    } else {
      // Empty frames carry nothing; one with FIN still ends a message in progress.
      const auto from = m_received.begin() + static_cast<std::ptrdiff_t>(frame);
      m_received.erase(from, from + static_cast<std::ptrdiff_t>(header));
    }
    // An unfinished message goes on with the next frame, and an empty frame outside a message ends
    // here.
    if (!fin || !m_inMessage) continue;

    char* message = m_received.data() + consumed;
    int32_t delivered = static_cast<int32_t>(m_messageLength);
    bool deliver = true;
    if (m_textMessage) {
      int32_t id = 0;
      for (int i = 0; i < 7; ++i) id = id * 10 + (message[i] - '0');
      const int32_t textLength = delivered - 8;
      // Prefix and packet header are both 8 bytes, so one replaces the other in place:
      // "0000005:abcd" becomes id 5, length 4 and "abcd".
      PutLittle(reinterpret_cast<unsigned char*>(message), static_cast<uint32_t>(id));
      PutLittle(reinterpret_cast<unsigned char*>(message) + 4, static_cast<uint32_t>(textLength));
      // The NUL ends the text for a listener that reads it as a C string; it is not counted in the
      // length. The insert may move the vector's memory, so the pointer is fetched again.
      m_received.insert(m_received.begin() + static_cast<std::ptrdiff_t>(consumed + m_messageLength), '\0');
      message = m_received.data() + consumed;
    } else {
      // A binary message must hold a whole packet: its header and every byte it states.
      const cSocketPacket view(message, delivered);
      deliver = delivered >= cSocketPacket::kHeaderSize && view.GetPayloadLength() >= 0 &&
                view.GetPayloadLength() <= delivered - cSocketPacket::kHeaderSize;
    }
    if (deliver && m_listener != nullptr) m_listener->OnPacket(this, cSocketPacket(message, delivered));
    // Steps over the message and, for text, the added NUL, so that the next frame is found at the
    // right place.
    consumed += m_messageLength + (m_textMessage ? 1 : 0);
    m_messageLength = 0;
    m_inMessage = false;
    m_textMessage = false;
  }
  // Delivered messages leave together after the loop. A message in progress moves to the front,
  // where the next call, starting with consumed at 0, expects it.
  m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(consumed));
  return -1;
}

}  // namespace pdcvt
