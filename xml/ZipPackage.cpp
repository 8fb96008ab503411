#include "ZipPackage.h"

#include "DateTime.h"
#include "FileSystem.h"
#include "Path.h"
#include "host/Descriptors.h"
#include "host/DebuggerOutput.h"

#include <ioapi.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>

namespace kestor::zip {

using namespace kestor::utils;

namespace {

constexpr std::size_t kAddBlockSize = 32768;
constexpr std::size_t kExtractBlockSize = 8192;
constexpr int kLevels[] = {0, 1, 9, Z_DEFAULT_COMPRESSION};
// An entry at or above this size needs the 64-bit form of the headers.
constexpr uint64_t kZip64Size = 0xffffffffu;
constexpr int kMemoryLevel = 8;
// The base of the 16-bit year field of the date record: earlier times cannot be stored.
constexpr int32_t kFirstZipYear = 1980;
constexpr int32_t kLastZipYear = 2107;
// The DOS read-only attribute in the low byte of the external attributes.
constexpr uLong kDosReadOnly = 0x01;
constexpr std::size_t kMaxLocatedNameBytes = 256;

// The archive file under minizip. Written files are stdio streams opened close-on-exec and
// never through a link. A file read is served from a window of its bytes with the position kept
// here: minizip reads a damaged directory in many tiny reads and seeks past the end of the file
// (an extra-field length of 65,535 walks four bytes at a time), and each of those must not cost
// a system call.
class ArchiveStream {
 public:
  static constexpr std::size_t kWindowSize = 65536;

  static ArchiveStream* OpenForReading(const char* path) {
    // Not waiting on a pipe or a device: only a regular file is read.
    const int fd = host::OpenRetrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      return nullptr;
    }
    struct stat info {};
    auto* stream = (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ? new (std::nothrow) ArchiveStream() : nullptr;
    if (stream == nullptr || !(stream->window_ = std::unique_ptr<char[]>(new (std::nothrow) char[kWindowSize]))) {
      delete stream;
      ::close(fd);
      return nullptr;
    }
    stream->fd_ = fd;
    stream->size_ = static_cast<uint64_t>(info.st_size);
    return stream;
  }

  static ArchiveStream* OpenForWriting(const char* path, int flags, const char* streamMode) {
    const int fd = host::OpenRetrying(path, flags, 0666);
    if (fd < 0) {
      return nullptr;
    }
    std::FILE* file = ::fdopen(fd, streamMode);
    auto* stream = file != nullptr ? new (std::nothrow) ArchiveStream() : nullptr;
    if (stream == nullptr) {
      file != nullptr ? std::fclose(file) : ::close(fd);
      return nullptr;
    }
    stream->file_ = file;
    return stream;
  }

