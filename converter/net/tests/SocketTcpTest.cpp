/*
 * Drives TCP and UDP sockets against peers on the local machine and checks what their listener
 * hears. A typical test creates a Recorder, then an owned socket, sets listener and mode, calls
 * Open and waits on the recorder, which the socket's callbacks fill under its mutex. The recorder
 * is declared before the socket so that it is destroyed after it and can still take the closing
 * call. Header and Packet build wire bytes by hand, so the format is checked independently of
 * cSocketPacket.
 */
#include "Socket.h"
#include "SocketTCP.h"
#include "SocketUDP.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace socket_tcp_test {

using namespace pdcvt;
using namespace socket_test_support;

std::string Bytes(const char* data, int32_t count) { return std::string(data, static_cast<std::size_t>(count)); }

// Eight bytes: id, then payload length, both lowest byte first on any host. The unsigned cast
// keeps negative values well defined: -2 becomes FE FF FF FF. The length is not checked against a
// payload, which lets tests send headers that lie.
std::string Header(int32_t id, int32_t length) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<uint32_t>(id) >> (8 * i));
    bytes[static_cast<std::size_t>(4 + i)] = static_cast<char>(static_cast<uint32_t>(length) >> (8 * i));
  }
  return bytes;
}

std::string Packet(int32_t id, const std::string& payload) {
  return Header(id, static_cast<int32_t>(payload.size())) + payload;
}

// Sockets are given up through Release, not delete, so resetting an Owned pointer is how the tests
// stop a socket.
struct SocketDeleter {
  void operator()(cSocket* socket) const { socket->Release(); }
};
template <class T>
using Owned = std::unique_ptr<T, SocketDeleter>;

TEST(NetworkSocketsPacket, WireFormatGrowthAndFactory) {
  cSocketPacket packet(7, 3);
  EXPECT_EQ(packet.Append("abc", 3), 3);
  // The count of 11 is given because the literal holds zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(Bytes(packet.GetBuffer(), packet.GetUsed()), std::string("\x07\0\0\0\x03\0\0\0abc", 11));
  EXPECT_EQ(packet.GetOffset(), 8);

  cSocketPacket grown("10.0.0.1", 9, 1, 10);
  // The capacity includes the header: 10 + 8 = 18. Appending 100 bytes needs 108, and 144 is 18
  // doubled three times, the first doubling that holds them.
  EXPECT_EQ(grown.GetCapacity(), 18);
  const std::string hundred(100, 'x');
  EXPECT_EQ(grown.Append(hundred.data(), 100), 100);
  EXPECT_EQ(grown.GetCapacity(), 144);
  EXPECT_EQ(grown.GetUsed(), 108);
  EXPECT_EQ(grown.GetPayloadLength(), 100);
  EXPECT_EQ(Bytes(grown.GetPayload(), 100), hundred);
  EXPECT_STREQ(grown.GetPeerAddress(), "10.0.0.1");
  EXPECT_EQ(grown.GetPeerPort(), 9);

  cSocketPacket longPeer("1234567890123456789", 1, 0, 0);
  EXPECT_STREQ(longPeer.GetPeerAddress(), "1234567890123456");  // 16 characters kept

  const std::string wire = Packet(-2, "zz");
  // The view reads the bytes of wire in place, so wire has to outlive it.
  cSocketPacket view(wire.data(), static_cast<int32_t>(wire.size()));
  EXPECT_EQ(view.GetId(), -2);
  EXPECT_EQ(view.GetPayloadLength(), 2);
  EXPECT_EQ(view.Append("q", 1), 0);  // a view of bytes it does not own never grows

  for (int kind : {3, -1}) EXPECT_EQ(CreateSocket(kind), nullptr) << kind;
  for (int kind : {0, 1, 2}) {
    cSocket* socket = CreateSocket(kind);
    ASSERT_NE(socket, nullptr);
    socket->Release();  // never opened
  }
}

