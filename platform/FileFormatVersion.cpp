#include "FileFormatVersion.h"

#include <algorithm>
#include <iterator>

namespace kestor::mfc {

namespace {

constexpr int32_t kWritableVersions[] = {3000, 4000, 5000, 6000, 7000, 8000, 13000,
                                         14000, 15000, 16000, 17000, 18000, 19000};

constinit int32_t g_fileFormatVersion = kCurrentFileFormatVersion;
constinit int32_t g_previousFileFormatVersion = 18000;

// One of the thirteen: 3000 to 8000 and 13000 to 19000 in steps of 1000. Every record written
// asks, so it is arithmetic rather than a search.
constexpr bool IsWritable(int32_t version) noexcept {
  if (version % 1000 != 0) return false;
  const int32_t thousands = version / 1000;
  return (thousands >= 3 && thousands <= 8) || (thousands >= 13 && thousands <= 19);
}
static_assert([] {
  for (int32_t version = 0; version <= 20000; version += 500) {
    if (IsWritable(version) != std::binary_search(std::begin(kWritableVersions), std::end(kWritableVersions), version)) {
      return false;
    }
  }
  return true;
}());

// One of the thirteen and at least `minimum`.
bool IsWritableAtLeast(int32_t version, int32_t minimum) noexcept { return version >= minimum && IsWritable(version); }

}  // namespace

std::span<const int32_t> WritableFileFormatVersions() noexcept { return kWritableVersions; }

int32_t GetFileFormatVersion() noexcept { return g_fileFormatVersion; }
void SetFileFormatVersion(int32_t version) noexcept { g_fileFormatVersion = version; }
int32_t GetPreviousFileFormatVersion() noexcept { return g_previousFileFormatVersion; }
void SetPreviousFileFormatVersion(int32_t version) noexcept { g_previousFileFormatVersion = version; }

bool IsWritableFileFormatVersion(int32_t version) noexcept { return IsWritableAtLeast(version, 3000); }
bool IsFileFormatAtLeast4000(int32_t version) noexcept { return IsWritableAtLeast(version, 4000); }
bool IsFileFormatAtLeast5000(int32_t version) noexcept { return IsWritableAtLeast(version, 5000); }
bool IsFileFormatAtLeast6000(int32_t version) noexcept { return IsWritableAtLeast(version, 6000); }
bool IsFileFormatAtLeast7000(int32_t version) noexcept { return IsWritableAtLeast(version, 7000); }
bool IsFileFormatAtLeast8000(int32_t version) noexcept { return IsWritableAtLeast(version, 8000); }
bool IsFileFormatAtLeast13000(int32_t version) noexcept { return IsWritableAtLeast(version, 13000); }
bool IsFileFormatAtLeast14000(int32_t version) noexcept { return IsWritableAtLeast(version, 14000); }
bool IsFileFormatAtLeast15000(int32_t version) noexcept { return IsWritableAtLeast(version, 15000); }
bool IsFileFormatAtLeast16000(int32_t version) noexcept { return IsWritableAtLeast(version, 16000); }
bool IsFileFormatAtLeast17000(int32_t version) noexcept { return IsWritableAtLeast(version, 17000); }
bool IsFileFormatAtLeast18000(int32_t version) noexcept { return IsWritableAtLeast(version, 18000); }
bool IsFileFormat19000(int32_t version) noexcept { return version == 19000; }

}  // namespace kestor::mfc
