#pragma once
// Archives over memory files for the archive tests: bytes written by a store step, and a load
// step run over given bytes, in the direct-buffer mode of a memory file or with a buffer of the
// archive's own.

#include "Archive.h"
#include "MemFile.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// A memory file that offers no direct buffer, so the archive reads and writes through its own.
class BufferedMemFile : public kestor::mfc::CMemFile {
 public:
  using CMemFile::CMemFile;
  uint32_t GetBufferPtr(uint32_t command, uint32_t count, void** start, void** end) override {
    return command == kBufferCheck ? 0 : CMemFile::GetBufferPtr(command, count, start, end);
  }
};

enum class BufferMode { Direct, Own, OwnSmall };

inline const char* BufferModeName(BufferMode mode) {
  switch (mode) {
    case BufferMode::Direct: return "Direct";
    case BufferMode::Own: return "Own";
    case BufferMode::OwnSmall: return "OwnSmall";
  }
  return "";
}

inline std::unique_ptr<kestor::mfc::CMemFile> MakeFile(BufferMode mode) {
  if (mode == BufferMode::Direct) return std::make_unique<kestor::mfc::CMemFile>(1024);
  return std::make_unique<BufferedMemFile>(1024);
}

inline int32_t BufferSize(BufferMode mode) { return mode == BufferMode::OwnSmall ? 128 : 4096; }

inline Bytes FileBytes(const kestor::mfc::CMemFile& file, uint64_t length) {
  return Bytes(file.GetBuffer(), file.GetBuffer() + length);
}

inline Bytes Store(const std::function<void(kestor::mfc::CArchive&)>& step, BufferMode mode = BufferMode::Direct) {
  auto file = MakeFile(mode);
  {
    kestor::mfc::CArchive ar(file.get(), kestor::mfc::CArchive::kStore, BufferSize(mode));
    step(ar);
    ar.Close();
  }
  return FileBytes(*file, file->GetLength());
}

// Runs `step` over a copy of the bytes; the archive is destroyed before the result is checked.
inline void Load(const Bytes& bytes, const std::function<void(kestor::mfc::CArchive&)>& step,
                 BufferMode mode = BufferMode::Direct) {
  auto file = MakeFile(mode);
  if (!bytes.empty()) file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  file->Seek(0, kestor::mfc::CFile::kBegin);
  kestor::mfc::CArchive ar(file.get(), kestor::mfc::CArchive::kLoad, BufferSize(mode));
  step(ar);
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The UTF-16 form of an ASCII string as WriteString writes it.
inline Bytes StringBytes(const char* ascii) {
  const std::size_t n = std::char_traits<char>::length(ascii);
  Bytes bytes{0xFF, 0xFE, 0xFF};
  if (n < 0xFF) {
    bytes.push_back(static_cast<uint8_t>(n));
  } else {
    bytes.insert(bytes.end(), {0xFF, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)});
  }
  for (std::size_t i = 0; i < n; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(ascii[i]), 0});
  return bytes;
}

inline Bytes Int32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline Bytes Int16Bytes(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// A class record: schema, name length, name.
inline Bytes ClassRecordBytes(uint16_t schema, const char* name) {
  const auto n = static_cast<uint16_t>(std::char_traits<char>::length(name));
  Bytes bytes = Concat({Int16Bytes(schema), Int16Bytes(n)});
  bytes.insert(bytes.end(), name, name + n);
  return bytes;
}

// Catches the archive exception thrown by `step` and answers its cause; -1 when none was thrown.
inline int32_t ArchiveCause(const std::function<void()>& step) {
  try {
    step();
  } catch (kestor::mfc::CArchiveException* e) {
    const int32_t cause = e->m_cause;
    e->Delete();
    return cause;
  }
  return -1;
}

}  // namespace archive_test
