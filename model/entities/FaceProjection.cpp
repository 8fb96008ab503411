/*
 * Keeps a planar face's geometry in forms suited to repeated queries. A projection flattens the
 * loops into 2D points and classifies points, loops or other projections against them; loop
 * polygons hold vertex records that planes can clip; a section collects the stretches where a
 * plane crosses a face or polygons that may already be clipped. The first two store all vertices
 * in one flat array with a list of end offsets, so loop i runs from end i-1 up to end i. Both are
 * snapshots: a changed face shows only after Rebuild, SetFace or Fill. Loop polygons borrow their
 * arrays from shared pools and return them on release.
 */
#include "FaceProjection.h"

#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceOpenings.h"
#include "Loop.h"
#include "Polyline.h"
#include "Vertex.h"
#include "Tolerance.h"

#include <cmath>

using kestor::geometry::CBoundingBox2d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
// These must equal the results of ClassifyPointInPolygon2d, which are compared with them and
// handed on unchanged. Zero stays free for "no face" and, in the classifying loops, for "no vertex
// decided yet".
constexpr int32_t kProjectedInside = 1;
constexpr int32_t kProjectedOnEdge = 2;
constexpr int32_t kProjectedOnVertex = 4;
constexpr int32_t kProjectedOutside = 8;

bool OnBoundary(int32_t code) { return code == kProjectedOnEdge || code == kProjectedOnVertex; }

// Process-wide free lists: clipping during picking takes and gives back lists, so that it
// allocates nothing once warm. One thread uses them.
template <class T>
class ListPool {
 public:
  // Hands out the list given back last, with its capacity intact, or a new one without storage
  // when the pool is empty.
  std::vector<T> Take() {
    if (m_free.empty()) return {};
    std::vector<T> list = std::move(m_free.back());
    m_free.pop_back();
    return list;
  }
  // Lists without storage are dropped, since pooling them would save no allocation. Clearing keeps
  // the capacity, so the next taker starts with an empty list that already has room.
  void Give(std::vector<T>&& list) {
    if (list.capacity() == 0) return;
    list.clear();
    m_free.push_back(std::move(list));
  }

 private:
  std::vector<std::vector<T>> m_free;
};

// A function-local static exists from its first use, so a constructor running during static
// initialization can already take from the pool.
ListPool<FaceVertexRecord>& RecordPool() {
  static ListPool<FaceVertexRecord> pool;
  return pool;
}
ListPool<uint32_t>& EndPool() {
  static ListPool<uint32_t> pool;
  return pool;
}
ListPool<CEdgeUse*>& UsePool() {
  static ListPool<CEdgeUse*> pool;
  return pool;
}

// Takes its argument by value so that a temporary can be normalized inside an expression.
CVector3d Normalized(CVector3d v) {
  v.Normalize();
  return v;
}
}  // namespace

// --- projection ----------------------------------------------------------------------------------

CFaceProjection2d::CFaceProjection2d(const CFace* face) : m_face(face) { Rebuild(); }

// The face is only pointed to, not owned, and must outlive every later Rebuild or ClassifyLoop
// that reads it.
void CFaceProjection2d::SetFace(const CFace* face) {
  m_face = face;
  Rebuild();
}

void CFaceProjection2d::Rebuild() {
  m_points.clear();
  m_loopEnds.clear();
  m_box = CBoundingBox2d();
  if (m_face == nullptr) {
    m_origin = CPoint3d();
    m_xAxis = m_yAxis = CVector3d(0, 0, 1);
    return;
  }
  // Coplanar faces of either orientation share one frame.
  CPlane3d plane = m_face->GetPlane();
  // Without this, two faces lying back to back would get frames from opposite normals, and
  // ClassifyProjection could not compare their 2D points directly.
  plane.Canonicalize();
  m_origin = plane.PointClosestToOrigin();
  CUnitVector3d x, y;
  plane.Normal().GetArbitraryAxes(x, y);
  m_xAxis = x;
  m_yAxis = y;
  for (const CLoop* loop : m_face->GetLoops()) {
    if (loop != nullptr) {
      loop->ForEachVertexPosition([&](const CPoint3d& p) {
        const CPoint2d local = ToLocal(p);
        m_points.push_back(local);
        m_box.Add(local);
        return true;
      });
    }
    // Pushed for a null loop too, so that index i here is loop i of the face, as ClassifyLoop
    // needs. Loops of 4 points, null and 3 points give the ends 4, 4, 7, and loop 1 has size 0.
    m_loopEnds.push_back(m_points.size());
  }
}