TEST(NetworkSocketsTcp, EchoThroughSocatAndStop) {
  // CanConnect uses up a connection of its own to see whether the server is ready. Without fork,
  // socat would serve that probe and exit before the socket under test connects.
  Server echo({"socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork", "PIPE"}, CanConnect);
  ASSERT_NE(echo.port, 0) << "socat is needed (scripts/setup installs it)";
  Recorder recorder;
  Owned<cSocket> socket(CreateSocket(0));
  socket->SetListener(&recorder);
  ASSERT_TRUE(socket->Open("localhost", echo.port));
  EXPECT_NE(socket->Send(nullptr, 0, 7, "abc", 3), 0);
  // SendPacket takes the packet over: the test neither deletes it nor touches it afterwards.
  auto* own = new cSocketPacket(8, 0);
  own->Append("de", 2);
  socket->SendPacket(own);
  socket->Send(nullptr, 0, 9, nullptr, 0);  // an empty payload is a packet too
  ASSERT_TRUE(recorder.WaitPackets(3));
  EXPECT_EQ(recorder.connected, 1);
  EXPECT_EQ(recorder.packets[0].id, 7);
  EXPECT_EQ(recorder.packets[0].payload, "abc");
  EXPECT_EQ(recorder.packets[1].payload, "de");
  EXPECT_EQ(recorder.packets[2].id, 9);
  // An empty payload leaves the eight header bytes alone.
  EXPECT_EQ(recorder.packets[2].used, 8);
  // Packet mode counts the header too.
  ASSERT_FALSE(recorder.sends.empty());
  EXPECT_EQ(recorder.sends.front().first, 11);
  // Release has to report the close before it returns, as the next lines check it without waiting.
  socket.reset();
  EXPECT_EQ(recorder.closed, 1);
  EXPECT_EQ(recorder.reason, kCloseStopped);
}

TEST(NetworkSocketsTcp, PacketsCutFromTheStreamWhateverTheReceives) {
  // These strings are declared before the peer because its thread reads them by reference; the
  // peer's destructor joins that thread before they go.
  const std::string first = Packet(1, "one") + Packet(2, "two");
  const std::string third = Packet(3, std::string(20000, 'c'));
  ScriptedPeer peer([&](int fd) {
    WriteAll(fd, first);  // two packets in one receive
    Pause(100);
    // Five bytes hold the id and one byte of the length, so the size is not yet known. The 20008
    // bytes go out as 5, 10000 and 10003, with pauses that make separate receives likely.
    WriteAll(fd, third.substr(0, 5));  // one packet in three parts, the header cut
    Pause(100);
    WriteAll(fd, third.substr(5, 10000));
    Pause(100);
    WriteAll(fd, third.substr(10005));
  });
  Recorder recorder;
  Owned<cSocket> socket(CreateSocket(0));
  socket->SetListener(&recorder);
  ASSERT_TRUE(socket->Open("127.0.0.1", peer.port));
  ASSERT_TRUE(recorder.WaitPackets(3));
  EXPECT_EQ(recorder.packets[0].payload, "one");
  EXPECT_EQ(recorder.packets[1].payload, "two");
  EXPECT_EQ(recorder.packets[2].id, 3);
  EXPECT_EQ(recorder.packets[2].payload, third.substr(8));
  // Gives a packet delivered twice or cut wrongly time to appear before the count is checked.
  Pause(50);
  EXPECT_EQ(recorder.packets.size(), 3u);
}

TEST(NetworkSocketsTcp, RawDataStaysUntilConsumed) {
  ScriptedPeer peer([](int fd) {
    WriteAll(fd, "abc");
    Pause(200);
    WriteAll(fd, "def");
  });
  Recorder recorder;
  // The return value is the number of bytes used. Returning 0 for "abc" keeps it in the buffer, so
  // the next call gets "abcdef"; that one is consumed whole.
  recorder.consume = [](const std::string& data) { return data == "abc" ? 0 : static_cast<int32_t>(data.size()); };
  Owned<cSocket> socket(CreateSocket(0));
  socket->SetListener(&recorder);
  socket->SetPacketMode(0);
  ASSERT_TRUE(socket->Open("127.0.0.1", peer.port));
  // A close also ends the wait, so a broken connection fails at once instead of at the deadline.
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.data_calls.size() >= 2 || recorder.closed > 0; }));
  ASSERT_EQ(recorder.data_calls.size(), 2u);
  EXPECT_EQ(recorder.data_calls[0], "abc");
  EXPECT_EQ(recorder.data_calls[1], "abcdef");
}

TEST(NetworkSocketsTcp, RawSendsReportPayloadBytes) {
  std::string received;
  ScriptedPeer peer([&](int fd) { ReadExactly(fd, 4096, received); });
  Recorder recorder;
  Owned<cSocket> socket(CreateSocket(0));
  socket->SetListener(&recorder);
  socket->SetPacketMode(0);
  ASSERT_TRUE(socket->Open("127.0.0.1", peer.port));
  std::string payload(4096, '\0');
  // Multiplying by 7 runs through all 256 byte values, zeros included, so lost, shifted or
  // text-terminated data would show.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  socket->Send(nullptr, 0, 1, payload.data(), 4096);
  // The second number is a running count, and a send may be reported in several steps, so the wait
  // is for the last report to reach the total.
  ASSERT_TRUE(recorder.WaitFor([&] { return (!recorder.sends.empty() && recorder.sends.back().second == 4096) || recorder.closed > 0; }));
  for (const auto& [total, sent] : recorder.sends) EXPECT_EQ(total, 4096);
  // The peer thread writes received without a lock. Its atomic finished flag is set after the
  // script, so the string is read once that flag is seen.
  const auto deadline = Clock::now() + kDeadline;
  while (!peer.finished && Clock::now() < deadline) Pause(5);
  EXPECT_EQ(received, payload);  // the header never goes out in raw mode
}

