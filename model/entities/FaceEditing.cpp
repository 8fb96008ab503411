/*
 * Keeps the installed face operations, and maps a model point through two affine rows and an
 * optional matrix.
 */
#include "FaceEditing.h"

namespace {
IFaceEditing* g_faceEditing = nullptr;
}  // namespace

IFaceEditing* GetFaceEditing() noexcept { return g_faceEditing; }
void SetFaceEditing(IFaceEditing* editing) noexcept { g_faceEditing = editing; }

kestor::geometry::CPoint3d ApplyTextureMapping(const kestor::geometry::CPoint3d& point, const FaceTextureMapping& mapping) {
  const double* u = mapping.uRow;
  const double* v = mapping.vRow;
  // With default rows and no texture coordinates, (2, 3, 7) gives (2, 3, 1).
  kestor::geometry::CPoint3d uvw(u[0] * point.x + u[1] * point.y + u[2] * point.z + u[3],
                                 v[0] * point.x + v[1] * point.y + v[2] * point.z + v[3], 1.0);
  if (mapping.hasTextureCoords) mapping.matrix.TransformPoint(uvw);
  return uvw;
}
