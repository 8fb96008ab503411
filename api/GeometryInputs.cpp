// The geometry input builder and its loop inputs: records over vertex indices, checked as they
// come in, with one edge record per unordered vertex pair and one curve record per set of edges.
#include "ApiFrame.h"
#include "EntityRoutines.h"
#include "GeometryInput.h"
#include "LayerBase.h"
#include "Material.h"
#include "Tolerance.h"
#include "UnitVector3d.h"
#include "ValueConversion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace plandrix::pdapi {

namespace geometry_input_detail {

// A loop this long finds its indices by hash rather than by a scan.
constexpr std::size_t kLoopScanLimit = 16;

// Adding a constant, multiplying by an odd one and xoring a value with its own right shift can
// each be undone in 64-bit unsigned arithmetic. Distinct inputs therefore give distinct results,
// and overflow merely wraps. The mixing matters because ProbeSlot uses only the low bits.
uint64_t MixBits(uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Taking the smaller index first makes the hash independent of direction, so (3, 7) and (7, 3)
// start their probe at the same slot. Only the larger index is mixed beforehand, which keeps the
// two roles apart.
uint64_t PairHash(uint64_t a, uint64_t b) noexcept {
  return MixBits(std::min(a, b) * 0x100000001B3ull ^ MixBits(std::max(a, b)));
}

// The numbers of records and loops are kept in 32 bits.
uint32_t NextNumber(std::size_t size) {
  // A number equal to kNoRecord would read as "no record" in the face and loop links, so a size
  // that reaches it is refused before the cast.
  if (size >= kNoRecord) throw std::length_error("geometry input too large");
  return static_cast<uint32_t>(size);
}

// The sorted set of the edge records and their count, which identify a curve.
std::vector<uint32_t> CurveSet(const uint32_t* edges, std::size_t count) {
  // Sorting has to come first, since std::unique drops only neighbouring repeats. Edges 5, 2, 5
  // become the set 2, 5, while the caller keeps the count 3 beside it.
  std::vector<uint32_t> set(edges, edges + count);
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  return set;
}

// The set must come from CurveSet: the chain depends on order, and only the sorted form gives the
// same hash for the same edges. Starting from the count separates 5, 2, 5 from 2, 5, which share
// one set.
uint64_t CurveHash(const std::vector<uint32_t>& set, std::size_t count) noexcept {
  uint64_t hash = MixBits(count);
  for (uint32_t record : set) hash = MixBits(hash ^ record);
  return hash;
}

// The first slot of the probe that is free or holds a record `equal` accepts.
template <class Equal>
uint32_t& ProbeSlot(std::vector<uint32_t>& slots, uint64_t hash, Equal&& equal) {
  // The mask works only for a power-of-two size. ReserveSlot keeps to that by starting at 16 and
  // doubling, and it must run before a probe because an empty table has no slot to return.
  const std::size_t mask = slots.size() - 1;
  // The walk steps to the next slot and wraps at the end. It stops because the table is at most
  // half full, so a free slot is always found.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t& slot = slots[i];
    // A slot stores the record number plus one, which leaves 0 to mean free. Record 0 is stored as
    // 1.
    if (slot == 0 || equal(slot - 1)) return slot;
  }
}

// Room for one more record, at most half full.
void ReserveSlot(std::vector<uint32_t>& slots, std::size_t records, const std::vector<uint64_t>& hashes) {
  // With 16 slots the eighth record still fits, as 8 * 2 is 16. The ninth needs 18 and doubles the
  // table to 32.
  if ((records + 1) * 2 <= slots.size()) return;
  std::vector<uint32_t> grown(std::max<std::size_t>(16, slots.size() * 2), 0);
  for (std::size_t record = 0; record < records; ++record) {
    // The stored hashes are enough to place the records again. The records already differ from one
    // another, so nothing is compared and the probe simply takes the first free slot.
    ProbeSlot(grown, hashes[record], [](uint32_t) { return false; }) = static_cast<uint32_t>(record + 1);
  }
  slots.swap(grown);
}

}  // namespace geometry_input_detail