// A listener whose queue is full: connects to it hang until their time runs out.
class FullListener {
 public:
  FullListener() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(m_listen, 0);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    // Nothing is ever accepted, so completed connections pile up until one gets no answer. The
    // sockets do not block, which leaves the waiting to poll and its limit of one second.
    for (int i = 0; i < 16 && !full; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      m_fillers.push_back(fd);
      ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
      pollfd p{fd, POLLOUT, 0};
      full = ::poll(&p, 1, 1000) == 0;  // a loopback handshake that can complete does so at once
    }
  }
  ~FullListener() {
    for (int fd : m_fillers) ::close(fd);
    ::close(m_listen);
  }
  int port = 0;
  // Stays false if all sixteen connects complete, so a test has to check it before relying on a
  // connect that hangs.
  bool full = false;

 private:
  int m_listen = -1;
  std::vector<int> m_fillers;
};

TEST(NetworkSocketsTcp, CloseReasons) {
  {  // the peer closes
    // Shutdown ends the connection but keeps the descriptor valid, because ScriptedPeer closes it
    // itself after the script.
    ScriptedPeer peer([](int fd) { ::shutdown(fd, SHUT_RDWR); });
    Recorder recorder;
    Owned<cSocket> socket(CreateSocket(0));
    socket->SetListener(&recorder);
    ASSERT_TRUE(socket->Open("127.0.0.1", peer.port));
    ASSERT_TRUE(recorder.WaitClosed());
    EXPECT_EQ(recorder.reason, kClosePeer);
    EXPECT_EQ(recorder.connected, 1);
  }
  {  // refused: the connect outcome is read before anyone hears of a connection
    Recorder recorder;
    Owned<cSocket> socket(CreateSocket(0));
    socket->SetListener(&recorder);
    // FreePort has closed its socket again, so nobody listens there. Open still returns true: the
    // refusal comes later, through OnClosed.
    ASSERT_TRUE(socket->Open("127.0.0.1", FreePort()));
    ASSERT_TRUE(recorder.WaitClosed());
    EXPECT_EQ(recorder.reason, kCloseSocketError);
    EXPECT_EQ(recorder.connected, 0);
  }
  FullListener silent;
  ASSERT_TRUE(silent.full);
  {  // no answer in time
    Recorder recorder;
    Owned<cSocketTCP> socket(new cSocketTCP());
    socket->SetListener(&recorder);
    socket->SetConnectTimeout(300);
    ASSERT_TRUE(socket->Open("127.0.0.1", silent.port));
    ASSERT_TRUE(recorder.WaitClosed());
    EXPECT_EQ(recorder.reason, kCloseConnectTimeout);
    EXPECT_EQ(recorder.connected, 0);
  }
  {  // Close during the wait
    Recorder recorder;
    Owned<cSocketTCP> socket(new cSocketTCP());
    socket->SetListener(&recorder);
    ASSERT_TRUE(socket->Open("127.0.0.1", silent.port));
    // Lets the connect get under way, so that the reset has to break off a pending wait.
    Pause(100);
    socket.reset();
    EXPECT_EQ(recorder.closed, 1);
    EXPECT_EQ(recorder.reason, kCloseStopped);
    EXPECT_EQ(recorder.connected, 0);
  }
  {  // a host that does not resolve
    // Names under .invalid are reserved and do not resolve. This failure comes back from Open
    // itself, so no listener is needed.
    Owned<cSocket> socket(CreateSocket(0));
    EXPECT_FALSE(socket->Open("no-such-host.invalid", 80));
  }
}

