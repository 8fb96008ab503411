#pragma once
// Helpers of the zip and package tests: the unzip tool as an outside check, archives written
// straight through minizip (names and attributes the library never writes), and damaging files.

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ziptest {

struct CraftedEntry {
  std::string name;
  std::string data;
  unsigned long externalAttributes = 0;
  int level = 0;  // stored by default, so the data can be found in the file
};

inline void WriteCraftedZip(const std::string& path, const std::vector<CraftedEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const CraftedEntry& entry : entries) {
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 1, 5, 2015};
    info.external_fa = entry.externalAttributes;
    ASSERT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  entry.level),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Flips one bit of the first occurrence of `marker` in the file.
inline void DamageData(const std::string& path, const std::string& marker) {
  std::string bytes = ReadWholeFile(path);
  const std::size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  WriteWholeFile(path, bytes);
}

inline void TruncateFile(const std::string& path, std::size_t size) { std::filesystem::resize_file(path, size); }

inline bool HaveUnzipTool() { return std::system("unzip -v >/dev/null 2>&1") == 0; }

// The tool's output; `exitCode` receives its exit status. Paths come from the test's own folders.
inline std::string RunUnzip(const std::string& arguments, const std::string& zipPath, int& exitCode) {
  const std::string command = "unzip " + arguments + " '" + zipPath + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    exitCode = -1;
    return {};
  }
  std::string output;
  char buffer[512];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  const int status = ::pclose(pipe);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// The entry names as the unzip tool lists them.
inline std::vector<std::string> UnzipNames(const std::string& zipPath) {
  int exitCode = 0;
  std::istringstream lines(RunUnzip("-Z1", zipPath, exitCode));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  EXPECT_EQ(exitCode, 0);
  return names;
}

// Every file and folder below the folder, relative to it, sorted.
inline std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The descriptors of this process open on files whose paths begin with `prefix`, each with
// whether a started program would inherit it.
struct OpenDescriptor {
  std::string path;
  bool inherited;
};
inline std::vector<OpenDescriptor> DescriptorsBelow(const std::string& prefix) {
  std::vector<OpenDescriptor> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.compare(0, prefix.size(), prefix) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) found.push_back({target, (flags & FD_CLOEXEC) == 0});
  }
  return found;
}

}  // namespace ziptest