// --- loop input ------------------------------------------------------------------------------------

bool LoopInput::Holds(uint64_t index) const {
  // The hash set stays empty while the loop is short, so an empty set means that the vertex list
  // itself must be searched.
  if (!m_index.empty()) return m_index.count(index) != 0;
  return std::find(m_vertices.begin(), m_vertices.end(), index) != m_vertices.end();
}

// Vertices come in loop order, and repeating the first one closes the loop. The indices 4, 7, 9, 4
// give a closed loop of three vertices; the last 4 is not stored. Whether an index exists in a
// geometry input is not checked here, as the loop knows of none.
PDResult LoopInput::AddVertexIndex(uint64_t index) {
  if (m_closed) return PD_ERROR_UNSUPPORTED;
  // This test must precede Holds, which would find the first vertex in the list and refuse it as a
  // duplicate.
  if (!m_vertices.empty() && index == m_vertices.front()) {
    m_closed = true;
    return PD_ERROR_NONE;
  }
  if (Holds(index)) return PD_ERROR_INVALID_ARGUMENT;
  m_vertices.push_back(index);
  // Properties run parallel to the vertices: entry i belongs to the edge from vertex i to the next
  // one, and the last entry to the edge back to the first.
  m_properties.emplace_back();
  if (!m_index.empty()) {
    m_index.insert(index);
  } else if (m_vertices.size() > geometry_input_detail::kLoopScanLimit) {
    // The seventeenth vertex passes the limit and moves the whole list, itself included, into the
    // hash set. From then on the branch above adds one index at a time.
    m_index.insert(m_vertices.begin(), m_vertices.end());
  }
  return PD_ERROR_NONE;
}

// Both arguments are edge positions and both ends are included. An empty loop has no valid
// position, so it fails the range check before the modulo could divide by zero.
PDResult LoopInput::AddCurve(uint64_t first, uint64_t last) {
  const uint64_t n = m_vertices.size();
  if (first >= n || last >= n) return PD_ERROR_OUT_OF_RANGE;
  std::vector<uint64_t> run;
  // The run may pass over the end of the loop: with five edges, first 3 and last 1 it holds 3, 4,
  // 0, 1. Testing after the push gives a run of one edge when first equals last.
  for (uint64_t position = first;; position = (position + 1) % n) {
    run.push_back(position);
    if (position == last) break;
  }
  m_curves.push_back(std::move(run));
  m_closed = last < first;
  return PD_ERROR_NONE;
}

// The pointer goes into a vector that AddVertexIndex grows, so it must not be kept across a later
// vertex.
InputEdgeProperties* LoopInput::EdgeAt(uint64_t position) noexcept {
  return position < m_properties.size() ? &m_properties[position] : nullptr;
}

// --- geometry input --------------------------------------------------------------------------------

uint32_t GeometryInput::FindOrAddEdge(uint64_t a, uint64_t b, std::vector<uint32_t>& target) {
  using namespace geometry_input_detail;
  // Growing comes before the probe, because the slot reference taken below would dangle if the
  // table were replaced afterwards.
  ReserveSlot(m_edgeTable.slots, edgeRecords.size(), m_edgeHashes);
  const uint64_t hash = PairHash(a, b);
  const uint64_t low = std::min(a, b), high = std::max(a, b);
  uint32_t& slot = ProbeSlot(m_edgeTable.slots, hash, [&](uint32_t record) {
    const InputEdgeRecord& r = edgeRecords[record];
    // Comparing the stored hash first rejects most other records cheaply; the end points then
    // decide, since two pairs could share a hash.
    return m_edgeHashes[record] == hash && std::min(r.first, r.second) == low && std::max(r.first, r.second) == high;
  });
  // For a free slot this wraps around to the largest value, which the branch below replaces before
  // it is used.
  uint32_t record = slot - 1;
  if (slot == 0) {
    record = NextNumber(edgeRecords.size());
    // The record keeps the direction of the first call. A later call with the ends swapped finds
    // this record and leaves its direction as it is.
    edgeRecords.push_back(InputEdgeRecord{a, b, {}});
    m_edgeHashes.push_back(hash);
    slot = record + 1;
  }
  // The target gets an entry even when the record already existed. Adding (3, 7) and then (7, 3)
  // yields two list entries with the same record number, so a property set through one is seen
  // through the other.
  target.push_back(record);
  return record;
}

