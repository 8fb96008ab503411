#include "Bezier.h"

#include "Line3d.h"

namespace kestor::geometry {

namespace {

CPoint3d Lerp(const CPoint3d& p, const CPoint3d& q, double t) { return CPoint3d::Combine(1.0 - t, p, t, q); }

// Each halving shrinks the deviation about fourfold; past this depth the piece counts as flat, so a
// tolerance that is zero, negative or NaN, or non-finite points, still end.
constexpr int kMaxDrawDepth = 16;

}  // namespace

CBezier3d CBezier3d::FromEndsAndTangents(const CPoint3d& a, const CVector3d& t0, const CPoint3d& d, const CVector3d& t3)
{
  const double chord = a.Distance(d);
  return {a, a + t0 * chord / 3.0, d - t3 * chord / 3.0, d};
}

CPoint3d CBezier3d::PointAt(double t) const
{
  const CPoint3d l0 = Lerp(p0, p1, t), l1 = Lerp(p1, p2, t), l2 = Lerp(p2, p3, t);
  return Lerp(Lerp(l0, l1, t), Lerp(l1, l2, t), t);
}

CUnitVector3d CBezier3d::TangentAt(double t) const { return PointAndTangentAt(t).tangent; }

CBezier3d::PointAndTangent CBezier3d::PointAndTangentAt(double t) const
{
  const CPoint3d l0 = Lerp(p0, p1, t), l1 = Lerp(p1, p2, t), l2 = Lerp(p2, p3, t);
  const CPoint3d m0 = Lerp(l0, l1, t), m1 = Lerp(l1, l2, t);
  return {Lerp(m0, m1, t), CUnitVector3d::FromPoints(m0, m1)};
}

void CBezier3d::Split(CBezier3d& first, CBezier3d& second) const
{
  const CPoint3d l0 = Lerp(p0, p1, 0.5), l1 = Lerp(p1, p2, 0.5), l2 = Lerp(p2, p3, 0.5);
  const CPoint3d m0 = Lerp(l0, l1, 0.5), m1 = Lerp(l1, l2, 0.5);
  const CPoint3d s = Lerp(m0, m1, 0.5);
  const CPoint3d a = p0, d = p3;  // first or second may be this segment
  first = CBezier3d(a, l0, m0, s);
  second = CBezier3d(s, m1, l2, d);
}

bool CBezier3d::IsFlat(double tol) const { return IsNearLine(p0, p3, p1, tol) && IsNearLine(p0, p3, p2, tol); }

void CBezier3d::Draw(IBezier3dDraw* sink, double tol) const
{
  if (sink) DrawTo(*sink, tol, 0);
}

void CBezier3d::DrawTo(IBezier3dDraw& sink, double tol, int depth) const
{
  if (depth >= kMaxDrawDepth || IsFlat(tol)) {
    sink.AddPoint(&p3);
    return;
  }
  CBezier3d first, second;
  Split(first, second);
  first.DrawTo(sink, tol, depth + 1);
  second.DrawTo(sink, tol, depth + 1);
}

}  // namespace kestor::geometry
