/*
 * Holds planar point and segment tests and the steps that build and tidy an offset polyline.
 * OffsetPolyline moves the segments sideways and flags those whose direction flipped;
 * SplitAtSelfIntersections cuts a polyline where it crosses itself; RemoveInvalidOffsetPoints
 * drops a piece or has TrimReversedSegments cut out its flagged segments. Points, flags and
 * optional values are parallel lists: flag k belongs to the segment that starts at point k, so a
 * closed polyline has as many flags as points and an open one has one fewer.
 */
#include "Polyline.h"

#include "Line3d.h"
#include "SegmentIntersection.h"
#include "UnitVector3d.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestor::geometry {

namespace {

constexpr double kTol = LengthTolerance;
constexpr double kTol2 = LengthToleranceSquared;

double Cross2d(const CPoint2d& a, const CPoint2d& b) { return a.x * b.y - a.y * b.x; }
double Dot2d(const CPoint2d& a, const CPoint2d& b) { return a.x * b.x + a.y * b.y; }

// Side of V against the tolerance band around the horizontal through T.
int BandSide(const CPoint2d& v, const CPoint2d& t)
{
  // A corner within the tolerance of T's height counts as level, which leaves the crossing count
  // to a fixed rule instead of to rounding.
  const double dy = v.y - t.y;
  if (std::fabs(dy) < kTol) return 0;
  return dy > 0.0 ? 1 : -1;
}

// M against segment RS, which is not degenerate.
bool PointOnProperSegment2d(const CPoint2d& r, const CPoint2d& s, const CPoint2d& m)
{
  // The ends are compared first because a point just past one has u slightly outside 0 to 1 and
  // would fail below.
  if (m.IsEqual(r, kTol) || m.IsEqual(s, kTol)) return true;
  const double u = SegmentParameter2d(r, s, m);
  return (r + (s - r) * u).IsEqual(m, kTol) && u >= 0.0 && u <= 1.0;
}

bool DegenerateAgainst(const CPoint2d& p, const CPoint2d& q, const CPoint2d& r, const CPoint2d& s,
                       bool otherDegenerate, CPoint2d* x)
{
  // A segment shorter than the tolerance is reduced to its midpoint, which x receives even when
  // the answer is false.
  const CPoint2d m = (p + q) * 0.5;
  if (x) *x = m;
  if (otherDegenerate) return m.IsEqual((r + s) * 0.5, kTol);
  return PointOnProperSegment2d(r, s, m);
}

// An end of one parallel segment on the other.
bool EndOnSegment2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& r)
{
  if (r.IsEqual(p, kTol) || r.IsEqual(q, kTol)) return true;
  double u = 0.0;
  return IsPointOnLine2d(p, q, r, &u) && u >= 0.0 && u <= 1.0;
}

}  // namespace

// Counts the edges that a ray from T towards positive x crosses; an odd count means inside. A
// point within the tolerance of a corner or edge returns early with its own code.
int ClassifyPointInPolygon2d(const CPoint2d& t, const CPoint2d* points, std::size_t count)
{
  if (points == nullptr || count == 0) return kPointOutside;
  // Starting from the last point brings the closing edge into the loop.
  CPoint2d p = points[count - 1];
  if (p.IsEqual(t, kTol)) return kPointOnVertex;
  int sp = BandSide(p, t);
  int crossings = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const CPoint2d& v = points[i];
    if (v.IsEqual(t, kTol)) return kPointOnVertex;
    const int sv = BandSide(v, t);
    if (sp != sv) {
      const CPoint2d e = v - p;
      const double l2 = Dot2d(e, e);
      if (l2 >= kTol2) {
        const double u = Dot2d(t - p, e) / l2;
        // The point p + e * u is the foot of the perpendicular from T, so this catches points
        // close to a slanted edge.
        if (u > 0.0 && u < 1.0 && (p + e * u).IsEqual(t, kTol)) return kPointOnEdge;
      }
      // Opposite sides mean a plain crossing of T's height. For edges that end in the band,
      // counting just those from below makes a corner count once where the outline passes through,
      // twice at a peak and not at all at a valley, which keeps the parity right.
      if (sp == -sv) {
        // Signed x distance from T to the edge at T's height. For the edge (4, 0) to (4, 2) and T
        // = (1, 1) it is 0 * 1 / 2 + 4 - 1 = 3, a crossing on the right.
        const double m = (v.x - p.x) * (t.y - p.y) / (v.y - p.y) + p.x - t.x;
        if (std::fabs(m) < kTol) return kPointOnEdge;
        if (m > 0.0) ++crossings;
      } else if (sp + sv == -1) {
        // One end in the band, the other below it; an edge into the band from above never counts.
        if ((sp == 0 ? p : v).x > t.x) ++crossings;
      }
    } else if (sp == 0 && (t.x - v.x) * (t.x - p.x) < 0.0) {
      return kPointOnEdge;
    }
    p = v;
    sp = sv;
  }
  return (crossings % 2) ? kPointInside : kPointOutside;
}