// Two runs are the same curve when their edge sets and their counts agree, whatever the order. The
// edges stay stored in the order of the first run that created the record.
uint32_t GeometryInput::FindOrAddCurve(std::vector<uint32_t>& edges) {
  using namespace geometry_input_detail;
  ReserveSlot(m_curveTable.slots, curveRecords.size(), m_curveHashes);
  const std::vector<uint32_t> set = CurveSet(edges.data(), edges.size());
  const uint64_t hash = CurveHash(set, edges.size());
  uint32_t& slot = ProbeSlot(m_curveTable.slots, hash, [&](uint32_t record) {
    const InputRun& run = curveRecords[record];
    // The hash and the count are tested first so that the stored run is copied and sorted only for
    // a likely match.
    return m_curveHashes[record] == hash && run.count == edges.size() &&
           CurveSet(curveEdges.data() + run.start, run.count) == set;
  });
  if (slot != 0) return slot - 1;
  const uint32_t record = NextNumber(curveRecords.size());
  // The start is the size of curveEdges before the insert below; with the two lines swapped it
  // would point past the run.
  curveRecords.push_back(InputRun{curveEdges.size(), edges.size()});
  curveEdges.insert(curveEdges.end(), edges.begin(), edges.end());
  m_curveHashes.push_back(hash);
  slot = record + 1;
  return record;
}

// Positions refer to entries of the source list, which are translated here to edge records. The
// target is touched only after the last position has passed, so a false result, for an empty run
// or a position out of range, leaves both lists unchanged.
bool GeometryInput::AddCurve(const uint64_t* positions, std::size_t count, const std::vector<uint32_t>& source,
                             std::vector<uint32_t>& target) {
  if (count == 0) return false;
  std::vector<uint32_t> edges(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (positions[i] >= source.size()) return false;
    edges[i] = source[positions[i]];
  }
  target.push_back(FindOrAddCurve(edges));
  return true;
}

// Divides the arc into a chain of straight edges between s and e and keeps the exact arc in a
// record beside it. The checks, the frame and the record number come before the first append, so a
// refused arc adds no vertices or edges.
PDResult GeometryInput::AddArc(uint64_t s, uint64_t e, const kestor::geometry::CPoint3d& center,
                               const kestor::geometry::CVector3d& normal, uint64_t segments, uint32_t& arc,
                               uint32_t& firstEdge) {
  if (s >= vertices.size() || e >= vertices.size()) return PD_ERROR_OUT_OF_RANGE;
  // Without a segment there is no chain to divide the arc into.
  if (segments == 0) return PD_ERROR_OUT_OF_RANGE;
  InputArcRecord record;
  record.start = vertices[s];
  record.end = vertices[e];
  record.center = center;
  ArcFrame frame;
  if (!MakeArcFrame(center, record.start, record.end, normal, frame)) return PD_ERROR_INVALID_ARGUMENT;
  record.normal = frame.normal;
  record.xAxis = frame.xAxis;
  record.yAxis = frame.yAxis;
  record.sweep = frame.sweep;
  record.radius = frame.radius;

  const uint32_t number = geometry_input_detail::NextNumber(arcRecords.size());
  const uint64_t inner = vertices.size();
  // The end points exist already, so only the inner points are added, one fewer than the segments.
  // Four segments over a sweep of 90 degrees add points at 22.5, 45 and 67.5 degrees.
  for (uint64_t i = 1; i < segments; ++i) {
    const double angle = static_cast<double>(i) * record.sweep / static_cast<double>(segments);
    vertices.push_back(center + record.radius * std::cos(angle) * record.xAxis +
                       record.radius * std::sin(angle) * record.yAxis);
  }
  record.edges.start = arcEdges.size();
  record.edges.count = segments;
  const std::size_t firstEntry = edgeList.size();
  uint64_t from = s;
  for (uint64_t i = 1; i <= segments; ++i) {
    // With ten vertices present, s = 2, e = 5 and four segments, the chain is 2-10, 10-11, 11-12,
    // 12-5. The last step goes to e itself instead of a computed point, so the chain ends exactly
    // on that vertex.
    const uint64_t to = i < segments ? inner + i - 1 : e;
    arcEdges.push_back(FindOrAddEdge(from, to, edgeList));
    from = to;
  }
  arcRecords.push_back(record);
  arcList.push_back(number);
  // The results are positions in arcList and edgeList, not record numbers. The edges of the chain
  // follow one another in edgeList, so the caller can reach them by counting up from firstEdge.
  arc = geometry_input_detail::NextNumber(arcList.size() - 1);
  firstEdge = geometry_input_detail::NextNumber(firstEntry);
  return PD_ERROR_NONE;
}

