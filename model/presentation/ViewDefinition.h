#pragma once
// CViewDefinition: a camera with a viewport in pixels and clipping distances, and everything
// screen-space work derives from them: the view axes, the projection matrix in the usual
// column-major graphics convention (computed here in doubles, no graphics context needed), the
// combined model-to-clip matrix and its inverse, frustum and pick planes, and the conversions
// between model points, pixels and depths. Setters recompute the projection at once; the
// combined matrix and its inverse are rebuilt only when a conversion asks for them.
//
// Size: about 1 KB (the camera, three 4x4 matrices of doubles, six planes).

#include "BoundingBox3d.h"
#include "Camera.h"
#include "Line3d.h"
#include "Matrix4x4.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstdint>

class CViewDefinition {
 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  using CUnitVector3d = kestor::geometry::CUnitVector3d;
  using CPlane3d = kestor::geometry::CPlane3d;
  using CLine3d = kestor::geometry::CLine3d;
  using CMatrix4x4 = kestor::geometry::CMatrix4x4;
  using CBoundingBox3d = kestor::geometry::CBoundingBox3d;
  using CTransformation3d = kestor::geometry::CTransformation3d;

  // Left, right, top, bottom, near, far.
  struct FrustumPlanes {
    CPlane3d planes[6] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
  };

  // Neither runs Update: the matrices stay the identity until the first setter.
  CViewDefinition();
  CViewDefinition(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up);
  explicit CViewDefinition(const CCamera& camera);
  CViewDefinition(const CViewDefinition&) = default;
  CViewDefinition& operator=(const CViewDefinition&) = default;
  virtual ~CViewDefinition();

  // The whole derivation of the projection from camera, viewport and clipping.
  void Update();

  // --- viewport --------------------------------------------------------------------------------
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetViewportSize(int32_t width, int32_t height);
  void SetViewportSize(double width, double height);
  // The value becomes the field of view (perspective) or the orthographic height.
  void SetViewportSizeAndFov(double value, int32_t width, int32_t height);
  void GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
  void GetViewportCenter(int32_t& x, int32_t& y) const;
  // Both answer the previous field of view (perspective) or view height.
  double ResizeKeepingView(int32_t width, int32_t height);
  double ResizeKeepingAspect(int32_t width, int32_t height);

  // --- clipping and extents ----------------------------------------------------------------------
  void SetClipping(double nearDistance, double farDistance, bool fixed);
  void UpdateClipping();
  void FitClippingToBox(const CBoundingBox3d& box);
  void SetExtents(bool explicitExtents, double left, double right, double bottom, double top);
  // The explicit extents, else those at the near distance; answers ExplicitExtents.
  bool GetViewExtents(double& left, double& right, double& bottom, double& top) const;
  void GetExtentsAtDistance(double distance, bool apply2D, double& left, double& right, double& bottom,
                            double& top) const;
  void GetFrustum(double& left, double& right, double& bottom, double& top, double& nearDistance,
                  double& farDistance) const;
  double GetViewHeight() const;
  double GetViewHeightAtDistance(double distance) const;