double SegmentParameter2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& x)
{
  const CPoint2d d = q - p;
  const double l2 = Dot2d(d, d);
  // Points closer than the tolerance give no usable direction; 0 stands for P and avoids dividing
  // by a tiny length.
  if (l2 < kTol2) return 0.0;
  return Dot2d(x - p, d) / l2;
}

bool IsPointOnLine2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& x, double* u)
{
  // The parameter is not limited to 0 to 1, so this accepts points on the extended line; callers
  // that mean the segment check u themselves.
  const double t = SegmentParameter2d(p, q, x);
  if (u) *u = t;
  return x.IsEqual(p * (1.0 - t) + q * t, kTol);
}

bool IntersectSegments2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& r, const CPoint2d& s, CPoint2d* x)
{
  const CPoint2d pq = q - p;
  const CPoint2d rs = s - r;
  const bool pqDegenerate = Dot2d(pq, pq) < kTol2;
  const bool rsDegenerate = Dot2d(rs, rs) < kTol2;
  // Short segments are sorted out first, since their cross product is near zero and they could
  // pass for parallel ones.
  if (pqDegenerate) return DegenerateAgainst(p, q, r, s, rsDegenerate, x);
  if (rsDegenerate) return DegenerateAgainst(r, s, p, q, false, x);

  const double c = Cross2d(pq, rs);
  if (std::fabs(c) < 1e-10) {
    for (const CPoint2d* end : {&r, &s}) {
      if (EndOnSegment2d(p, q, *end)) {
        if (x) *x = *end;
        return true;
      }
    }
    return false;
  }
  const CPoint2d rp = r - p;
  // Crossing P + sp * pq = R + tr * rs with rs removes tr, and crossing it with pq removes sp. For
  // P = (0, 0), Q = (4, 0), R = (1, -1), S = (1, 3), c is 16 and sp is 4 / 16 = 0.25, so m = (1,
  // 0).
  const double sp = Cross2d(rp, rs) / c;
  const CPoint2d m = p + pq * sp;
  if (x) *x = m;
  // A parameter slightly out of range still passes when m is within the tolerance of an end. On a
  // false return x already holds the meeting point of the extended lines.
  if ((sp < 0.0 || sp > 1.0) && !m.IsEqual(p, kTol) && !m.IsEqual(q, kTol)) return false;
  const double tr = Cross2d(rp, pq) / c;
  return !((tr < 0.0 || tr > 1.0) && !m.IsEqual(r, kTol) && !m.IsEqual(s, kTol));
}

bool SegmentsIntersectOpt(const CPoint3d& p, const CPoint3d& q, const CPoint3d& r, const CPoint3d& s, CPoint3d* x)
{
  CPoint3d scratch;
  return SegmentsIntersect(x ? *x : scratch, p, q, r, s);
}

double SignedPolygonArea(const CPoint3d* points, std::size_t count, const CVector3d& normal)
{
  if (points == nullptr || count < 3) return 0.0;
  double sum = 0.0;
  // Sums a fan of triangles from point 0. Triangles that turn against the normal count as
  // negative, so concave outlines come out right. The result is a true area for a unit normal.
  for (std::size_t i = 1; i + 1 < count; ++i)
    sum += (points[i] - points[0]).CrossProduct(points[i + 1] - points[0]).Dot(normal);
  return 0.5 * sum;
}