// Builds axes in which angle 0 points at the start and angles grow towards yAxis. The normal is
// taken by value because it is normalized here. When the result is false the frame may be partly
// filled and must not be read.
bool MakeArcFrame(const kestor::geometry::CPoint3d& center, const kestor::geometry::CPoint3d& start,
                  const kestor::geometry::CPoint3d& end, kestor::geometry::CVector3d normal, ArcFrame& frame) {
  using kestor::geometry::LengthTolerance;
  // An arc needs a plane: a zero normal would lay every point on one line.
  if (!normal.Normalize()) return false;
  // A start or end on the center gives no direction to build an axis or measure an angle from.
  if (center.IsEqual(start, LengthTolerance) || center.IsEqual(end, LengthTolerance)) return false;
  const kestor::geometry::CUnitVector3d x(start - center);
  if (x == normal) return false;
  frame.normal = normal;
  frame.xAxis = x;
  frame.yAxis = kestor::geometry::CUnitVector3d(normal.CrossProduct(x));
  // Coinciding ends stand for a full circle; measuring the angle between two equal directions
  // could not tell that from no sweep at all.
  if (start.IsEqual(end, LengthTolerance)) {
    frame.sweep = kestor::geometry::TwoPi;
  } else {
    const kestor::geometry::CUnitVector3d d(end - center);
    // The end must lie in the plane through the center across the normal, where this dot product
    // is zero. The negated comparison also refuses a NaN, which a plain "greater or equal" test
    // would let through.
    if (!(std::fabs(d.Dot(normal)) < LengthTolerance)) return false;
    frame.sweep = kestor::geometry::CUnitVector3d(normal).AngleAround(x, d);
  }
  frame.radius = center.Distance(start);
  return true;
}

// Copies the loop into the shared arrays and returns its number. The caller has to link that
// number to a face, as outer or as inner loop.
uint32_t GeometryInput::AddLoop(const LoopInput& loop) {
  const std::vector<uint64_t>& indices = loop.VertexIndices();
  const std::size_t n = indices.size();
  const uint32_t number = geometry_input_detail::NextNumber(loops.size());
  if (n >= kNoRecord) throw std::length_error("loop too long");
  InputLoopRecord record;
  // One start serves both loopVertices and loopEdges, since a loop adds n entries to each. Code
  // that appends to one of them alone would break this for later loops.
  record.start = loopVertices.size();
  record.count = static_cast<uint32_t>(n);
  loopVertices.insert(loopVertices.end(), indices.begin(), indices.end());
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo joins the last vertex to the first: for 4, 7, 9 the edges are 4-7, 7-9 and 9-4.
    const uint32_t edge = FindOrAddEdge(indices[i], indices[(i + 1) % n], loopEdges);
    // An edge shared with an earlier loop has one record, so the properties of the loop added last
    // are the ones that remain.
    edgeRecords[edge].properties = loop.EdgeProperties()[i];
  }
  for (const std::vector<uint64_t>& run : loop.Curves()) {
    std::vector<uint64_t> positions(run.size());
    // Runs count from the loop's own first edge and are shifted to positions in loopEdges. For a
    // loop that starts at 4, the run 1, 2 becomes 5, 6.
    for (std::size_t i = 0; i < run.size(); ++i) positions[i] = record.start + run[i];
    AddCurve(positions.data(), positions.size(), loopEdges, loopCurves);
  }
  loops.push_back(record);
  return number;
}

