#pragma once
// The network library's socket interface: a socket runs one worker thread of its own and tells
// its listener, on that thread, what happened. Data travels as packets: a 32-bit id and a 32-bit
// payload length, least significant byte first, then the payload.

#include <cstdint>

namespace pdcvt {

class cSocket;

// Why a socket's worker ended (the argument of OnClosed).
enum : int {
  kCloseSetup = 0,      // the worker could not set itself up
  kCloseSocketError = 3,
  kClosePeer = 4,       // the peer closed, or a datagram of 0 bytes
  kCloseWebSocket = 5,  // refused upgrade, close frame, malformed message
  kCloseWaitFailed = 6,
  kCloseConnectTimeout = 7,
  kCloseStopped = 10,
};

class cSocketPacket {
 public:
  static constexpr int32_t kHeaderSize = 8;
  // A received header stating more than this ends the connection: nothing is allocated for it.
  static constexpr int32_t kMaxPayload = 64 * 1024 * 1024;

  // For sending: an owned buffer of room + 8 bytes, payload length 0.
  cSocketPacket(int32_t id, int32_t room);
  cSocketPacket(const char* address, int port, int32_t id, int32_t room);
  // Views of received bytes (not owned).
  cSocketPacket(const void* buffer, int32_t used);
  cSocketPacket(const char* address, int port, const void* buffer, int32_t used);
  ~cSocketPacket();
  cSocketPacket(const cSocketPacket&) = delete;
  cSocketPacket& operator=(const cSocketPacket&) = delete;

  // Appends `count` bytes to the payload, doubling the capacity as often as needed; returns
  // count (0 when the packet would pass 2 GiB).
  int32_t Append(const void* data, int32_t count);

  int32_t GetId() const;
  int32_t GetPayloadLength() const;
  const char* GetPayload() const { return m_buffer + kHeaderSize; }
  const char* GetBuffer() const { return m_buffer; }
  const char* GetPeerAddress() const { return m_peerAddress; }
  uint16_t GetPeerPort() const { return m_peerPort; }
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetUsed() const { return m_used; }
  int32_t GetOffset() const { return m_offset; }
  void SetOffset(int32_t offset) { m_offset = offset; }

 private:
  void SetPeer(const char* address, int port);
  void MakeBuffer(int32_t id, int32_t room);

  char m_peerAddress[17] = {};
  uint16_t m_peerPort = 0;
  bool m_ownsBuffer = false;
  int32_t m_capacity = 0;
  int32_t m_offset = kHeaderSize;
  int32_t m_used = 0;
  char* m_buffer = nullptr;
};

class cSocketListener {
 public:
  virtual void OnConnected(cSocket* socket) = 0;
  // The packet and its bytes are valid only during the call.
  virtual void OnPacket(cSocket* socket, const cSocketPacket& packet) = 0;
  virtual void OnSent(cSocket* socket, int32_t total, int32_t sent) = 0;
  // Raw TCP: every byte received and not yet consumed; returns how many, from the front, were.
  virtual int32_t OnData(cSocket* socket, const char* data, int32_t length) = 0;
  // The last call a socket makes.
  virtual void OnClosed(cSocket* socket, int reason) = 0;

 protected:
  ~cSocketListener() = default;
};

class cSocket {
 public:
  virtual void Release() = 0;
  virtual void SetListener(cSocketListener* listener) = 0;
  virtual void SetPacketMode(int32_t on) = 0;
  virtual bool Open(const char* host, int32_t port) = 0;
  // Nonzero when the worker was woken.
  virtual int Send(const char* host, int32_t port, int32_t id, const void* data, int32_t length) = 0;
  virtual int SendPacket(cSocketPacket* packet) = 0;
  virtual ~cSocket() = default;
};

// 0 TCP, 1 UDP, 2 WebSocket; null for any other kind. The caller ends it with Release.
cSocket* CreateSocket(int32_t kind);

}  // namespace pdcvt
