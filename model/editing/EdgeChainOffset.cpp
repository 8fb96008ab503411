// The chain offset within its plane: the offset points, the new vertices, edges and curves (arcs
// rebuilt as concentric arcs), the preview and the pick of the nearest chain edge.

#include "ArcCurve.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeChain.h"
#include "FaceFinder.h"
#include "GLDrawing.h"
#include "Line3d.h"
#include "Polyline.h"
#include "Tolerance.h"
#include "Vertex.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <limits>
#include <numbers>

using kestor::geometry::CArc3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::PolylineValue;

namespace {

constexpr double kOffsetTolerance = 0.001;

// Chain positions of the edges, so that neighbour searches at a vertex need not scan the chain.
using ChainPositions = CFinderKeyTable;

// The address is used only as a lookup key; the edge is not read through it.
uint64_t ChainKey(const CEdge* edge) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(edge)); }

// points and sources run in parallel and have the same length. In an open piece no edge leaves the
// last point, so its source entry is never turned into an edge.
struct OffsetPiece {
  std::vector<CPoint3d> points;
  std::vector<PolylineValue> sources;  // chain index of the edge that leaves each point
  bool closed = false;
};

// Null for an edge without a curve and also for a curve that is not a CCurve, so callers treat
// both as having nothing to rebuild.
CCurve* SourceCurveOf(const CEdge* edge) { return edge != nullptr ? dynamic_cast<CCurve*>(edge->GetCurve()) : nullptr; }

// The chain edge at the vertex other than `own`, first in chain order.
CEdge* NeighbourAt(const CVertex* vertex, const CEdge* own, CEdge* const* edges, int32_t count,
                   const ChainPositions* positions) {
  if (vertex == nullptr) return nullptr;
  // Without the table the chain is scanned, which suits a single query. With it only the edges at
  // the vertex are visited, which keeps OffsetChain from scanning the whole chain for every curve.
  if (positions == nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      if (edges[i] != own && edges[i]->UsesVertex(vertex)) return edges[i];
    }
    return nullptr;
  }
  CEdge* best = nullptr;
  uint32_t bestPosition = CFinderKeyTable::kNone;
  // The vertex may also carry edges outside the chain, which the table does not find. Keeping the
  // lowest position gives the same edge as the scan above, whatever the order of the vertex's
  // list.
  for (CEdge* edge : vertex->GetEdgeList()) {
    if (edge == own || !edge->UsesVertex(vertex)) continue;
    const uint32_t at = positions->Find(ChainKey(edge));
    if (at != CFinderKeyTable::kNone && (best == nullptr || at < bestPosition)) {
      best = edge;
      bestPosition = at;
    }
  }
  return best;
}

// An arc may stay an arc only if moving its end vertices onto a concentric circle agrees with what
// adjoins it: no other arc curve next to it and, for an open arc, neighbours that run along its
// tangent.
bool OffsetArcAllowed(const CEdgeChain& chain, CCurve* curve, bool raw, const ChainPositions* positions) {
  if (curve == nullptr || curve->GetClassId() != kClassArcCurve || !curve->IsCircularArc()) return false;
  const CArc3d* arc = curve->GetArc();
  CVertex* start = curve->GetStartVertex();
  CVertex* end = curve->GetEndVertex();
  if (arc == nullptr || start == nullptr || end == nullptr) return false;
  // Judged by position, so two distinct vertices at the same place also count as a closed arc.
  const bool closed = start->GetPosition().IsEqual(end->GetPosition(), kOffsetTolerance);
  if (raw && !closed) return false;

  CEdge* const* edges = chain.GetEdges();
  const int32_t count = chain.GetCount();
  const CVertex* ends[2] = {start, end};
  const CEdge* own[2] = {curve->GetStartEdge(), curve->GetEndEdge()};
  for (int k = 0; k < 2; ++k) {
    const CEdge* neighbour = NeighbourAt(ends[k], own[k], edges, count, positions);
    // An arc end where the chain itself ends has nothing to agree with and passes.
    if (neighbour == nullptr) continue;
    const CCurveBase* other = neighbour->GetCurve();
    if (other != nullptr && other != curve && other->GetClassId() == kClassArcCurve) return false;
    if (closed) continue;
    const CUnitVector3d d = CUnitVector3d::FromPoints(neighbour->GetStartVertex()->GetPosition(),
                                                      neighbour->GetEndVertex()->GetPosition());
    // Normal cross radius is the tangent at this end. The absolute value of the dot product makes
    // the direction of the neighbour irrelevant: a deviation of 2 degrees gives 1 - 0.9994 =
    // 0.0006 and passes, one of 3 degrees gives 0.0014 and fails.
    const CUnitVector3d t(arc->Normal().CrossProduct(ends[k]->GetPosition() - arc->center));
    if (!(std::fabs(1.0 - std::fabs(d.Dot(t))) < kOffsetTolerance)) return false;
  }
  return true;
}