std::size_t OffsetPolyline(double distance, const CVector3d& normal, bool open, const std::vector<CPoint3d>& points,
                           std::vector<CPoint3d>& offsetPoints, std::vector<bool>& reversedFlags)
{
  const std::size_t n = points.size();
  // Corners are computed from the original neighbours while offsetPoints is being overwritten, so
  // it must not be the same vector as points.
  offsetPoints.assign(points.begin(), points.end());
  reversedFlags.clear();
  if (n == 0 || (open && n == 1)) return n;

  auto direction = [&](std::size_t from, std::size_t to) { return CUnitVector3d(points[to] - points[from]); };
  auto corner = [&](std::size_t prev, std::size_t k, std::size_t next) {
    const CUnitVector3d a = direction(prev, k);
    const CUnitVector3d b = direction(k, next);
    // Sine of the turn for a unit normal perpendicular to both segments. With a = (1, 0, 0), b =
    // (0, 1, 0) and normal (0, 0, 1) it is 1, and the corner moves by distance * (-1, 1, 0), which
    // is distance away from both lines.
    const double d = a.CrossProduct(b).Dot(normal);
    // Without a turn the offset lines have no single meeting point and d is no divisor, so the
    // corner moves straight sideways.
    if (std::fabs(d) < kTol2) return points[k] + distance * CUnitVector3d(normal.CrossProduct(a));
    return points[k] + (distance / d) * (b - a);  // where the two offset lines meet
  };

  if (open) {
    offsetPoints[0] = points[0] + distance * normal.CrossProduct(direction(0, 1));
    for (std::size_t k = 1; k + 1 < n; ++k) offsetPoints[k] = corner(k - 1, k, k + 1);
    offsetPoints[n - 1] = points[n - 1] + distance * normal.CrossProduct(direction(n - 2, n - 1));
  } else {
    for (std::size_t k = 0; k < n; ++k) offsetPoints[k] = corner((k + n - 1) % n, k, (k + 1) % n);
  }

  const std::size_t segments = open ? n - 1 : n;
  reversedFlags.resize(segments);
  for (std::size_t k = 0; k < segments; ++k) {
    const std::size_t e = (k + 1) % n;
    const CUnitVector3d before(points[e] - points[k]);
    const CUnitVector3d after(offsetPoints[e] - offsetPoints[k]);
    // A wide offset can turn a segment round: a counter-clockwise square of side 2 moved inwards
    // by 3 takes (0, 0) to (3, 3) and (2, 0) to (-1, 3), so its bottom edge runs backwards.
    reversedFlags[k] = after.Dot(before) < 0.0;
  }
  return n;
}

namespace {

// One polyline of the split, with its values and flags.
struct PolylinePiece {
  std::vector<CPoint3d> points;
  std::vector<PolylineValue> data;
  std::vector<bool> flags;
  CVector3d normal;
};

class SelfIntersectionSplitter {
public:
  SelfIntersectionSplitter(std::vector<std::vector<CPoint3d>>& work, std::vector<std::vector<PolylineValue>>* data,
                           std::vector<std::vector<bool>>& flags, bool mode)
    : work_(work), data_(data), flags_(flags), mode_(mode)
  {
  }

  // The pieces are cut depth first, the remainder of a cut before its loop, as a recursion would;
  // the loops wait on an explicit stack so that long chains of cuts cannot exhaust the call stack.
  bool Run(const CVector3d& normal, bool closed)
  {
    // The return value tells whether anything was cut; even without a cut, CutLast may have
    // emptied the polyline.
    const bool cut = CutLast(normal, closed);
    if (!cut) return false;
    CVector3d currentNormal = normal;
    bool currentClosed = closed;
    for (;;) {
      // After a cut the remainder is the last polyline, so the next pass continues with it under
      // the same normal and closed setting.
      if (CutLast(currentNormal, currentClosed)) continue;
      if (pendingLoops_.empty()) break;
      PolylinePiece loop = std::move(pendingLoops_.back());
      pendingLoops_.pop_back();
      currentNormal = loop.normal;
      // A loop starts and ends at its crossing, so it is closed even when cut from an open
      // polyline.
      currentClosed = true;
      Append(std::move(loop));
    }
    return true;
  }

private:
  void Append(PolylinePiece&& piece)
  {
    work_.push_back(std::move(piece.points));
    flags_.push_back(std::move(piece.flags));
    if (data_) data_->push_back(std::move(piece.data));
  }

  void EmptyLast()
  {
    // The entry stays as an empty polyline, so the parallel lists keep matching by position.
    work_.back().clear();
    flags_.back().clear();
    if (data_) data_->back().clear();
  }