// Any offset along the plane normal drops out, so a point off the plane is classified by its
// perpendicular projection. Callers for whom that matters must compare the planes first, as
// IsInsideFace does.
CPoint2d CFaceProjection2d::ToLocal(const CPoint3d& point) const {
  const CVector3d offset = point - m_origin;
  return {offset.Dot(m_xAxis), offset.Dot(m_yAxis)};
}

// Tests the box, then the outer loop, then the holes. Only a point strictly inside the outer loop
// goes on to the holes; with outerOnly the holes are ignored and a point within one counts as
// inside.
int32_t CFaceProjection2d::ClassifyPoint2d(const CPoint2d& point, bool outerOnly) const {
  if (m_face == nullptr) return 0;
  if (!m_box.Contains(point) || m_loopEnds.empty()) return kProjectedOutside;
  const int32_t outer = kestor::geometry::ClassifyPointInPolygon2d(point, LoopPoints(0), LoopSize(0));
  if (outer != kProjectedInside || outerOnly) return outer;
  for (size_t i = 1; i < m_loopEnds.size(); ++i) {
    if (LoopSize(i) == 0) continue;
    const int32_t code = kestor::geometry::ClassifyPointInPolygon2d(point, LoopPoints(i), LoopSize(i));
    // Inside a hole means outside the face, so the code is turned round; a point on the hole's rim
    // lies on the face's boundary and keeps its code.
    if (code == kProjectedInside) return kProjectedOutside;
    if (OnBoundary(code)) return code;
  }
  return kProjectedInside;
}

int32_t CFaceProjection2d::ClassifyPoint(const CPoint3d& point) const { return ClassifyPoint2d(ToLocal(point), false); }

int32_t CFaceProjection2d::ClassifyPointOuter(const CPoint3d& point) const { return ClassifyPoint2d(ToLocal(point), true); }

// Uses the stored 2D points of both sides without converting them, so both faces must lie in the
// same plane. The first decisive vertex ends the search. A small square well within a larger one
// gives theirs = 1 and mine = 8, hence 1; asked the other way round, theirs = 8 and mine = 1 give
// 2.
int32_t CFaceProjection2d::ClassifyProjection(const CFaceProjection2d& other, bool outerOnly) const {
  if (m_face == nullptr || other.m_face == nullptr) return 0;
  if (!m_box.Overlaps(other.m_box)) return 5;
  // With outerOnly just the first loop's vertices are walked, which are the first m_loopEnds[0]
  // entries of the array.
  const auto count = [&](const CFaceProjection2d& p) { return outerOnly && !p.m_loopEnds.empty() ? p.m_loopEnds[0] : p.m_points.size(); };
  int32_t theirs = 0;
  for (size_t i = 0, n = count(other); i < n; ++i) {
    const int32_t code = ClassifyPoint2d(other.m_points[i], outerOnly);
    if (OnBoundary(code)) return 3;
    if (theirs != 0 && code != theirs) return 4;
    theirs = code;
  }
  int32_t mine = 0;
  for (size_t i = 0, n = count(*this); i < n; ++i) {
    const int32_t code = other.ClassifyPoint2d(m_points[i], outerOnly);
    if (OnBoundary(code)) return 3;
    // Neither face can contain the other when each has a vertex inside the other, so this is an
    // overlap.
    if (code == kProjectedInside && theirs == kProjectedInside) return 4;
    if (mine != 0 && code != mine) return 4;
    mine = code;
  }
  if (theirs == kProjectedOutside) {
    if (mine == kProjectedOutside) return 5;
    if (mine == kProjectedInside) return 2;
    return 4;
  }
  if (theirs == kProjectedInside && mine == kProjectedOutside) return 1;
  return 4;
}

