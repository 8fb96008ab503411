#pragma once
// CTextFile: reads a text file line by line in UTF-8 (with or without byte-order mark) or UTF-16
// (either byte order, with byte-order mark).

#include "UString.h"

#include <cstdint>
#include <cstdio>

namespace kestor::utils {

class CTextFile {
 public:
  enum Encoding : int32_t { kPlainText = 0, kUtf8WithBom = 1, kUtf16 = 2 };

  CTextFile() = default;
  CTextFile(const CTextFile&) = delete;
  CTextFile& operator=(const CTextFile&) = delete;
  virtual ~CTextFile();

  // Opens the file and reads its byte-order mark; a file of fewer than two bytes is refused.
  // A file already open is closed first.
  bool Open(const kestor_ustring& path);
  // The next line with its line feed (when it has one): at most 4095 bytes of UTF-8 (a CR
  // before the LF dropped in plain text; an ill-formed line reads as empty) or 4095 UTF-16
  // units (U+2028 read as a line feed). False at the end of the file.
  bool ReadLine(kestor_ustring& line);
  void Close();
  // Back to the first byte after the byte-order mark.
  bool Rewind();
  // To a byte offset from the start of the file.
  bool Seek(int64_t offset);
  // The byte position; 0 when no file is open.
  int64_t Tell() const;
  // Seconds since 1970 of the open file; 0 when none is open. Creation is the birth time where
  // the file system keeps one, else the status change.
  int64_t GetCreationTime() const;
  int64_t GetModificationTime() const;

  bool IsOpen() const noexcept { return m_file != nullptr; }
  Encoding GetEncoding() const noexcept { return m_encoding; }
  bool HasByteOrderMark() const noexcept { return m_hasByteOrderMark; }
  bool IsBigEndian() const noexcept { return m_bigEndian; }

 private:
  bool ReadUtf8Line(kestor_ustring& line);
  bool ReadUtf16Line(kestor_ustring& line);

  std::FILE* m_file = nullptr;
  Encoding m_encoding = kPlainText;
  bool m_hasByteOrderMark = false;
  bool m_bigEndian = false;
};

}  // namespace kestor::utils