  // Cuts the last polyline at its first self-intersection; otherwise decides whether it stays.
  bool CutLast(const CVector3d& normal, bool closed)
  {
    std::vector<CPoint3d>& pts = work_.back();
    std::vector<bool>& flg = flags_.back();
    std::vector<PolylineValue>* dat = data_ ? &data_->back() : nullptr;
    const std::size_t n = pts.size();
    const bool hasData = dat && dat->size() == n;
    const std::size_t m = closed ? n : (n > 0 ? n - 1 : 0);

    if (flg.size() == m && m > 0) {
      if (closed) RotateLongestFirst(pts, flg, hasData ? dat : nullptr);
      std::size_t i = 0, j = 0;
      CPoint3d x;
      if (FindCrossing(pts, closed, m, i, j, x)) {
        // With five closed points and segments 1 and 3 crossing, the remainder gets points 0, 1,
        // x, 4 with flags 0, 1, 3, 4, and the loop gets x, 2, 3 with flags 1, 2, 3. Both parts of
        // a cut segment keep its flag.
        PolylinePiece remainder, loop;
        remainder.points.reserve(n + 1 - (j - i));
        remainder.points.assign(pts.begin(), pts.begin() + static_cast<std::ptrdiff_t>(i + 1));
        remainder.points.push_back(x);
        remainder.points.insert(remainder.points.end(), pts.begin() + static_cast<std::ptrdiff_t>(j + 1), pts.end());
        remainder.flags.assign(flg.begin(), flg.begin() + static_cast<std::ptrdiff_t>(i + 1));
        remainder.flags.insert(remainder.flags.end(), flg.begin() + static_cast<std::ptrdiff_t>(j), flg.end());
        loop.points.push_back(x);
        loop.points.insert(loop.points.end(), pts.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           pts.begin() + static_cast<std::ptrdiff_t>(j + 1));
        loop.flags.assign(flg.begin() + static_cast<std::ptrdiff_t>(i), flg.begin() + static_cast<std::ptrdiff_t>(j + 1));
        if (hasData) {
          remainder.data.assign(dat->begin(), dat->begin() + static_cast<std::ptrdiff_t>(i + 1));
          remainder.data.insert(remainder.data.end(), dat->begin() + static_cast<std::ptrdiff_t>(j), dat->end());
          loop.data.assign(dat->begin() + static_cast<std::ptrdiff_t>(i), dat->begin() + static_cast<std::ptrdiff_t>(j + 1));
        }
        remainder.normal = normal;
        const bool anyReversed = std::find(loop.flags.begin(), loop.flags.end(), true) != loop.flags.end();
        // The opposite normal flips the sign of the loop's area, and with it the outcome of the
        // area test below.
        loop.normal = mode_ && anyReversed ? -normal : normal;
        // The pieces are copies by now. Append can reallocate the lists, after which pts, flg and
        // dat must not be used.
        EmptyLast();
        Append(std::move(remainder));
        pendingLoops_.push_back(std::move(loop));
        return true;
      }
    }

    const bool allReversed = std::find(flg.begin(), flg.end(), false) == flg.end();
    // Drops closed pieces that run against their normal or enclose next to nothing. An empty flag
    // list also counts as all reversed.
    if ((closed && SignedPolygonArea(pts, normal) < kTol2) || allReversed) EmptyLast();
    return false;
  }

  // Points 0 to i stay in the remainder of a cut, so this keeps at least the first part of the
  // longest segment there. The lists must turn together to stay parallel.
  static void RotateLongestFirst(std::vector<CPoint3d>& pts, std::vector<bool>& flg, std::vector<PolylineValue>* dat)
  {
    const std::size_t n = pts.size();
    std::size_t longest = 0;
    double best = -1.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double l = pts[k].DistanceSquared(pts[(k + 1) % n]);
      if (l > best) {
        best = l;
        longest = k;
      }
    }
    if (longest == 0) return;
    const auto shift = static_cast<std::ptrdiff_t>(longest);
    std::rotate(pts.begin(), pts.begin() + shift, pts.end());
    std::rotate(flg.begin(), flg.begin() + shift, flg.end());
    if (dat) std::rotate(dat->begin(), dat->begin() + shift, dat->end());
  }

  static bool FindCrossing(const std::vector<CPoint3d>& pts, bool closed, std::size_t m, std::size_t& i,
                           std::size_t& j, CPoint3d& x)
  {
    const std::size_t n = pts.size();
    for (i = 0; i < m; ++i) {
      // Neighbouring segments share a point and would be reported as crossing, so j starts two
      // further on.
      for (j = i + 2; j < m; ++j) {
        if (closed && i == 0 && j == m - 1) continue;  // the closing segment ends where segment 0 starts
        if (SegmentsIntersect(x, pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])) return true;
      }
    }
    return false;
  }

  std::vector<std::vector<CPoint3d>>& work_;
  std::vector<std::vector<PolylineValue>>* data_;
  std::vector<std::vector<bool>>& flags_;
  bool mode_;
  std::vector<PolylinePiece> pendingLoops_;
};

}  // namespace

bool SplitAtSelfIntersections(std::vector<std::vector<CPoint3d>>& work,
                              std::vector<std::vector<PolylineValue>>* data,
                              std::vector<std::vector<bool>>& flags, const CVector3d& normal, bool mode, bool closed)
{
  if (work.empty() || flags.size() != work.size()) return false;
  if (data && data->size() != work.size()) data = nullptr;  // values are carried only for parallel lists
  // Just the last polyline in work is processed; pieces are appended after it.
  return SelfIntersectionSplitter(work, data, flags, mode).Run(normal, closed);
}

