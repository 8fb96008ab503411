/*
 * Serves file reads, writes and seeks from one block of memory. Writes past the buffer go through
 * GrowFile, which enlarges an owned buffer in whole grow steps and throws for a fixed one. The
 * content size stays within the buffer size, while the position may lie beyond both; ZeroGap fills
 * what a later write skips. GetBufferPtr gives direct access instead: a write window counts as
 * content only after kBufferCommit.
 */
#include "MemFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestor::mfc {

PD_IMPLEMENT_RUNTIME_CLASS(CMemFile, CFile, kSchemaNotSerializable)

namespace {
// Larger buffers cannot be addressed; asking the allocator for them is pointless.
constexpr uint64_t kMaxBufferSize = static_cast<uint64_t>(PTRDIFF_MAX);
}  // namespace

CMemFile::CMemFile(uint32_t growBytes) noexcept : m_nGrowBytes(growBytes) {}

CMemFile::CMemFile(uint8_t* buffer, uint64_t size, uint32_t growBytes) noexcept
    : m_nGrowBytes(growBytes),
      m_nBufferSize(size),
      m_nFileSize(growBytes == 0 ? size : 0),
      m_lpBuffer(buffer),
      m_bAutoDelete(false) {}

// Virtual calls made from a destructor do not reach derived classes, so a class that overrides
// Free has to call Close in its own destructor.
CMemFile::~CMemFile() { CMemFile::Close(); }

uint64_t CMemFile::Seek(int64_t offset, uint32_t origin) {
  int64_t base;
  switch (origin) {
    case kBegin: base = 0; break;
    case kCurrent: base = static_cast<int64_t>(m_nPosition); break;
    case kEnd: base = static_cast<int64_t>(m_nFileSize); break;
    default: return kInvalidPosition;
  }
  int64_t position;
  // The sum is checked before m_nPosition is assigned, so a refused seek leaves the position where
  // it was.
  if (__builtin_add_overflow(base, offset, &position) || position < 0) {
    ThrowFileException(CFileException::kBadSeek, -1, nullptr);
  }
  m_nPosition = static_cast<uint64_t>(position);
  return m_nPosition;
}

uint32_t CMemFile::Read(void* buffer, uint32_t count) {
  if (count == 0 || m_nPosition >= m_nFileSize) return 0;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, m_nFileSize - m_nPosition));
  Memcpy(static_cast<uint8_t*>(buffer), m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return n;
}

void CMemFile::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  const uint64_t end = m_nPosition + count;  // positions stay below 2^63: no overflow
  // GrowFile throws before anything is copied, so a write that does not fit changes neither
  // content nor position.
  if (end > m_nBufferSize) GrowFile(end);
  // With 4 bytes of content and the position at 10, bytes 4 to 9 are zeroed first; otherwise they
  // would expose whatever the buffer held.
  ZeroGap(m_nPosition);
  Memcpy(m_lpBuffer + m_nPosition, static_cast<const uint8_t*>(buffer), count);
  m_nPosition = end;
  m_nFileSize = std::max(m_nFileSize, end);
}

void CMemFile::Close() {
  // With the grow step at 0 a closed file cannot allocate again; Attach sets a new step after its
  // own Close.
  m_nGrowBytes = 0;
  m_nPosition = 0;
  m_nBufferSize = 0;
  m_nFileSize = 0;
  if (m_lpBuffer != nullptr && m_bAutoDelete) Free(m_lpBuffer);
  m_lpBuffer = nullptr;
}

