#include "EdgeChain.h"

#include "Edge.h"
#include "EntitySet.h"
#include "FaceFinder.h"
#include "Loop.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <memory_resource>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace edge_chain_detail {

bool ChainEdgesTouch(const CEdge* a, const CEdge* b) { return a->GetSharedVertex(b) != nullptr; }

constexpr uint32_t kNoVertex = 0xFFFFFFFFu;
constexpr uint32_t kNoEdge = 0xFFFFFFFFu;
// How far ahead the passes that read model entities ask for them.
constexpr size_t kReadAhead = 64;

bool g_hashNumbering = false;

// The arena's allocator, except that elements of trivial types are left as they are when made:
// every working array is written in full before it is read, and clearing arrays of a few
// megabytes would cost a pass over them each, whose lines a large set has lost again by the time
// they are written.
template <typename T>
class FillAllocator : public std::pmr::polymorphic_allocator<T> {
 public:
  using Base = std::pmr::polymorphic_allocator<T>;
  using Base::Base;
  template <typename U>
  FillAllocator(const std::pmr::polymorphic_allocator<U>& other) noexcept  // NOLINT: implicit, as the allocator's own
      : Base(other.resource()) {}
  template <typename U>
  struct rebind {
    using other = FillAllocator<U>;
  };
  template <typename U>
  void construct(U* p) {
    if constexpr (std::is_trivially_default_constructible_v<U>) {
      ::new (static_cast<void*>(p)) U;
    } else {
      Base::construct(p);
    }
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    Base::construct(p, std::forward<Args>(args)...);
  }
};

// The working arrays of one fill come from one arena: a single block, sized from the edge count,
// that the allocator can hand back whole for the next fill instead of fresh pages every time.
template <typename T>
using Array = std::vector<T, FillAllocator<T>>;

// The spread of the vertex addresses of a set's ends, gathered while the edges are read.
struct AddressRange {
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  uint64_t lowBits = 0;
  size_t missing = 0;  // ends without a vertex
  void Add(uint64_t address) noexcept {
    if (address == 0) {
      ++missing;
      return;
    }
    low = std::min(low, address);
    high = std::max(high, address);
    lowBits |= address;
  }
};

// Bytes a fill of n edges takes for its working arrays, with room for the tables of a few vertices
// of many edges.
size_t FillArenaBytes(size_t n) { return 176 * n + (size_t{1} << 16); }

// The vertices of an edge set by dense ids. An end is 2 * e for the start of the edge at array
// position e and 2 * e + 1 for its end, so the other end of the same edge is end ^ 1.
struct SetVertices {
  explicit SetVertices(std::pmr::memory_resource* arena) : vertexOfEnd(arena), first(arena), ends(arena), vertices(arena) {}
  Array<uint32_t> vertexOfEnd;  // kNoVertex for a missing vertex
  Array<uint32_t> first;        // vertex v's ends are ends[first[v] .. first[v + 1])
  Array<uint32_t> ends;         // grouped by vertex; a self-loop has both ends in its group
  Array<const CVertex*> vertices;  // by vertex id
  uint32_t Degree(uint32_t v) const noexcept { return first[v + 1] - first[v]; }
  uint32_t Other(uint32_t edge, uint32_t v) const noexcept {
    return v == vertexOfEnd[2 * size_t{edge}] ? vertexOfEnd[2 * size_t{edge} + 1] : vertexOfEnd[2 * size_t{edge}];
  }
};