  ~ArchiveStream() {
    if (file_ != nullptr) {
      std::fclose(file_);
    }
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Closes the file and answers whether everything written reached it.
  int Close() {
    int result = 0;
    if (file_ != nullptr) {
      result = std::fclose(file_);
      file_ = nullptr;
    }
    if (fd_ >= 0) {
      result = ::close(fd_);
      fd_ = -1;
    }
    return result;
  }

  uLong Read(void* buffer, uLong size) {
    if (file_ != nullptr) {
      return static_cast<uLong>(std::fread(buffer, 1, size, file_));
    }
    auto* out = static_cast<char*>(buffer);
    uLong done = 0;
    while (done < size && position_ < size_) {
      if (position_ < windowStart_ || position_ >= windowStart_ + windowLength_) {
        if (!Fill()) {
          break;
        }
      }
      const uint64_t offset = position_ - windowStart_;
      const std::size_t count =
          static_cast<std::size_t>(std::min<uint64_t>(windowLength_ - offset, static_cast<uint64_t>(size - done)));
      std::copy_n(window_.get() + offset, count, out + done);
      done += static_cast<uLong>(count);
      position_ += count;
    }
    return done;
  }

  uLong Write(const void* buffer, uLong size) {
    return file_ != nullptr ? static_cast<uLong>(std::fwrite(buffer, 1, size, file_)) : 0;
  }

  ZPOS64_T Tell() {
    if (file_ != nullptr) {
      const off_t at = ::ftello(file_);
      return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
    }
    return position_;
  }

  long Seek(ZPOS64_T offset, int origin) {
    if (file_ != nullptr) {
      const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
      if (offset > static_cast<ZPOS64_T>(std::numeric_limits<off_t>::max())) {
        return -1;
      }
      return ::fseeko(file_, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
    }
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? position_ : origin == ZLIB_FILEFUNC_SEEK_END ? size_ : 0;
    if (offset > std::numeric_limits<uint64_t>::max() - base) {
      return -1;
    }
    position_ = base + offset;
    return 0;
  }

  int Error() const { return file_ != nullptr ? std::ferror(file_) : (failed_ ? 1 : 0); }

 private:
  ArchiveStream() = default;

  bool Fill() {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kWindowSize, size_ - position_));
    ssize_t got;
    do {
      got = ::pread(fd_, window_.get(), want, static_cast<off_t>(position_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      failed_ = got < 0;
      windowLength_ = 0;
      return false;
    }
    windowStart_ = position_;
    windowLength_ = static_cast<std::size_t>(got);
    return true;
  }

  std::FILE* file_ = nullptr;
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  bool failed_ = false;
  std::unique_ptr<char[]> window_;
};

ArchiveStream* Stream(voidpf stream) { return static_cast<ArchiveStream*>(stream); }

voidpf ZCALLBACK OpenArchiveFile(voidpf /*opaque*/, const void* filename, int mode) {
  if (filename == nullptr) {
    return nullptr;
  }
  const auto* path = static_cast<const char*>(filename);
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
    return ArchiveStream::OpenForReading(path);
  }
  if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
    return ArchiveStream::OpenForWriting(path, O_RDWR | O_NOFOLLOW, "r+b");
  }
  if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
    return ArchiveStream::OpenForWriting(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, "wb");
  }
  return nullptr;
}

zlib_filefunc64_def ArchiveFileFunctions() {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = &OpenArchiveFile;
  functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) { return Stream(stream)->Read(buffer, size); };
  functions.zwrite_file = [](voidpf, voidpf stream, const void* buffer, uLong size) {
    return Stream(stream)->Write(buffer, size);
  };
  functions.ztell64_file = [](voidpf, voidpf stream) { return Stream(stream)->Tell(); };
  functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    return Stream(stream)->Seek(offset, origin);
  };
  functions.zclose_file = [](voidpf, voidpf stream) {
    const int result = Stream(stream)->Close();
    delete Stream(stream);
    return result;
  };
  functions.zerror_file = [](voidpf, voidpf stream) { return Stream(stream)->Error(); };
  return functions;
}

std::mutex& LimitsMutex() {
  static std::mutex mutex;
  return mutex;
}

UnzipLimits& ProcessLimits() {
  static UnzipLimits limits;
  return limits;
}

zipFile ZipHandle(void* handle) { return static_cast<zipFile>(handle); }
unzFile UnzipHandle(void* handle) { return static_cast<unzFile>(handle); }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The date record of an entry. Times before 1980 or after 2107 do not fit the record's year
// field and would wrap into another date, so they are held at its first or last second; all-zero
// fields (no date) stay as they are.
tm_zip ToZipDate(const ZipDateFields& date) {
  tm_zip zipDate{};
  ZipDateFields fields = date;
  if (fields.year > 0 && fields.year < kFirstZipYear) {
    fields = ZipDateFields{0, 0, 0, 1, 0, kFirstZipYear};
  } else if (fields.year > kLastZipYear) {
    fields = ZipDateFields{58, 59, 23, 31, 11, kLastZipYear};
  }
  zipDate.tm_sec = static_cast<uInt>(fields.seconds);
  zipDate.tm_min = static_cast<uInt>(fields.minutes);
  zipDate.tm_hour = static_cast<uInt>(fields.hours);
  zipDate.tm_mday = static_cast<uInt>(fields.day);
  zipDate.tm_mon = static_cast<uInt>(fields.month);
  zipDate.tm_year = static_cast<uInt>(fields.year);
  return zipDate;
}

bool LocalDateFields(int64_t time, ZipDateFields& date) {
  std::tm fields{};
  if (LocalTime(time, &fields) == nullptr) {
    return false;
  }
  date = ZipDateFields{fields.tm_sec, fields.tm_min, fields.tm_hour, fields.tm_mday, fields.tm_mon,
                       fields.tm_year + 1900};
  return true;
}

}  // namespace

UnzipLimits GetUnzipLimits() {
  const std::lock_guard<std::mutex> lock(LimitsMutex());
  return ProcessLimits();
}