  // --- camera ----------------------------------------------------------------------------------
  const CCamera& GetCamera() const noexcept { return m_camera; }
  void SetCamera(const CCamera& camera);
  void SetCamera(const CViewDefinition& other) { SetCamera(other.m_camera); }
  void SetOrientation(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up);
  void SetDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up);
  void SetPerspective(bool on);
  void SetFieldOfView(double fov);
  void SetFieldOfView(double fov, bool fovIsHeight);
  void SetOrthographicHeight(double height);
  void SetIs2D(bool on);
  void Set2D(bool on, double scale, double x, double y);
  void SetScale2D(double scale);
  void SetCenter2D(double x, double y);
  void SetCenter2DX(double x);
  void SetCenter2DY(double y);
  void TransformCamera(const CTransformation3d& transformation);
  void ScaleCamera(double factor);
  void ScaleCamera(double factor, const CPoint3d& point);
  bool operator==(const CViewDefinition& other) const { return m_camera == other.m_camera; }

  // --- interaction -----------------------------------------------------------------------------
  void MoveCamera(const CVector3d& v);
  // Radians.
  void RotateAbout(const CPoint3d& point, const CVector3d& axis, double angle);
  // 1 the view x axis, 2 the y axis, else the z axis; degrees.
  void RotateAboutViewAxis(int32_t which, double degrees);
  void Pan2DPixels(double dx, double dy);
  void Zoom(double distance, double factor);
  void ZoomAboutScreenPoint(const CPoint3d& pixel, double distance, double factor);
  void Zoom2DAboutPixel(double x, double y, double factor);
  void ScaleAndPan2DAboutPixel(double x, double y, double factor);

  // --- conversions -----------------------------------------------------------------------------
  // Pixels from the top of the viewport, depth 0..1 in z; false (undivided values) when w is
  // within 1e-10 of 0.
  bool ProjectToScreen(const CPoint3d& model, CPoint3d& screen);
  // False for an uninvertible combined matrix or a w within 1e-10 of 0.
  bool Unproject(double sx, double sy, double depth, CPoint3d& model);
  CLine3d ScreenToRay(const CPoint3d& pixel);
  bool ScreenToViewPlane(const CPoint3d& pixel, const CPoint3d& through, CPoint3d& model);
  CPoint3d ScreenToNearPlane(const CPoint3d& pixel) const;
  CVector3d ScreenToViewOffset(const CPoint3d& pixel) const;
  CVector3d ViewToModelVector(const CVector3d& v) const;
  CVector3d ModelToViewVector(const CVector3d& v) const;
  double DepthToDistance(double depth) const;
  double DistanceToDepth(double distance) const;
  double GetDepthResolution(const CPoint3d& point) const;
  double GetModelSizeOfPixels(double pixels, const CPoint3d& point) const;

  // --- matrices and planes ---------------------------------------------------------------------
  const CMatrix4x4& GetProjectionMatrix() const noexcept { return m_projection; }
  const CMatrix4x4& GetCombinedMatrix();
  void ComputeFrustumPlanes();
  const FrustumPlanes& GetFrustumPlanes() const noexcept { return m_frustum; }
  // Left, right, top, bottom, a plane through the eye facing forward, and an empty sixth.
  void GetPickPlanesForRect(const CPoint3d& a, const CPoint3d& b, CPlane3d (&planes)[6]) const;
  void GetPickPlanesAroundPixel(const CPoint3d& pixel, double size, CPlane3d (&planes)[6]) const;
  static void GetBoxPlanes(const CBoundingBox3d& box, const CTransformation3d& transformation,
                           CPlane3d (&planes)[6]);

  // --- derived state ---------------------------------------------------------------------------
  double GetAspect() const noexcept { return m_aspect; }
  double GetNearDistance() const noexcept { return m_near; }
  double GetFarDistance() const noexcept { return m_far; }
  bool HasFixedClipping() const noexcept { return m_fixedClipping; }
  double GetDepthMin() const noexcept { return m_depthMin; }
  double GetDepthMax() const noexcept { return m_depthMax; }
  void SetDepthRange(double depthMin, double depthMax) noexcept {
    m_depthMin = depthMin;
    m_depthMax = depthMax;
  }
  const CUnitVector3d& GetViewX() const noexcept { return m_viewX; }
  const CUnitVector3d& GetViewY() const noexcept { return m_viewY; }
  const CUnitVector3d& GetViewZ() const noexcept { return m_viewZ; }
  double GetViewWidth() const noexcept { return m_viewWidth; }
  double GetPixelSize() const noexcept { return m_pixelSize; }
  double GetFovFactor() const noexcept { return m_fovFactor; }
  double GetViewportCenterX() const noexcept { return m_centerX; }
  double GetViewportCenterY() const noexcept { return m_centerY; }
  bool IsCombinedDirty() const noexcept { return m_combinedDirty; }
  bool IsInverseDirty() const noexcept { return m_inverseDirty; }

 private:
  // Step 7 of the update: the extents at the near plane.
  void NearExtents(double& left, double& right, double& bottom, double& top) const;
  void Apply2D(double& left, double& right, double& bottom, double& top) const;
  double ViewportHeightOr1() const noexcept { return m_height > 0.0 ? m_height : 1.0; }
  bool EnsureInverse();
  void PlanesForRect(double x0, double x1, double y0, double y1, CPlane3d (&planes)[6]) const;

  CCamera m_camera;
  double m_aspect = 1.0;
  double m_near = 1.0;
  double m_far = 10000.0;
  bool m_fixedClipping = false;
  double m_x = 0.0;
  double m_y = 0.0;
  double m_width = 0.0;
  double m_height = 0.0;
  double m_depthMin = 0.0;
  double m_depthMax = 0.0;
  bool m_explicitExtents = false;
  double m_left = 0.0;
  double m_right = 0.0;
  double m_top = 0.0;
  double m_bottom = 0.0;
  FrustumPlanes m_frustum;
  double m_centerX = 0.0;
  double m_centerY = 0.0;
  CUnitVector3d m_viewX{0.0, 0.0, 1.0};
  CUnitVector3d m_viewY{0.0, 0.0, 1.0};
  CUnitVector3d m_viewZ{0.0, 0.0, 1.0};
  double m_viewWidth = 0.0;
  double m_pixelSize = 0.0;
  double m_fovFactor = 0.0;
  CMatrix4x4 m_projection;
  CMatrix4x4 m_combined;
  bool m_combinedDirty = false;
  CMatrix4x4 m_inverse;
  bool m_inverseDirty = false;
};