TEST(NetworkSocketsTcp, HostileHeadersEndTheConnection) {
  // Two negative lengths, the first one above the limit and the largest value, to which adding the
  // eight header bytes would overflow 32 bits. The good packet ahead of the header still has to
  // arrive.
  for (const int32_t length : {-1, INT32_MIN, cSocketPacket::kMaxPayload + 1, INT32_MAX}) {
    ScriptedPeer peer([&](int fd) { WriteAll(fd, Packet(1, "ok") + Header(2, length) + "tail"); });
    Recorder recorder;
    Owned<cSocket> socket(CreateSocket(0));
    socket->SetListener(&recorder);
    ASSERT_TRUE(socket->Open("127.0.0.1", peer.port));
    ASSERT_TRUE(recorder.WaitClosed());
    EXPECT_EQ(recorder.reason, kCloseSocketError) << length;
    ASSERT_EQ(recorder.packets.size(), 1u);
    EXPECT_EQ(recorder.packets[0].payload, "ok");
  }
}

// UDP has no connection to test, so readiness means that a probe is answered within 200 ms. A lost
// probe does no harm, since Server asks again until its deadline.
bool UdpEchoes(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::sendto(fd, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const bool ok = WaitReadable(fd, Clock::now() + std::chrono::milliseconds(200));
  ::close(fd);
  return ok;
}

TEST(NetworkSocketsUdp, EchoThroughSocat) {
  Server echo({"socat", "UDP-RECVFROM:%d,bind=127.0.0.1,fork", "PIPE"}, UdpEchoes, SOCK_DGRAM);
  ASSERT_NE(echo.port, 0) << "socat is needed (scripts/setup installs it)";
  Recorder recorder;
  Owned<cSocket> socket(CreateSocket(1));
  socket->SetListener(&recorder);
  // For UDP, Open takes the local port; the destination travels with each packet instead.
  const int local = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(socket->Open("127.0.0.1", local));
  socket->Send("127.0.0.1", echo.port, 5, "hello", 5);
  auto* own = new cSocketPacket("127.0.0.1", echo.port, 6, 0);
  own->Append("there", 5);
  socket->SendPacket(own);
  ASSERT_TRUE(recorder.WaitPackets(2));
  for (const Received& r : recorder.packets) {
    EXPECT_EQ(r.peer, "127.0.0.1");
    EXPECT_EQ(r.port, echo.port);
  }
  // Datagrams may pass each other; both arrive whole.
  const bool inOrder = recorder.packets[0].id == 5;
  EXPECT_EQ(recorder.packets[inOrder ? 0 : 1].payload, "hello");
  EXPECT_EQ(recorder.packets[inOrder ? 1 : 0].payload, "there");
  EXPECT_EQ(recorder.connected, 0);
}

TEST(NetworkSocketsUdp, ShortDatagramsDroppedAndAnEmptyOneEnds) {
  Recorder recorder;
  Owned<cSocket> socket(CreateSocket(1));
  socket->SetListener(&recorder);
  const int local = FreePort(SOCK_DGRAM);
  ASSERT_TRUE(socket->Open("127.0.0.1", local));
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(local));
  // Sends each string as one datagram, so an empty string becomes a datagram of zero length.
  const auto post = [&](const std::string& bytes) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  // The worker binds on its own thread: post until the first good datagram is heard.
  const std::string good = Packet(9, "fine") + "extra";
  const auto deadline = Clock::now() + kDeadline;
  bool heard = false;
  while (!heard && Clock::now() < deadline) {
    // A datagram sent before the bind is lost, hence the repeats. Several copies may arrive, which
    // is why the later checks accept any number of packets with id 9.
    post(good);
    std::unique_lock<std::mutex> lock(recorder.mutex);
    heard = recorder.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return !recorder.packets.empty(); });
  }
  ASSERT_TRUE(heard);
  // Three bad records: five bytes where a header needs eight, a length of 10 with two bytes behind
  // it, and a negative length. The good packet with id 10 follows as a marker to wait for.
  post("short");
  post(Header(1, 10) + "ab");
  post(Header(1, -4) + "abcd");
  post(Packet(10, "last"));
  ASSERT_TRUE(recorder.WaitFor([&] { return recorder.packets.back().id == 10 || recorder.closed > 0; }));
  // Unlike in TCP, a bad header costs one datagram and not the socket, because the next datagram
  // starts afresh.
  ASSERT_EQ(recorder.closed, 0);
  for (const Received& r : recorder.packets) EXPECT_TRUE(r.id == 9 || r.id == 10) << r.id;
  EXPECT_EQ(recorder.packets.front().payload, "fine");
  // 8 header bytes and 4 of "fine"; the trailing "extra" is not counted.
  EXPECT_EQ(recorder.packets.front().used, 12);  // the record ends where the header says
  post("");
  ASSERT_TRUE(recorder.WaitClosed());
  EXPECT_EQ(recorder.reason, kClosePeer);
  ::close(fd);
}

}  // namespace socket_tcp_test
