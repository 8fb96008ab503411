#pragma once
// Zip packages: writing an archive from files on disk (entries named relative to a base folder),
// extracting an archive, one entry or one entry into a stream, inflating gzip-wrapped memory
// blocks, and converting between file times and the date fields of zip entries. Paths are
// library strings; entry names inside the archive are UTF-8. Nothing here throws.

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace kestor::zip {

using utils::kestor_ustring;

// The date record of a zip entry, in local time.
struct ZipDateFields {
  int32_t seconds = 0;
  int32_t minutes = 0;
  int32_t hours = 0;
  int32_t day = 0;    // 1 to 31
  int32_t month = 0;  // 0 to 11
  int32_t year = 0;   // the full year, e.g. 2024
};

// Bounds on what extracting or reading an archive received from others may produce. They are
// checked against the sizes and the count that the archive's directory declares, before
// anything is inflated; an entry never yields more than its declared size.
struct UnzipLimits {
  // All entries of one extraction inflated together (one entry, for a single read).
  uint64_t maxTotalBytes = uint64_t{256} << 20;
  uint64_t maxEntryCount = 10000;
  // Inflated to compressed size, for entries that inflate past `ratioFloorBytes`.
  uint64_t maxCompressionRatio = 200;
  uint64_t ratioFloorBytes = uint64_t{1} << 20;
};

// The process-wide limits that new Unzippers take (the defaults above until set).
UnzipLimits GetUnzipLimits();
void SetUnzipLimits(const UnzipLimits& limits);

class Zipper {
 public:
  // Both open the archive at once; one that fails to open leaves the object without a handle,
  // and later operations then fail.
  Zipper(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append);
  Zipper(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append,
         const std::set<kestor_ustring>& excludedPaths);
  // Closes an archive still open and ignores the result: call Close to learn whether the
  // archive was completed.
  virtual ~Zipper();

  Zipper(const Zipper&) = delete;
  Zipper& operator=(const Zipper&) = delete;

  // Closes an open archive first. With append set and an existing file at the path, entries are
  // added to that archive; otherwise a new one replaces it. The archive is written to a
  // temporary file beside the path that replaces it when Close completes it, so a failed or
  // abandoned archive leaves the old file as it was (a device is written in place).
  bool Open(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append);
  // True when the file was added (or is excluded). The entry is named relative to the base
  // folder when the file lies below it; without keep-folders by the file name alone.
  bool AddFile(const kestor_ustring& path, bool keepFolders);
  // Every file below the folder (a regular file is added on its own); true when all were added.
  // Links below the folder are skipped, never followed.
  bool AddFolder(const kestor_ustring& path, bool keepFolders);
  // An entry with the bytes; level index 0 stored, 1 fastest, 2 best, 3 zlib's default.
  bool AddBuffer(const kestor_ustring& entryName, const void* bytes, std::size_t length, int levelIndex);
  bool AddBuffer(const kestor_ustring& entryName, const std::vector<unsigned char>& bytes, int levelIndex);
  // True with no archive open, else whether the archive was completed.
  bool Close();

  bool IsOpen() const noexcept { return handle_ != nullptr; }
  // The path equals an excluded one, ignoring letter case.
  bool IsExcluded(const kestor_ustring& path) const;

 private:
  bool AddFile(const kestor_ustring& path, bool keepFolders, bool followLinks);
  bool OpenEntry(const std::string& name, const ZipDateFields& date, int level, bool large);
  bool WriteFileData(const kestor_ustring& path, bool followLinks);

  kestor_ustring zipPath_;
  kestor_ustring baseFolder_;
  void* handle_ = nullptr;
  std::set<kestor_ustring> excludedPaths_;
  kestor_ustring partialPath_;  // the temporary file being written, empty when writing in place
};

class Unzipper {
 public:
  // Both open the archive at once; a file that is not a zip leaves the object without a handle.
  Unzipper(const kestor_ustring& zipPath, const kestor_ustring& outputFolder);
  explicit Unzipper(const kestor_ustring& zipPath);
  ~Unzipper();

  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;

  // Every entry below the output folder; the entry count, or 0 when any entry fails (those
  // extracted before stay), the archive has none or is beyond the limits (nothing is extracted).
  // Entries are created without following links below the output folder: a link at an entry's
  // file is replaced, one at a folder on its way is refused.
  int32_t ExtractAll();
  // Entry names are looked up ignoring ASCII letter case.
  bool ExtractEntry(const kestor_ustring& entryName);
  // The entry's data into the stream; no file is written.
  bool ExtractEntryToStream(const kestor_ustring& entryName, std::ostream& stream);
  // The entry's data; false when it cannot be read whole or fails its check.
  bool ReadEntry(const kestor_ustring& entryName, std::vector<unsigned char>& bytes);

  bool IsOpen() const noexcept { return handle_ != nullptr; }
  // Taken from GetUnzipLimits at construction.
  void SetLimits(const UnzipLimits& limits) { limits_ = limits; }
  const UnzipLimits& GetLimits() const noexcept { return limits_; }

 private:
  // The current entry's declared sizes fit the limits, `total` counting what came before.
  bool EntryWithinLimits(uint64_t& total);
  // 0, or a negative code (minizip's, or -1 for a refused name or a target that fails).
  int ExtractCurrentEntry();
  bool LocateEntry(const kestor_ustring& entryName);
  int OpenCurrentEntry();
  // Closes the entry opened last; minizip's result, a CRC mismatch among them.
  int CloseCurrentEntry();

  void* handle_ = nullptr;
  bool entryOpen_ = false;
  kestor_ustring zipPath_;
  kestor_ustring outputFolder_;
  std::ostream* outputStream_ = nullptr;
  UnzipLimits limits_;
};

// A relative name without a drive and without ".." components (with either separator): joined to
// a folder it stays inside that folder.
bool IsContainedEntryName(const kestor_ustring& name);

// Zips the folder into "<folder>.zip".
bool ZipFolder(const kestor_ustring& folder, const kestor_ustring& baseFolder, bool append, bool keepFolders);
// The ExtractAll count.
int32_t UnzipAll(const kestor_ustring& zipPath, const kestor_ustring& outputFolder);
bool UnzipEntry(const kestor_ustring& zipPath, const kestor_ustring& entryName, const kestor_ustring& outputFolder);

// The most bytes one gzip block may inflate to by default.
inline constexpr std::size_t kGzipInflateLimit = std::size_t{1} << 30;
// Inflates one gzip-wrapped block (no zlib or raw form); false with an empty output when the
// block is damaged, cut short or would inflate past `maxOutput` bytes.
bool GzipInflate(const unsigned char* bytes, std::size_t length, std::vector<unsigned char>* out,
                 std::size_t maxOutput = kGzipInflateLimit);
// Replaces the target with the inflated source file.
bool GunzipFile(const kestor_ustring& sourcePath, const kestor_ustring& targetPath);

// The file's modification time as local entry date fields; false when it cannot be examined.
bool GetFileTimeForZip(const kestor_ustring& path, ZipDateFields& date);
// Sets the file's access and modification times to the local time of the fields.
void SetFileTimeFromZip(const kestor_ustring& path, const ZipDateFields& date);

// zlib's CRC-32 continued over the bytes.
uint32_t ComputeCrc32(uint32_t crc, const void* bytes, std::size_t length);

}  // namespace kestor::zip