// Numbers the vertices in address order: the ends, packed as (address offset, end) in one word,
// are radix-sorted on the address bits that differ, so every pass reads and writes in order.
// `keys` holds the vertex address of each end (0: none), spread over `range`, and is used up;
// false, leaving it as it was, when the addresses are too far apart to pack.
bool NumberVerticesByAddress(uint64_t* keys, size_t endCount, const AddressRange& range, SetVertices& out) {
  const uint64_t low = range.low;
  const uint64_t high = range.high;
  const uint64_t lowBits = range.lowBits;
  const int endBits = std::bit_width(endCount - 1);
  const int addressBits = high >= low ? std::bit_width((high - low) >> 3) : 0;
  if ((lowBits & 7) != 0 || endBits + addressBits > 64) return false;

  // Least significant digit first; stable, so each vertex keeps its ends in increasing order. The
  // digits share the address bits evenly, at most 12 bits each, so that a few more bits of spread
  // never cost a whole extra pass; every digit is counted in the pass that packs the keys.
  constexpr int kMaxDigitBits = 12;
  const int passes = std::max(1, (addressBits + kMaxDigitBits - 1) / kMaxDigitBits);
  const int digitBits = std::max(1, (addressBits + passes - 1) / passes);
  const size_t digitValues = size_t{1} << digitBits;
  const uint64_t mask = digitValues - 1;
  Array<uint32_t> counts(digitValues * static_cast<size_t>(passes), 0, out.ends.get_allocator());
  size_t m = 0;
  for (size_t i = 0; i < endCount; ++i) {
    if (keys[i] == 0) continue;
    const uint64_t key = (static_cast<uint64_t>((keys[i] - low) >> 3) << endBits) | i;
    for (int pass = 0; pass < passes; ++pass) ++counts[digitValues * static_cast<size_t>(pass) + ((key >> (endBits + pass * digitBits)) & mask)];
    keys[m++] = key;
  }
  // Every end without a vertex keeps kNoVertex; when all have one, the last pass writes them all.
  if (range.missing > 0) {
    out.vertexOfEnd.assign(endCount, kNoVertex);
  } else {
    out.vertexOfEnd.resize(endCount);
  }
  Array<uint64_t> buffer(m, out.ends.get_allocator());
  uint64_t* sorted = buffer.data();
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = endBits + pass * digitBits;
    uint32_t* count = counts.data() + digitValues * static_cast<size_t>(pass);
    if (m == 0 || count[(keys[0] >> shift) & mask] == m) continue;  // one digit value: already in order
    uint32_t sum = 0;
    for (size_t d = 0; d < digitValues; ++d) sum += std::exchange(count[d], sum);
    for (size_t i = 0; i < m; ++i) sorted[count[(keys[i] >> shift) & mask]++] = keys[i];
    std::swap(keys, sorted);
  }

  const uint64_t endMask = (uint64_t{1} << endBits) - 1;
  out.ends.resize(m);
  out.first.clear();
  out.first.reserve(m + 1);
  out.vertices.clear();
  out.vertices.reserve(m);
  uint64_t previous = UINT64_MAX;
  for (size_t i = 0; i < m; ++i) {
    const uint64_t offset = keys[i] >> endBits;
    if (offset != previous) {
      previous = offset;
      out.first.push_back(static_cast<uint32_t>(i));
      out.vertices.push_back(reinterpret_cast<const CVertex*>(static_cast<uintptr_t>(low + (offset << 3))));
    }
    const auto end = static_cast<uint32_t>(keys[i] & endMask);
    out.ends[i] = end;
    out.vertexOfEnd[end] = static_cast<uint32_t>(out.vertices.size() - 1);
  }
  out.first.push_back(static_cast<uint32_t>(m));
  return true;
}

