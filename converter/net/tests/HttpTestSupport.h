#pragma once
// What the HTTP tests share: the owner thread pumping the event system with a deadline, a
// callback that records every call, temporary folders and byte helpers.

#include "EventSystem.h"
#include "Http.h"
#include "SocketTestSupport.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace http_test_support {

using socket_test_support::Clock;
using socket_test_support::kDeadline;

// Delivers events on this (the owner) thread until `done` holds; false at the deadline.
inline bool PumpUntil(const std::function<bool()>& done) {
  pdcvt::cEventSystem* events = pdcvt::cEventSystem::GetInstance();
  const auto deadline = Clock::now() + kDeadline;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    pollfd ready{events->GetNotifyFd(), POLLIN, 0};
    ::poll(&ready, 1, 50);
    events->Pump();
  }
  return true;
}

struct Recorder : pdcvt::cHttpCallback {
  void OnSendProgress(int64_t context, int32_t total, int32_t sent) override {
    calls.push_back("send " + std::to_string(context) + " " + std::to_string(total) + " " + std::to_string(sent));
  }
  void OnReceiveProgress(int64_t context, int32_t total, int32_t received) override {
    calls.push_back("receive " + std::to_string(context) + " " + std::to_string(total) + " " +
                    std::to_string(received));
  }
  void OnResponse(int64_t context, pdcvt::cHttpResponse* response, const pdcvt::cHttpEventInfo*) override {
    calls.push_back("response " + std::to_string(context) + " " + std::to_string(response->GetStatus()));
    // An upload's answer is not kept: its length is known, its bytes are not.
    if (response->GetBody() != nullptr) body.assign(response->GetBody(), static_cast<std::size_t>(response->GetBodyLength()));
    else body = "<none>";
  }
  void OnComplete(int64_t context, int32_t result) override {
    calls.push_back("complete " + std::to_string(context) + " " + std::to_string(result));
    ++completed;
  }
  bool WaitComplete(int count = 1) {
    return PumpUntil([&] { return completed >= count; });
  }

  std::vector<std::string> calls;
  std::string body;
  int completed = 0;
};

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/pd-http-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// Runs the scope with another current folder.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(m_old); }

 private:
  std::filesystem::path m_old;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes 0..255 repeated: every byte value, CR and LF among them.
inline std::string BinaryBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

}  // namespace http_test_support
