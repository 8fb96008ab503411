/*
 * Stores the target and previous version numbers as two independent, unlocked globals, and checks
 * at compile time that the arithmetic version test agrees with the list.
 */
#include "FileFormatVersion.h"

#include <algorithm>
#include <iterator>

namespace kestor::mfc {

namespace {

// Keep this ascending: the binary_search in the check below needs sorted input.
constexpr int32_t kWritableVersions[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000,
                                         14000, 15000, 16000, 17000, 18000, 19000};

constinit int32_t g_previousFileFormatVersion = 18000;

using file_format_detail::IsWritable;

// Steps of 500 also probe the gaps: 3500 and 9000 must fail both tests, or the build stops.
static_assert([] {
  for (int32_t version = 0; version <= 20000; version += 500) {
    if (IsWritable(version) != std::binary_search(std::begin(kWritableVersions), std::end(kWritableVersions), version)) {
      return false;
    }
  }
  return true;
}());

}  // namespace

namespace file_format_detail {
constinit int32_t g_fileFormatVersion = kCurrentFileFormatVersion;
}  // namespace file_format_detail
using file_format_detail::g_fileFormatVersion;

std::span<const int32_t> WritableFileFormatVersions() noexcept { return kWritableVersions; }

void SetFileFormatVersion(int32_t version) noexcept { g_fileFormatVersion = version; }
int32_t GetPreviousFileFormatVersion() noexcept { return g_previousFileFormatVersion; }
void SetPreviousFileFormatVersion(int32_t version) noexcept { g_previousFileFormatVersion = version; }

}  // namespace kestor::mfc