uint32_t CMemFile::GetBufferPtr(uint32_t command, uint32_t count, void** start, void** end) {
  switch (command) {
    case kBufferCheck:
      return 1;
    case kBufferCommit: {
      const uint64_t room = m_nBufferSize > m_nPosition ? m_nBufferSize - m_nPosition : 0;
      m_nPosition += std::min<uint64_t>(count, room);  // never past the bytes that exist
      m_nFileSize = std::max(m_nFileSize, m_nPosition);
      return 0;
    }
    case kBufferWrite: {
      const uint64_t wanted = m_nPosition + count;
      if (wanted > m_nBufferSize) {
        // A fixed buffer with some room left gives a shorter window: size 10, position 8 and count
        // 5 yield bytes 8 to 9 and the result 2. Callers must go by the returned size, not by
        // their count.
        if (CanGrow()) {
          GrowFile(wanted);
        } else if (m_nPosition >= m_nBufferSize) {
          ThrowMemoryException();  // a fixed buffer with no room left
        }
      }
      const uint64_t first = std::min(m_nPosition, m_nBufferSize);
      const uint64_t last = std::min(wanted, m_nBufferSize);
      // The content size stays unchanged until the commit, but the gap has to be cleared now, as
      // the commit only moves the sizes.
      if (first > m_nFileSize && first < last) ZeroGap(first);
      if (start != nullptr) *start = m_lpBuffer + first;
      if (end != nullptr) *end = m_lpBuffer + last;
      return static_cast<uint32_t>(last - first);
    }
    case kBufferRead: {
      if (m_nPosition >= m_nFileSize) {
        // Past the content: an empty window at its end; the position stays.
        if (start != nullptr) *start = m_lpBuffer + m_nFileSize;
        if (end != nullptr) *end = m_lpBuffer + m_nFileSize;
        return 0;
      }
      const uint64_t wanted = count == 0xFFFFFFFFu ? m_nBufferSize - m_nPosition : count;
      // The window ends at the content even when the buffer is larger, and the last bound keeps
      // its size within the 32-bit result.
      const uint64_t last = std::min({m_nPosition + wanted, m_nFileSize, m_nPosition + 0xFFFFFFFFu});
      if (start != nullptr) *start = m_lpBuffer + m_nPosition;
      if (end != nullptr) *end = m_lpBuffer + last;
      const auto size = static_cast<uint32_t>(last - m_nPosition);
      m_nPosition = last;
      return size;
    }
    default:
      return 0;
  }
}

uint8_t* CMemFile::Alloc(std::size_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }

uint8_t* CMemFile::Realloc(uint8_t* buffer, std::size_t bytes) {
  return static_cast<uint8_t*>(std::realloc(buffer, bytes));
}

uint8_t* CMemFile::Memcpy(uint8_t* destination, const uint8_t* source, std::size_t bytes) {
  return static_cast<uint8_t*>(std::memcpy(destination, source, bytes));
}

void CMemFile::Free(uint8_t* buffer) { std::free(buffer); }

void CMemFile::GrowFile(uint64_t newSize) {
  if (m_nBufferSize >= newSize) return;
  if (!CanGrow()) ThrowMemoryException();  // grow step 0, or the caller's buffer
  const uint64_t missing = newSize - m_nBufferSize;
  // Rounds up to whole steps: from an empty buffer, 1500 bytes at step 1024 take 2 steps and give
  // 2048.
  const uint64_t steps = missing / m_nGrowBytes + (missing % m_nGrowBytes != 0 ? 1 : 0);
  uint64_t added;
  uint64_t newBufferSize;
  if (__builtin_mul_overflow(steps, uint64_t{m_nGrowBytes}, &added) ||
      __builtin_add_overflow(m_nBufferSize, added, &newBufferSize) || newBufferSize > kMaxBufferSize) {
    ThrowMemoryException();
  }
  uint8_t* buffer = m_lpBuffer != nullptr ? Realloc(m_lpBuffer, newBufferSize) : Alloc(newBufferSize);
  // The members are still untouched here, and a failed realloc keeps the old block, so the content
  // survives the exception.
  if (buffer == nullptr) ThrowMemoryException();
  if (m_lpBuffer == nullptr) m_bAutoDelete = true;  // what we allocate is ours
  m_lpBuffer = buffer;
  m_nBufferSize = newBufferSize;
}

void CMemFile::SetLength(uint64_t newLength) {
  if (newLength > m_nBufferSize) GrowFile(newLength);
  // Bytes left over from a longer content are cleared here when the file is extended again.
  // Shortening zeroes nothing and keeps the buffer at its size.
  ZeroGap(newLength);
  m_nFileSize = newLength;
  m_nPosition = std::min(m_nPosition, newLength);
}

void CMemFile::Attach(uint8_t* buffer, uint64_t size, uint32_t growBytes) {
  Close();
  m_nGrowBytes = growBytes;
  m_nBufferSize = size;
  m_nFileSize = growBytes == 0 ? size : 0;
  m_lpBuffer = buffer;
  m_bAutoDelete = false;
}

// The caller takes over the block; one from the default Alloc comes from malloc and needs free.
// The grow step is kept, so a file with a nonzero step can be written again and then allocates a
// new buffer.
uint8_t* CMemFile::Detach() noexcept {
  uint8_t* buffer = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nPosition = 0;
  m_nBufferSize = 0;
  m_nFileSize = 0;
  return buffer;
}

void CMemFile::ZeroGap(uint64_t end) noexcept {
  // The caller must have made the buffer at least `end` bytes long; nothing is checked here.
  if (end > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, end - m_nFileSize);
}

}  // namespace kestor::mfc
