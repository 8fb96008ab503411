// The background image's operations on a camera: they live with the camera, above the materials
// layer that holds the background image itself.

#include "BackgroundImage.h"
#include "Camera.h"

#include <cmath>

void CBackgroundImage::StoreAspectRatio(CCamera& camera) const {
  camera.SetAspectRatio(GetAspectRatio());
  camera.Set2D(true, camera.GetScale2D(), camera.GetCenter2DX(), camera.GetCenter2DY());
}

kestor::geometry::CMatrix4x4 BuildCameraPictureMatrix(const CCamera& camera) {
  double u = 1.0 / std::tan(camera.GetFieldOfView() * CCamera::kDegreesToRadians / 2.0);
  const double aspect = camera.GetAspectRatio();
  kestor::geometry::CMatrix4x4 perspective;
  perspective.m[0] = aspect != 0.0 ? u / aspect : u;
  perspective.m[5] = u;
  perspective.m[11] = -1.0;  // w = the depth in front of the eye
  perspective.m[15] = 0.0;
  kestor::geometry::CTransformation3d view;
  if (camera.GetViewTransformation(view, true) < 0.0) return perspective;
  kestor::geometry::CMatrix4x4 combined;
  kestor::geometry::CMatrix4x4::Multiply(perspective, view.ToMatrix4x4(), combined);
  return combined;
}