void SetUnzipLimits(const UnzipLimits& limits) {
  const std::lock_guard<std::mutex> lock(LimitsMutex());
  ProcessLimits() = limits;
}

bool IsContainedEntryName(const kestor_ustring& name) {
  if (name.empty() || name.front() == u'/' || name.front() == u'\\' || !GetPathDrive(name).empty()) {
    return false;
  }
  std::u16string_view rest(name);
  for (;;) {
    const std::size_t separator = rest.find_first_of(u"/\\");
    if (rest.substr(0, separator) == u"..") return false;
    if (separator == std::u16string_view::npos) return true;
    rest.remove_prefix(separator + 1);
  }
}

// --- Zipper ------------------------------------------------------------------------------------

Zipper::Zipper(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append) {
  Open(zipPath, baseFolder, append);
}

Zipper::Zipper(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append,
               const std::set<kestor_ustring>& excludedPaths)
    : excludedPaths_(excludedPaths) {
  Open(zipPath, baseFolder, append);
}

Zipper::~Zipper() { Close(); }

bool Zipper::Open(const kestor_ustring& zipPath, const kestor_ustring& baseFolder, bool append) {
  Close();
  if (zipPath.empty()) {
    return false;
  }
  baseFolder_.clear();
  if (!baseFolder.empty()) {
    baseFolder_ = NormalizePath(baseFolder);
    if (baseFolder_.empty() || baseFolder_.back() != u'/') {
      baseFolder_.push_back(u'/');
    }
  }
  zipPath_ = NormalizePath(zipPath);
  const bool adding = append && FileExists(zipPath_);
  // A device or a pipe is written to, never replaced by a file.
  FileStatus status;
  const bool isFile = !StatPath(zipPath_, status) || (status.mode & S_IFMT) == kStatRegular;
  kestor_ustring target = zipPath_;
  if (isFile) {
    partialPath_ = CreateTempFileBeside(zipPath_);
    // Entries are added to a copy of the archive.
    if (!partialPath_.empty() && adding && !CopyFileToPath(zipPath_, partialPath_, false)) {
      DeleteFileAtPath(partialPath_);
      partialPath_.clear();
      return false;
    }
    // Without room for a file beside it (a folder we may not write to), in place.
    if (!partialPath_.empty()) {
      target = partialPath_;
    }
  }
  zlib_filefunc64_def functions = ArchiveFileFunctions();
  handle_ = zipOpen2_64(target.ToUtf8().c_str(), adding ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr,
                        &functions);
  if (handle_ == nullptr && !partialPath_.empty()) {
    DeleteFileAtPath(partialPath_);
    partialPath_.clear();
  }
  return handle_ != nullptr;
}

bool Zipper::IsExcluded(const kestor_ustring& path) const {
  return std::any_of(excludedPaths_.begin(), excludedPaths_.end(),
                     [&](const kestor_ustring& excluded) { return ComparePathsNoCase(excluded, path) == 0; });
}

