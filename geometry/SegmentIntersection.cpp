/*
 * Finds where two segments in space meet and tells by one bit per segment whether that is at an
 * end or inside. IntersectSegments builds a SegmentMeeting for the call, Find picks a case by
 * length and direction, and the case method sets s and t and passes its two matching points to
 * Meet. A failed case can leave trial values in s and t, so they count only together with a
 * nonzero code.
 */
#include "SegmentIntersection.h"

namespace kestor::geometry {

namespace {

bool Near(const CPoint3d& p, const CPoint3d& q) { return p.IsEqual(q, LengthTolerance); }

// Finds where two segments meet; records s, t and M only on success.
class SegmentMeeting {
public:
  SegmentMeeting(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d)
    : a_(a), b_(b), c_(c), d_(d), u_(b - a), v_(d - c), w_(c - a), uu_(u_.LengthSquared()), vv_(v_.LengthSquared())
  {
  }

  int Find()
  {
    // Short segments are sorted out first because the later cases divide by uu_ and vv_.
    const bool shortAB = uu_ < LengthToleranceSquared;
    const bool shortCD = vv_ < LengthToleranceSquared;
    if (shortAB && shortCD) return BothShort();
    if (shortAB) return ShortAB();
    if (shortCD) return ShortCD();
    const CVector3d n = u_.CrossProduct(v_);
    const double nn = n.LengthSquared();
    // The quotient is the squared sine of the angle between the segments, so the test does not
    // depend on their lengths.
    if (nn / (uu_ * vv_) < MinLength) return Parallel();
    return Crossing(n, nn);
  }

  double s = 0.0;
  double t = 0.0;
  CPoint3d m;

private:
  int Meet(int code, const CPoint3d& p, const CPoint3d& q)
  {
    m = CPoint3d::Midpoint(p, q);
    return code;
  }

  int BothShort()
  {
    s = t = 0.0;
    const CPoint3d m1 = CPoint3d::Midpoint(a_, b_);
    const CPoint3d m2 = CPoint3d::Midpoint(c_, d_);
    return Near(m1, m2) ? Meet(kSegmentAtA | kSegmentAtC, m1, m2) : 0;
  }

  int ShortAB()
  {
    s = t = 0.0;
    const CPoint3d m1 = CPoint3d::Midpoint(a_, b_);
    // The ends are tried before the projection, so a point within the tolerance of an end gets the
    // end bit even if its parameter falls slightly outside 0 to 1.
    if (Near(m1, c_)) return Meet(kSegmentAtA | kSegmentAtC, c_, m1);
    t = 1.0;
    if (Near(m1, d_)) return Meet(kSegmentAtA | kSegmentAtD, d_, m1);
    t = (m1 - c_).Dot(v_) / vv_;
    const CPoint3d q = c_.Offset(t, v_);
    if (Near(q, m1) && t >= 0.0 && t <= 1.0) return Meet(kSegmentAtA | kSegmentInsideCD, q, m1);
    return 0;
  }

  int ShortCD()
  {
    s = t = 0.0;
    const CPoint3d m2 = CPoint3d::Midpoint(c_, d_);
    if (Near(a_, m2)) return Meet(kSegmentAtA | kSegmentAtC, a_, m2);
    s = 1.0;
    if (Near(b_, m2)) return Meet(kSegmentAtB | kSegmentAtC, b_, m2);
    s = (m2 - a_).Dot(u_) / uu_;
    const CPoint3d p = a_.Offset(s, u_);
    if (Near(p, m2) && s >= 0.0 && s <= 1.0) return Meet(kSegmentInsideAB | kSegmentAtC, p, m2);
    return 0;
  }

