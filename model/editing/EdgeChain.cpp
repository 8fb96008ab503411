#include "EdgeChain.h"

#include "Edge.h"
#include "EntitySet.h"
#include "FaceFinder.h"
#include "Loop.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace {

bool ChainEdgesTouch(const CEdge* a, const CEdge* b) { return a->GetSharedVertex(b) != nullptr; }

}  // namespace

CEdgeChain::CEdgeChain(int32_t capacity) {
  if (capacity > 0) {
    m_edges = std::make_unique<CEdge*[]>(static_cast<size_t>(capacity));
    m_capacity = capacity;
  }
}

CEdgeChain::CEdgeChain(const CEdgeChain& other) { *this = other; }

CEdgeChain& CEdgeChain::operator=(const CEdgeChain& other) {
  if (this == &other) return *this;
  std::unique_ptr<CEdge*[]> edges;
  if (other.m_capacity > 0) {
    edges = std::make_unique<CEdge*[]>(static_cast<size_t>(other.m_capacity));
    for (int32_t i = 0; i < other.m_count; ++i) edges[static_cast<size_t>(i)] = other.At(i);
  }
  m_edges = std::move(edges);
  m_capacity = other.m_capacity;
  m_count = other.m_count;
  m_insertion = other.m_insertion;
  m_connected = other.m_connected;
  m_planar = other.m_planar;
  m_plane = other.m_plane;
  m_gapStart = m_count;
  m_brokenLinks = other.m_brokenLinks;
  return *this;
}

CEdgeChain::~CEdgeChain() { Clear(); }

void CEdgeChain::Clear() noexcept {
  m_edges.reset();
  m_capacity = 0;
  m_count = 0;
  m_insertion = -1;
  m_connected = false;
  m_planar = false;
  m_gapStart = 0;
  m_brokenLinks = 0;
}

// --- the gap buffer ----------------------------------------------------------------------------------

void CEdgeChain::MoveGap(int32_t position) const noexcept {
  if (position == m_gapStart || m_edges == nullptr) return;
  const int32_t gap = m_capacity - m_count;
  CEdge** edges = m_edges.get();
  if (gap > 0) {
    if (position < m_gapStart) {
      std::memmove(edges + position + gap, edges + position, sizeof(CEdge*) * static_cast<size_t>(m_gapStart - position));
    } else {
      std::memmove(edges + m_gapStart, edges + m_gapStart + gap, sizeof(CEdge*) * static_cast<size_t>(position - m_gapStart));
    }
  }
  m_gapStart = position;
}

void CEdgeChain::InsertAt(int32_t position, CEdge* edge) {
  CEdge* left = position > 0 ? At(position - 1) : nullptr;
  CEdge* right = position < m_count ? At(position) : nullptr;
  if (left != nullptr && right != nullptr && !ChainEdgesTouch(left, right)) --m_brokenLinks;
  if (left != nullptr && !ChainEdgesTouch(left, edge)) ++m_brokenLinks;
  if (right != nullptr && !ChainEdgesTouch(edge, right)) ++m_brokenLinks;
  MoveGap(position);
  m_edges[static_cast<size_t>(position)] = edge;
  ++m_gapStart;
  ++m_count;
}

void CEdgeChain::Reserve(int32_t capacity) {
  if (capacity <= m_capacity) return;
  auto edges = std::make_unique<CEdge*[]>(static_cast<size_t>(capacity));
  for (int32_t i = 0; i < m_count; ++i) edges[static_cast<size_t>(i)] = At(i);
  m_edges = std::move(edges);
  m_capacity = capacity;
  m_gapStart = m_count;
}

void CEdgeChain::CountBrokenLinks() {
  m_brokenLinks = 0;
  for (int32_t j = 0; j + 1 < m_count; ++j) {
    if (!ChainEdgesTouch(At(j), At(j + 1))) ++m_brokenLinks;
  }
}

CEdge* const* CEdgeChain::GetEdges() const {
  MoveGap(m_count);
  return m_edges.get();
}

// --- adding ------------------------------------------------------------------------------------------

bool CEdgeChain::AddEdge(CEdge* edge) {
  if (edge == nullptr || m_count >= m_capacity) return false;
  if (m_count == 0) {
    InsertAt(0, edge);
    m_insertion = 0;
    m_connected = true;
    return true;
  }
  if (At(m_insertion)->GetSharedVertex(edge) != nullptr) {
    InsertAt(m_insertion + 1, edge);
    ++m_insertion;
  } else {
    InsertAt(0, edge);
    m_insertion = 0;
  }
  m_connected = m_brokenLinks == 0;
  return m_connected;
}

// --- walking -----------------------------------------------------------------------------------------