bool Zipper::OpenEntry(const std::string& name, const ZipDateFields& date, int level, bool large) {
  if (handle_ == nullptr || name.empty()) {
    return false;
  }
  zip_fileinfo info{};
  info.tmz_date = ToZipDate(date);
  // Names are UTF-8: general-purpose flag bit 11 tells other zip tools so. Made on a Unix host,
  // so that unzip takes the flag as it stands instead of converting names from a DOS code page.
  constexpr uLong kUtf8NameFlag = 1u << 11;
  constexpr uLong kMadeByUnix = (3u << 8) | 20u;
  return zipOpenNewFileInZip4_64(ZipHandle(handle_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 level, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUtf8NameFlag,
                                 large ? 1 : 0) == ZIP_OK;
}

bool Zipper::AddFile(const kestor_ustring& path, bool keepFolders) { return AddFile(path, keepFolders, true); }

bool Zipper::AddFile(const kestor_ustring& path, bool keepFolders, bool followLinks) {
  if (IsExcluded(path)) {
    return true;
  }
  const kestor_ustring normalized = NormalizePath(path);
  // The archive being written, when it lies in the folder being packed, is not an entry of itself.
  if (!partialPath_.empty() && normalized == partialPath_) {
    return true;
  }
  ZipDateFields date;
  FileStatus status;
  const bool exists = StatPath(normalized, status);
  if (exists) {
    LocalDateFields(status.modifiedTime, date);
  }

  std::u16string_view relative(normalized);
  if (!baseFolder_.empty() && relative.starts_with(baseFolder_)) {
    relative.remove_prefix(baseFolder_.size());
  }
  const kestor_ustring relativePath{std::u16string(relative)};
  kestor_ustring entryName = GetPathFileName(relativePath, true);
  if (keepFolders) {
    entryName = AppendPath(GetPathDirectory(relativePath), entryName);
    // Zip entry names never start with a separator: a file outside the base folder keeps its
    // folder part as a relative name.
    const std::size_t first = entryName.find_first_not_of(u'/');
    entryName.erase(0, first == kestor_ustring::npos ? entryName.size() : first);
  }

  const bool large = exists && static_cast<uint64_t>(status.size) >= kZip64Size;
  if (!OpenEntry(entryName.ToUtf8(), date, Z_DEFAULT_COMPRESSION, large)) {
    return false;
  }
  const bool written = WriteFileData(normalized, followLinks);
  const bool closed = zipCloseFileInZip(ZipHandle(handle_)) == ZIP_OK;
  return written && closed;
}

bool Zipper::WriteFileData(const kestor_ustring& path, bool followLinks) {
  // A file listed below a folder may have been replaced by a link since: it is not followed.
  const int fd = host::OpenRetrying(path.ToUtf8().c_str(), O_RDONLY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    return false;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  const FilePtr file(::fdopen(fd, "rb"));
  if (!file) {
    ::close(fd);
    return false;
  }
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kAddBlockSize]);
  if (!block) {
    return false;
  }
  for (;;) {
    const std::size_t count = std::fread(block.get(), 1, kAddBlockSize, file.get());
    if (count > 0 && zipWriteInFileInZip(ZipHandle(handle_), block.get(), static_cast<unsigned>(count)) != ZIP_OK) {
      return false;
    }
    if (count < kAddBlockSize) {
      // A read error must not pass for the end of the file.
      return std::ferror(file.get()) == 0;
    }
  }
}

bool Zipper::AddFolder(const kestor_ustring& path, bool keepFolders) {
  if (IsRegularFile(path)) {
    return AddFile(path, keepFolders);
  }
  if (!FolderExists(path)) {
    return true;
  }
  std::vector<kestor_ustring> files;
  ListFolderFiles(path, files, true);
  bool allAdded = true;
  // The listing skips links.
  for (const kestor_ustring& file : files) {
    if (!AddFile(file, keepFolders, false)) {
      allAdded = false;
    }
  }
  return allAdded;
}

bool Zipper::AddBuffer(const kestor_ustring& entryName, const void* bytes, std::size_t length, int levelIndex) {
  if (levelIndex < 0 || levelIndex >= static_cast<int>(std::size(kLevels)) || (bytes == nullptr && length > 0)) {
    return false;
  }
  if (!OpenEntry(entryName.ToUtf8(), ZipDateFields{}, kLevels[levelIndex], length >= kZip64Size)) {
    return false;
  }
  bool written = true;
  const char* data = static_cast<const char*>(bytes);
  for (std::size_t done = 0; done < length && written;) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(length - done, 1u << 30));
    written = zipWriteInFileInZip(ZipHandle(handle_), data + done, piece) == ZIP_OK;
    done += piece;
  }
  const bool closed = zipCloseFileInZip(ZipHandle(handle_)) == ZIP_OK;
  return written && closed;
}

bool Zipper::AddBuffer(const kestor_ustring& entryName, const std::vector<unsigned char>& bytes, int levelIndex) {
  return AddBuffer(entryName, bytes.data(), bytes.size(), levelIndex);
}

bool Zipper::Close() {
  if (handle_ == nullptr) {
    return true;
  }
  bool closed = zipClose(ZipHandle(handle_), nullptr) == ZIP_OK;
  handle_ = nullptr;
  if (!partialPath_.empty()) {
    // The completed archive takes the target's place in one step.
    closed = closed && MoveFileTo(partialPath_, zipPath_);
    if (!closed) {
      DeleteFileAtPath(partialPath_);
    }
    partialPath_.clear();
  }
  return closed;
}