  int Parallel()
  {
    // A zero w makes the ratio NaN, which counts as collinear.
    if (u_.CrossProduct(w_).LengthSquared() / (w_.LengthSquared() * uu_) > MinLength) return 0;

    // An end of one segment inside the other.
    const CPoint3d* cd[2] = {&c_, &d_};
    // Ends that coincide are skipped here and left to the table below, so an inside bit is not
    // given for a shared end. With A, B, C, D at x = 0, 10, 4, 15, C is found first: s = 0.4, t =
    // 0, code 12.
    for (int i = 0; i < 2; ++i) {
      const CPoint3d& p = *cd[i];
      t = i;
      if (Near(p, a_) || Near(p, b_)) continue;
      s = (p - a_).Dot(u_) / uu_;
      const CPoint3d q = a_.Offset(s, u_);
      if (Near(q, p) && s >= 0.0 && s <= 1.0) return Meet(kSegmentInsideAB | (i == 0 ? kSegmentAtC : kSegmentAtD), p, q);
    }
    const CPoint3d* ab[2] = {&a_, &b_};
    for (int i = 0; i < 2; ++i) {
      const CPoint3d& p = *ab[i];
      s = i;
      if (Near(p, c_) || Near(p, d_)) continue;
      t = (p - c_).Dot(v_) / vv_;
      const CPoint3d q = c_.Offset(t, v_);
      if (Near(q, p) && t >= 0.0 && t <= 1.0) return Meet((i == 0 ? kSegmentAtA : kSegmentAtB) | kSegmentInsideCD, p, q);
    }

    // Shared ends.
    struct SharedEnds {
      const CPoint3d* p;
      const CPoint3d* q;
      double s, t;
      int code;
    };
    const SharedEnds ends[4] = {{&a_, &c_, 0.0, 0.0, kSegmentAtA | kSegmentAtC},
                                {&a_, &d_, 0.0, 1.0, kSegmentAtA | kSegmentAtD},
                                {&b_, &c_, 1.0, 0.0, kSegmentAtB | kSegmentAtC},
                                {&b_, &d_, 1.0, 1.0, kSegmentAtB | kSegmentAtD}};
    for (const SharedEnds& e : ends) {
      if (Near(*e.p, *e.q)) {
        s = e.s;
        t = e.t;
        return Meet(e.code, *e.p, *e.q);
      }
    }
    return 0;
  }

  // Solves A + s u = C + t v by crossing both sides with v for s and with u for t. For A (0, 0,
  // 0), B (4, 0, 0), C (1, -1, 0), D (1, 3, 0) both are 0.25, and the code is 36 at (1, 0, 0).
  int Crossing(const CVector3d& n, double nn)
  {
    // s and t keep their computed values also when an end bit is chosen.
    s = w_.CrossProduct(v_).Dot(n) / nn;
    const CPoint3d p = a_.Offset(s, u_);
    int abBit;
    if (Near(p, a_))
      abBit = kSegmentAtA;
    else if (Near(p, b_))
      abBit = kSegmentAtB;
    else if (s > 0.0 && s < 1.0)
      abBit = kSegmentInsideAB;
    else
      return 0;

    t = w_.CrossProduct(u_).Dot(n) / nn;
    const CPoint3d q = c_.Offset(t, v_);
    int cdBit;
    if (Near(q, c_))
      cdBit = kSegmentAtC;
    else if (Near(q, d_))
      cdBit = kSegmentAtD;
    else if (t > 0.0 && t < 1.0)
      cdBit = kSegmentInsideCD;
    else
      return 0;

    // On skew lines p and q are the closest points and can both lie inside their segments, so the
    // gap between them still has to be checked.
    return Near(p, q) ? Meet(abBit | cdBit, p, q) : 0;
  }

  const CPoint3d& a_;
  const CPoint3d& b_;
  const CPoint3d& c_;
  const CPoint3d& d_;
  // Members are initialised in declaration order, so uu_ and vv_ must stay below the vectors they
  // are computed from.
  const CVector3d u_, v_, w_;
  const double uu_, vv_;
};

}  // namespace

int IntersectSegments(CPoint3d& m, const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d,
                      double* s, double* t)
{
  SegmentMeeting meeting(a, b, c, d);
  const int code = meeting.Find();
  if (s) *s = code ? meeting.s : -1.0;
  if (t) *t = code ? meeting.t : -1.0;
  // The meeting refers to the caller's points, so m is written only once Find is done and may be
  // one of them.
  if (code) m = meeting.m;
  return code;
}

}  // namespace kestor::geometry
