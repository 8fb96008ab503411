// Damaged but readable files through the C interface, in the library's default state: each
// committed model input that the interface loads (and repairs quietly) is saved at its own version
// and at 19000, loaded from that file and saved again; the first and the second re-save are the
// same bytes outside the GUID, the path and the save time.
#include "plandrix/PlandrixAPI.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace interface_resave_test {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Past a length-prefixed UTF-16 string of the file's head; npos when none starts there.
std::size_t SkipString(const std::string& bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (at + 4 > bytes.size() || byte(at) != 0xff || byte(at + 1) != 0xfe || byte(at + 2) != 0xff) return std::string::npos;
  at += 3;
  std::size_t length = byte(at++);
  if (length == 0xff) {
    if (at + 2 > bytes.size()) return std::string::npos;
    length = byte(at) | (byte(at + 1) << 8);
    at += 2;
  }
  return at + 2 * length;
}

// Head text and version, then GUID, path and save time: the GUID and the time zeroed, the path cut.
std::string WithoutGuidPathAndTime(std::string bytes) {
  std::size_t at = SkipString(bytes, 0);
  if (at != std::string::npos) at = SkipString(bytes, at);
  if (at == std::string::npos || at + 16 > bytes.size()) return bytes;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 16), 0);
  const std::size_t path = at + 16;
  at = SkipString(bytes, path);
  if (at == std::string::npos || at + 4 > bytes.size()) return bytes;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), 0);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(path), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "none";
  return "at " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The interface's version for a file's major version; 19000 when the library does not write it.
PDModelVersion VersionOf(int32_t major) {
  if (major >= 3 && major <= 8) return static_cast<PDModelVersion>(major - 3);
  if (major >= 13 && major <= 19) return static_cast<PDModelVersion>(major - 7);
  return PDModelVersion_PD2019;
}

class InterfaceReSave : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pd_interface_resave_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(m_folder, error);
  }

  // Whether the interface loads the input; each target's two re-saves then compared.
  bool Compare(const std::string& input) {
    static const uint8_t kNoByte = 0;
    PDModelRef read{nullptr};
    if (PDModelCreateFromBuffer(&read, input.empty() ? &kNoByte : reinterpret_cast<const uint8_t*>(input.data()),
                                input.size()) != PD_ERROR_NONE) {
      return false;
    }
    int32_t major = 0, minor = 0, build = 0;
    EXPECT_EQ(PDModelGetVersion(read, &major, &minor, &build), PD_ERROR_NONE);
    std::vector<PDModelVersion> targets{PDModelVersion_PD2019};
    if (VersionOf(major) != PDModelVersion_PD2019) targets.push_back(VersionOf(major));
    const std::string path = (m_folder / "saved.plm").string();
    for (const PDModelVersion target : targets) {
      SCOPED_TRACE(static_cast<int>(target));
      EXPECT_EQ(PDModelSaveToFileWithVersion(read, path.c_str(), target), PD_ERROR_NONE);
      const std::string once = ReadFile(path);
      PDModelRef first{nullptr};
      const PDResult loaded = PDModelCreateFromFile(&first, path.c_str());
      EXPECT_EQ(loaded, PD_ERROR_NONE) << "a file the library wrote does not load";
      if (loaded != PD_ERROR_NONE) continue;
      EXPECT_EQ(PDModelSaveToFileWithVersion(first, path.c_str(), target), PD_ERROR_NONE);
      EXPECT_EQ(FirstDifference(WithoutGuidPathAndTime(once), WithoutGuidPathAndTime(ReadFile(path))), "none");
      PDModelRelease(&first);
    }
    PDModelRelease(&read);
    return true;
  }

  fs::path m_folder;
};

TEST_F(InterfaceReSave, EveryCommittedModelInputTheInterfaceLoadsIsWrittenAsRead) {
  std::vector<fs::path> inputs;
  for (const char* target : {"model", "model-interface"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(PD_FUZZ_REGRESSIONS_DIR) / target)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  int32_t compared = 0;
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.parent_path().filename().string() + "/" + path.filename().string());
    compared += Compare(ReadFile(path));
  }
  EXPECT_GE(compared, 2);
}

}  // namespace interface_resave_test
