/*
 * Collects interleaved vertex floats in memory until a buffer object is attached, then passes
 * binding and drawing on to that object. Configure sets the stride that AddData checks against, so
 * it has to run first. Once a buffer is attached, AddData refuses until Clear drops it; Clear
 * keeps the layout and the capacity.
 */
#include "VertexArrayHelper.h"

#include "GLLog.h"

#include <algorithm>
#include <limits>

namespace kestor::gl {

void VertexArrayHelper::Configure(uint32_t flags, int32_t primitive, int32_t option) {
  int32_t next = 0;
  // Flags 1 and 8 together give A at 0, C at 3, the position at 6 and nine floats per vertex.
  const auto place = [&](uint32_t flag, int32_t size) {
    if ((flags & flag) == 0) return -1;
    const int32_t at = next;
    next += size;
    return at;
  };
  m_offsetA = place(kVertexBlockA, 3);
  m_offsetB = place(kVertexBlockB, 4);
  m_offsetC = place(kVertexBlockC, 3);
  m_offsetD = place(kVertexBlockD, 1);
  m_positionOffset = next;
  m_floatsPerVertex = next + 3;
  m_primitive = primitive;
  m_option = option;
  m_counters.fill(0);
  m_box = kestor::geometry::CBoundingBox3d();
  // The data always holds floats per vertex times the capacity.
  m_data.assign(static_cast<size_t>(m_floatsPerVertex) * static_cast<size_t>(m_capacity), 0.0f);
  m_vertexCount = std::min(m_vertexCount, m_capacity);
  m_configured = 1;
}

void VertexArrayHelper::Grow(int32_t capacity) {
  m_capacity = capacity;
  // The stride is unchanged here, so vertices already written keep their places and the added room
  // is zero.
  m_data.resize(static_cast<size_t>(m_floatsPerVertex) * static_cast<size_t>(m_capacity), 0.0f);
}

bool VertexArrayHelper::AddData(const float* values, int32_t n, int32_t vertexIndex, int32_t offset) {
  if (m_buffer) {
    GLLog(u"Can't add additional data after a VAH has been constructed.\n");
    return false;
  }
  // Subtracting n from the stride avoids the overflow that offset + n could run into.
  if (values == nullptr || n < 0 || vertexIndex < 0 || offset < 0 || offset > m_floatsPerVertex - n) return false;
  // Doubling stays within int32_t.
  if (vertexIndex >= (std::numeric_limits<int32_t>::max() >> 1)) return false;
  if (vertexIndex >= m_capacity) {
    // A first write to vertex 9 goes through 4 and 8 to a capacity of 16.
    int32_t capacity = m_capacity == 0 ? 4 : m_capacity;
    while (vertexIndex >= capacity) capacity *= 2;
    Grow(capacity);
  }
  std::copy_n(values, n, m_data.begin() + static_cast<ptrdiff_t>(vertexIndex) * m_floatsPerVertex + offset);
  m_vertexCount = std::max(m_vertexCount, vertexIndex + 1);
  return true;
}

void VertexArrayHelper::Reserve(int32_t n) {
  if (m_capacity < n) Grow(n);
}

void VertexArrayHelper::Clear() {
  m_buffer.reset();
  m_box = kestor::geometry::CBoundingBox3d();
  m_counters.fill(0);
  m_vertexCount = 0;
  std::fill(m_data.begin(), m_data.end(), 0.0f);
}

bool VertexArrayHelper::Bind() {
  if (!m_buffer) return false;
  m_buffer->Bind();
  return true;
}

bool VertexArrayHelper::Draw() {
  if (!m_buffer) return false;
  m_buffer->Draw();
  return true;
}

}  // namespace kestor::gl