// Projects the other face afresh on each call; to ask about the same face repeatedly, keep a
// projection of it and call ClassifyProjection.
int32_t CFaceProjection2d::ClassifyFace(const CFace* face) const {
  const CFaceProjection2d other(face);
  return ClassifyProjection(other, false);
}

// The loop must belong to the face of the given projection, whose stored points are used in place
// of the loop's own vertices. Both projections must share a frame, so their faces must be
// coplanar.
int32_t CFaceProjection2d::ClassifyLoop(const CFaceProjection2d& projection, const CLoop* loop, bool outerOnly) const {
  if (m_face == nullptr || loop == nullptr || projection.m_face == nullptr) return 0;
  const int32_t index = projection.m_face->IndexOfLoop(loop);
  if (index < 0 || static_cast<size_t>(index) >= projection.m_loopEnds.size()) return 0;
  const CPoint2d* points = projection.LoopPoints(static_cast<size_t>(index));
  const size_t size = projection.LoopSize(static_cast<size_t>(index));
  CBoundingBox2d box;
  for (size_t i = 0; i < size; ++i) box.Add(points[i]);
  int32_t state = 0;
  for (size_t i = 0; i < size; ++i) {
    const int32_t code = ClassifyPoint2d(points[i], outerOnly);
    // Vertices on the boundary say nothing about the side and are passed over; a loop with all its
    // vertices there stays at 0, undecided.
    if (OnBoundary(code)) continue;
    const int32_t kind = code == kProjectedInside ? 2 : 3;
    if (state != 0 && kind != state) return 4;
    state = kind;
  }
  if (state == 0) return 0;
  // The reverse test: a loop inside the face must not enclose any of the face's points, and a loop
  // outside must surround them all. Face points on the loop's boundary pass in both cases. The
  // loop's box spares the polygon test for points far away.
  for (const CPoint2d& point : m_points) {
    const int32_t code = box.Contains(point) ? kestor::geometry::ClassifyPointInPolygon2d(point, points, size) : kProjectedOutside;
    if ((state == 2 && code == kProjectedInside) || (state == 3 && code == kProjectedOutside)) return 4;
  }
  return state;
}

// Works from the loop's vertices in space, moved by the transformation if there is one, so the
// loop need not belong to a projected face. Unlike ClassifyLoop, a vertex on the boundary counts
// as crossing and gives 4. The loop's vertices are tested against the outer loop alone. The
// projected points go into the shared scratch list, so one object must not run this on two
// threads, although it is const.
int32_t CFaceProjection2d::ClassifyLoop3d(const CLoop* loop, const CTransformation3d* transformation) const {
  if (m_face == nullptr || loop == nullptr || loop->GetFirstUse() == nullptr || m_loopEnds.empty()) return 0;
  m_scratch.clear();
  int32_t previous = 0;
  bool crossing = false;
  loop->ForEachVertexPosition([&](const CPoint3d& position) {
    const CPoint2d p = ToLocal(transformation != nullptr ? transformation->TransformedPoint(position) : position);
    m_scratch.push_back(p);
    const int32_t code = m_box.Contains(p) ? kestor::geometry::ClassifyPointInPolygon2d(p, LoopPoints(0), LoopSize(0)) : kProjectedOutside;
    if (OnBoundary(code) || (previous != 0 && code != previous)) {
      crossing = true;
      return false;
    }
    previous = code;
    return true;
  });
  if (crossing) return 4;
  if (previous == 0) return 0;
  // A loop inside the face must leave every face point outside itself, and a loop outside must
  // hold them all inside. Here a face point on the loop's boundary also fails and gives 4.
  const int32_t expected = previous == kProjectedInside ? kProjectedOutside : kProjectedInside;
  for (const CPoint2d& point : m_points) {
    if (kestor::geometry::ClassifyPointInPolygon2d(point, m_scratch) != expected) return 4;
  }
  return previous == kProjectedInside ? 2 : 3;
}