// Derives the new radius from where the polyline offset put the first vertex, then moves the
// vertices of the new edges onto that concentric arc. The edges must come in walking order, each
// starting where the one before ends. Null means that nothing was changed, and OffsetCurve then
// falls back to a plain curve.
CArcCurve* OffsetArc(const CEdgeChain& chain, CCurve* source, double distance, const std::vector<CEdge*>& newEdges,
                     CEdge* firstNew, CEdge* lastNew, bool raw, const ChainPositions* positions) {
  if (firstNew == nullptr || lastNew == nullptr || !OffsetArcAllowed(chain, source, raw, positions)) return nullptr;
  // The arc needs one new edge per source edge; when splitting or removing turned-over segments
  // changed their number, the even spacing below would no longer match.
  if (static_cast<int64_t>(newEdges.size()) != static_cast<int64_t>(source->GetEdgeCount())) return nullptr;
  const CArc3d& arc = *source->GetArc();
  const double r = arc.radius;
  if (!(r > 0.0)) return nullptr;
  const CPoint3d& firstVertex = firstNew->GetStartVertex()->GetPosition();
  const CPoint3d& lastVertex = lastNew->GetEndVertex()->GetPosition();
  const double d = arc.center.Distance(firstVertex);
  const double s = std::fabs(distance);
  // The side is read from the offset vertex, not from the sign of distance. With r = 10 and s = 2,
  // a vertex at 12.1 gives 12 and one at 7.9 gives 8. With s = 15 and a vertex at 5 the result is
  // -5, which puts the points across the centre.
  double f = d > r ? r + s : r - s;
  // An offset past the centre can end farther out than the old radius and look like an outward
  // one. With r = 10, s = 25 and the vertex at 15, r + s gives 35, and taking off 20 leaves the
  // true radius of 15.
  if (distance > 0.0 && s > d && f > 2.0 * r) f -= 2.0 * r;

  // Both ends are scaled about the centre by f / r. The start is read from the x axis vector, so
  // this counts on an arc that begins there and on that vector being as long as the radius.
  CPoint3d newStart = arc.center + arc.xaxis * (f / r);
  CPoint3d newEnd = arc.center + (arc.PointAt(arc.end) - arc.center) * (f / r);
  const double g = newStart.Distance(firstVertex);
  const double h = newEnd.Distance(lastVertex);
  CVector3d normal = arc.Normal();
  // The new edges may run against the source arc. When each new end lies closer to the opposite
  // vertex, the ends are swapped and the normal turned, so that the arc runs from the first new
  // edge to the last.
  if (h > newEnd.Distance(firstVertex) && g > newStart.Distance(lastVertex)) {
    std::swap(newStart, newEnd);
    normal.Reverse();
  }
  if (newEdges.size() < 3) return nullptr;
  // Unequal end edges, or ends that miss the arc by different amounts, mean that the run was
  // trimmed or stretched on one side, so evenly spaced vertices would not fit it.
  if (!(std::fabs(firstNew->GetLength() - lastNew->GetLength()) < kOffsetTolerance)) return nullptr;
  if (!(std::fabs(g - h) < kOffsetTolerance)) return nullptr;

  // The tests are finished here, before anything is allocated or moved.
  const CArc3d offset(arc.center, newStart, newEnd, normal);
  auto* curve = new CArcCurve(offset.center, offset.xaxis, offset.Normal(), offset.start, offset.end);
  curve->SetPolygonFlag(source->GetPolygonFlag());

  std::vector<CVertex*> vertices;
  vertices.reserve(newEdges.size() + 1);
  for (CEdge* edge : newEdges) vertices.push_back(edge->GetStartVertex());
  // An open run of n edges has n + 1 vertices. A ring has n, and its first vertex must not be
  // listed again or it would be placed twice.
  if (newEdges.back()->GetEndVertex() != vertices.front()) vertices.push_back(newEdges.back()->GetEndVertex());
  double span = offset.end - offset.start;
  // A full circle starts and ends at the same angle, so its span comes out as zero and is taken as
  // a whole turn: 12 edges then give steps of 30 degrees.
  if (std::fabs(span) < kOffsetTolerance) span = 2.0 * std::numbers::pi;
  const double step = span / static_cast<double>(newEdges.size());
  // Moves the vertices from the corners of the offset polyline onto the circle. A quarter arc of 4
  // edges gets 5 vertices at steps of 22.5 degrees. End vertices shared with neighbouring new
  // edges move those edges too, hence the tangent test.
  for (size_t k = 0; k < vertices.size(); ++k)
    vertices[k]->SetPosition(offset.PointAt(offset.start + static_cast<double>(k) * step));

  // The new edges run along the new arc by construction: their direction in it is computed on
  // first use rather than copied from the source edges, which may run against theirs.
  for (CEdge* edge : newEdges) edge->SetCurve(curve);
  curve->SetStartEdge(newEdges.front());
  curve->SetEndEdge(newEdges.back());
  return curve;
}