bool TrimReversedSegments(std::vector<CPoint3d>& polyline, std::vector<PolylineValue>* data, std::vector<bool>& flags)
{
  const bool open = polyline.size() != flags.size();
  if (open && flags.size() + 1 != polyline.size()) return false;  // not a polyline with its flags
  if (data && data->size() != polyline.size()) data = nullptr;

  auto removeLast = [&] {
    polyline.pop_back();
    flags.pop_back();
    if (data) data->pop_back();
  };
  auto collapse = [&] {
    polyline.clear();
    flags.clear();
    if (data) data->clear();
    return false;
  };

  std::vector<char> removed;
  for (;;) {
    if (open) {
      while (!flags.empty() && flags.back()) removeLast();
    }
    const std::size_t m = flags.size();
    const std::size_t n = polyline.size();
    const auto firstUnreversed = std::find(flags.begin(), flags.end(), false);
    if (m == 0 || firstUnreversed == flags.end() || std::find(flags.begin(), flags.end(), true) == flags.end())
      return true;

    // The run of reversed segments after the first unreversed one, and the segment s before it.
    std::size_t k = static_cast<std::size_t>(firstUnreversed - flags.begin());
    while (!flags[k]) k = (k + 1) % m;
    const std::size_t s = (k + m - 1) % m;
    const CLine3d lineA(polyline[s], CUnitVector3d(polyline[(s + 1) % n] - polyline[s]));
    std::size_t e = k;
    std::size_t l = 0;
    while (flags[e]) {
      ++l;
      e = (e + 1) % m;
    }
    // Each attempt below raises l again, so at the break it counts the segments between s and e.
    --l;

    // Meet line A with the segments from e on, giving up when too few points would remain.
    CPoint3d meeting;
    CLine3d lineB;
    for (;;) {
      if (n - l < 3) return collapse();
      lineB = CLine3d::FromPoints(polyline[e], polyline[(e + 1) % n]);
      ++l;
      if (lineA.Intersect(lineB, meeting)) break;
      // Without a meeting point the next segment is tried, and the one passed over is removed
      // along with the run.
      e = (e + 1) % m;
    }

    polyline[e] = meeting;
    // A meeting point behind the start of s makes the shortened segment run backwards; the changed
    // flag hands it to the next round. The same goes for e and its end.
    if (CUnitVector3d(meeting - polyline[s]).Dot(lineA.direction) < 0.0) flags[s] = !flags[s];
    if (CUnitVector3d(polyline[(e + 1) % n] - meeting).Dot(lineB.direction) < 0.0) flags[e] = !flags[e];

    // The l segments strictly between s and e go with their start points.
    removed.assign(n, 0);
    // With five closed points, s = 0 and segments 1 and 2 reversed, a meeting at e = 3 gives l =
    // 2: points 1 and 2 go, leaving 0, the meeting point and 4.
    for (std::size_t r = 1; r <= l; ++r) removed[(s + r) % m] = 1;
    std::size_t out = 0;
    for (std::size_t p = 0; p < n; ++p) {
      if (removed[p]) continue;
      polyline[out] = polyline[p];
      if (data) (*data)[out] = (*data)[p];
      // The last point of an open polyline starts no segment and has no flag to move.
      if (p < m) flags[out] = flags[p];
      ++out;
    }
    polyline.resize(out);
    flags.resize(open ? (out > 0 ? out - 1 : 0) : out);
    if (data) data->resize(out);
  }
}

bool RemoveInvalidOffsetPoints(std::vector<CPoint3d>& piece, std::vector<PolylineValue>* data,
                               std::vector<bool>& flags)
{
  const bool fits = flags.size() == piece.size() || flags.size() + 1 == piece.size();
  if (!fits) return false;
  const bool anyFlagged = std::find(flags.begin(), flags.end(), true) != flags.end();
  const bool allFlagged = std::find(flags.begin(), flags.end(), false) == flags.end();
  bool kept = !allFlagged || flags.empty();
  // A piece without reversed segments is kept as it is, whatever its size; a trimmed one needs at
  // least three points.
  if (kept && anyFlagged) kept = TrimReversedSegments(piece, data, flags) && piece.size() >= 3;
  if (!kept) {
    piece.clear();
    flags.clear();
    if (data) data->clear();
  }
  return kept;
}

}  // namespace kestor::geometry
