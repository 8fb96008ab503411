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

namespace file_format_detail {
extern constinit int32_t g_fileFormatVersion;
}  // namespace file_format_detail

// Initially 19000. Inline: the storing branch of every record asks it.
inline int32_t GetFileFormatVersion() noexcept { return file_format_detail::g_fileFormatVersion; }
// Any value is accepted; one outside the thirteen matches no predicate.
void SetFileFormatVersion(int32_t version) noexcept;

// A second process-wide version value (initially 18000), kept apart from the target.
int32_t GetPreviousFileFormatVersion() noexcept;
void SetPreviousFileFormatVersion(int32_t version) noexcept;

namespace file_format_detail {
// One of the thirteen: 3000 to 8000 and 13000 to 19000 in steps of 1000. Every record written
// asks, so it is arithmetic rather than a search (checked against the list where it is kept).
constexpr bool IsWritable(int32_t version) noexcept {
  if (version % 1000 != 0) return false;
  const int32_t thousands = version / 1000;
  return (thousands >= 3 && thousands <= 8) || (thousands >= 13 && thousands <= 19);
}
constexpr bool IsWritableAtLeast(int32_t version, int32_t minimum) noexcept {
  return version >= minimum && IsWritable(version);
}
}  // namespace file_format_detail

// Membership in the thirteen versions, not numeric comparison: 20000 gives false everywhere.
constexpr bool IsWritableFileFormatVersion(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 3000); }
constexpr bool IsFileFormatAtLeast4000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 4000); }
constexpr bool IsFileFormatAtLeast5000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 5000); }
constexpr bool IsFileFormatAtLeast6000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 6000); }
constexpr bool IsFileFormatAtLeast7000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 7000); }
constexpr bool IsFileFormatAtLeast8000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 8000); }
constexpr bool IsFileFormatAtLeast13000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 13000); }
constexpr bool IsFileFormatAtLeast14000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 14000); }
constexpr bool IsFileFormatAtLeast15000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 15000); }
constexpr bool IsFileFormatAtLeast16000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 16000); }
constexpr bool IsFileFormatAtLeast17000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 17000); }
constexpr bool IsFileFormatAtLeast18000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 18000); }
constexpr bool IsFileFormat19000(int32_t version) noexcept { return file_format_detail::IsWritableAtLeast(version, 19000); }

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