void GeometryInput::AddFace(const LoopInput& outer) {
  // Called only for its limit check, ahead of AddLoop, so that too many faces are refused before a
  // loop without a face is stored.
  geometry_input_detail::NextNumber(faces.size());
  InputFaceRecord face;
  face.outer = AddLoop(outer);
  faces.push_back(face);
}

// Inner loops form a chain through nextInner, and lastInner lets one be appended without walking
// it. After loops 3 and 5, firstInner is 3, loop 3 points to 5 and lastInner is 5. The face index
// is not checked here; the caller must have done so.
void GeometryInput::AddInnerLoop(uint32_t face, const LoopInput& loop) {
  const uint32_t number = AddLoop(loop);
  InputFaceRecord& record = faces[face];
  if (record.lastInner == kNoRecord) {
    record.firstInner = number;
  } else {
    loops[record.lastInner].nextInner = number;
  }
  record.lastInner = number;
}

// The first placement of a side takes a new entry and later ones overwrite it, so repeated calls
// do not grow the list. The face index must already be valid.
void GeometryInput::SetPlacement(uint32_t face, bool front, const PDMaterialPlacement& placement) {
  uint32_t& slot = front ? faces[face].front : faces[face].back;
  if (slot == kNoRecord) {
    slot = geometry_input_detail::NextNumber(placements.size());
    placements.push_back(placement);
  } else {
    placements[slot] = placement;
  }
}

}  // namespace plandrix::pdapi

namespace plandrix::pdapi::geometry_input_detail {

GeometryInput& CheckedInput(PDGeometryInputRef input) {
  CheckSubject(input);
  return *ObjectOf<GeometryInput>(input);
}

LoopInput& CheckedLoop(PDLoopInputRef loop) {
  CheckSubject(loop);
  return *ObjectOf<LoopInput>(loop);
}

// The own materials of layers and images are theirs alone.
CMaterial* CheckedMaterial(PDMaterialRef material) {
  CheckSubject(material);
  auto* m = static_cast<CMaterial*>(EntityOf(material));
  if (IsEntityOwnedMaterial(m)) Fail(PD_ERROR_INVALID_ARGUMENT);
  return m;
}

InputEdgeProperties& EdgeOf(GeometryInput& input, std::size_t index) {
  // The index is a position in edgeList, which leads to the record. The range test must not fall
  // through, so the code relies on Fail not returning.
  if (index >= input.edgeList.size()) Fail(PD_ERROR_OUT_OF_RANGE);
  return input.edgeRecords[input.edgeList[index]].properties;
}

InputEdgeProperties& LoopEdgeOf(LoopInput& loop, std::size_t position) {
  InputEdgeProperties* edge = loop.EdgeAt(position);
  if (edge == nullptr) Fail(PD_ERROR_OUT_OF_RANGE);
  return *edge;
}

InputFaceRecord& FaceOf(GeometryInput& input, std::size_t index) {
  if (index >= input.faces.size()) Fail(PD_ERROR_OUT_OF_RANGE);
  return input.faces[index];
}

// material 2, material of a layer or an image 18, then what `locate` checks; then the material.
template <class Locate>
PDResult SetEdgeMaterial(PDMaterialRef material, Locate&& locate) {
  return Run([&] {
    CMaterial* m = CheckedMaterial(material);
    // The target is located only now, after the material has passed, so a bad material is reported
    // ahead of a bad input or index.
    locate().material = m;
  });
}

// layer 2, then what `locate` checks; then the layer.
template <class Locate>
PDResult SetEdgeLayer(PDLayerRef layer, Locate&& locate) {
  return Run([&] {
    CheckSubject(layer);
    locate().layer = static_cast<CLayerBase*>(EntityOf(layer));
  });
}

// input 2, index 8; then the flag.
PDResult SetEdgeFlag(PDGeometryInputRef input, std::size_t index, bool InputEdgeProperties::*flag, bool on) {
  return Run([&] { EdgeOf(CheckedInput(input), index).*flag = on; });
}

PDResult SetLoopEdgeFlag(PDLoopInputRef loop, std::size_t position, bool InputEdgeProperties::*flag, bool on) {
  return Run([&] { LoopEdgeOf(CheckedLoop(loop), position).*flag = on; });
}

PDResult SetFaceFlag(PDGeometryInputRef input, std::size_t index, bool InputFaceRecord::*flag, bool on) {
  return Run([&] { FaceOf(CheckedInput(input), index).*flag = on; });
}

// input 2, placement 1, material of a layer or an image 18, index 8.
PDResult SetFacePlacement(PDGeometryInputRef input, std::size_t index, const PDMaterialPlacement* placement,
                          bool front) {
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(placement);
    // A placement without a material is accepted; the ownership test applies only when there is
    // one to look at.
    if (placement->material.ptr != nullptr &&
        IsEntityOwnedMaterial(static_cast<CMaterial*>(EntityOf(placement->material)))) {
      Fail(PD_ERROR_INVALID_ARGUMENT);
    }
    // Called for its range check alone, because SetPlacement indexes the faces unchecked.
    FaceOf(in, index);
    in.SetPlacement(static_cast<uint32_t>(index), front, *placement);
  });
}

