/*
 * Inverts homogeneous 2D transforms and builds the maps between a rectangle and a quadrilateral.
 * QuadToRect first gets the opposite map from SquareToQuad, adapts it to the rectangle, then
 * reverses it through Adjugate.
 */
#include "Matrix3x3.h"

namespace kestor::geometry {

double CMatrix3x3::Adjugate(CMatrix3x3& out) const
{
  // a(r, c) = m[3 c + r]; adj(r, c) is the cofactor of (c, r).
  const double a00 = m[0], a10 = m[1], a20 = m[2];
  const double a01 = m[3], a11 = m[4], a21 = m[5];
  const double a02 = m[6], a12 = m[7], a22 = m[8];
  const double adj00 = a11 * a22 - a12 * a21;
  const double adj01 = a02 * a21 - a01 * a22;
  const double adj02 = a01 * a12 - a02 * a11;
  const double adj10 = a12 * a20 - a10 * a22;
  const double adj11 = a00 * a22 - a02 * a20;
  const double adj12 = a02 * a10 - a00 * a12;
  const double adj20 = a10 * a21 - a11 * a20;
  const double adj21 = a01 * a20 - a00 * a21;
  const double adj22 = a00 * a11 - a01 * a10;
  // Expansion along the first row, reusing its cofactors. Scaling by 2 and 4 gives 8, with
  // adjugate diagonal 4, 2, 8.
  const double det = a00 * adj00 + a01 * adj10 + a02 * adj20;
  out.m[0] = adj00;
  out.m[1] = adj10;
  out.m[2] = adj20;
  out.m[3] = adj01;
  out.m[4] = adj11;
  out.m[5] = adj21;
  out.m[6] = adj02;
  out.m[7] = adj12;
  out.m[8] = adj22;
  return det;
}

void CMatrix3x3::Inverse(CMatrix3x3& out) const
{
  const double det = Adjugate(out);
  // Too small a determinant skips the division and leaves the adjugate in out.
  if (std::fabs(det) >= LengthToleranceSquared) {
    for (double& e : out.m) e /= det;
  }
  out.DivideByWIfAffine();
}

int CMatrix3x3::SquareToQuad(const CPoint2d (&quad)[4], CMatrix3x3& out)
{
  const double x0 = quad[0].x, y0 = quad[0].y, x1 = quad[1].x, y1 = quad[1].y;
  const double x2 = quad[2].x, y2 = quad[2].y, x3 = quad[3].x, y3 = quad[3].y;
  // Both sums vanish for a parallelogram, where no perspective terms are needed.
  const double px = x0 - x1 + x2 - x3;
  const double py = y0 - y1 + y2 - y3;
  // Written as row-vector rows: S[i][j] at 3 i + j, (x, y, w) = (u, v, 1) S.
  if (-1e-13 < px && px < 1e-13 && -1e-13 < py && py < 1e-13) {
    const double s[9] = {x1 - x0, y1 - y0, 0.0, x2 - x1, y2 - y1, 0.0, x0, y0, 1.0};
    for (int i = 0; i < 9; ++i) out.m[i] = s[i];
    return 0;
  }
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double del = dx1 * dy2 - dx2 * dy1;
  // Zero when corners 1, 2 and 3 are collinear.
  if (del == 0.0) return -1;
  const double g = (px * dy2 - dx2 * py) / del;
  const double h = (dx1 * py - px * dy1) / del;
  const double s[9] = {x1 - x0 + g * x1, y1 - y0 + g * y1, g, x3 - x0 + h * x3, y3 - y0 + h * y3, h, x0, y0, 1.0};
  // Row-vector rows share the layout of column-major storage, so no transposing is needed.
  for (int i = 0; i < 9; ++i) out.m[i] = s[i];
  return 1;
}

int CMatrix3x3::QuadToRect(double umin, double vmin, double umax, double vmax, const CPoint2d (&quad)[4],
                           CMatrix3x3& out)
{
  const double du = umax - umin;
  const double dv = vmax - vmin;
  if (du == 0.0 || dv == 0.0) return -1;
  CMatrix3x3 r;
  const int code = SquareToQuad(quad, r);
  if (code == -1) return -1;
  // Rows of S: first the rectangle onto the unit square, then the square onto the quadrilateral.
  for (int j = 0; j < 3; ++j) {
    r.m[j] /= du;
    r.m[3 + j] /= dv;
  }
  // Must follow the divisions, as it uses the scaled rows. For umin 2 and umax 4, u = 4 then lands
  // on 1.
  for (int j = 0; j < 3; ++j) r.m[6 + j] -= r.m[j] * umin + r.m[3 + j] * vmin;
  // The adjugate suffices because a homogeneous map ignores overall scale.
  r.Adjugate(out);
  return code;
}

}  // namespace kestor::geometry