// Demands that every vertex lie strictly inside the other face: one on its boundary or in one of
// its holes makes the answer false. Edges between the vertices are not tested.
bool CFace::IsInsideFace(const CFace* other) const {
  if (other == nullptr || !m_plane.IsEqual(other->GetPlane(), false, LengthTolerance)) return false;
  const CFaceProjection2d projection(other);
  bool inside = true;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr || !inside) continue;
    // The assignment doubles as the walk's return value, so the first vertex that fails stops this
    // loop, and the check above skips the remaining ones.
    loop->ForEachVertexPosition([&](const CPoint3d& p) { return inside = projection.ClassifyPoint(p) == kProjectedInside; });
  }
  return inside;
}

// --- loop polygons -------------------------------------------------------------------------------

CFaceLoopPolygons::CFaceLoopPolygons() : m_records(RecordPool().Take()), m_loopEnds(EndPool().Take()) {}

// Delegates first so that the object counts as constructed before Fill runs; should Fill throw,
// the destructor still returns the lists.
CFaceLoopPolygons::CFaceLoopPolygons(const CFace* face, const IDrawingContext* context, bool outerOnly) : CFaceLoopPolygons() {
  Fill(face, context, outerOnly);
}

CFaceLoopPolygons::~CFaceLoopPolygons() { Release(); }

// Can be called again, also by the destructor afterwards: the members are reset to lists without
// storage, which Give ignores. References from GetRecord end here.
void CFaceLoopPolygons::Release() {
  RecordPool().Give(std::move(m_records));
  EndPool().Give(std::move(m_loopEnds));
  m_records = {};
  m_loopEnds = {};
}

void CFaceLoopPolygons::Fill(const CFace* face, const IDrawingContext* context, bool outerOnly) {
  m_records.clear();
  m_loopEnds.clear();
  m_hasNormals = false;
  m_face = face;
  m_convex = false;
  if (face == nullptr) return;
  m_plane = face->GetPlane();
  // Set before any AddLoop call, which copies it into each record as the default normal.
  m_normal = m_plane.Normal();
  const CLoop* outer = face->GetOuterLoop();
  // Counts all loops of the face even with outerOnly, so a face with a hole is never marked
  // convex; an opening clears the mark later in AppendOpenings.
  m_convex = face->GetNumLoops() == 1 && outer != nullptr && outer->IsConvex();
  const int32_t loops = outerOnly ? std::min<int32_t>(1, face->GetNumLoops()) : face->GetNumLoops();
  for (int32_t i = 0; i < loops; ++i) AddLoop(face->GetLoop(i), CTransformation3d(), nullptr, false, true);
  if (!outerOnly) AppendOpenings(face, context, nullptr, false);
}

void CFaceLoopPolygons::AppendOpenings(const CFace* face, const IDrawingContext* context, const IVertexNormals* normals,
                                       bool withEdges) {
  std::vector<FaceOpeningLoop> openings;
  GetFaceOpenings(*face, context, openings);
  for (const FaceOpeningLoop& opening : openings) {
    AddLoop(opening.loop, opening.placement, normals, opening.reversed, withEdges);
    m_convex = false;
  }
}

// Appends one loop as a run of records, one per edge use, starting at the first use's start
// vertex. A loop with fewer than three uses encloses no area and is left out along with its end
// offset, so loop numbers here can differ from those of the face.
void CFaceLoopPolygons::AddLoop(const CLoop* loop, const CTransformation3d& transformation, const IVertexNormals* normals,
                                bool reversed, bool withEdges) {
  if (loop == nullptr) return;
  std::vector<CEdgeUse*> uses = UsePool().Take();
  loop->ForEachEdgeUse([&](CEdgeUse* use) {
    uses.push_back(use);
    return true;
  });
  const size_t n = uses.size();
  if (n >= 3) {
    for (size_t step = 0; step < n; ++step) {
      // Backwards the vertices run k = 0, n - 1, ..., 1; the edge between a record and the one
      // before it is the use leaving the vertex. Forwards it is the use arriving there.
      const size_t k = reversed ? (n - step) % n : step;
      // With four uses, reversed visits k = 0, 3, 2, 1. Record 1 is then vertex 3, reached from
      // vertex 0 along the edge of use 3. Forwards, record 1 is vertex 1, reached along the edge
      // of use 0.
      const CEdgeUse* use = uses[k];
      const CVertex* vertex = use->GetStartVertex();
      FaceVertexRecord record;
      const CPoint3d position = vertex != nullptr ? vertex->GetPosition() : CPoint3d();
      record.position = transformation.TransformedPoint(position);
      record.normal = m_normal;
      if (normals != nullptr) {
        record.normal = Normalized(transformation.TransformedVector(normals->GetVertexNormal(*use, m_normal)));
      }
      if (withEdges) record.edge = reversed ? use->GetEdge() : uses[(k + n - 1) % n]->GetEdge();
      m_records.push_back(record);
    }
    m_loopEnds.push_back(static_cast<uint32_t>(m_records.size()));
  }
  // Returned on the short-loop path too, so that the pool keeps its storage.
  UsePool().Give(std::move(uses));
}