// The same through a hash table, the vertices numbered as first met.
void NumberVerticesByHash(const uint64_t* addresses, size_t endCount, SetVertices& out) {
  out.vertexOfEnd.assign(endCount, kNoVertex);
  out.vertices.clear();
  CFinderKeyTable ids;
  ids.Reserve(endCount / 2 + 1);
  for (size_t i = 0; i < endCount; ++i) {
    if (addresses[i] == 0) continue;
    const auto fresh = static_cast<uint32_t>(out.vertices.size());
    const uint32_t id = ids.FindOrSet(addresses[i], fresh);
    if (id == fresh) out.vertices.push_back(reinterpret_cast<const CVertex*>(static_cast<uintptr_t>(addresses[i])));
    out.vertexOfEnd[i] = id;
  }
  const size_t vertexCount = out.vertices.size();
  out.first.assign(vertexCount + 1, 0);
  for (const uint32_t v : out.vertexOfEnd) {
    if (v != kNoVertex) ++out.first[v + 1];
  }
  for (size_t v = 0; v < vertexCount; ++v) out.first[v + 1] += out.first[v];
  out.ends.resize(out.first[vertexCount]);
  Array<uint32_t> fill(out.first.begin(), out.first.end() - 1, out.first.get_allocator());
  for (size_t i = 0; i < endCount; ++i) {
    if (out.vertexOfEnd[i] != kNoVertex) out.ends[fill[out.vertexOfEnd[i]]++] = static_cast<uint32_t>(i);
  }
}

using WalkEnds = Array<std::array<uint32_t, 2>>;

// Every vertex has at most two set edges: at each step the only candidate is the current vertex's
// other edge, and it continues the walk unless it is placed already. The positions of the edges
// not yet placed never decide anything, so they are not kept.
bool WalkPlainSet(const SetVertices& vertices, uint32_t firstEdge, uint32_t current, Array<uint32_t>& edgeAt,
                  WalkEnds& walkEnds) {
  constexpr uint32_t kNoEnd = 0xFFFFFFFFu;
  // Per vertex its ends and, through each, the other vertex of that edge: one record per step.
  struct Links {
    uint32_t end[2];
    uint32_t other[2];
  };
  const size_t vertexCount = vertices.vertices.size();
  Array<Links> links(vertexCount, edgeAt.get_allocator());
  for (size_t v = 0; v < vertexCount; ++v) {
    const uint32_t at = vertices.first[v];
    const uint32_t a = vertices.ends[at];
    const uint32_t b = vertices.first[v + 1] - at == 2 ? vertices.ends[at + 1] : kNoEnd;
    links[v] = {{a, b}, {vertices.vertexOfEnd[a ^ 1], b != kNoEnd ? vertices.vertexOfEnd[b ^ 1] : kNoVertex}};
  }
  const size_t n = edgeAt.size();
  Array<uint64_t> placed((n + 63) / 64, 0, edgeAt.get_allocator());
  const auto place = [&](uint32_t e) { placed[e >> 6] |= uint64_t{1} << (e & 63); };
  const auto isPlaced = [&](uint32_t e) { return (placed[e >> 6] >> (e & 63) & 1) != 0; };
  edgeAt[0] = firstEdge;
  place(firstEdge);
  uint32_t arrived = firstEdge;
  for (size_t j = 1; j < n; ++j) {
    if (current == kNoVertex) return false;
    const Links& link = links[current];
    const int side = link.end[0] >> 1 == arrived ? 1 : 0;
    const uint32_t end = link.end[side];
    if (end == kNoEnd || isPlaced(end >> 1)) return false;
    const uint32_t edge = end >> 1;
    const uint32_t next = link.other[side];
    place(edge);
    edgeAt[j] = edge;
    walkEnds[j] = (end & 1) == 0 ? std::array<uint32_t, 2>{current, next} : std::array<uint32_t, 2>{next, current};
    current = next;
    arrived = edge;
  }
  return true;
}

