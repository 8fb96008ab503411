#pragma once

#include "Tolerance.h"

namespace kestor::geometry {

namespace detail {

// Per-axis rules shared by the interval and the 2D and 3D boxes. An axis is empty when lo > hi.

inline void ExtendRange(double& lo, double& hi, double v)
{
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

inline void MergeRange(double& lo, double& hi, double olo, double ohi)
{
  if (olo > ohi) return;
  if (olo < lo) lo = olo;
  if (ohi > hi) hi = ohi;
}

inline void ExpandRange(double& lo, double& hi, double e)
{
  if (lo > hi) return;
  lo -= e;
  hi += e;
}

// Exact ends pass even on an inverted axis; otherwise strictly within the tolerance.
inline bool RangeContains(double lo, double hi, double v)
{
  return v == lo || v == hi || (v > lo - LengthTolerance && v < hi + LengthTolerance);
}

inline bool RangeContainsRange(double lo, double hi, double olo, double ohi)
{
  return olo > lo - LengthTolerance && ohi < hi + LengthTolerance;
}

inline bool RangeContainsStrictly(double lo, double hi, double v)
{
  return v - lo >= LengthTolerance && v - hi <= -LengthTolerance;
}

inline bool RangeContainsRangeStrictly(double lo, double hi, double olo, double ohi)
{
  return olo - lo >= LengthTolerance && ohi - hi <= -LengthTolerance;
}

inline bool RangesIntersect(double lo, double hi, double olo, double ohi)
{
  return !(lo > hi) && !(olo > ohi) && !(hi < olo) && !(lo > ohi);
}

inline void IntersectRanges(double lo, double hi, double olo, double ohi, double& rlo, double& rhi)
{
  if (RangesIntersect(lo, hi, olo, ohi)) {
    rlo = lo < olo ? olo : lo;
    rhi = hi < ohi ? hi : ohi;
  } else {
    rlo = FarBound;
    rhi = -FarBound;
  }
}

// Each range widened by t, so a gap of up to 2t still overlaps.
inline bool RangesOverlap(double lo, double hi, double olo, double ohi, double t)
{
  if (lo > hi || olo > ohi) return false;
  return !(olo - t > hi + t) && !(lo - t > ohi + t);
}

// The common part, when it is at least the tolerance long; the output is empty otherwise.
inline bool RangeOverlap(double lo, double hi, double olo, double ohi, double& rlo, double& rhi)
{
  rlo = FarBound;
  rhi = -FarBound;
  if (lo > hi || olo > ohi) return false;
  if (hi - olo < LengthTolerance || ohi - lo < LengthTolerance) return false;
  rlo = lo < olo ? olo : lo;
  rhi = hi < ohi ? hi : ohi;
  return true;
}

inline double RangeExtent(double lo, double hi) { return hi > lo ? hi - lo : 0.0; }

}  // namespace detail

// A range of doubles; empty when min > max.
class CInterval {
public:
  double min = FarBound;
  double max = -FarBound;

  constexpr CInterval() = default;
  constexpr CInterval(double lo, double hi) : min(lo), max(hi) {}

  bool IsEmpty() const { return min > max; }

  void AddInterval(const CInterval& other) { detail::MergeRange(min, max, other.min, other.max); }

  CInterval operator+(const CInterval& other) const
  {
    CInterval r(*this);
    r.AddInterval(other);
    return r;
  }

  CInterval operator+(double v) const
  {
    CInterval r(*this);
    detail::ExtendRange(r.min, r.max, v);
    return r;
  }

  void Expand(double e) { detail::ExpandRange(min, max, e); }

  CInterval Intersection(const CInterval& other) const
  {
    CInterval r;
    detail::IntersectRanges(min, max, other.min, other.max, r.min, r.max);
    return r;
  }

  bool Intersects(const CInterval& other) const
  {
    return detail::RangesIntersect(min, max, other.min, other.max);
  }

  bool Overlaps(const CInterval& other, double t) const
  {
    return detail::RangesOverlap(min, max, other.min, other.max, t);
  }

  bool GetOverlap(const CInterval& other, CInterval& out) const
  {
    return detail::RangeOverlap(min, max, other.min, other.max, out.min, out.max);
  }

  bool ContainsStrictly(double v) const { return detail::RangeContainsStrictly(min, max, v); }

  bool ContainsStrictly(const CInterval& other) const
  {
    return detail::RangeContainsRangeStrictly(min, max, other.min, other.max);
  }

  bool IsValid() const { return IsFiniteNumber(min) && IsFiniteNumber(max); }
};

}  // namespace kestor::geometry