// Relies on the records of loop 0 standing in the order of the loop's uses, as AddLoop writes them
// when not reversed; clipping breaks that match. The bound keeps the walk from running into the
// records of the next loop. Null normals put the face normal back.
void CFaceLoopPolygons::SetLoopNormals(const CLoop* loop, const IVertexNormals* normals) {
  if (m_loopEnds.empty()) return;
  size_t index = 0;
  const size_t end = m_loopEnds[0];
  if (loop == nullptr) return;
  loop->ForEachEdgeUse([&](CEdgeUse* use) {
    if (index >= end) return false;
    m_records[index++].normal = normals != nullptr ? Normalized(normals->GetVertexNormal(*use, m_normal)) : m_normal;
    return true;
  });
}

void CFaceLoopPolygons::RefillWithNormals(const CFace* face, const IDrawingContext* context, const IVertexNormals* normals) {
  if (face == nullptr) return;
  if (m_face != face || m_loopEnds.empty()) Fill(face, context, true);
  // The outer loop stays; the holes and openings come again with the normals.
  if (!m_loopEnds.empty()) {
    m_records.resize(m_loopEnds[0]);
    m_loopEnds.resize(1);
  }
  if (normals != nullptr) m_hasNormals = true;
  SetLoopNormals(face->GetOuterLoop(), normals);
  if (face->GetNumLoops() > 1) {
    for (int32_t i = 1; i < face->GetNumLoops(); ++i) AddLoop(face->GetLoop(i), CTransformation3d(), normals, false, true);
    AppendOpenings(face, context, nullptr, false);
  }
}

size_t CFaceLoopPolygons::GetNumVertices(size_t loop) const noexcept {
  return loop < m_loopEnds.size() ? m_loopEnds[loop] - LoopBegin(loop) : 0;
}

// Unchecked: both indices must be in range, as told by GetNumLoops and GetNumVertices.
const FaceVertexRecord& CFaceLoopPolygons::GetRecord(size_t loop, size_t index) const noexcept {
  return m_records[LoopBegin(loop) + index];
}

// In a loop of four records, side 0 runs from record 3 to record 0 and closes the ring.
CEdge* CFaceLoopPolygons::GetSide(size_t loop, size_t index, CPoint3d& from, CPoint3d& to) const noexcept {
  const size_t n = GetNumVertices(loop);
  const FaceVertexRecord& record = GetRecord(loop, index);
  from = GetRecord(loop, index == 0 ? n - 1 : index - 1).position;
  to = record.position;
  return record.edge;
}