// A vertex with three set edges or more: the candidates are the edges at the current vertex that
// stand at position j or later, the first of them wins, and it changes places with the edge at j.
// A walk may come back to a vertex of many edges again and again, so such a vertex keeps its
// candidates in a heap by position: a swap only ever moves the displaced edge further back, and it
// is pushed again at its new position, the old entry left to be dropped when it comes up.
bool WalkBranchedSet(const SetVertices& vertices, uint32_t firstEdge, uint32_t current, Array<uint32_t>& edgeAt,
                     WalkEnds& walkEnds) {
  constexpr uint32_t kScannedDegree = 8;
  const auto n = static_cast<uint32_t>(edgeAt.size());
  Array<uint32_t> positionOf(n, edgeAt.get_allocator());
  for (uint32_t i = 0; i < n; ++i) positionOf[i] = edgeAt[i] = i;
  const auto swapAt = [&](uint32_t a, uint32_t b) {
    std::swap(edgeAt[a], edgeAt[b]);
    positionOf[edgeAt[a]] = a;
    positionOf[edgeAt[b]] = b;
  };
  swapAt(0, firstEdge);

  // Entries (position << 32 | edge), smallest on top.
  const auto vertexCount = static_cast<uint32_t>(vertices.vertices.size());
  Array<uint32_t> heapOf(vertexCount, kNoVertex, edgeAt.get_allocator());
  Array<Array<uint64_t>> heaps(edgeAt.get_allocator());
  const auto entry = [&](uint32_t edge) { return uint64_t{positionOf[edge]} << 32 | edge; };
  for (uint32_t v = 0; v < vertexCount; ++v) {
    if (vertices.Degree(v) <= kScannedDegree) continue;
    heapOf[v] = static_cast<uint32_t>(heaps.size());
    Array<uint64_t>& heap = heaps.emplace_back();
    heap.reserve(vertices.Degree(v));
    for (uint32_t k = vertices.first[v]; k < vertices.first[v + 1]; ++k) heap.push_back(entry(vertices.ends[k] >> 1));
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
  }

  for (uint32_t j = 1; j < n; ++j) {
    uint32_t edge = kNoEdge;
    uint32_t best = kNoEdge;
    if (current != kNoVertex && heapOf[current] != kNoVertex) {
      Array<uint64_t>& heap = heaps[heapOf[current]];
      while (!heap.empty()) {
        const auto at = static_cast<uint32_t>(heap.front() >> 32);
        const auto candidate = static_cast<uint32_t>(heap.front());
        if (at >= j && positionOf[candidate] == at) {
          best = at;
          edge = candidate;
          break;
        }
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        heap.pop_back();
      }
    } else if (current != kNoVertex) {
      for (uint32_t k = vertices.first[current]; k < vertices.first[current + 1]; ++k) {
        const uint32_t candidate = vertices.ends[k] >> 1;
        const uint32_t at = positionOf[candidate];
        if (at >= j && at < best) {
          best = at;
          edge = candidate;
        }
      }
    }
    if (edge == kNoEdge) return false;
    const uint32_t displaced = edgeAt[j];
    swapAt(j, best);
    if (displaced != edge) {
      for (const uint32_t v : {vertices.vertexOfEnd[2 * size_t{displaced}], vertices.vertexOfEnd[2 * size_t{displaced} + 1]}) {
        if (v == kNoVertex || heapOf[v] == kNoVertex) continue;
        Array<uint64_t>& heap = heaps[heapOf[v]];
        heap.push_back(entry(displaced));
        std::push_heap(heap.begin(), heap.end(), std::greater<>());
      }
    }
    walkEnds[j] = {vertices.vertexOfEnd[2 * size_t{edge}], vertices.vertexOfEnd[2 * size_t{edge} + 1]};
    current = vertices.Other(edge, current);
  }
  return true;
}

