#pragma once
// CFile: a disk file over a POSIX descriptor, and the abstract file that the binary archive
// reads and writes through (CMemFile and CMirrorFile derive from it).
//
// The open flags keep their Windows values. Share modes are advisory locks (flock) taken at
// open: exclusive and deny-read take an exclusive lock, deny-write and share-all a shared one.
// So an exclusive open fails while the file is open elsewhere, and any open fails while it is
// open exclusively; a deny-write open does not stop a share-all writer. The locks bind only
// opens that take them (this library's CFile does), not other programs.

#include "Exception.h"
#include "Object.h"
#include "UString.h"

#include <cstdint>

namespace kestor::mfc {

class CFile : public CObject {
  PD_DECLARE_RUNTIME_CLASS(CFile)

 public:
  enum OpenFlags : uint32_t {
    kModeRead = 0x0000,
    kModeWrite = 0x0001,
    kModeReadWrite = 0x0002,
    kShareExclusive = 0x0010,
    kShareDenyWrite = 0x0020,
    kShareDenyRead = 0x0030,
    kShareDenyNone = 0x0040,
    kModeNoInherit = 0x0080,  // every descriptor is close-on-exec anyway, so this changes nothing
    kModeCreate = 0x1000,      // create, truncating an existing file ...
    kModeNoTruncate = 0x2000,  // ... unless this is set too
  };
  enum SeekOrigin : uint32_t { kBegin = 0, kCurrent = 1, kEnd = 2 };
  enum BufferCommand : uint32_t { kBufferRead = 0, kBufferWrite = 1, kBufferCommit = 2, kBufferCheck = 3 };
  // Access rights remembered by Open.
  static constexpr uint32_t kAccessRead = 0x80000000u;
  static constexpr uint32_t kAccessWrite = 0x40000000u;
  static constexpr int kNoHandle = -1;
  // What a memory file's Seek answers for an unknown origin.
  static constexpr uint64_t kInvalidPosition = ~uint64_t{0};

  CFile() noexcept = default;
  // Closes a handle that Open made; a failure to close is not reported.
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual uint64_t GetPosition() const;
  // Last path component with and without its extension.
  virtual utils::kestor_ustring GetFileName() const;
  virtual utils::kestor_ustring GetFileTitle() const;
  virtual utils::kestor_ustring GetFilePath() const { return m_strFileName; }
  virtual void SetFilePath(const utils::kestor_ustring& path) { m_strFileName = path; }
  // Never throws: a failure fills `error` (cause, errno, path) when given and answers false.
  // The path is kept as the file path either way.
  virtual bool Open(const char16_t* path, uint32_t flags, CFileException* error = nullptr);
  virtual uint64_t Seek(int64_t offset, uint32_t origin);
  virtual uint64_t GetLength();
  // The count read, fewer at the end of the file.
  virtual uint32_t Read(void* buffer, uint32_t count);
  // Everything or a CFileException; a short write is a full disk (cause 13).
  virtual void Write(const void* buffer, uint32_t count);
  // Closes ignoring errors and forgets the path; never throws.
  virtual void Abort();
  // Forces written data to the disk when the file is open for writing.
  virtual void Flush();
  virtual void Close();
  // Direct buffer access (see CMemFile); a disk file offers none and answers 0.
  virtual uint32_t GetBufferPtr(uint32_t command, uint32_t count, void** start, void** end);

  int GetHandle() const noexcept { return m_hFile; }
  uint32_t GetAccessRights() const noexcept { return m_dwAccess; }

  // The existing file is held open exclusively by another open (a sharing violation).
  static bool IsFileInUse(const char16_t* path);

 protected:
  [[noreturn]] void ThrowLastError() const;

  bool m_bCloseOnDelete = false;
  utils::kestor_ustring m_strFileName;
  uint32_t m_dwAccess = 0;
  int m_hFile = kNoHandle;
};

}  // namespace kestor::mfc
