// Every file of the seed corpora and of the regression corpus, replayed through the entry
// function of its target under the build's sanitizers.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

void Replay(const kestor::fuzz::Target& target, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SCOPED_TRACE(file.string());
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
