#pragma once
// CMemFile: a file in memory, either in a buffer of its own that grows in steps, or over a
// caller's buffer that it never frees, moves or grows (writing past its end throws the
// CMemoryException).

#include "File.h"

#include <cstddef>
#include <cstdint>

namespace kestor::mfc {

class CMemFile : public CFile {
  PD_DECLARE_RUNTIME_CLASS(CMemFile)

 public:
  // An empty file owning the buffer it will grow in multiples of `growBytes` (0: cannot grow).
  explicit CMemFile(uint32_t growBytes = 1024) noexcept;
  // Works on the caller's buffer: with grow step 0 its `size` bytes are the content to read,
  // otherwise it is room for an empty file to write into.
  CMemFile(uint8_t* buffer, uint64_t size, uint32_t growBytes = 0) noexcept;
  ~CMemFile() override;

  uint64_t GetPosition() const override { return m_nPosition; }
  // Origins 0, 1, 2; any other returns kInvalidPosition and changes nothing. A position before
  // the start throws cause 9; one past the end is allowed.
  uint64_t Seek(int64_t offset, uint32_t origin) override;
  uint32_t Read(void* buffer, uint32_t count) override;
  void Write(const void* buffer, uint32_t count) override;
  void Abort() override { Close(); }
  void Flush() override {}
  // Empties the file and frees an owned buffer.
  void Close() override;
  // kBufferCheck: 1. kBufferRead: a window of up to `count` content bytes (0xFFFFFFFF: the rest)
  // from the position, which moves past it. kBufferWrite: a window of up to `count` bytes to
  // write at the position, grown when possible; kBufferCommit then moves the position over the
  // bytes written. Returns the window's size.
  uint32_t GetBufferPtr(uint32_t command, uint32_t count, void** start, void** end) override;

  virtual uint8_t* Alloc(std::size_t bytes);
  virtual uint8_t* Realloc(uint8_t* buffer, std::size_t bytes);
  virtual uint8_t* Memcpy(uint8_t* destination, const uint8_t* source, std::size_t bytes);
  virtual void Free(uint8_t* buffer);
  // Makes the buffer hold at least `newSize` bytes or throws the CMemoryException.
  virtual void GrowFile(uint64_t newSize);
  // Bytes gained read as zero.
  virtual void SetLength(uint64_t newLength);

  // Works on a caller's buffer from now on (as the buffer constructor); an owned buffer is freed.
  void Attach(uint8_t* buffer, uint64_t size, uint32_t growBytes = 0);
  // Hands the buffer to the caller and leaves the file empty.
  uint8_t* Detach() noexcept;

  uint64_t GetBufferSize() const noexcept { return m_nBufferSize; }
  const uint8_t* GetBuffer() const noexcept { return m_lpBuffer; }

 protected:
  uint32_t m_nGrowBytes = 0;
  uint64_t m_nPosition = 0;
  uint64_t m_nBufferSize = 0;
  uint64_t m_nFileSize = 0;
  uint8_t* m_lpBuffer = nullptr;
  bool m_bAutoDelete = true;  // the buffer is ours to grow and free

 private:
  bool CanGrow() const noexcept { return m_nGrowBytes != 0 && (m_lpBuffer == nullptr || m_bAutoDelete); }
  // Zeroes [m_nFileSize, end): bytes that a write or a new length skips over.
  void ZeroGap(uint64_t end) noexcept;
};

}  // namespace kestor::mfc
