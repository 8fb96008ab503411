/*
 * Exercises the WebSocket client of the socket library against three kinds of server: a Python
 * one, websocketd, and peers scripted here byte by byte. In the scripted tests Handshake reads the
 * upgrade request and answers it, Frame and Packet build what the server sends, and
 * ReadClientFrame takes apart what the client sent. Session ties a socket to a Recorder, and the
 * tests wait on that recorder before looking at packets, counts or the close reason. A binary
 * message starts with an 8-byte header, while a text message starts with seven digits and a colon,
 * which also makes 8 bytes.
 */
#include "NetText.h"
#include "Socket.h"
#include "SocketWEB.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace socket_web_test {

using namespace pdcvt;
using namespace socket_test_support;

// Sockets go back through Release instead of delete. unique_ptr calls this only for a non-null
// pointer, so no check is needed here.
struct SocketDeleter {
  void operator()(cSocket* socket) const { socket->Release(); }
};
using Owned = std::unique_ptr<cSocket, SocketDeleter>;

// Lowest byte first, whatever the byte order of the machine: 77 gives 4d 00 00 00. Packet headers
// use this order.
std::string Little(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// Highest byte first, as frame lengths are written: 70008 gives 00 01 11 78.
std::string Big(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

// A server frame (never masked). `form` 0: the shortest length form; 1: the 64-bit form with
// the length in its last four bytes (standard); 2: in its first four (this library's own).
std::string Frame(int first, const std::string& payload, int form = 0) {
  std::string bytes(1, static_cast<char>(first));
  const uint32_t n = static_cast<uint32_t>(payload.size());
  // 125 is the largest length the second byte can hold itself, because 126 and 127 announce the
  // longer forms. With form 0, a payload above 65535 bytes falls through to the last branch and
  // gets the standard 64-bit form.
  if (form == 0 && n <= 125) {
    bytes += static_cast<char>(n);
  } else if (form == 0 && n <= 65535) {
    bytes += '\x7e';
    bytes += static_cast<char>(n >> 8);
    bytes += static_cast<char>(n);
  } else {
    bytes += '\x7f';
    bytes += form == 2 ? Big(n) + std::string(4, '\0') : std::string(4, '\0') + Big(n);
  }
  return bytes + payload;
}

// The id and the data size, four bytes each, then the data: Packet(3, "end") is 8 + 3 = 11 bytes.
std::string Packet(int32_t id, const std::string& data) {
  return Little(static_cast<uint32_t>(id)) + Little(static_cast<uint32_t>(data.size())) + data;
}

// Reads the upgrade request and answers it, with the right accept value unless told otherwise.
bool Handshake(int fd, std::string& request, const char* acceptOverride = nullptr, const std::string& after = "",
               const std::string& acceptName = "Sec-WebSocket-Accept") {
  if (!ReadUntil(fd, "\r\n\r\n", request)) return false;
  const std::size_t at = request.find("Sec-WebSocket-Key: ");
  if (at == std::string::npos) return false;
  // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the end of its line.
  const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
  // The WebSocket standard fixes this text. The accept value is the Base64 form of the SHA-1
  // digest of the key followed by it.
  const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[20];
  Sha1Digest(text.data(), static_cast<int32_t>(text.size()), digest);
  // The test is for null, not for empty, so an empty override really sends an empty accept value.
  const std::string accept = acceptOverride != nullptr ? acceptOverride : Base64Encode(digest, 20);
  // The extra space before the value and the space and tab behind it make the client trim the
  // header value before comparing. Sending `after` in the same write lets frames arrive together
  // with the end of the reply.
  WriteAll(fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
               acceptName + ":  " + accept + " \t\r\n\r\n" + after);
  return true;
}

// One client frame as it came: header bytes, and the payload unmasked.
struct ClientFrame {
  std::string header;
  std::string payload;
};

bool ReadClientFrame(int fd, ClientFrame& frame) {
  std::string part;
  if (!ReadExactly(fd, 2, frame.header)) return false;
  // The top bit of the second byte is the mask flag, so only the lower seven bits count as length.
  uint64_t length = static_cast<unsigned char>(frame.header[1]) & 0x7F;
  if (length == 126 || length == 127) {
    if (!ReadExactly(fd, length == 126 ? 2 : 8, part)) return false;
    frame.header += part;
    length = 0;
    // Of an 8-byte length only the first four bytes are used, which is where this client writes
    // it. A length in the standard place, the last four, would read as 0 for sizes below 4 GiB.
    for (std::size_t i = 0; i < (part.size() == 2 ? 2u : 4u); ++i) length = length << 8 | static_cast<unsigned char>(part[i]);
  }
  std::string key;
  if ((frame.header[1] & 0x80) != 0) {
    if (!ReadExactly(fd, 4, key)) return false;
    // The key joins the header, so a test can tell a masked frame by header size: a short one has
    // 2 + 4 = 6 bytes.
    frame.header += key;
  }
  if (!ReadExactly(fd, length, frame.payload)) return false;
  // Unmasking is an XOR with the four key bytes in turn. Without a mask the key is empty, the loop
  // does not run and the payload stays as it came.
  for (std::size_t i = 0; !key.empty() && i < frame.payload.size(); ++i) frame.payload[i] ^= key[i % 4];
  return true;
}

// The member order matters: members are destroyed in reverse, so the socket is released while the
// recorder it reports to still exists.
struct Session {
  explicit Session(int port) : socket(CreateSocket(2)) {
    // The listener is set before Open so that no event of the connection can come ahead of it.
    socket->SetListener(&recorder);
    opened = socket->Open("127.0.0.1", port);
  }
  Recorder recorder;
  Owned socket;
  bool opened = false;
};

std::string KeyOf(const std::string& request) {
  const std::size_t at = request.find("Sec-WebSocket-Key: ");
  if (at == std::string::npos) return "";
  return request.substr(at + 19, request.find("\r\n", at) - at - 19);
}

// Waiting for either outcome lets a refused upgrade fail at once instead of running into the
// timeout.
bool WaitUpgrade(Session& session) {
  return session.recorder.WaitFor([&] { return session.recorder.connected > 0 || session.recorder.closed > 0; }) &&
         session.recorder.connected == 1;
}

// The period 251 is prime, so data shifted by a power of two, such as a lost 4-byte field or a
// 4096-byte block, no longer matches.
std::string Pattern(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A standard server that checks the upgrade request as the standard asks (a key of 16 bytes
// above all), and reads and writes frames in their standard forms.
TEST(NetworkSocketsWebSocket, RoundTripsThroughStandardServer) {
  // The Debian interpreter, for which setup installs the package.
  PD_REQUIRE_PEER(ProgramRuns({"/usr/bin/python3", "-c", "import websockets"}), "python3-websockets");
  const char* source = std::getenv("PD_TEST_SOURCE_DIR");
  // Building a std::string from a null pointer is undefined, so the test has to stop here when the
  // variable is not set.
  ASSERT_NE(source, nullptr);
  Server server({"/usr/bin/python3", std::string(source) + "/websocket_echo.py", "%d"}, CanConnect);
  ASSERT_NE(server.port, 0);
  Session session(server.port);
  ASSERT_TRUE(session.opened);
  ASSERT_TRUE(WaitUpgrade(session)) << session.recorder.reason;

  // Switched on before the send, so that the recorder is ready for a text answer, and off again
  // before the binary exchange. The terminators check below then expects an entry from this packet
  // alone.
  session.recorder.textPackets = true;
  session.socket->Send(nullptr, cSocketWEB::kText | cSocketWEB::kMasked, 42, "hello", 5);
  ASSERT_TRUE(session.recorder.WaitPackets(1)) << session.recorder.reason;
  session.recorder.textPackets = false;
  // The 16-bit length form both ways.
  const std::string data = Pattern(60000);
  // With its header the message has 60008 bytes, which still fits the 16-bit form's limit of
  // 65535.
  session.socket->Send(nullptr, cSocketWEB::kMasked, 77, data.data(), static_cast<int32_t>(data.size()));
  ASSERT_TRUE(session.recorder.WaitPackets(2)) << session.recorder.reason;
  // Answered in the standard 64-bit form: the length in the last four of its eight bytes.
  session.socket->Send(nullptr, cSocketWEB::kText | cSocketWEB::kMasked, 1, "big", 3);
  ASSERT_TRUE(session.recorder.WaitPackets(3)) << session.recorder.reason;
  const auto& packets = session.recorder.packets;
  EXPECT_EQ(packets[0].id, 42);
  EXPECT_EQ(packets[0].payload, "hello");
  EXPECT_EQ(session.recorder.terminators, std::vector<char>{'\0'});
  EXPECT_EQ(packets[1].id, 77);
  EXPECT_EQ(packets[1].payload, data);
  EXPECT_EQ(packets[2].id, 9);
  EXPECT_EQ(packets[2].payload, Pattern(100000));
  EXPECT_EQ(session.recorder.closed, 0);

  // An unmasked client frame breaks the protocol: the server closes.
  cSocketPacket packet(1, 0);
  packet.Append("x", 1);
  session.socket->SendPacket(&packet);
  ASSERT_TRUE(session.recorder.WaitClosed());
  EXPECT_EQ(session.recorder.reason, kCloseWebSocket);
}

TEST(NetworkSocketsWebSocket, RoundTripsThroughWebsocketd) {
  PD_REQUIRE_PEER(ProgramRuns({"websocketd", "--version"}), "websocketd");
  Server text({"websocketd", "--port=%d", "--address=127.0.0.1", "cat"}, CanConnect);
  ASSERT_NE(text.port, 0);
  {
    Session session(text.port);
    ASSERT_TRUE(session.opened);
    ASSERT_TRUE(session.recorder.WaitFor([&] { return session.recorder.connected > 0 || session.recorder.closed > 0; }));
    ASSERT_EQ(session.recorder.connected, 1);
    session.recorder.textPackets = true;
    session.socket->Send(nullptr, cSocketWEB::kText | cSocketWEB::kMasked, 42, "hello", 5);
    ASSERT_TRUE(session.recorder.WaitPackets(1));
    const Received& echoed = session.recorder.packets[0];
    EXPECT_EQ(echoed.id, 42);
    EXPECT_EQ(echoed.payload, "hello");
    // 8 bytes of prefix "0000042:" and 5 of text.
    EXPECT_EQ(echoed.used, 13);
    ASSERT_EQ(session.recorder.terminators.size(), 1u);  // the text is terminated
    EXPECT_EQ(session.recorder.terminators[0], '\0');

    // A client frame without a mask breaks the protocol: the server answers with a close frame.
    session.recorder.textPackets = false;
    cSocketPacket packet(1, 0);
    packet.Append("x", 1);
    session.socket->SendPacket(&packet);
    ASSERT_TRUE(session.recorder.WaitClosed());
    EXPECT_EQ(session.recorder.reason, kCloseWebSocket);
  }
  Server binary({"websocketd", "--port=%d", "--address=127.0.0.1", "--binary", "cat"}, CanConnect);
  ASSERT_NE(binary.port, 0);
  Session session(binary.port);
  ASSERT_TRUE(session.opened);
  // This server refuses frames that come before its reply, so the test waits for the upgrade
  // (the scripted peer takes them early).
  ASSERT_TRUE(session.recorder.WaitFor([&] { return session.recorder.connected > 0 || session.recorder.closed > 0; }));
  ASSERT_EQ(session.recorder.connected, 1);
  session.socket->Send(nullptr, cSocketWEB::kMasked, 3, "xyz", 3);
  ASSERT_TRUE(session.recorder.WaitPackets(1)) << session.recorder.reason;
  EXPECT_EQ(session.recorder.packets[0].id, 3);
  EXPECT_EQ(session.recorder.packets[0].payload, "xyz");
}

TEST(NetworkSocketsWebSocket, RequestAndFramesOnTheWire) {
  std::string request;
  ClientFrame textFrame, bigFrame;
  // The peer reads both client frames before it answers, so once two packets have arrived, the
  // request and both frames are filled in and can be checked.
  ScriptedPeer peer([&](int fd) {
    if (!Handshake(fd, request) || !ReadClientFrame(fd, textFrame) || !ReadClientFrame(fd, bigFrame)) return;
    const std::string data(70000, 'q');
    // The same 70008-byte length in both 64-bit forms: 00 00 00 00 00 01 11 78, then 00 01 11 78
    // 00 00 00 00. The client has to take either.
    WriteAll(fd, Frame(0x82, Packet(5, data), 1) + Frame(0x82, Packet(6, data), 2));
  });
  Session session(peer.port);
  ASSERT_TRUE(session.opened);
  // Sent without waiting for the upgrade.
  session.socket->Send(nullptr, cSocketWEB::kText | cSocketWEB::kMasked, 42, "hello", 5);
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  session.socket->Send(nullptr, 0, 77, big.data(), 70000);
  ASSERT_TRUE(session.recorder.WaitPackets(2));

  // The key differs from run to run, so the request is compared in two parts, before and after it.
  EXPECT_EQ(request.substr(0, request.find("Sec-WebSocket-Key: ")),
            "GET / HTTP/1.1\r\nConnection: upgrade\r\nHost: 127.0.0.1:" + std::to_string(peer.port) +
                "\r\nSec-WebSocket-Version: 13\r\n");
  const std::size_t key = request.find("Sec-WebSocket-Key: ") + 19;
  // 16 bytes in Base64: 22 characters and the padding.
  const std::string keyText = KeyOf(request);
  ASSERT_EQ(keyText.size(), 24u);
  EXPECT_EQ(keyText.substr(22), "==");
  EXPECT_EQ(keyText.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), 22u);
  EXPECT_EQ(request.substr(request.find("\r\n", key)), "\r\nUpgrade: websocket\r\n\r\n");

  ASSERT_EQ(textFrame.header.size(), 6u);  // masked: the key right before the payload
  EXPECT_EQ(static_cast<unsigned char>(textFrame.header[0]), 0x81);
  // 0x80 for the mask plus 13, the payload length.
  EXPECT_EQ(static_cast<unsigned char>(textFrame.header[1]), 0x8D);
  EXPECT_EQ(textFrame.payload, "0000042:hello");

  // No mask bit, and the length 70000 + 8 = 70008 in the first four bytes. The explicit size 10
  // keeps the zero bytes in the string.
  EXPECT_EQ(bigFrame.header, std::string("\x82\x7f\x00\x01\x11\x78\x00\x00\x00\x00", 10));
  EXPECT_EQ(bigFrame.payload, Packet(77, big));

  ASSERT_EQ(session.recorder.packets.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(session.recorder.packets[static_cast<std::size_t>(i)].id, 5 + i);
    EXPECT_EQ(session.recorder.packets[static_cast<std::size_t>(i)].payload, std::string(70000, 'q'));
  }
}

TEST(NetworkSocketsWebSocket, MessagesAssembledAndDropped) {
  ScriptedPeer peer([&](int fd) {
    std::string request;
    // Frames right behind the reply, in the same bytes; the header name in another case.
    if (!Handshake(fd, request, nullptr, Frame(0x01, "0000007:hel"), "sec-websocket-ACCEPT")) return;
    Pause(50);
    // After the end of the text message come three binary messages to be dropped without closing:
    // an empty one, one of 5 bytes, shorter than the header, and one cut to 10 bytes although its
    // header promises 8 + 3.
    WriteAll(fd, Frame(0x80, "0000099:lo") + Frame(0x82, "") + Frame(0x82, "short") +
                     Frame(0x82, Packet(1, "abc").substr(0, 10)) + Frame(0x02, Packet(2, "sp")) +
                     Frame(0x80, "lit"));
    Pause(50);
    const std::string last = Frame(0x82, Packet(3, "end"));
    // The cut falls after the two frame header bytes and the first byte of the id, so the client
    // must keep a partial frame between reads.
    WriteAll(fd, last.substr(0, 3));
    Pause(50);
    WriteAll(fd, last.substr(3));
  });
  Session session(peer.port);
  ASSERT_TRUE(session.opened);
  ASSERT_TRUE(session.recorder.WaitPackets(3));
  const auto& packets = session.recorder.packets;
  EXPECT_EQ(packets[0].id, 7);  // the first frame's digits; the later prefix is dropped
  EXPECT_EQ(packets[0].payload, "hello");
  EXPECT_EQ(packets[1].id, 2);  // a binary message in two frames, the header stating 2 + 3 bytes
  EXPECT_EQ(packets[1].payload.size(), 2u);
  // 8 header bytes, the 2 data bytes the header states and the 3 that follow.
  EXPECT_EQ(packets[1].used, 13);
  EXPECT_EQ(packets[2].payload, "end");
  // The "end" packet is sent last, so a packet wrongly made from a dropped message would have been
  // counted before it.
  EXPECT_EQ(packets.size(), 3u);
  EXPECT_EQ(session.recorder.closed, 0);
}

TEST(NetworkSocketsWebSocket, RefusedRepliesAndBadFramesEnd) {
  // Only the header is sent, so the client has to refuse on the stated length, without waiting for
  // a payload.
  const std::string huge = std::string("\x82\x7f", 2) + std::string(4, '\0') + Big(cSocketWEB::kMaxMessage + 1);
  const struct {
    const char* name;
    const char* accept;  // null: the right one
    // The text cases break the 8-byte prefix: a letter among the digits, seven digits without the
    // colon, a continuation without a prefix of its own. In the last case 16 + (kMaxMessage - 8)
    // passes the bound by 8, though each frame alone is within it.
    std::string after;
    bool connects;
  } cases[] = {
      {"wrong accept", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "", false},
      {"empty accept", "", "", false},
      {"bad text prefix", nullptr, Frame(0x81, "000004x:hi"), true},
      {"short text", nullptr, Frame(0x81, "0000042"), true},
      {"bad continuation prefix", nullptr, Frame(0x01, "0000001:a") + Frame(0x80, "b"), true},
      {"close frame", nullptr, Frame(0x88, std::string("\x03\xe8", 2)), true},
      {"frame above the bound", nullptr, huge, true},
      // Two frames whose lengths together pass the bound: refused on the second header.
      {"message above the bound", nullptr,
       Frame(0x02, std::string(16, 'm')) + std::string("\x80\x7f\0\0\0\0", 6) + Big(cSocketWEB::kMaxMessage - 8), true},
  };
  std::set<std::string> keys;  // each connection a key of its own, all within a second
  for (const auto& c : cases) {
    // Declared outside the block, so it outlives the peer that fills it and can be read once the
    // session and the peer are gone.
    std::string request;
    {
      ScriptedPeer peer([&](int fd) {
        if (!Handshake(fd, request, c.accept)) return;
        WriteAll(fd, c.after);
      });
      Session session(peer.port);
      ASSERT_TRUE(session.opened);
      ASSERT_TRUE(session.recorder.WaitClosed()) << c.name;
      EXPECT_EQ(session.recorder.reason, kCloseWebSocket) << c.name;
      // A wrong accept value must end the connection before it is reported as open, while a bad
      // frame ends one already reported.
      EXPECT_EQ(session.recorder.connected, c.connects ? 1 : 0) << c.name;
      EXPECT_TRUE(session.recorder.packets.empty()) << c.name;
    }
    keys.insert(KeyOf(request));
  }
  EXPECT_EQ(keys.size(), std::size(cases));
}

TEST(NetworkSocketsWebSocket, ReplyHeaderWithoutEndIsRefused) {
  ScriptedPeer peer([](int fd) {
    std::string request;
    ReadUntil(fd, "\r\n\r\n", request);
    WriteAll(fd, "HTTP/1.1 101 Switching Protocols\r\n");
    // 200 lines of 72 bytes, 14400 in all, and never the blank line that ends a header.
    for (int i = 0; i < 200; ++i) WriteAll(fd, "X-Filler: " + std::string(60, 'f') + "\r\n");
  });
  Session session(peer.port);
  ASSERT_TRUE(session.opened);
  ASSERT_TRUE(session.recorder.WaitClosed());
  EXPECT_EQ(session.recorder.reason, kCloseWebSocket);
  EXPECT_EQ(session.recorder.connected, 0);
}

TEST(NetworkSocketsWebSocket, SendChecksItsArguments) {
  cSocketWEB socket;  // never opened: frames are queued and nobody is woken
  // The text prefix has room for seven digits: 10000000 needs eight, and 9999999 below is the
  // largest id that fits.
  EXPECT_EQ(socket.Send(nullptr, cSocketWEB::kText, 10000000, "a", 1), 0);
  EXPECT_EQ(socket.Send(nullptr, cSocketWEB::kText, -1, "a", 1), 0);
  // The data pointer is null, so the size has to be turned down before any data is read.
  EXPECT_EQ(socket.Send(nullptr, 0, 1, nullptr, cSocketWEB::kMaxMessage + 1), 0);
  EXPECT_EQ(socket.Send(nullptr, cSocketWEB::kText, 9999999, "a", 1), 0);
}

}  // namespace socket_web_test