bool ZipFolder(const kestor_ustring& folder, const kestor_ustring& baseFolder, bool append, bool keepFolders) {
  Zipper zipper(RemoveTrailingSeparator(NormalizePath(folder)) + u".zip", baseFolder, append);
  if (!zipper.IsOpen()) {
    return false;
  }
  const bool added = zipper.AddFolder(folder, keepFolders);
  // An archive whose directory could not be written is no archive.
  return zipper.Close() && added;
}

// --- Unzipper ----------------------------------------------------------------------------------

Unzipper::Unzipper(const kestor_ustring& zipPath, const kestor_ustring& outputFolder)
    : zipPath_(zipPath),
      outputFolder_(outputFolder.empty() ? kestor_ustring() : NormalizePath(outputFolder)),
      limits_(GetUnzipLimits()) {
  zlib_filefunc64_def functions = ArchiveFileFunctions();
  handle_ = unzOpen2_64(zipPath_.ToUtf8().c_str(), &functions);
}

Unzipper::Unzipper(const kestor_ustring& zipPath) : Unzipper(zipPath, kestor_ustring()) {}

Unzipper::~Unzipper() {
  if (handle_ == nullptr) {
    return;
  }
  if (entryOpen_) {
    const int result = CloseCurrentEntry();
    if (result != UNZ_OK) {
      kestor::host::WriteDebugOutput("error " + std::to_string(result) + " with zipfile in unzCloseCurrentFile\n");
    }
  }
  unzClose(UnzipHandle(handle_));
}

int Unzipper::OpenCurrentEntry() {
  const int result = unzOpenCurrentFile(UnzipHandle(handle_));
  entryOpen_ = result == UNZ_OK;
  return result;
}

int Unzipper::CloseCurrentEntry() {
  entryOpen_ = false;
  return unzCloseCurrentFile(UnzipHandle(handle_));
}

namespace {

// Reads the open entry to its end in blocks, handing each to the sink (false stops with -1).
// The entry must give exactly the size its header promises.
template <class Sink>
int ReadOpenEntry(unzFile handle, uint64_t expectedSize, Sink&& sink) {
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kExtractBlockSize]);
  if (!block) {
    return UNZ_INTERNALERROR;
  }
  uint64_t total = 0;
  for (;;) {
    const int count = unzReadCurrentFile(handle, block.get(), static_cast<unsigned>(kExtractBlockSize));
    if (count < 0) {
      return count;
    }
    if (count == 0) {
      return total == expectedSize ? UNZ_OK : UNZ_BADZIPFILE;
    }
    total += static_cast<uint64_t>(count);
    if (total > expectedSize) {
      return UNZ_BADZIPFILE;
    }
    if (!sink(block.get(), static_cast<std::size_t>(count))) {
      return -1;
    }
  }
}

}  // namespace