// The walk through the set: a free end first (the first edge in array order that has one), then at
// each position the first edge in the array's current order that continues from the current vertex.
// The edges were read once, in array order (the set's address order); the walk then works on small
// dense arrays, so a long shuffled run does not chase pointers through the model. A vertex's set
// edges are the set edges that name it as an end.
//
// Writes the n set edges (in set order, with the vertex addresses of each one's ends, which are used
// up) in walking order to `edges`, and the positions of the chain's vertices in walking order to
// `walkPoints` with the sums of their coordinates (none when one is missing); false when the set is
// no single run or ring.
bool OrderSetEdges(CEdge* const* setEdges, uint32_t n, uint64_t* endAddresses, const AddressRange& range,
                   CEdge** edges, Array<CPoint3d>& walkPoints, CVector3d& sums) {
  SetVertices vertices(walkPoints.get_allocator().resource());
  if (g_hashNumbering || !NumberVerticesByAddress(endAddresses, 2 * size_t{n}, range, vertices)) {
    NumberVerticesByHash(endAddresses, 2 * size_t{n}, vertices);
  }
  const auto vertexCount = static_cast<uint32_t>(vertices.vertices.size());
  // One pass over the vertices: whether any has three set edges or more, and the free end of the
  // lowest end number, which is that of the first edge in array order with one (its start first).
  bool branched = false;
  uint32_t firstFreeEnd = kNoEdge;
  for (uint32_t v = 0; v < vertexCount; ++v) {
    const uint32_t degree = vertices.Degree(v);
    branched = branched || degree > 2;
    if (degree == 1) firstFreeEnd = std::min(firstFreeEnd, vertices.ends[vertices.first[v]]);
  }
  const uint32_t freeEnd = firstFreeEnd != kNoEdge ? vertices.vertexOfEnd[firstFreeEnd] : kNoVertex;
  const uint32_t firstEdge = firstFreeEnd != kNoEdge ? firstFreeEnd >> 1 : 0;

  // edgeAt: the edge at each position, as array positions of the set.
  Array<uint32_t> edgeAt(n, walkPoints.get_allocator());
  uint32_t current = freeEnd != kNoVertex ? vertices.Other(firstEdge, freeEnd) : vertices.vertexOfEnd[2 * size_t{firstEdge}];
  // The ends of the edge at each position, start first.
  WalkEnds walkEnds(n, walkPoints.get_allocator());
  walkEnds[0] = {vertices.vertexOfEnd[2 * size_t{firstEdge}], vertices.vertexOfEnd[2 * size_t{firstEdge} + 1]};

  const bool walked = branched ? WalkBranchedSet(vertices, firstEdge, current, edgeAt, walkEnds)
                               : WalkPlainSet(vertices, firstEdge, current, edgeAt, walkEnds);
  if (!walked) return false;
  for (uint32_t j = 0; j < n; ++j) edges[j] = setEdges[edgeAt[j]];

  // The vertices in walking order as IsReversedAt, IsClosed and GetVertex find them.
  const auto uses = [](const std::array<uint32_t, 2>& ends, uint32_t v) {
    return v != kNoVertex && (v == ends[0] || v == ends[1]);
  };
  const auto reversedAt = [&](uint32_t j) {
    if (n < 2) return false;
    const bool last = j == n - 1;
    const bool reversed = uses(walkEnds[last ? j - 1 : j + 1], walkEnds[j][0]);
    return last ? !reversed : reversed;
  };
  const auto walkStart = [&](uint32_t j) { return walkEnds[j][reversedAt(j) ? 1 : 0]; };
  const uint32_t lastEnd = walkEnds[n - 1][reversedAt(n - 1) ? 0 : 1];
  const uint32_t walkCount = lastEnd == walkStart(0) ? n : n + 1;
  // The vertices are read here, in walking order, and asked for a little ahead: in address order
  // only in a set that was made in walking order.
  walkPoints.reserve(walkCount);
  for (uint32_t j = 0; j < walkCount; ++j) {
    if (j + kReadAhead < n) {
      for (const uint32_t ahead : walkEnds[j + kReadAhead]) {
        if (ahead != kNoVertex) __builtin_prefetch(vertices.vertices[ahead]);
      }
    }
    const uint32_t v = j < n ? walkStart(j) : lastEnd;
    if (v == kNoVertex) {
      walkPoints.clear();
      sums = CVector3d();
      break;
    }
    const CPoint3d& p = vertices.vertices[v]->GetPosition();
    walkPoints.push_back(p);
    sums.x += p.x;
    sums.y += p.y;
    sums.z += p.z;
  }
  return true;
}

}  // namespace edge_chain_detail

void SetEdgeChainHashNumbering(bool forced) noexcept { edge_chain_detail::g_hashNumbering = forced; }