// Gives the new edges one common curve, an arc where possible and a plain curve otherwise. The
// edges refer to the result, so OffsetChain can ignore the return value.
CCurve* OffsetCurve(const CEdgeChain& chain, CCurve* source, double distance, const std::vector<CEdge*>& newEdges,
                    bool raw, const ChainPositions* positions) {
  if (source == nullptr || newEdges.empty()) return nullptr;
  // For a polygon the distance is meant for its flat sides, while the arc code works on the radius
  // through the corners.
  if (source->GetPolygonFlag()) distance = CEdgeChain::ScaleOffsetForPolygon(source->GetStartEdge(), distance);
  if (CArcCurve* arc = OffsetArc(chain, source, distance, newEdges, newEdges.front(), newEdges.back(), raw, positions))
    return arc;
  auto* curve = new CCurve();
  for (CEdge* edge : newEdges) edge->SetCurve(curve);
  curve->SetStartEdge(newEdges.front());
  curve->SetEndEdge(newEdges.back());
  return curve;
}

}  // namespace

// --- points ------------------------------------------------------------------------------------------

int32_t CEdgeChain::GetOffsetPoints(double distance, std::vector<CPoint3d>& points, std::vector<bool>& flags) const {
  std::vector<CPoint3d> positions;
  GetVertexPositions(positions);
  const size_t n = kestor::geometry::OffsetPolyline(distance, m_plane.Normal(), !IsClosed(), positions, points, flags);
  // Chain vertices may lie slightly off the fitted plane; projecting puts the offset points
  // exactly on it.
  for (CPoint3d& point : points) point = m_plane.Project(point);
  return static_cast<int32_t>(n);
}

void CEdgeChain::GetOffsetSegment(int32_t index, double distance, CPoint3d& start, CPoint3d& end) const {
  std::vector<CPoint3d> points;
  std::vector<bool> flags;
  const int32_t count = GetOffsetPoints(distance, points, flags);
  // An index outside the points leaves start and end as the caller set them. The whole offset is
  // computed anew on each call, so a loop over segments should use GetOffsetPoints instead.
  if (index < 0 || index >= count) return;
  start = points[static_cast<size_t>(index)];
  // With 4 points, index 3 gives points 3 and 0, the closing segment of a closed chain.
  end = points[static_cast<size_t>((index + 1) % count)];
}

