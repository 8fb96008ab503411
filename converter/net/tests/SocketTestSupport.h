#pragma once
// What the socket tests share: a listener that records every call, waits with deadlines, free
// ports, a scripted peer on 127.0.0.1 and outside servers started and stopped by their pid.

#include "Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace socket_test_support {

using Clock = std::chrono::steady_clock;
// Generous: the CI machine has two cores and runs other tests beside these.
constexpr auto kDeadline = std::chrono::seconds(30);

struct Received {
  int32_t id;
  std::string payload;
  std::string peer;
  int port;
  int32_t used;
};

class Recorder : public pdcvt::cSocketListener {
 public:
  void OnConnected(pdcvt::cSocket*) override { Note([&] { ++connected; }); }
  void OnPacket(pdcvt::cSocket*, const pdcvt::cSocketPacket& packet) override {
    Note([&] {
      packets.push_back({packet.GetId(), std::string(packet.GetPayload(), static_cast<std::size_t>(packet.GetPayloadLength())),
                         packet.GetPeerAddress(), packet.GetPeerPort(), packet.GetUsed()});
      // Text messages keep a terminator after their bytes.
      if (textPackets) terminators.push_back(packet.GetPayload()[packet.GetPayloadLength()]);
    });
  }
  void OnSent(pdcvt::cSocket*, int32_t total, int32_t sent) override {
    Note([&] { sends.emplace_back(total, sent); });
  }
  int32_t OnData(pdcvt::cSocket*, const char* data, int32_t length) override {
    int32_t used = 0;
    Note([&] {
      data_calls.emplace_back(data, static_cast<std::size_t>(length));
      used = consume ? consume(data_calls.back()) : length;
    });
    return used;
  }
  void OnClosed(pdcvt::cSocket*, int why) override {
    Note([&] {
      reason = why;
      ++closed;
    });
  }

  // True when `done` held before the deadline.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_until(lock, Clock::now() + kDeadline, done);
  }
  bool WaitClosed() {
    return WaitFor([&] { return closed > 0; });
  }
  bool WaitPackets(std::size_t count) {
    return WaitFor([&] { return packets.size() >= count || closed > 0; }) && packets.size() >= count;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int connected = 0;
  int closed = 0;
  int reason = -1;
  std::vector<Received> packets;
  std::vector<char> terminators;
  std::vector<std::pair<int32_t, int32_t>> sends;
  std::vector<std::string> data_calls;
  std::function<int32_t(const std::string&)> consume;
  bool textPackets = false;

 private:
  template <class F>
  void Note(F change) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      change();
    }
    changed.notify_all();
  }
};

inline int FreePort(int type = SOCK_STREAM) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
    port = ntohs(at.sin_port);
  ::close(fd);
  return port;
}

inline bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

inline bool ReadExactly(int fd, std::size_t count, std::string& out) {
  const auto deadline = Clock::now() + kDeadline;
  out.clear();
  char buffer[65536];
  while (out.size() < count) {
    if (!WaitReadable(fd, deadline)) return false;
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The bytes up to and with the first `end`.
inline bool ReadUntil(int fd, const std::string& end, std::string& out) {
  const auto deadline = Clock::now() + kDeadline;
  out.clear();
  while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
    char c;
    if (!WaitReadable(fd, deadline) || ::recv(fd, &c, 1, 0) != 1) return false;
    out.push_back(c);
  }
  return true;
}

inline void WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return;
    at += static_cast<std::size_t>(sent);
  }
}

inline void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A TCP peer on 127.0.0.1 (a port of the kernel's choice) that accepts one connection and runs
// its script on it; the connection stays open until the peer is destroyed.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(int)> script) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(m_listen, 4);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    m_thread = std::thread([this, script] {
      if (!WaitReadable(m_listen, Clock::now() + kDeadline)) return;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      finished = true;
      // Held open, so that the socket under test hears no close it did not ask for.
      const auto deadline = Clock::now() + kDeadline;
      while (!m_stop && Clock::now() < deadline) Pause(5);
      ::close(fd);
    });
  }
  ~ScriptedPeer() {
    m_stop = true;
    // Wake an accept that never comes.
    const int poke = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(poke, reinterpret_cast<sockaddr*>(&at), sizeof at);
    m_thread.join();
    ::close(poke);
    ::close(m_listen);
  }

  int port = 0;
  std::atomic<bool> finished{false};

 private:
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

inline bool CanConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return ok;
}

// True when the program runs and exits with 0 within the deadline (a peer that is there).
inline bool ProgramRuns(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const auto deadline = Clock::now() + kDeadline;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    Pause(10);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A peer program that is not there skips the test where setup may not have run; CI runs setup
// first, so there it fails.
#define PD_REQUIRE_PEER(present, what)                                                          \
  do {                                                                                          \
    if (!(present)) {                                                                           \
      if (std::getenv("CI") != nullptr) FAIL() << what << " is missing (scripts/setup installs it)"; \
      GTEST_SKIP() << what << " is missing: run scripts/setup";                                 \
    }                                                                                           \
  } while (false)

// An outside server on a free port; `arguments` holds "%d" where the port goes. `ready` tells
// when it serves; a server that dies first (its port was taken) is started on another port.
class Server {
 public:
  Server(std::vector<std::string> arguments, const std::function<bool(int)>& ready, int type = SOCK_STREAM) {
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
      const int candidate = FreePort(type);
      std::vector<std::string> args;
      for (const std::string& a : arguments) {
        const std::size_t at = a.find("%d");
        args.push_back(at == std::string::npos ? a : a.substr(0, at) + std::to_string(candidate) + a.substr(at + 2));
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) {
        m_pid = -1;
        return;
      }
      const auto deadline = Clock::now() + kDeadline;
      while (Clock::now() < deadline) {
        int status;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
          m_pid = -1;
          break;
        }
        if (ready(candidate)) {
          port = candidate;
          break;
        }
        Pause(20);
      }
      if (port == 0) Stop();
    }
  }
  ~Server() { Stop(); }

  void Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  int port = 0;

 private:
  pid_t m_pid = -1;
};

}  // namespace socket_test_support
