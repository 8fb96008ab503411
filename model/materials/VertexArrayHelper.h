#pragma once
// Interleaved float vertex data for one primitive type, handed to the drawing helper, which turns
// it into a buffer object of its own on first drawing. Each vertex holds the optional blocks the
// configuration names, in the order A, B, C, D, then its position (three floats, always last).

#include "BoundingBox3d.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::gl {

// Block flags of VertexArrayHelper::Configure and their sizes in floats.
inline constexpr uint32_t kVertexBlockA = 1;   // 3 floats
inline constexpr uint32_t kVertexBlockB = 2;   // 4 floats
inline constexpr uint32_t kVertexBlockC = 8;   // 3 floats
inline constexpr uint32_t kVertexBlockD = 32;  // 1 float

// The drawing helper's GL form of a vertex array.
class IVertexBufferObject {
 public:
  virtual ~IVertexBufferObject() = default;
  virtual void Bind() = 0;
  virtual void Draw() = 0;
};

// 152 bytes plus four bytes per float of capacity, plus the helper's buffer object.
class VertexArrayHelper {
 public:
  static constexpr int32_t kCounterCount = 5;

  VertexArrayHelper() = default;
  VertexArrayHelper(const VertexArrayHelper&) = delete;
  VertexArrayHelper& operator=(const VertexArrayHelper&) = delete;

  // Lays the blocks of `flags` out and clears the counters and the box; the data keeps its vertices
  // (sized to the new layout).
  void Configure(uint32_t flags, int32_t primitive, int32_t option);
  // Copies n floats to the vertex at `vertexIndex`, starting `offset` floats into it, growing the
  // capacity by doubling. Refused (nothing changes) once the buffer object exists, and for an
  // index below 0 or values that would not fit inside one vertex.
  bool AddData(const float* values, int32_t n, int32_t vertexIndex, int32_t offset);
  // At least n vertices of room.
  void Reserve(int32_t n);
  // Deletes the buffer object and forgets the vertices and the box.
  void Clear();

  // Forward to the buffer object; false when there is none.
  bool Bind();
  bool Draw();

  bool IsConfigured() const noexcept { return m_configured != 0; }
  int32_t GetPrimitive() const noexcept { return m_primitive; }
  int32_t GetFloatsPerVertex() const noexcept { return m_floatsPerVertex; }
  int32_t GetPositionOffset() const noexcept { return m_positionOffset; }
  // -1 when the block is absent.
  int32_t GetBlockOffsetA() const noexcept { return m_offsetA; }
  int32_t GetBlockOffsetB() const noexcept { return m_offsetB; }
  int32_t GetBlockOffsetC() const noexcept { return m_offsetC; }
  int32_t GetBlockOffsetD() const noexcept { return m_offsetD; }
  int32_t GetOption() const noexcept { return m_option; }
  int32_t GetVertexCount() const noexcept { return m_vertexCount; }
  int32_t GetCapacity() const noexcept { return m_capacity; }
  // Floats per vertex times the capacity, unused room zero.
  const std::vector<float>& GetData() const noexcept { return m_data; }
  // The positions' box; the writer of the positions extends it.
  kestor::geometry::CBoundingBox3d& GetBox() noexcept { return m_box; }
  const kestor::geometry::CBoundingBox3d& GetBox() const noexcept { return m_box; }
  // Kept for the drawing helper.
  std::array<int32_t, kCounterCount>& GetCounters() noexcept { return m_counters; }

  IVertexBufferObject* GetBufferObject() const noexcept { return m_buffer.get(); }
  void SetBufferObject(std::unique_ptr<IVertexBufferObject> buffer) noexcept { m_buffer = std::move(buffer); }

 private:
  void Grow(int32_t capacity);

  int32_t m_configured = 0;
  int32_t m_primitive = 4;
  int32_t m_floatsPerVertex = 0;
  int32_t m_positionOffset = 0;
  int32_t m_offsetA = -1;
  int32_t m_offsetB = -1;
  int32_t m_offsetC = -1;
  int32_t m_offsetD = -1;
  std::array<int32_t, kCounterCount> m_counters{};
  int32_t m_vertexCount = 0;
  int32_t m_capacity = 0;
  kestor::geometry::CBoundingBox3d m_box;
  std::vector<float> m_data;
  int32_t m_option = 0;
  std::unique_ptr<IVertexBufferObject> m_buffer;
};

}  // namespace kestor::gl