namespace {

// The offset of the chain cut into pieces (unless raw: split where it crosses itself, the
// turned-over segments removed). A piece is closed when it has a flag per point: the first piece
// as the chain, every loop the split cuts off always.
std::vector<OffsetPiece> ChainOffsetPieces(const CEdgeChain& chain, double distance, bool raw, int32_t* pointCount) {
  std::vector<std::vector<CPoint3d>> work(1);
  std::vector<std::vector<bool>> flags(1);
  std::vector<std::vector<PolylineValue>> sources(1);
  const int32_t offsetCount = chain.GetOffsetPoints(distance, work[0], flags[0]);
  if (pointCount != nullptr) *pointCount = offsetCount;
  const auto count = static_cast<PolylineValue>(chain.GetCount());
  // Point i starts the offset of edge i. An open chain has one point more than edges, so the last
  // index is held back: 3 edges give the sources 0, 1, 2, 2.
  for (size_t i = 0; i < work[0].size(); ++i) sources[0].push_back(std::min<PolylineValue>(i, count - 1));
  if (!raw) {
    kestor::geometry::SplitAtSelfIntersections(work, &sources, flags, chain.GetPlane().Normal(), distance < 0.0,
                                               chain.IsClosed());
  }
  std::vector<OffsetPiece> pieces;
  for (size_t p = 0; p < work.size(); ++p) {
    if (work[p].empty()) continue;
    if (!raw && !kestor::geometry::RemoveInvalidOffsetPoints(work[p], &sources[p], flags[p])) continue;
    if (work[p].size() < 2 || sources[p].size() != work[p].size()) continue;
    OffsetPiece piece;
    // Must be read before the points are moved out, since the comparison needs their number.
    piece.closed = flags[p].size() == work[p].size();
    piece.points = std::move(work[p]);
    piece.sources = std::move(sources[p]);
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

// --- new edges and curves ----------------------------------------------------------------------------

int32_t CEdgeChain::OffsetChain(double distance, std::vector<CEdge*>& newEdges, bool raw) const {
  newEdges.clear();
  if (m_count == 0) return 0;
  int32_t pointCount = 0;
  std::vector<OffsetPiece> pieces = ChainOffsetPieces(*this, distance, raw, &pointCount);
  CEdge* const* edges = GetEdges();
  ChainPositions positions;
  positions.Reserve(static_cast<size_t>(m_count));
  for (int32_t i = 0; i < m_count; ++i) positions.Set(ChainKey(edges[i]), static_cast<uint32_t>(i));

  for (OffsetPiece& piece : pieces) {
    const size_t c = piece.points.size();
    std::vector<CVertex*> vertices;
    vertices.reserve(c);
    for (const CPoint3d& point : piece.points) vertices.push_back(new CVertex(point));
    std::vector<CEdge*> made;
    std::vector<CCurve*> madeSources;
    for (size_t i = 0; i < c; ++i) {
      // An open piece of c points has c - 1 edges; a closed one has a further edge from the last
      // point back to the first.
      if (i == c - 1 && !piece.closed) break;
      CVertex* a = vertices[i];
      CVertex* b = vertices[(i + 1) % c];
      if (a == b) continue;
      const CEdge* source = edges[piece.sources[i]];
      auto* edge = new CEdge(a, b, false);
      edge->SetMaterial(source->GetMaterial());
      made.push_back(edge);
      madeSources.push_back(SourceCurveOf(source));
    }
    newEdges.insert(newEdges.end(), made.begin(), made.end());

    // Runs of new edges whose source edges share one curve; the last run joins the first when
    // both come from one curve.
    struct Run {
      // Half-open: end is one past the last edge of the run.
      size_t begin;
      size_t end;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < made.size(); ++i) {
      if (runs.empty() || madeSources[i] != madeSources[runs.back().begin]) runs.push_back({i, i});
      runs.back().end = i + 1;
    }
    // A ring may start in the middle of a curve. Sources A A B B B A give the runs 0-2, 2-5 and
    // 5-6, and the last and first must become one curve again.
    const bool joinLast = runs.size() >= 2 && madeSources[runs.back().begin] == madeSources[runs.front().begin];
    for (size_t r = joinLast ? 1 : 0; r < runs.size(); ++r) {
      CCurve* curve = madeSources[runs[r].begin];
      if (curve == nullptr) continue;
      std::vector<CEdge*> run;
      if (joinLast && r == runs.size() - 1) {
        // The last run goes in front of the first, here edges 5, 0, 1, so that the joined run
        // stays in walking order, as OffsetArc requires.
        run.assign(made.begin() + static_cast<std::ptrdiff_t>(runs[r].begin), made.begin() + static_cast<std::ptrdiff_t>(runs[r].end));
        run.insert(run.end(), made.begin() + static_cast<std::ptrdiff_t>(runs[0].begin), made.begin() + static_cast<std::ptrdiff_t>(runs[0].end));
      } else {
        run.assign(made.begin() + static_cast<std::ptrdiff_t>(runs[r].begin), made.begin() + static_cast<std::ptrdiff_t>(runs[r].end));
      }
      OffsetCurve(*this, curve, distance, run, raw, &positions);
    }
  }
  return pointCount;
}

CCurve* CEdgeChain::MakeOffsetCurve(CCurve* source, double distance, const CVector3d& normal,
                                    const std::vector<CEdge*>& newEdges, bool raw) const {
  (void)normal;
  return OffsetCurve(*this, source, distance, newEdges, raw, nullptr);
}

CArcCurve* CEdgeChain::MakeOffsetArcCurve(CCurve* source, double distance, const CVector3d& normal,
                                          const std::vector<CEdge*>& newEdges, CEdge* firstNew, CEdge* lastNew,
                                          bool raw) const {
  (void)normal;
  return OffsetArc(*this, source, distance, newEdges, firstNew, lastNew, raw, nullptr);
}

bool CEdgeChain::CanOffsetAsArc(CCurve* curve, bool raw) const { return OffsetArcAllowed(*this, curve, raw, nullptr); }

// Turns an offset of a polygon's side into the matching change of its corner radius by the ratio
// of radius to midpoint distance. A hexagon with radius 10 has its side midpoints at 8.66, so an
// offset of 2 becomes 2.31.
double CEdgeChain::ScaleOffsetForPolygon(const CEdge* edge, double distance) {
  if (edge == nullptr) return distance;
  const CCurveBase* curve = edge->GetArcCurve();
  const CArc3d* arc = curve != nullptr ? curve->GetArc() : nullptr;
  if (arc == nullptr || arc->radius == 0.0) return distance;
  const double r = arc->radius;
  // The ratio holds only for a chord of the circle; an edge with an end off it keeps the distance
  // as given.
  if (!(std::fabs(edge->GetStartVertex()->GetPosition().Distance(arc->center) - r) < kOffsetTolerance) ||
      !(std::fabs(edge->GetEndVertex()->GetPosition().Distance(arc->center) - r) < kOffsetTolerance))
    return distance;
  const double midpoint = edge->GetMidpoint().Distance(arc->center);
  // A side through the centre has its midpoint there and would divide by zero.
  if (!(midpoint > 0.0)) return distance;
  return r * distance / midpoint;
}

CEdge* CEdgeChain::FindNeighbourEdge(const CCurve* curve, bool atStart) const {
  if (curve == nullptr) return nullptr;
  const CVertex* vertex = atStart ? curve->GetStartVertex() : curve->GetEndVertex();
  const CEdge* own = atStart ? curve->GetStartEdge() : curve->GetEndEdge();
  return NeighbourAt(vertex, own, GetEdges(), m_count, nullptr);
}

// --- picking and preview -----------------------------------------------------------------------------

int32_t CEdgeChain::FindNearestEdge(const CPoint3d& point, CPoint3d& nearest, const IDrawingContext* view) const {
  if (!m_connected || !m_planar) return -1;
  const CPoint3d projected = m_plane.Project(point);
  const ISectionCuts* cuts = view != nullptr ? view->GetSectionCutPlanes() : nullptr;
  int32_t best = -1;
  double bestDistance = 0.0;
  for (int32_t i = 0; i < m_count; ++i) {
    const CEdge* edge = At(i);
    // Copies, so that clipping can shorten the segment without touching the vertices.
    CPoint3d a = edge->GetStartVertex()->GetPosition();
    CPoint3d b = edge->GetEndVertex()->GetPosition();
    if (cuts != nullptr && cuts->GetActiveCount() > 0 && !cuts->ClipSegment(a, b)) continue;
    // Beyond an end the nearest point is that end: a parameter of 1.3 becomes 1.
    const double t = std::clamp(kestor::geometry::SegmentParameter(a, b, projected), 0.0, 1.0);
    const CPoint3d onSegment = a + (b - a) * t;
    const double distance = onSegment.DistanceSquared(projected);
    // Squared distances order the same way as distances. At a corner shared by two edges the
    // distances tie, and the strict comparison keeps the edge that comes first in the chain.
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
      nearest = onSegment;
    }
  }
  return best;
}

// Draws the same pieces that OffsetChain builds from, but before arcs are rebuilt, so vertices
// that would be moved onto a circle still show at their polyline corners.
void CEdgeChain::DrawOffsetPreview(double distance, IDrawingContext& context, bool raw) const {
  if (!m_connected || !m_planar) return;
  const std::vector<OffsetPiece> pieces = ChainOffsetPieces(*this, distance, raw, nullptr);
  context.SetColor(context.GetRenderingOptions().GetForegroundColor());
  for (const OffsetPiece& piece : pieces) {
    const size_t c = piece.points.size();
    for (size_t i = 0; i + 1 < c; ++i) kestor::gl::DrawSegmentClippedByCutPlanes(context, piece.points[i], piece.points[i + 1]);
    if (piece.closed) kestor::gl::DrawSegmentClippedByCutPlanes(context, piece.points[c - 1], piece.points[0]);
  }
}