bool CEdgeChain::IsReversedAt(int32_t index) const {
  if (m_count < 2) return false;
  const CEdge* edge = At(index);
  const bool last = index == m_count - 1;
  const CEdge* neighbour = At(last ? index - 1 : index + 1);
  bool reversed = false;
  if (neighbour->UsesVertex(edge->GetStartVertex())) {
    reversed = true;
  } else if (neighbour->UsesVertex(edge->GetEndVertex())) {
    reversed = false;
  }
  return last ? !reversed : reversed;
}

CVertex* CEdgeChain::WalkStart(int32_t index) const {
  const CEdge* edge = At(index);
  return IsReversedAt(index) ? edge->GetEndVertex() : edge->GetStartVertex();
}

CVertex* CEdgeChain::WalkEnd(int32_t index) const {
  const CEdge* edge = At(index);
  return IsReversedAt(index) ? edge->GetStartVertex() : edge->GetEndVertex();
}

CEdge* CEdgeChain::GetEdge(int32_t index, bool& reversed) const {
  reversed = false;
  if (index < 0 || index >= m_count) return nullptr;
  reversed = IsReversedAt(index);
  return At(index);
}

CLine3d CEdgeChain::GetEdgeLine(const CEdge* edge, bool reversed) {
  const CPoint3d& start = (reversed ? edge->GetEndVertex() : edge->GetStartVertex())->GetPosition();
  const CPoint3d& end = (reversed ? edge->GetStartVertex() : edge->GetEndVertex())->GetPosition();
  return CLine3d(start, CUnitVector3d::FromPoints(start, end));
}

bool CEdgeChain::Contains(const CEdge* edge) const {
  for (int32_t i = 0; i < m_count; ++i) {
    if (At(i) == edge) return true;
  }
  return false;
}

bool CEdgeChain::IsClosed() const { return m_count > 0 && WalkEnd(m_count - 1) == WalkStart(0); }

int32_t CEdgeChain::GetVertexCount() const {
  if (m_count == 0) return 0;
  return IsClosed() ? m_count : m_count + 1;
}

CVertex* CEdgeChain::GetVertex(int32_t index) const {
  if (index < 0 || index >= GetVertexCount()) return nullptr;
  return index == m_count ? WalkEnd(m_count - 1) : WalkStart(index);
}

void CEdgeChain::GetVertexPositions(std::vector<CPoint3d>& positions) const {
  const int32_t n = GetVertexCount();
  positions.reserve(positions.size() + static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) positions.push_back(GetVertex(i)->GetPosition());
}

bool CEdgeChain::SameEnds(const CEdgeChain& other) const {
  if (m_count == 0 || other.m_count == 0) return false;
  const CVertex* first = GetVertex(0);
  const CVertex* last = GetVertex(GetVertexCount() - 1);
  const CVertex* otherFirst = other.GetVertex(0);
  const CVertex* otherLast = other.GetVertex(other.GetVertexCount() - 1);
  return (first == otherFirst && last == otherLast) || (first == otherLast && last == otherFirst);
}

// --- lines and planes --------------------------------------------------------------------------------

bool CEdgeChain::GetLine(CLine3d& line) const { return GetLineOfRange(0, m_count - 1, line); }

bool CEdgeChain::GetLineOfRange(int32_t first, int32_t last, CLine3d& line) const {
  if (!m_connected) return false;
  if (first < 0 || last < 0 || first >= m_count || last >= m_count) return false;
  if (last < first) std::swap(first, last);
  line = GetEdgeLine(At(first), IsReversedAt(first));
  for (int32_t i = first + 1; i <= last; ++i) {
    if (!(GetEdgeLine(At(i), IsReversedAt(i)) == line)) return false;
  }
  return true;
}

double CEdgeChain::SideOfEdge(const CPoint3d& point, int32_t index) const {
  if (index < 0 || index >= m_count) return 0.0;
  const CLine3d line = GetEdgeLine(At(index), IsReversedAt(index));
  return m_plane.Normal().Dot(line.direction.CrossProduct(point - line.origin));
}

bool CEdgeChain::FitPlane(CPlane3d& plane) const {
  std::vector<CPoint3d> points;
  CEnumVertexEdgeChain vertices(*this);
  for (CVertex* vertex = nullptr; vertices.Next(vertex);) points.push_back(vertex->GetPosition());
  if (points.size() < 3) return false;
  CPlane3d fitted;
  if (!fitted.FitToPoints(points)) return false;
  for (const CPoint3d& p : points) {
    if (!p.IsOnPlane(fitted)) return false;
  }
  plane = fitted;
  return true;
}

void CEdgeChain::UpdatePlane() {
  if (m_connected) m_planar = FitPlane(m_plane);
}

// --- filling -----------------------------------------------------------------------------------------