namespace {

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  void Reset() noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

// The folders of an entry's relative path below the open folder `base`, each opened without
// following a link and made when missing (with `create`); the innermost, or an invalid
// descriptor when one cannot be made or a link (or a file) stands in its place.
Descriptor OpenFoldersBelow(const Descriptor& base, std::u16string_view relative, bool create) {
  Descriptor current(::fcntl(base.Get(), F_DUPFD_CLOEXEC, 0));
  while (current && !relative.empty()) {
    const std::size_t slash = relative.find(u'/');
    const std::u16string_view part = relative.substr(0, slash);
    relative.remove_prefix(slash == std::u16string_view::npos ? relative.size() : slash + 1);
    if (part.empty() || part == u".") {
      continue;
    }
    const std::string name = kestor_ustring(std::u16string(part)).ToUtf8();
    if (create && ::mkdirat(current.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return Descriptor();
    }
    int fd;
    do {
      fd = ::openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    current = Descriptor(fd);
  }
  return current;
}

// A new file `name` in the open folder, in place of whatever non-folder was there: a link or a
// second hard link planted at the name is removed, never written through. A read-only file is
// not replaced (it could not be opened for writing on the system the archives come from).
Descriptor CreateEntryFile(const Descriptor& folder, const std::string& name) {
  struct stat status;
  if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0) ||
        ::unlinkat(folder.Get(), name.c_str(), 0) != 0) {
      return Descriptor();
    }
  }
  int fd;
  do {
    fd = ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return Descriptor(fd);
}

// The local time of the date fields, or -1.
std::time_t ZipFieldsToTime(const ZipDateFields& date) {
  std::tm fields{};
  fields.tm_sec = date.seconds;
  fields.tm_min = date.minutes;
  fields.tm_hour = date.hours;
  fields.tm_mday = date.day;
  fields.tm_mon = date.month;
  fields.tm_year = date.year > 1900 ? date.year - 1900 : date.year;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

}  // namespace

bool Unzipper::EntryWithinLimits(uint64_t& total) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(UnzipHandle(handle_), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  if (info.uncompressed_size > limits_.maxTotalBytes - std::min(total, limits_.maxTotalBytes)) {
    return false;
  }
  total += info.uncompressed_size;
  // Deflate reaches about 1000 to 1; real parts (XML, images) stay far below the limit.
  return info.uncompressed_size <= limits_.ratioFloorBytes ||
         info.uncompressed_size / std::max<uint64_t>(info.compressed_size, 1) < limits_.maxCompressionRatio;
}

int Unzipper::ExtractCurrentEntry() {
  unzFile handle = UnzipHandle(handle_);
  unz_file_info64 info{};
  // The name's length first, so that names of any length are read whole.
  int result = unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0);
  if (result != UNZ_OK) {
    return result;
  }
  std::string rawName(info.size_filename, '\0');
  result = unzGetCurrentFileInfo64(handle, &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0,
                                   nullptr, 0);
  if (result != UNZ_OK) {
    return result;
  }
  if (rawName.find('\0') != std::string::npos) {
    return -1;
  }
  const kestor_ustring name = kestor_ustring::FromUtf8Len(rawName.data(), rawName.size());
  if (!IsContainedEntryName(name)) {
    return -1;
  }
  const bool isFolder = name.back() == u'/';
  const kestor_ustring folderPart = GetPathDirectory(name);
  const kestor_ustring fileName = GetPathFileName(name, true);
  const kestor_ustring relative = AppendPath(folderPart, fileName);
  if (relative.empty() || (!isFolder && fileName.empty())) {
    return -1;
  }
  const kestor_ustring target = NormalizePath(AppendPath(outputFolder_, relative));
  kestor_ustring below = target;  // the target relative to the output folder
  if (!outputFolder_.empty()) {
    const kestor_ustring inside = outputFolder_.back() == u'/' ? outputFolder_ : outputFolder_ + u"/";
    if (!std::u16string_view(target).starts_with(inside)) {
      return -1;
    }
    below = target.substr(inside.size());
  }

  if (outputStream_ != nullptr) {
    if (isFolder) {
      return 0;
    }
    if (OpenCurrentEntry() != UNZ_OK) {
      return -1;
    }
    result = ReadOpenEntry(handle, info.uncompressed_size, [this](const char* data, std::size_t count) {
      outputStream_->write(data, static_cast<std::streamsize>(count));
      return outputStream_->good();
    });
    const int closed = CloseCurrentEntry();
    return result != UNZ_OK ? result : closed;
  }

  // With its parents: the output folder itself may not exist yet.
  if (!outputFolder_.empty() && !FolderExists(outputFolder_) && !CreateFolder(outputFolder_)) {
    return -1;
  }
  // Everything below the output folder is made relative to it, one name at a time, without
  // following links: a link planted in an existing folder cannot redirect a write.
  Descriptor base(host::OpenRetrying(outputFolder_.empty() ? "." : outputFolder_.ToUtf8().c_str(),
                                     O_RDONLY | O_DIRECTORY));
  if (!base) {
    return -1;
  }
  std::u16string_view path(below);
  if (isFolder) {
    return OpenFoldersBelow(base, path, true) ? 0 : -1;
  }
  const std::size_t slash = path.rfind(u'/');
  const std::u16string_view folders =
      slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
  const std::string leaf =
      kestor_ustring(std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1))).ToUtf8();
  const Descriptor folder = OpenFoldersBelow(base, folders, !outputFolder_.empty());
  if (!folder || leaf.empty()) {
    return -1;
  }
  if (OpenCurrentEntry() != UNZ_OK) {
    return -1;
  }
  const Descriptor file = CreateEntryFile(folder, leaf);
  if (!file) {
    CloseCurrentEntry();
    return -1;
  }
  const int fd = file.Get();
  result = ReadOpenEntry(handle, info.uncompressed_size, [fd](const char* data, std::size_t count) {
    return host::WriteAll(fd, data, count);
  });
  // Closing the entry checks its CRC.
  const int closed = CloseCurrentEntry();
  if (result == UNZ_OK) {
    result = closed;
  }
  struct stat status;
  if (result == UNZ_OK && ::fstat(fd, &status) == 0) {
    // Read-only as the DOS attribute says, else read and write for the owner.
    const mode_t mode = (info.external_fa & kDosReadOnly) != 0 ? status.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH)
                                                                 : (status.st_mode & 07777) | S_IWUSR;
    const tm_unz& date = info.tmu_date;
    const std::time_t time = ZipFieldsToTime(
        ZipDateFields{static_cast<int32_t>(date.tm_sec), static_cast<int32_t>(date.tm_min),
                      static_cast<int32_t>(date.tm_hour), static_cast<int32_t>(date.tm_mday),
                      static_cast<int32_t>(date.tm_mon), static_cast<int32_t>(date.tm_year)});
    if (time != static_cast<std::time_t>(-1)) {
      const timespec times[2] = {{time, 0}, {time, 0}};
      ::futimens(fd, times);
    }
    if (::fchmod(fd, mode) != 0) {
      result = -1;
    }
  }
  if (result != UNZ_OK) {
    // Damaged data is not left behind as if it were the entry.
    ::unlinkat(folder.Get(), leaf.c_str(), 0);
    return result;
  }
  return 0;
}