// Consumes the loop input once `add` took it.
template <class Add>
PDResult TakeLoop(PDGeometryInputRef input, PDLoopInputRef* loop, Add&& add) {
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(loop);
    LoopInput& taken = CheckedLoop(*loop);
    // If this fails, the lines below do not run: the loop still exists and the caller's reference
    // still holds it. After success the reference is null, so the caller has nothing left to
    // release.
    add(in, taken);
    delete &taken;
    loop->ptr = nullptr;
  });
}

}  // namespace plandrix::pdapi::geometry_input_detail

// The directives go inside each function because the C entry points stand outside the namespaces
// whose helpers they use.
#define PD_GEOMETRY_INPUT_USE_FRAME \
  using namespace plandrix::pdapi;  \
  using namespace plandrix::pdapi::geometry_input_detail

extern "C" {

PDResult PDGeometryInputCreate(PDGeometryInputRef* input) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    CheckCreate(input);
    input->ptr = new GeometryInput;
  });
}

PDResult PDGeometryInputRelease(PDGeometryInputRef* input) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    CheckRelease(input);
    delete ObjectOf<GeometryInput>(*input);
    input->ptr = nullptr;
  });
}

PDResult PDGeometryInputAddVertex(PDGeometryInputRef input, const PDPoint3D* point) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(point);
    in.vertices.push_back(ToCore(*point));
  });
}

PDResult PDGeometryInputSetVertices(PDGeometryInputRef input, size_t count, const PDPoint3D points[]) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(points);
    // The points are converted into a separate vector and swapped in at the end, so a failed
    // allocation leaves the earlier vertices in place.
    std::vector<kestor::geometry::CPoint3d> vertices(count);
    for (std::size_t i = 0; i < count; ++i) vertices[i] = ToCore(points[i]);
    in.vertices.swap(vertices);
  });
}

PDResult PDGeometryInputAddEdge(PDGeometryInputRef input, size_t vertex_index0, size_t vertex_index1,
                                size_t* edge_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    // Tested before the range, so two equal indices are an invalid argument even when both are out
    // of range.
    if (vertex_index0 == vertex_index1) Fail(PD_ERROR_INVALID_ARGUMENT);
    if (vertex_index0 >= in.vertices.size() || vertex_index1 >= in.vertices.size()) Fail(PD_ERROR_OUT_OF_RANGE);
    in.FindOrAddEdge(vertex_index0, vertex_index1, in.edgeList);
    // The caller gets the position in edgeList, which is new for each call even when the edge
    // record is shared.
    if (edge_index != nullptr) *edge_index = in.edgeList.size() - 1;
  });
}

PDResult PDGeometryInputEdgeSetHidden(PDGeometryInputRef input, size_t edge_index, bool hidden) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetEdgeFlag(input, edge_index, &InputEdgeProperties::hidden, hidden);
}

