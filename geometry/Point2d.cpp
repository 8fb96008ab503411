#include "Point2d.h"

#include <algorithm>

namespace kestor::geometry {

namespace {

// Both vectors scaled to unit length; false when either is too short.
bool UnitPair(const CPoint2d& p, const CPoint2d& q, CPoint2d& up, CPoint2d& uq)
{
  const double lp = LengthFromSquared(p.x * p.x + p.y * p.y);
  const double lq = LengthFromSquared(q.x * q.x + q.y * q.y);
  if (lp < MinLength || lq < MinLength) return false;
  up = p * (1.0 / lp);
  uq = q * (1.0 / lq);
  return true;
}

}  // namespace

bool CPoint2d::IsSameDirection(const CPoint2d& v) const
{
  CPoint2d a, b;
  return UnitPair(*this, v, a, b) && a.IsEqual(b, LengthTolerance);
}

bool CPoint2d::IsParallel(const CPoint2d& v) const
{
  CPoint2d a, b;
  if (!UnitPair(*this, v, a, b)) return false;
  return a.IsEqual(b, LengthTolerance) || a.IsEqual(b.Negated(), LengthTolerance);
}

double CPoint2d::AngleTo(const CPoint2d& v) const
{
  // The dot product is tested before the lengths, so a zero vector answers a right angle.
  const double dot = x * v.x + y * v.y;
  if (std::fabs(dot) < LengthTolerance) return HalfPiLiteral;
  const double l1 = LengthFromSquared(x * x + y * y);
  const double l2 = LengthFromSquared(v.x * v.x + v.y * v.y);
  if (l1 < LengthTolerance || l2 < LengthTolerance) return 0.0;
  const double q = std::clamp(dot / (l1 * l2), -1.0, 1.0);
  return std::acos(q);
}

}  // namespace kestor::geometry