int32_t Unzipper::ExtractAll() {
  if (!outputFolder_.empty() && !FolderExists(outputFolder_)) {
    CreateFolder(outputFolder_);
    if (!FolderExists(outputFolder_)) {
      return 0;
    }
  }
  if (handle_ == nullptr || !IsRegularFile(zipPath_)) {
    return 0;
  }
  unzFile handle = UnzipHandle(handle_);
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(handle, &global) != UNZ_OK || global.number_entry == 0 ||
      global.number_entry > limits_.maxEntryCount) {
    return 0;
  }
  // The whole directory is checked before anything is inflated: an archive beyond the limits
  // leaves nothing behind.
  uint64_t total = 0;
  for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
    if ((index == 0 ? unzGoToFirstFile(handle) : unzGoToNextFile(handle)) != UNZ_OK || !EntryWithinLimits(total)) {
      return 0;
    }
  }
  if (unzGoToFirstFile(handle) != UNZ_OK) {
    return 0;
  }
  for (ZPOS64_T index = 0;; ++index) {
    if (ExtractCurrentEntry() != 0) {
      return 0;
    }
    if (index + 1 == global.number_entry) {
      break;
    }
    if (unzGoToNextFile(handle) != UNZ_OK) {
      return 0;
    }
  }
  return static_cast<int32_t>(std::min<ZPOS64_T>(global.number_entry, INT32_MAX));
}

bool Unzipper::LocateEntry(const kestor_ustring& entryName) {
  if (handle_ == nullptr || entryName.empty()) {
    return false;
  }
  const std::string name = entryName.ToUtf8();
  // minizip compares ASCII letters ignoring case with 2 and refuses names of 256 bytes or more.
  return name.size() < kMaxLocatedNameBytes && unzLocateFile(UnzipHandle(handle_), name.c_str(), 2) == UNZ_OK;
}

bool Unzipper::ExtractEntry(const kestor_ustring& entryName) {
  uint64_t total = 0;
  return LocateEntry(entryName) && EntryWithinLimits(total) && ExtractCurrentEntry() == 0;
}

bool Unzipper::ExtractEntryToStream(const kestor_ustring& entryName, std::ostream& stream) {
  // Cleared on every exit, also when the stream throws.
  struct StreamScope {
    std::ostream*& slot;
    ~StreamScope() { slot = nullptr; }
  } scope{outputStream_};
  outputStream_ = &stream;
  return ExtractEntry(entryName);
}

bool Unzipper::ReadEntry(const kestor_ustring& entryName, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (!LocateEntry(entryName)) {
    return false;
  }
  unzFile handle = UnzipHandle(handle_);
  unz_file_info64 info{};
  uint64_t total = 0;
  if (!EntryWithinLimits(total) ||
      unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
      OpenCurrentEntry() != UNZ_OK) {
    return false;
  }
  // The header's size is only a hint: memory follows the data actually read.
  bytes.reserve(static_cast<std::size_t>(std::min<ZPOS64_T>(info.uncompressed_size, 1u << 20)));
  int result = UNZ_OK;
  try {
    result = ReadOpenEntry(handle, info.uncompressed_size, [&bytes](const char* data, std::size_t count) {
      bytes.insert(bytes.end(), data, data + count);
      return true;
    });
  } catch (const std::bad_alloc&) {
    result = UNZ_INTERNALERROR;
  }
  const int closed = CloseCurrentEntry();
  if (result != UNZ_OK || closed != UNZ_OK) {
    bytes.clear();
    return false;
  }
  return true;
}