PDResult PDGeometryInputEdgeSetSoft(PDGeometryInputRef input, size_t edge_index, bool soft) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetEdgeFlag(input, edge_index, &InputEdgeProperties::soft, soft);
}

PDResult PDGeometryInputEdgeSetSmooth(PDGeometryInputRef input, size_t edge_index, bool smooth) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetEdgeFlag(input, edge_index, &InputEdgeProperties::smooth, smooth);
}

PDResult PDGeometryInputEdgeSetMaterial(PDGeometryInputRef input, size_t edge_index, PDMaterialRef material) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  // The explicit reference return type matters: without it the lambda would return a copy of the
  // properties rather than the stored ones.
  return SetEdgeMaterial(material, [&]() -> InputEdgeProperties& { return EdgeOf(CheckedInput(input), edge_index); });
}

PDResult PDGeometryInputEdgeSetLayer(PDGeometryInputRef input, size_t edge_index, PDLayerRef layer) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetEdgeLayer(layer, [&]() -> InputEdgeProperties& { return EdgeOf(CheckedInput(input), edge_index); });
}

PDResult PDGeometryInputAddCurve(PDGeometryInputRef input, size_t count, const size_t edge_indices[],
                                 size_t* curve_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(edge_indices);
    std::vector<uint64_t> positions(edge_indices, edge_indices + count);
    // An empty curve also ends here and is reported as out of range, like an index past the end of
    // edgeList.
    if (!in.AddCurve(positions.data(), positions.size(), in.edgeList, in.curveList)) Fail(PD_ERROR_OUT_OF_RANGE);
    if (curve_index != nullptr) *curve_index = in.curveList.size() - 1;
  });
}

PDResult PDGeometryInputAddArcCurve(PDGeometryInputRef input, size_t start_index, size_t end_index,
                                    const PDPoint3D* center, const PDVector3D* normal, size_t num_segments,
                                    size_t* arc_index, size_t* first_edge_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    CheckInput(center);
    CheckInput(normal);
    // Locals take the results first, so the caller's outputs are written only once the arc has
    // been added.
    uint32_t arc = 0, first = 0;
    const PDResult code = in.AddArc(start_index, end_index, ToCore(*center), ToCore(*normal), num_segments, arc, first);
    if (code != PD_ERROR_NONE) Fail(code);
    if (arc_index != nullptr) *arc_index = arc;
    if (first_edge_index != nullptr) *first_edge_index = first;
  });
}

PDResult PDGeometryInputAddFace(PDGeometryInputRef input, PDLoopInputRef* loop, size_t* face_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return TakeLoop(input, loop, [&](GeometryInput& in, const LoopInput& outer) {
    // Read before the face is appended, when the size is the index that the new face will get.
    const std::size_t index = in.faces.size();
    in.AddFace(outer);
    if (face_index != nullptr) *face_index = index;
  });
}

PDResult PDGeometryInputFaceAddInnerLoop(PDGeometryInputRef input, size_t face_index, PDLoopInputRef* loop) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return TakeLoop(input, loop, [&](GeometryInput& in, const LoopInput& inner) {
    // Checks the face before the loop is copied; with a bad index neither the input nor the
    // caller's loop changes.
    FaceOf(in, face_index);
    in.AddInnerLoop(static_cast<uint32_t>(face_index), inner);
  });
}

PDResult PDGeometryInputFaceSetHidden(PDGeometryInputRef input, size_t face_index, bool hidden) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetFaceFlag(input, face_index, &InputFaceRecord::hidden, hidden);
}

PDResult PDGeometryInputFaceSetReverse(PDGeometryInputRef input, size_t face_index, bool reverse) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetFaceFlag(input, face_index, &InputFaceRecord::reverse, reverse);
}

PDResult PDGeometryInputFaceSetLayer(PDGeometryInputRef input, size_t face_index, PDLayerRef layer) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    GeometryInput& in = CheckedInput(input);
    // The input is checked before the layer here, while the edge setters check the layer first.
    // This decides which error is returned when both are bad.
    CheckSubject(layer);
    FaceOf(in, face_index).layer = static_cast<CLayerBase*>(EntityOf(layer));
  });
}

