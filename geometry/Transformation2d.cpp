/*
 * Builds single-precision rotations and inverts a 2D affine map in place.
 */
#include "Transformation2d.h"

namespace kestor::geometry {

CTransformation2d CTransformation2d::Rotation(float angle)
{
  const float co = std::cos(angle);
  const float si = std::sin(angle);
  return {co, -si, si, co, 0.0f, 0.0f};
}

CTransformation2d CTransformation2d::RotationAboutPoint(float px, float py, float angle)
{
  const float co = std::cos(angle);
  const float si = std::sin(angle);
  // The translation is p - R p: for (1, 0) and a quarter turn it is (1, -1).
  return {co, -si, si, co, px - (px * co - py * si), py - (py * co + px * si)};
}

// Returns false and changes nothing when |det| is below 1e-12, as for a uniform scale under 1e-6.
bool CTransformation2d::Invert()
{
  const float det = a * d - b * c;
  if (std::fabs(static_cast<double>(det)) < MinDeterminant2d) return false;
  const float r = 1.0f / det;
  const CTransformation2d old(*this);
  a = old.d * r;
  b = -old.b * r;
  c = -old.c * r;
  d = old.a * r;
  tx = (old.ty * old.b - old.tx * old.d) * r;
  ty = (old.tx * old.c - old.ty * old.a) * r;
  return true;
}

}  // namespace kestor::geometry
