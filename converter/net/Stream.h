#pragma once
// A byte stream kept in memory: over a caller's buffer of fixed room, or growable (the stream
// then owns its buffer). Positions and sizes are 32-bit; a position outside the data reads and
// writes nothing.

#include <cstdint>

namespace pdcvt {

class cStream {
 public:
  virtual void Release() = 0;
  virtual void Clear() = 0;
  // whence 0: from the start; 1: from the position; 2: size - offset - 1, so Seek(0, 2) is the
  // last byte. Any other whence is refused.
  virtual bool Seek(int32_t offset, int32_t whence) = 0;
  virtual int32_t GetPosition() const = 0;
  virtual int32_t Read(void* destination, int32_t length) = 0;
  virtual int32_t Write(const void* data, int32_t length) = 0;
  virtual int32_t GetSize() const = 0;
  virtual bool IsEnd() const = 0;

 protected:
  virtual ~cStream() = default;
};

class cStreamMemory : public cStream {
 public:
  // Over `capacity` bytes of the caller's buffer, of which the first `size` are readable; the
  // buffer stays the caller's and the stream never grows.
  cStreamMemory(void* buffer, int32_t capacity, int32_t size);
  // Growable, owning a buffer of `capacity` bytes to start with (0 allowed).
  explicit cStreamMemory(int32_t capacity);
  ~cStreamMemory() override;
  cStreamMemory(const cStreamMemory&) = delete;
  cStreamMemory& operator=(const cStreamMemory&) = delete;

  void Release() override { delete this; }
  void Clear() override { m_position = m_size = 0; }
  bool Seek(int32_t offset, int32_t whence) override;
  int32_t GetPosition() const override { return m_position; }
  int32_t Read(void* destination, int32_t length) override;
  int32_t Write(const void* data, int32_t length) override;
  int32_t GetSize() const override { return m_size; }
  bool IsEnd() const override { return m_position >= m_size; }

  int32_t GetCapacity() const { return m_capacity; }
  const unsigned char* GetBuffer() const { return m_buffer; }

 private:
  unsigned char* m_buffer = nullptr;
  int32_t m_size = 0;
  int32_t m_capacity = 0;
  int32_t m_position = 0;
  bool m_growable = false;
};

// Keeps a stream and, when it owns it, releases it on destruction.
class cStreamWriter {
 public:
  explicit cStreamWriter(cStream* stream, bool owns = true) : m_stream(stream), m_owns(owns) {}
  virtual ~cStreamWriter() {
    if (m_owns && m_stream != nullptr) m_stream->Release();
  }
  cStreamWriter(const cStreamWriter&) = delete;
  cStreamWriter& operator=(const cStreamWriter&) = delete;

  cStream* GetStream() const { return m_stream; }

 private:
  cStream* m_stream;
  bool m_owns;
};

}  // namespace pdcvt