int32_t UnzipAll(const kestor_ustring& zipPath, const kestor_ustring& outputFolder) {
  Unzipper unzipper(zipPath, outputFolder);
  return unzipper.ExtractAll();
}

bool UnzipEntry(const kestor_ustring& zipPath, const kestor_ustring& entryName, const kestor_ustring& outputFolder) {
  Unzipper unzipper(zipPath, outputFolder);
  return unzipper.ExtractEntry(entryName);
}

// --- gzip and CRC ------------------------------------------------------------------------------

bool GzipInflate(const unsigned char* bytes, std::size_t length, std::vector<unsigned char>* out,
                 std::size_t maxOutput) {
  if (out == nullptr) {
    return false;
  }
  out->clear();
  if (bytes == nullptr || length == 0) {
    return false;
  }
  // One byte past the limit tells an output of exactly the limit from a longer one.
  const std::size_t capacityLimit = maxOutput == std::numeric_limits<std::size_t>::max() ? maxOutput : maxOutput + 1;
  const std::size_t growth = std::max<std::size_t>(length / 2, 1);
  try {
    out->resize(std::min(length + length / 2, capacityLimit));
  } catch (const std::bad_alloc&) {
    return false;
  }

  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    out->clear();
    return false;
  }
  std::size_t produced = 0;
  std::size_t remainingInput = length;
  int result = Z_OK;
  try {
    stream.next_in = const_cast<Bytef*>(bytes);
    while (result == Z_OK) {
      if (produced == out->size()) {
        if (out->size() >= capacityLimit) {
          break;
        }
        out->resize(std::min(out->size() + growth, capacityLimit));
      }
      if (stream.avail_in == 0 && remainingInput > 0) {
        stream.avail_in = static_cast<uInt>(std::min<std::size_t>(remainingInput, UINT_MAX));
        remainingInput -= stream.avail_in;
      }
      const uInt room = static_cast<uInt>(std::min<std::size_t>(out->size() - produced, UINT_MAX));
      stream.next_out = out->data() + produced;
      stream.avail_out = room;
      result = inflate(&stream, Z_SYNC_FLUSH);
      produced += room - stream.avail_out;
    }
  } catch (const std::bad_alloc&) {
    result = Z_MEM_ERROR;
  }
  const bool ended = inflateEnd(&stream) == Z_OK;
  if (result == Z_STREAM_END && ended && produced <= maxOutput) {
    out->resize(produced);
    return true;
  }
  out->clear();
  out->shrink_to_fit();
  return false;
}

bool GunzipFile(const kestor_ustring& sourcePath, const kestor_ustring& targetPath) {
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> source(ReadFileBytes(sourcePath, &size));
  if (!source) {
    return false;
  }
  std::vector<unsigned char> inflated;
  // The target is written in one call, whose count is 32 bits.
  if (!GzipInflate(source.get(), size, &inflated, std::min<std::size_t>(kGzipInflateLimit, UINT32_MAX - 1))) {
    return false;
  }
  return WriteFileBytes(inflated.data(), static_cast<uint32_t>(inflated.size()), targetPath);
}

uint32_t ComputeCrc32(uint32_t crc, const void* bytes, std::size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), length));
}

// --- entry times -------------------------------------------------------------------------------

bool GetFileTimeForZip(const kestor_ustring& path, ZipDateFields& date) {
  FileStatus status;
  return StatPath(path, status) && LocalDateFields(status.modifiedTime, date);
}

void SetFileTimeFromZip(const kestor_ustring& path, const ZipDateFields& date) {
  const std::time_t time = ZipFieldsToTime(date);
  if (time == static_cast<std::time_t>(-1)) {
    return;
  }
  const timespec times[2] = {{time, 0}, {time, 0}};
  ::utimensat(AT_FDCWD, path.ToUtf8().c_str(), times, 0);
}

}  // namespace kestor::zip
