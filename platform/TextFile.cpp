/*
 * Reads lines from a C stream in an encoding recognised from the first bytes. Open settles the
 * encoding and byte order that ReadLine later relies on, and Close resets them so that the object
 * can take another file. ReadLine, Seek, Rewind and Tell share the one stream position, so a seek
 * decides where the next line starts.
 */
#include "TextFile.h"

#include "FileSystem.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace kestor::utils {

namespace {

constexpr std::size_t kLineBufferBytes = 4096;
// A longer line is handed out in pieces over several calls; only the last piece carries the line
// feed.
constexpr std::size_t kMaxLineUnits = 4095;
constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kLineSeparator = u'\u2028';
constexpr uint16_t kNoUnit = 0xFFFF;  // what the Windows reader answers at the end of the file

// One little-endian unit of two bytes; kNoUnit when the file has fewer left.
uint16_t ReadUnit(std::FILE* file) {
  const int low = std::getc(file);
  if (low == EOF) return kNoUnit;
  const int high = std::getc(file);
  if (high == EOF) return kNoUnit;
  return static_cast<uint16_t>(low | high << 8);
}

}  // namespace

CTextFile::~CTextFile() { Close(); }

bool CTextFile::Open(const kestor_ustring& path) {
  Close();
  m_file = OpenFileStream(path, "rb");
  if (m_file == nullptr) return false;
  const int first = std::getc(m_file);
  const int second = first == EOF ? EOF : std::getc(m_file);
  if (second == EOF) {
    Close();
    return false;
  }
  // Joined low byte first: FF FE gives 0xFEFF, little-endian, and FE FF gives 0xFFFE, big-endian.
  const auto unit = static_cast<uint16_t>(first | second << 8);
  if (unit == 0xFEFF || unit == 0xFFFE) {
    m_encoding = kUtf16;
    m_hasByteOrderMark = true;
    m_bigEndian = unit == 0xFFFE;
    return true;
  }
  // A third byte is read only after EF BB; if it is not BF, the rewind below gives it back.
  if (unit == 0xBBEF && std::getc(m_file) == 0xBF) {
    m_encoding = kUtf8WithBom;
    m_hasByteOrderMark = true;
    return true;
  }
  // Plain text from the first byte. There is no text mode here: ReadLine drops the CR of CR LF.
  std::rewind(m_file);
  return true;
}

bool CTextFile::ReadLine(kestor_ustring& line) {
  if (m_file == nullptr) return false;
  return m_encoding == kUtf16 ? ReadUtf16Line(line) : ReadUtf8Line(line);
}

bool CTextFile::ReadUtf8Line(kestor_ustring& line) {
  char buffer[kLineBufferBytes];
  if (std::fgets(buffer, sizeof buffer, m_file) == nullptr) return false;
  std::size_t length = std::strlen(buffer);
  // "a\r\n" shrinks from 3 bytes to "a\n" with 2. The length test keeps the index in range for a
  // lone line feed.
  if (m_encoding == kPlainText && length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
    buffer[length - 2] = '\n';
    --length;
  }
  line.clear();
  line.AssignUtf8Data(buffer, length);
  return true;
}

bool CTextFile::ReadUtf16Line(kestor_ustring& line) {
  line.clear();
  while (line.size() < kMaxLineUnits) {
    uint16_t unit = ReadUnit(m_file);
    if (unit == kNoUnit) break;
    // The end test can precede the swap because 0xFFFF reads the same both ways. Big-endian 00 41
    // arrives as 0x4100 and becomes 0x0041.
    if (m_bigEndian) unit = static_cast<uint16_t>(unit << 8 | unit >> 8);
    if (unit == kLineSeparator) {
      line.push_back(kLineFeed);
      break;
    }
    line.push_back(static_cast<char16_t>(unit));
    if (unit == kLineFeed) break;
  }
  // A blank line still holds its line feed, so an empty result means the end of the file.
  return !line.empty();
}

void CTextFile::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  m_encoding = kPlainText;
  m_hasByteOrderMark = false;
  m_bigEndian = false;
}

bool CTextFile::Rewind() {
  if (m_file == nullptr) return false;
  // Skips the mark: 3 bytes in UTF-8, 2 in UTF-16.
  const long start = !m_hasByteOrderMark ? 0 : m_encoding == kUtf8WithBom ? 3 : 2;
  return std::fseek(m_file, start, SEEK_SET) == 0;
}

bool CTextFile::Seek(int64_t offset) {
  // The offset counts the mark too; in UTF-16 it must fall on a whole unit, or the bytes pair up
  // wrongly.
  return m_file != nullptr && ::fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t CTextFile::Tell() const {
  if (m_file == nullptr) return 0;
  const off_t position = ::ftello(m_file);
  return position < 0 ? 0 : static_cast<int64_t>(position);
}

int64_t CTextFile::GetCreationTime() const {
  struct statx record {};
  // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, so a renamed file
  // still answers.
  if (m_file == nullptr || ::statx(::fileno(m_file), "", AT_EMPTY_PATH, STATX_CTIME | STATX_BTIME, &record) != 0)
    return 0;
  return (record.stx_mask & STATX_BTIME) != 0 ? record.stx_btime.tv_sec : record.stx_ctime.tv_sec;
}

int64_t CTextFile::GetModificationTime() const {
  struct stat status {};
  if (m_file == nullptr || ::fstat(::fileno(m_file), &status) != 0) return 0;
  return static_cast<int64_t>(status.st_mtime);
}

}  // namespace kestor::utils