// Clips each loop on its own by the Sutherland-Hodgman method, writing into pooled lists and
// swapping them in at the end. For a square from 0 to 4 in x and y and a plane whose value is x -
// 1, the corners at x = 0 give way to (1, 0) and (1, 4), and four records remain. When the outer
// loop has nothing on the positive side the result is false and the records stay as they were.
bool CFaceLoopPolygons::ClipByPlane(const CPlane3d& plane, bool& cut) {
  cut = false;
  std::vector<FaceVertexRecord> kept = RecordPool().Take();
  std::vector<uint32_t> ends = EndPool().Take();
  // Vertices within the tolerance count as on the plane, so no crossing point is made a hair's
  // breadth from an existing vertex.
  const auto side = [&](const FaceVertexRecord& r) {
    const double value = plane.Value(r.position);
    return value >= LengthTolerance ? 1 : value <= -LengthTolerance ? -1 : 0;
  };
  // The point where P Q meets the plane, with its normal.
  const auto meeting = [&](const FaceVertexRecord& p, const FaceVertexRecord& q, CEdge* edge) {
    const double vp = plane.Value(p.position);
    const double vq = plane.Value(q.position);
    FaceVertexRecord x;
    x.edge = edge;
    // The signed values give the fraction along P Q: with -1 at P and 3 at Q it is -1 / -4 = 0.25.
    // The equality test keeps the divisor from being zero.
    x.position = vp == vq ? q.position : p.position.Offset(vp / (vp - vq), q.position - p.position);
    x.normal = m_normal;
    if (m_hasNormals) {
      const double total = p.position.DistanceSquared(q.position);
      const double r = total > 0.0 ? std::sqrt(x.position.DistanceSquared(p.position) / total) : 0.0;
      const auto blend = [](const CVector3d& a, const CVector3d& b, double t) { return a * (1.0 - t) + b * t; };
      // Needs unit normals, whose dot product is -1 when they are opposite. At r = 0.25 the result
      // is halfway from P's normal to the face normal, at r = 0.75 halfway from there to Q's
      // normal.
      if (std::fabs(p.normal.Dot(q.normal) + 1.0) <= LengthTolerance) {
        // Opposite normals: through the face normal, so that the blend never passes zero.
        x.normal = r < 0.5 ? blend(p.normal, m_normal, 2.0 * r) : blend(m_normal, q.normal, 2.0 * r - 1.0);
      } else {
        x.normal = blend(p.normal, q.normal, r);
      }
      x.normal.Normalize();
    }
    return x;
  };
  bool any = false;
  for (size_t loop = 0; loop < m_loopEnds.size(); ++loop) {
    const size_t begin = LoopBegin(loop);
    const size_t end = m_loopEnds[loop];
    const size_t start = kept.size();
    bool positive = false;
    if (end > begin) {
      // Starting from the last record makes the closing side, from last to first, be clipped like
      // the others.
      const FaceVertexRecord* previous = &m_records[end - 1];
      int32_t previousSide = side(*previous);
      for (size_t j = begin; j < end; ++j) {
        const FaceVertexRecord& record = m_records[j];
        // Repeated points are skipped without moving `previous`, so the next side still starts
        // from the point last handled.
        if (record.position.IsEqual(previous->position, LengthTolerance)) continue;
        const int32_t s = side(record);
        if (s > 0) {
          positive = true;
          if (previousSide < 0) {
            // On re-entry the side arriving at the new point runs along the cutting plane, hence
            // no edge. On leaving, below, the side arriving is the remaining piece of the original
            // one and keeps its edge.
            kept.push_back(meeting(*previous, record, nullptr));
            cut = true;
          }
          kept.push_back(record);
        } else if (s < 0) {
          if (previousSide > 0) {
            kept.push_back(meeting(*previous, record, record.edge));
            cut = true;
          }
        } else {
          FaceVertexRecord on = record;
          // Arriving from the negative side, the kept outline reaches this vertex along the
          // cutting plane, not along the original edge.
          if (previousSide < 0) on.edge = nullptr;
          kept.push_back(on);
        }
        previous = &record;
        previousSide = s;
      }
    }
    // One or two points, such as a corner just touching the plane, enclose no area. Dropping a
    // hole this way moves the later loops down by one number.
    if (kept.size() - start < 3) {
      kept.resize(start);
    } else {
      ends.push_back(static_cast<uint32_t>(kept.size()));
      any = true;
    }
    // Without an outer loop the holes mean nothing. An outline that merely lies in the plane, with
    // no vertex clearly on the positive side, counts as gone as well.
    if (loop == 0 && (kept.empty() || !positive)) {
      RecordPool().Give(std::move(kept));
      EndPool().Give(std::move(ends));
      return false;
    }
  }
  // The old arrays go to the pools and serve the next clip, so references obtained from GetRecord
  // before this call no longer point to this polygon.
  std::swap(m_records, kept);
  std::swap(m_loopEnds, ends);
  RecordPool().Give(std::move(kept));
  EndPool().Give(std::move(ends));
  return any;
}

