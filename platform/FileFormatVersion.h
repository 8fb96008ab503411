#pragma once
// The target file-format version: the one process-wide setting that says which of the thirteen
// file-format versions a save writes. Every class that writes itself differently for older files
// asks it (or the predicates below) in its storing branch. Not synchronised: one save at a time.

#include <cstdint>
#include <span>

namespace kestor::mfc {

inline constexpr int32_t kCurrentFileFormatVersion = 19000;

// 3000, 4000, 5000, 6000, 7000, 8000, 13000 ... 19000, ascending.
std::span<const int32_t> WritableFileFormatVersions() noexcept;

// Initially 19000.
int32_t GetFileFormatVersion() noexcept;
// Any value is accepted; one outside the thirteen matches no predicate.
void SetFileFormatVersion(int32_t version) noexcept;

// A second process-wide version value (initially 18000), kept apart from the target.
int32_t GetPreviousFileFormatVersion() noexcept;
void SetPreviousFileFormatVersion(int32_t version) noexcept;

// Membership in the thirteen versions, not numeric comparison: 20000 gives false everywhere.
bool IsWritableFileFormatVersion(int32_t version) noexcept;
bool IsFileFormatAtLeast4000(int32_t version) noexcept;
bool IsFileFormatAtLeast5000(int32_t version) noexcept;
bool IsFileFormatAtLeast6000(int32_t version) noexcept;
bool IsFileFormatAtLeast7000(int32_t version) noexcept;
bool IsFileFormatAtLeast8000(int32_t version) noexcept;
bool IsFileFormatAtLeast13000(int32_t version) noexcept;
bool IsFileFormatAtLeast14000(int32_t version) noexcept;
bool IsFileFormatAtLeast15000(int32_t version) noexcept;
bool IsFileFormatAtLeast16000(int32_t version) noexcept;
bool IsFileFormatAtLeast17000(int32_t version) noexcept;
bool IsFileFormatAtLeast18000(int32_t version) noexcept;
bool IsFileFormat19000(int32_t version) noexcept;

// Sets the target version for one save and sets 19000 again when it ends, also when an
// exception ends it, so that a failed save cannot make later saves write old records.
class FileFormatVersionScope {
 public:
  explicit FileFormatVersionScope(int32_t version) noexcept { SetFileFormatVersion(version); }
  ~FileFormatVersionScope() { SetFileFormatVersion(kCurrentFileFormatVersion); }
  FileFormatVersionScope(const FileFormatVersionScope&) = delete;
  FileFormatVersionScope& operator=(const FileFormatVersionScope&) = delete;
};

}  // namespace kestor::mfc