PDResult PDGeometryInputFaceSetFrontMaterial(PDGeometryInputRef input, size_t face_index,
                                             const PDMaterialPlacement* placement) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetFacePlacement(input, face_index, placement, true);
}

PDResult PDGeometryInputFaceSetBackMaterial(PDGeometryInputRef input, size_t face_index,
                                            const PDMaterialPlacement* placement) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetFacePlacement(input, face_index, placement, false);
}

PDResult PDGeometryInputGetCounts(PDGeometryInputRef input, size_t* vertices, size_t* faces, size_t* edges,
                                  size_t* curves, size_t* arcs) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    const GeometryInput& in = CheckedInput(input);
    // The outputs are checked together before the first one is written, so a refused call writes
    // no counts. Edges, curves and arcs count list entries rather than distinct records: the same
    // edge added twice counts as two. Edges of arcs are included, those of face loops are not.
    for (const void* out : {static_cast<void*>(vertices), static_cast<void*>(faces), static_cast<void*>(edges),
                            static_cast<void*>(curves), static_cast<void*>(arcs)}) {
      CheckOutput(out);
    }
    *vertices = in.vertices.size();
    *faces = in.faces.size();
    *edges = in.edgeList.size();
    *curves = in.curveList.size();
    *arcs = in.arcList.size();
  });
}

PDResult PDLoopInputCreate(PDLoopInputRef* loop) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    CheckCreate(loop);
    loop->ptr = new LoopInput;
  });
}

PDResult PDLoopInputRelease(PDLoopInputRef* loop) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    CheckRelease(loop);
    delete ObjectOf<LoopInput>(*loop);
    loop->ptr = nullptr;
  });
}

PDResult PDLoopInputAddVertexIndex(PDLoopInputRef loop, size_t vertex_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  // The lambda returns the loop's own result code, which is how a repeated vertex or a closed loop
  // reaches the caller.
  return Run([&] { return CheckedLoop(loop).AddVertexIndex(vertex_index); });
}

PDResult PDLoopInputIsClosed(PDLoopInputRef loop, bool* closed) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] {
    const LoopInput& l = CheckedLoop(loop);
    CheckOutput(closed);
    *closed = l.IsClosed();
  });
}

PDResult PDLoopInputAddCurve(PDLoopInputRef loop, size_t first_edge_index, size_t last_edge_index) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return Run([&] { return CheckedLoop(loop).AddCurve(first_edge_index, last_edge_index); });
}

PDResult PDLoopInputEdgeSetHidden(PDLoopInputRef loop, size_t edge_index, bool hidden) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetLoopEdgeFlag(loop, edge_index, &InputEdgeProperties::hidden, hidden);
}

PDResult PDLoopInputEdgeSetSoft(PDLoopInputRef loop, size_t edge_index, bool soft) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetLoopEdgeFlag(loop, edge_index, &InputEdgeProperties::soft, soft);
}

PDResult PDLoopInputEdgeSetSmooth(PDLoopInputRef loop, size_t edge_index, bool smooth) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetLoopEdgeFlag(loop, edge_index, &InputEdgeProperties::smooth, smooth);
}

PDResult PDLoopInputEdgeSetMaterial(PDLoopInputRef loop, size_t edge_index, PDMaterialRef material) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  // The properties set here stay with the loop until AddLoop copies them to the edge records of a
  // geometry input.
  return SetEdgeMaterial(material, [&]() -> InputEdgeProperties& { return LoopEdgeOf(CheckedLoop(loop), edge_index); });
}

PDResult PDLoopInputEdgeSetLayer(PDLoopInputRef loop, size_t edge_index, PDLayerRef layer) {
  PD_GEOMETRY_INPUT_USE_FRAME;
  return SetEdgeLayer(layer, [&]() -> InputEdgeProperties& { return LoopEdgeOf(CheckedLoop(loop), edge_index); });
}

}  // extern "C"

#undef PD_GEOMETRY_INPUT_USE_FRAME