using edge_chain_detail::ChainEdgesTouch;

// Slots outside the count are never read, so arrays are not cleared when made.
CEdgeChain::CEdgeChain(int32_t capacity) {
  if (capacity > 0) {
    m_edges = std::make_unique_for_overwrite<CEdge*[]>(static_cast<size_t>(capacity));
    m_capacity = capacity;
  }
}

CEdgeChain::CEdgeChain(const CEdgeChain& other) { *this = other; }

CEdgeChain& CEdgeChain::operator=(const CEdgeChain& other) {
  if (this == &other) return *this;
  std::unique_ptr<CEdge*[]> edges;
  if (other.m_capacity > 0) {
    edges = std::make_unique_for_overwrite<CEdge*[]>(static_cast<size_t>(other.m_capacity));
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
  auto edges = std::make_unique_for_overwrite<CEdge*[]>(static_cast<size_t>(capacity));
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
  for (CVertex* vertex = nullptr; vertices.Next(vertex);) {
    if (vertex == nullptr) return false;
    points.push_back(vertex->GetPosition());
  }
  return FitPlaneThrough(points, plane);
}

bool CEdgeChain::FitPlaneThrough(std::span<const CPoint3d> points, CPlane3d& plane) {
  CVector3d sums;
  for (const CPoint3d& p : points) {
    sums.x += p.x;
    sums.y += p.y;
    sums.z += p.z;
  }
  return FitPlaneThrough(points, sums, plane);
}

bool CEdgeChain::FitPlaneThrough(std::span<const CPoint3d> points, const CVector3d& sums, CPlane3d& plane) {
  if (points.size() < 3) return false;
  CPlane3d fitted;
  if (!fitted.FitToPointsWithSums(points.data(), points.size(), sums)) return false;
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
  using namespace edge_chain_detail;
  if (set.IsEmpty()) return false;
  if (set.GetSize() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    Clear();
    return false;
  }
  const auto size = static_cast<int32_t>(set.GetSize());
  if (m_edges == nullptr || m_capacity < size) {
    m_edges.reset();
    m_capacity = 0;
    m_count = 0;
    Reserve(size);
  }
  const auto count = static_cast<size_t>(size);
  std::pmr::monotonic_buffer_resource arena(FillArenaBytes(count));
  // The edges in set order, and the vertex addresses of each one's start and end, in one pass over
  // the edges. The set's order is address order, but a large set lies in memory no cache holds: a
  // second iterator runs ahead and asks for the edges a little before they are read.
  Array<CEdge*> setEdges(count, &arena);
  Array<uint64_t> endAddresses(2 * count, &arena);
  AddressRange range;
  auto ahead = set.begin();
  for (size_t k = 0; k < kReadAhead && ahead != set.end(); ++k) ++ahead;
  size_t i = 0;
  for (CEntity* entity : set) {
    if (ahead != set.end()) {
      __builtin_prefetch(*ahead);
      ++ahead;
    }
    CEdge* edge = AsEdge(entity);
    if (edge == nullptr) {
      Clear();
      return false;
    }
    setEdges[i] = edge;
    const auto start = reinterpret_cast<uintptr_t>(edge->GetStartVertex());
    const auto end = reinterpret_cast<uintptr_t>(edge->GetEndVertex());
    endAddresses[2 * i] = start;
    endAddresses[2 * i + 1] = end;
    range.Add(start);
    range.Add(end);
    ++i;
  }
  m_count = size;
  m_gapStart = size;
  Array<CPoint3d> walkPoints(&arena);
  CVector3d sums;
  if (!OrderSetEdges(setEdges.data(), static_cast<uint32_t>(count), endAddresses.data(), range, m_edges.get(), walkPoints,
                     sums)) {
    Clear();
    return false;
  }
  m_brokenLinks = 0;
  m_planar = FitPlaneThrough(walkPoints, sums, m_plane);
  m_connected = true;
  m_insertion = m_count - 1;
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