// Vertices on the plane count as positive, so an outline lying wholly in the plane gives 0.
int32_t CFaceLoopPolygons::SideOfPlane(const CPlane3d& plane) const {
  if (m_loopEnds.empty() || m_loopEnds[0] == 0) return 2;
  bool positive = false;
  bool negative = false;
  for (size_t j = 0; j < m_loopEnds[0]; ++j) {
    // The square of the length tolerance.
    if (plane.Value(m_records[j].position) > -1e-6) {
      positive = true;
    } else {
      negative = true;
    }
  }
  if (positive && negative) return 1;
  return positive ? 0 : 2;
}

// --- plane section -------------------------------------------------------------------------------

bool CFacePlaneSection::Begin(const CPlane3d& host, const CPlane3d& plane) {
  m_segments.clear();
  m_builder = kestor::geometry::CCrossingIntervals();
  if (!host.IntersectPlane(plane, m_line)) return false;
  if (host.Distance(m_line.origin) > LengthTolerance) return false;
  return m_builder.SetPlaneAndLine(host, m_line);
}

// Each two successive points bound one stretch: four points give the segments 0-1 and 2-3, and an
// odd last point is left out. True can still come with no segments, so callers must look at
// GetNumSegments.
bool CFacePlaneSection::Finish() {
  std::vector<CPoint3d> points;
  if (!m_builder.GetPoints(points)) return false;
  for (size_t i = 0; i + 1 < points.size(); i += 2) m_segments.emplace_back(points[i], points[i + 1]);
  return true;
}

bool CFacePlaneSection::IntersectFace(const CFace* face, const CPlane3d& plane, const IDrawingContext* context) {
  if (face == nullptr || !Begin(face->GetPlane(), plane)) return false;
  const auto feed = [&](const CLoop* loop, const CTransformation3d* placement) {
    bool first = true;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      const CVertex* a = use->GetStartVertex();
      const CVertex* b = use->GetEndVertex();
      if (a == nullptr || b == nullptr) return true;
      const CPoint3d p = placement != nullptr ? placement->TransformedPoint(a->GetPosition()) : a->GetPosition();
      const CPoint3d q = placement != nullptr ? placement->TransformedPoint(b->GetPosition()) : b->GetPosition();
      // The flag marks the first edge of each loop, so the builder does not link it to the loop
      // fed before. It falls only once an edge has been fed, so uses skipped for a missing vertex
      // do not use it up.
      m_builder.AddEdge(first, p, q);
      first = false;
      return true;
    });
  };
  for (int32_t i = 0; i < face->GetNumLoops(); ++i) {
    const CLoop* loop = face->GetLoop(i);
    if (loop == nullptr || loop->GetFirstUse() == nullptr) {
      // A face without its outer loop has no inside to cut, whereas a missing hole can be passed
      // over.
      if (i == 0) return false;
      continue;
    }
    feed(loop, nullptr);
  }
  std::vector<FaceOpeningLoop> openings;
  GetFaceOpenings(*face, context, openings);
  for (const FaceOpeningLoop& opening : openings) {
    if (opening.loop != nullptr) feed(opening.loop, &opening.placement);
  }
  return Finish();
}

// Reads the records as they stand, so polygons already clipped give a section of just the part
// that is left.
bool CFacePlaneSection::IntersectLoopPolygons(const CFaceLoopPolygons& polygons, const CPlane3d& plane) {
  if (polygons.GetNumLoops() == 0 || !Begin(polygons.GetPlane(), plane)) return false;
  for (size_t loop = 0; loop < polygons.GetNumLoops(); ++loop) {
    const size_t n = polygons.GetNumVertices(loop);
    for (size_t j = 0; j < n; ++j) {
      // The modulo adds the closing edge from the last record back to the first.
      m_builder.AddEdge(j == 0, polygons.GetRecord(loop, j).position, polygons.GetRecord(loop, (j + 1) % n).position);
    }
  }
  return Finish();
}