bool CEdgeChain::InitFromLoop(const CLoop* loop) {
  if (loop == nullptr) return false;
  const int32_t uses = loop->GetNumEdgeUses();
  if (uses <= 0) return false;
  if (m_edges == nullptr || m_capacity < uses) {
    m_edges.reset();
    m_capacity = 0;
    m_count = 0;
    Reserve(uses);
  }
  m_count = 0;
  m_gapStart = 0;
  loop->ForEachEdge([&](CEdge* edge) {
    if (m_count >= uses) return false;
    m_edges[static_cast<size_t>(m_count++)] = edge;
    return true;
  });
  m_gapStart = m_count;
  CountBrokenLinks();
  m_planar = FitPlane(m_plane);
  m_connected = true;
  m_insertion = m_count - 1;
  return true;
}

bool CEdgeChain::InitFromEdgeSet(const CEntitySet& set) {
  std::vector<CEntity*> entities;
  set.ToVector(entities);
  if (entities.empty()) return false;
  if (entities.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    Clear();
    return false;
  }
  const auto size = static_cast<int32_t>(entities.size());
  if (m_edges == nullptr || m_capacity < size) {
    m_edges.reset();
    m_capacity = 0;
    m_count = 0;
    Reserve(size);
  }
  for (int32_t i = 0; i < size; ++i) {
    CEdge* edge = AsEdge(entities[static_cast<size_t>(i)]);
    if (edge == nullptr) {
      Clear();
      return false;
    }
    m_edges[static_cast<size_t>(i)] = edge;
  }
  m_count = size;
  m_gapStart = size;
  if (!OrderEdges()) {
    Clear();
    return false;
  }
  m_brokenLinks = 0;
  m_planar = FitPlane(m_plane);
  m_connected = true;
  m_insertion = m_count - 1;
  return true;
}

// The walk through the set: a free end first (the first edge in array order that has one), then at
// each position the first edge in the array's current order that continues from the current vertex.
// Each vertex's set edges are found through a position index, so the walk is linear in the chain.
bool CEdgeChain::OrderEdges() {
  CEdge** edges = m_edges.get();
  const int32_t n = m_count;
  // An open-addressed table: the walk looks an edge up for every edge at every vertex it passes.
  CFinderKeyTable position;
  position.Reserve(static_cast<size_t>(n));
  const auto key = [](const CEdge* edge) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(edge)); };
  for (int32_t i = 0; i < n; ++i) position.Set(key(edges[i]), static_cast<uint32_t>(i));
  const auto swapEdges = [&](int32_t a, int32_t b) {
    if (a == b) return;
    std::swap(edges[a], edges[b]);
    position.Set(key(edges[a]), static_cast<uint32_t>(a));
    position.Set(key(edges[b]), static_cast<uint32_t>(b));
  };
  const auto isFreeEnd = [&](const CVertex* vertex) {
    if (vertex == nullptr) return false;
    int32_t inSet = 0;
    for (CEdge* edge : vertex->GetEdgeList()) {
      if (position.Find(key(edge)) != CFinderKeyTable::kNone && ++inSet > 1) return false;
    }
    return inSet == 1;
  };

  const CVertex* freeEnd = nullptr;
  for (int32_t i = 0; i < n && freeEnd == nullptr; ++i) {
    if (isFreeEnd(edges[i]->GetStartVertex())) {
      freeEnd = edges[i]->GetStartVertex();
    } else if (isFreeEnd(edges[i]->GetEndVertex())) {
      freeEnd = edges[i]->GetEndVertex();
    }
    if (freeEnd != nullptr) swapEdges(0, i);
  }
  const CVertex* current = freeEnd != nullptr ? edges[0]->GetOtherVertex(freeEnd) : edges[0]->GetStartVertex();

  for (int32_t j = 1; j < n; ++j) {
    uint32_t next = CFinderKeyTable::kNone;
    if (current != nullptr) {
      for (CEdge* edge : current->GetEdgeList()) {
        const uint32_t at = position.Find(key(edge));
        if (at != CFinderKeyTable::kNone && at >= static_cast<uint32_t>(j) && (next == CFinderKeyTable::kNone || at < next) &&
            edge->UsesVertex(current))
          next = at;
      }
    }
    if (next == CFinderKeyTable::kNone) {
      m_edges.reset();
      m_capacity = 0;
      m_count = 0;
      m_gapStart = 0;
      return false;
    }
    swapEdges(j, static_cast<int32_t>(next));
    current = edges[j]->GetOtherVertex(current);
  }
  return true;
}

// --- order -------------------------------------------------------------------------------------------

void CEdgeChain::Reverse() {
  m_plane.Reverse();
  if (m_count == 0) return;
  MoveGap(m_count);
  std::reverse(m_edges.get(), m_edges.get() + m_count);
}

void CEdgeChain::OrientAgainst(const CVector3d& direction) {
  if (m_plane.Normal().Dot(direction) > 0.0) Reverse();
}

CEnumVertex* CEdgeChain::NewVertexEnumerator() const { return new CEnumVertexEdgeChain(*this); }

bool CEnumVertexEdgeChain::Next(CVertex*& vertex) {
  if (m_index >= m_chain->GetVertexCount()) return false;
  vertex = m_chain->GetVertex(m_index++);
  return true;
}
