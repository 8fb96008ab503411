#include "ZipPackage.h"

#include "DateTime.h"
#include "FileSystem.h"
#include "Path.h"

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <ostream>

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
  const int mode = append && FileExists(zipPath_) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE;
  handle_ = zipOpen64(zipPath_.ToUtf8().c_str(), mode);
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
  return zipOpenNewFileInZip3_64(ZipHandle(handle_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 level, 0, -MAX_WBITS, kMemoryLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
                                 large ? 1 : 0) == ZIP_OK;
}

bool Zipper::AddFile(const kestor_ustring& path, bool keepFolders) {
  if (IsExcluded(path)) {
    return true;
  }
  const kestor_ustring normalized = NormalizePath(path);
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
  const bool written = WriteFileData(normalized);
  const bool closed = zipCloseFileInZip(ZipHandle(handle_)) == ZIP_OK;
  return written && closed;
}

bool Zipper::WriteFileData(const kestor_ustring& path) {
  const FilePtr file(OpenFileStream(path, "rb"));
  if (!file) {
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
  for (const kestor_ustring& file : files) {
    if (!AddFile(file, keepFolders)) {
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
  const int result = zipClose(ZipHandle(handle_), nullptr);
  handle_ = nullptr;
  return result == ZIP_OK;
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
    : zipPath_(zipPath), outputFolder_(outputFolder.empty() ? kestor_ustring() : NormalizePath(outputFolder)) {
  handle_ = unzOpen64(zipPath_.ToUtf8().c_str());
}

Unzipper::Unzipper(const kestor_ustring& zipPath) : Unzipper(zipPath, kestor_ustring()) {}

Unzipper::~Unzipper() {
  if (handle_ == nullptr) {
    return;
  }
  if (entryOpen_) {
    const int result = CloseCurrentEntry();
    if (result != UNZ_OK) {
      std::printf("error %d with zipfile in unzCloseCurrentFile\n", result);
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
  if (!outputFolder_.empty()) {
    const kestor_ustring inside = outputFolder_.back() == u'/' ? outputFolder_ : outputFolder_ + u"/";
    if (!std::u16string_view(target).starts_with(inside)) {
      return -1;
    }
  }

  if (outputStream_ == nullptr) {
    // With its parents: the output folder itself may not exist yet.
    if (!outputFolder_.empty() && !CreateFolder(AppendPath(outputFolder_, folderPart))) {
      return -1;
    }
    if (isFolder) {
      CreateFolder(target);
      return FolderExists(target) ? 0 : -1;
    }
  } else if (isFolder) {
    return 0;
  }

  if (OpenCurrentEntry() != UNZ_OK) {
    return -1;
  }
  if (outputStream_ != nullptr) {
    result = ReadOpenEntry(handle, info.uncompressed_size, [this](const char* data, std::size_t count) {
      outputStream_->write(data, static_cast<std::streamsize>(count));
      return outputStream_->good();
    });
    const int closed = CloseCurrentEntry();
    return result != UNZ_OK ? result : closed;
  }

  // A read-only file is not replaced (on Windows it cannot be opened for writing).
  if (FileExists(target) && !IsWritable(target)) {
    CloseCurrentEntry();
    return -1;
  }
  std::FILE* file = OpenFileStream(target, "wb");
  if (file == nullptr) {
    CloseCurrentEntry();
    return -1;
  }
  result = ReadOpenEntry(handle, info.uncompressed_size, [file](const char* data, std::size_t count) {
    return std::fwrite(data, 1, count, file) == count;
  });
  // Closing the entry checks its CRC.
  const int closed = CloseCurrentEntry();
  if (result == UNZ_OK) {
    result = closed;
  }
  if (std::fclose(file) != 0 && result == UNZ_OK) {
    result = -1;
  }
  if (result != UNZ_OK) {
    // Damaged data is not left behind as if it were the entry.
    DeleteFileAtPath(target);
    return result;
  }

  if ((info.external_fa & kDosReadOnly) != 0) {
    MakeReadOnly(target);
  } else {
    MakeWritable(target);
  }
  const tm_unz& date = info.tmu_date;
  SetFileTimeFromZip(target, ZipDateFields{static_cast<int32_t>(date.tm_sec), static_cast<int32_t>(date.tm_min),
                                           static_cast<int32_t>(date.tm_hour), static_cast<int32_t>(date.tm_mday),
                                           static_cast<int32_t>(date.tm_mon), static_cast<int32_t>(date.tm_year)});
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
  if (unzGetGlobalInfo64(handle, &global) != UNZ_OK || global.number_entry == 0) {
    return 0;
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
  return LocateEntry(entryName) && ExtractCurrentEntry() == 0;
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
  if (unzGetCurrentFileInfo64(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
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
  std::tm fields{};
  fields.tm_sec = date.seconds;
  fields.tm_min = date.minutes;
  fields.tm_hour = date.hours;
  fields.tm_mday = date.day;
  fields.tm_mon = date.month;
  fields.tm_year = date.year > 1900 ? date.year - 1900 : date.year;
  fields.tm_isdst = -1;
  const std::time_t time = std::mktime(&fields);
  if (time == static_cast<std::time_t>(-1)) {
    return;
  }
  const timespec times[2] = {{time, 0}, {time, 0}};
  ::utimensat(AT_FDCWD, path.ToUtf8().c_str(), times, 0);
}

}  // namespace kestor::zip
