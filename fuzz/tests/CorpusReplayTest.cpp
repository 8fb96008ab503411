// Every file of the seed corpora and of the regression corpus, replayed through the entry
// function of its target under the build's sanitizers.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corpus_replay_test {

namespace fs = std::filesystem;

// The build names the source folder of the corpora.
fs::path FuzzFolder() { return fs::path(PD_FUZZ_DIR); }

std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// An input that once hung must not hang the suite: a replay that runs past the limit ends the
// program with the file's name (the fuzz targets give an input 20 seconds; the sanitized build
// is slower still).
constexpr auto kReplayLimit = std::chrono::seconds(120);

class ReplayWatchdog {
 public:
  explicit ReplayWatchdog(const fs::path& file) : m_file(file.string()), m_thread([this] { Watch(); }) {}
  ~ReplayWatchdog() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  ReplayWatchdog(const ReplayWatchdog&) = delete;
  ReplayWatchdog& operator=(const ReplayWatchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, kReplayLimit, [this] { return m_done; })) return;
    std::fprintf(stderr, "replay of %s ran past its time limit\n", m_file.c_str());
    std::abort();
  }

  std::string m_file;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::thread m_thread;
};

void Replay(const kestor::fuzz::Target& target, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SCOPED_TRACE(file.string());
  const ReplayWatchdog watchdog(file);
  target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(CorpusReplay, EveryTargetHasSeeds) {
  for (const kestor::fuzz::Target& target : kestor::fuzz::Targets()) {
    EXPECT_FALSE(Files(FuzzFolder() / "corpus" / target.name).empty()) << target.name;
  }
}

TEST(CorpusReplay, SeedsRunThroughTheirTargets) {
  for (const kestor::fuzz::Target& target : kestor::fuzz::Targets()) {
    for (const fs::path& file : Files(FuzzFolder() / "corpus" / target.name)) Replay(target, file);
  }
}

TEST(CorpusReplay, EveryInputThatEverFailedRunsThroughItsTarget) {
  std::size_t replayed = 0;
  for (const kestor::fuzz::Target& target : kestor::fuzz::Targets()) {
    for (const fs::path& file : Files(FuzzFolder() / "regressions" / target.name)) {
      Replay(target, file);
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

TEST(CorpusReplay, EmptyAndTinyInputsRunThroughEveryTarget) {
  const std::vector<std::string> inputs = {"", std::string(1, '\0'), "\x01", "\x02", "\x03", "<", "\xFF"};
  for (const kestor::fuzz::Target& target : kestor::fuzz::Targets()) {
    for (const std::string& input : inputs) target.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

}  // namespace corpus_replay_test
