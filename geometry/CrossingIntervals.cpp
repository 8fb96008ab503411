/*
 * Finds where a closed outline in a plane covers a line, as sorted parameters that pair up into
 * intervals. AddEdge drops each crossing into a set where an equal value cancels it, and keeps
 * edges lying on the line apart. The getters merge those in before they read, so all edges must be
 * added first.
 */
#include "CrossingIntervals.h"

#include <cmath>
#include <iterator>

namespace kestor::geometry {

bool CCrossingIntervals::SetPlaneAndLine(const CPlane3d& p, const CLine3d& l)
{
  if (!l.IsOnPlane(p)) return false;
  plane = p;
  line = l;
  return true;
}

void CCrossingIntervals::AddEdge(bool first, const CPoint3d& p, const CPoint3d& q)
{
  constexpr double tol = LengthTolerance;
  // P counts only for the first edge; later ones start from the stored end, so edges must come in
  // order round the outline.
  if (first) {
    previous = p - line.origin;
    previousSide = Side(previous);
  }
  const CVector3d cur = q - line.origin;
  const double c = Side(cur);
  const double ps = previousSide;
  const double tp = line.direction.Dot(previous);
  const double tc = line.direction.Dot(cur);
  const bool pOn = std::fabs(ps) < tol;
  const bool cOn = std::fabs(c) < tol;

  if (pOn && cOn) {
    Toggle(onLine, tp);
    Toggle(onLine, tc);
  } else if (pOn) {
    // A vertex on the line counts only for an edge on the positive side. A corner touching from
    // above toggles twice and vanishes, one from below never counts, and a real crossing counts
    // once.
    if (c >= tol) Toggle(crossings, tp);
  } else if (ps >= tol) {
    if (cOn)
      Toggle(crossings, tc);
    else if (c < 0.0)
      Toggle(crossings, tp + (tc - tp) * (ps / (ps - c)));
  } else if (c >= tol) {
    // The sides have opposite signs, so the divisor cannot be zero: ps = -1 and c = 3 give a
    // quarter of the way.
    Toggle(crossings, tp + (tc - tp) * (ps / (ps - c)));
  }

  previous = cur;
  previousSide = c;
}

void CCrossingIntervals::Toggle(std::set<double>& set, double x)
{
  // The set is sorted: search only near x, with a margin because x - tol^2 itself is rounded and
  // may cut off an element whose difference from x is below tol^2.
  constexpr double tol2 = LengthToleranceSquared;
  for (auto it = set.lower_bound(x - 2.0 * tol2); it != set.end() && *it <= x + 2.0 * tol2; ++it) {
    if (std::fabs(*it - x) < tol2) {
      set.erase(it);
      return;
    }
  }
  set.insert(x);
}

void CCrossingIntervals::Merge()
{
  constexpr double tol2 = LengthToleranceSquared;
  for (auto s = onLine.begin(); s != onLine.end() && std::next(s) != onLine.end(); std::advance(s, 2)) {
    const double b = *s;
    const double c = *std::next(s);
    bool inside = false;
    for (auto i = crossings.begin(); i != crossings.end() && std::next(i) != crossings.end(); std::advance(i, 2)) {
      if (*i - tol2 < b && c < *std::next(i) + tol2) {
        inside = true;
        break;
      }
    }
    if (!inside) {
      // With crossings 0 and 2 and an edge from 2 to 5, the 2 cancels and 0 to 5 remains.
      Toggle(crossings, b);
      Toggle(crossings, c);
    }
  }
  merged = true;
}

bool CCrossingIntervals::GetParameters(std::set<double>& out)
{
  MergeOnce();
  if (&out != &crossings) out = crossings;
  return !crossings.empty();
}

bool CCrossingIntervals::GetParameterList(std::vector<double>& out)
{
  MergeOnce();
  // Appends in ascending order and keeps what the caller already had, unlike GetParameters, which
  // replaces it.
  out.insert(out.end(), crossings.begin(), crossings.end());
  return !crossings.empty();
}

bool CCrossingIntervals::GetPoints(std::vector<CPoint3d>& out)
{
  MergeOnce();
  out.reserve(out.size() + crossings.size());
  for (double t : crossings) out.push_back(line.PointAt(t));
  return !crossings.empty();
}

}  // namespace kestor::geometry
