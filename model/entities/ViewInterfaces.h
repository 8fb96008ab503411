#pragma once
// The objects a host view hands to the display and picking operations of drawing elements: the
// drawing context, the picker, the eye provider and the region, with the rendering settings the
// elements read. The library implements none of them; loading, converting and saving never use
// them.

#include "BoundedLine3d.h"
#include "BoundingBox3d.h"
#include "Color.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestor::gl {
class IDrawingHelper;
}

class CDrawingElement;
class CLayerBase;
class CLayerManagerBase;
class CMaterialBase;
class CEntity;

// The settings of one rendering-options object that drawing elements read.
class IRenderingSettings {
 public:
  virtual ~IRenderingSettings() = default;
  virtual bool GetDrawHidden() const = 0;
  virtual bool GetDisplayColorByLayer() const = 0;
  virtual kestor::utils::CColor GetForegroundColor() const = 0;
  // A stored 0 answers the system window colour.
  virtual kestor::utils::CColor GetBackgroundColor() const = 0;
  virtual kestor::utils::CColor GetHighlightColor() const = 0;
  virtual kestor::utils::CColor GetLockedColor() const = 0;
  virtual double GetInactiveFade() const = 0;
  virtual double GetInstanceFade() const = 0;
  // "RenderMode": 0 wire frame, 1 hidden line, 5 monochrome; "EdgeDisplayMode"; "EdgeColorMode"
  // (1 one colour, 2 by axis, else by material).
  virtual int32_t GetRenderMode() const = 0;
  virtual int32_t GetEdgeDisplayMode() const = 0;
  virtual int32_t GetEdgeColorMode() const = 0;
  virtual bool GetDrawSilhouettes() const = 0;
  virtual bool GetDrawBackEdges() const = 0;
  // Soft edges count as soft, smooth edges as smooth, while these are on.
  virtual bool GetHonourSoftEdges() const = 0;
  virtual bool GetHonourSmoothEdges() const = 0;
  virtual kestor::utils::CColor GetFaceFrontColor() const = 0;
  virtual kestor::utils::CColor GetFaceBackColor() const = 0;
  virtual bool GetModelTransparency() const = 0;
  virtual bool GetMaterialTransparency() const = 0;
  // The opacity that model transparency draws with.
  virtual double GetTransparencyOpacity() const = 0;
  virtual bool GetDisplaySectionCuts() const = 0;
  virtual bool GetDisplayText() const = 0;
  virtual bool GetDisplayDims() const = 0;
  // The edge effects that widen the gap at the foot of a dimension's extension lines.
  virtual bool GetJitterEdges() const { return false; }
  virtual int32_t GetSilhouetteWidth() const { return 0; }
  virtual bool GetExtendLines() const { return false; }
  virtual int32_t GetLineExtension() const { return 0; }
};

// A face's loops as point lists, as far as the section cut planes clip them (the face loop
// polygons implement it).
class ICutShape {
 public:
  virtual ~ICutShape() = default;
  // Keeps the part on the plane's kept side; sets `cut` when the plane removed something. False
  // when nothing remains.
  virtual bool ClipByPlane(const kestor::geometry::CPlane3d& plane, bool& cut) = 0;
};

// What the section planes in force answer to the elements that are drawn and picked (the section
// cut planes implement it; all tests pass while the planes are off).
class ISectionCuts {
 public:
  virtual ~ISectionCuts() = default;
  // Every plane pushed, and those that take part in the tests.
  virtual std::size_t GetEntryCount() const = 0;
  virtual std::size_t GetActiveCount() const = 0;
  virtual bool ContainsPoint(const kestor::geometry::CPoint3d& point) const = 0;
  // False when nothing of the line (segment) is left.
  virtual bool ClipBoundedLine(kestor::geometry::CBoundedLine3d& line) const = 0;
  virtual bool ClipSegment(kestor::geometry::CPoint3d& a, kestor::geometry::CPoint3d& b) const = 0;
  // A closed polygon; true also when no plane is active.
  virtual bool ClipPolygon(std::vector<kestor::geometry::CPoint3d>& polygon) const = 0;
  // Triangles (three points each) cut down to what the planes keep; with `shifted` each plane is
  // first moved 0.001 towards its kept side, so that geometry lying in it goes too.
  virtual void ClipTriangles(const std::vector<kestor::geometry::CPoint3d>& triangles,
                             std::vector<kestor::geometry::CPoint3d>& result, bool shifted) const = 0;
  // Clips the shape by every active plane; false when nothing remains.
  virtual bool TestShape(ICutShape& shape, bool& cut) const = 0;
  // The active planes (the first six) that the plane lies in, one bit each.
  virtual uint32_t CoplanarMask(const kestor::geometry::CPlane3d& plane) const = 0;
};

// Whether an element inside a selected instance is drawn in the highlight colours; process-wide,
// initially on. The rendering options read and set it.
bool IsSelectionColorOn() noexcept;
void SetSelectionColorOn(bool on) noexcept;

// A line whose origin is the eye point.
class IEyeProvider {
 public:
  virtual ~IEyeProvider() = default;
  virtual kestor::geometry::CLine3d GetEyeLine() const = 0;
};

class IRegion {
 public:
  virtual ~IRegion() = default;
  virtual bool MeetsBox(const kestor::geometry::CBoundingBox3d& box) const = 0;
};

enum ViewVolumeTest : int32_t {
  kViewVolumeOutside = 0,
  kViewVolumeInside = 1,
  kViewVolumePartly = 2,
};

// The flag of the annotation pass in GetPassFlags.
inline constexpr uint32_t kAnnotationPass = 4;

class IDrawingContext : public IEyeProvider {
 public:
  // --- instance path: the placements the drawing is inside, outermost first ---------------------
  virtual int32_t GetInstancePathLength() const = 0;
  // Null out of range.
  virtual CDrawingElement* GetInstancePathAt(int32_t index) const = 0;
  // The product of the placements' transformations on the path: the innermost definition's
  // coordinates to the model's.
  virtual kestor::geometry::CTransformation3d GetInstancePathTransform() const = 0;
  virtual void PushInstance(CDrawingElement* placement) = 0;
  virtual void PopInstance() = 0;

  // --- view -------------------------------------------------------------------------------------
  virtual const IRenderingSettings& GetRenderingOptions() const = 0;
  virtual bool IsPerspective() const = 0;
  virtual kestor::geometry::CPoint3d GetEyePoint() const = 0;
  virtual kestor::geometry::CVector3d GetViewDirection() const = 0;
  // The camera's x and y axes in model coordinates (right and up on the screen). Hosts that know
  // their camera answer its axes; the defaults take the model's z axis as up.
  virtual kestor::geometry::CVector3d GetCameraXAxis() const {
    const kestor::geometry::CVector3d z = -GetViewDirection();
    kestor::geometry::CVector3d x = kestor::geometry::CVector3d(0.0, 0.0, 1.0).CrossProduct(z);
    if (!x.Normalize()) x = kestor::geometry::CVector3d(1.0, 0.0, 0.0);
    return x;
  }
  virtual kestor::geometry::CVector3d GetCameraYAxis() const {
    kestor::geometry::CVector3d z = -GetViewDirection();
    z.Normalize();
    return z.CrossProduct(GetCameraXAxis());
  }
  // Null when the view has none.
  virtual const kestor::geometry::CTransformation3d* GetViewTransformation() const = 0;
  virtual double GetViewportWidth() const = 0;
  virtual double GetViewportHeight() const = 0;
  // Window pixels from the top-left of the viewport, depth 0..1 in z; false when the point does
  // not project into the view.
  virtual bool ProjectToScreen(const kestor::geometry::CPoint3d& point, kestor::geometry::CPoint3d& window) const = 0;
  virtual kestor::utils::CColor GetBackgroundColor() const = 0;
  // The model length that `pixels` screen pixels span at the model point.
  virtual double GetModelLengthOfPixels(const kestor::geometry::CPoint3d& at, double pixels) const = 0;
  // The rays through the four corners of the view rectangle (from the eye point with a perspective
  // camera, else parallel to the view direction), with the view's origin and direction; false
  // when the view has no rectangle.
  virtual bool GetViewRectangle(kestor::geometry::CLine3d (&corners)[4], kestor::geometry::CPoint3d& origin,
                                kestor::geometry::CVector3d& direction) const = 0;
  // The line under the cursor, in model coordinates.
  virtual kestor::geometry::CLine3d GetPickLine() const = 0;

  // --- pass -------------------------------------------------------------------------------------
  // The element is suppressed in this drawing.
  virtual bool SkipsElement(const CDrawingElement* element) const = 0;
  virtual uint32_t GetPassFlags() const = 0;
  // Without a view volume nothing is culled.
  virtual bool HasViewVolume() const = 0;
  virtual ViewVolumeTest TestViewVolume(const kestor::geometry::CBoundingBox3d& box) const = 0;
  // Null when the pass has none.
  virtual const IRegion* GetRegion() const = 0;
  // Answers the previous state.
  virtual bool SetPartialVisibility(bool on) = 0;

  // --- layers, materials, transformations ---------------------------------------------------------
  // The layer of the active context; null for none.
  virtual CLayerBase* GetOverrideLayer() const = 0;
  virtual CLayerManagerBase* GetLayerManager() const = 0;
  virtual void PushLayer(CLayerBase* layer) = 0;
  virtual void PopLayer() = 0;
  // Null for none.
  virtual CMaterialBase* GetDefaultMaterial() const = 0;
  virtual void PushMaterial(CMaterialBase* material) = 0;
  virtual void PopMaterial() = 0;
  virtual void PushTransformation(const kestor::geometry::CTransformation3d& transformation, bool concatenate) = 0;
  virtual void PopTransformation() = 0;

  // --- drawing state ------------------------------------------------------------------------------
  // 2 and 3 fade colours toward the background (3 by the inactive fade, 2 by the instance fade).
  virtual int32_t GetFadeMode() const = 0;
  virtual void SetColor(kestor::utils::CColor color) = 0;
  virtual void SetLineWidth(double width) = 0;
  virtual void SetLineStipple(uint32_t pattern) = 0;
  virtual kestor::utils::CColor GetAxisColor(const kestor::geometry::CVector3d& direction) const = 0;
  // The x, y and z directions of the view's drawing axes; the default is the model's axes.
  virtual void GetDrawingAxes(kestor::geometry::CVector3d (&axes)[3]) const {
    axes[0] = kestor::geometry::CVector3d(1.0, 0.0, 0.0);
    axes[1] = kestor::geometry::CVector3d(0.0, 1.0, 0.0);
    axes[2] = kestor::geometry::CVector3d(0.0, 0.0, 1.0);
  }
  // Null when the host installed none.
  virtual kestor::gl::IDrawingHelper* GetDrawingHelper() const = 0;
  // Null when nothing is cut.
  virtual const ISectionCuts* GetSectionCutPlanes() const = 0;
  // `sectionPlane` is a section plane entity.
  virtual void PushClippingSectionPlane(CEntity* sectionPlane) = 0;
  virtual void PopClippingSectionPlane() = 0;

  // --- texts and dimensions (hosts that draw them answer these; the defaults draw none hidden) --
  // In mode 4 every text counts as on screen and picks pass over screen texts.
  virtual int32_t GetDrawingMode() const { return 0; }
  // The host's kind of context; kind 3 receives whole dimension lines.
  virtual int32_t GetContextKind() const { return 0; }
  virtual double GetNearDistance() const { return 1.0; }
  virtual double GetFarDistance() const { return 1000.0; }
  // How far in front of the eye screen texts stand.
  virtual double GetTextPlacementDistance() const { return GetNearDistance(); }
  // A window point (pixels from the top-left, depth 0..1 in z) back into the model; false when
  // the view cannot.
  virtual bool UnprojectFromScreen(const kestor::geometry::CPoint3d& /*window*/,
                                   kestor::geometry::CPoint3d& /*point*/) const {
    return false;
  }
  // The depth buffer: whether it can be read, and its value (0..1) at a window pixel.
  virtual bool HasGLAccess() const { return false; }
  virtual bool ReadDepth(int32_t /*x*/, int32_t /*y*/, float& /*depth*/) const { return false; }
  // Font points become pixels by (rx + ry) / (2 rz) / 72 times the scale; the factor multiplies
  // the pixels of views drawn at another resolution than the screen's.
  virtual void GetResolution(double& rx, double& ry, double& rz) const {
    rx = ry = 96.0;
    rz = 1.0;
  }
  virtual double GetResolutionScale() const { return 1.0; }
  virtual double GetPixelFactor() const { return 1.0; }
};

enum PickMode : int32_t {
  kPickPoint = 1,
  kPickWindow = 2,
  kPickPointAlternate = 3,
  kPickWindowNoBoxTest = 4,  // skips the box pre-test
};

// Results of Pick: bit 0 hit, bit 1 fully covered.
inline constexpr int32_t kPickHit = 1;
inline constexpr int32_t kPickCovered = 2;
// The pick answer of an element that the section cut planes leave nothing of.
inline constexpr int32_t kPickCutAway = 2;

class IPicker {
 public:
  virtual ~IPicker() = default;
  virtual int32_t GetPickMode() const = 0;
  virtual bool AcceptsElement(const CDrawingElement* element) const = 0;
  virtual bool TakesEveryEdge() const = 0;
  // Edges test state 2.
  virtual int32_t GetState() const = 0;
  virtual kestor::geometry::CLine3d GetPickRay() const = 0;
  virtual double GetPickTolerance(const kestor::geometry::CPoint3d& point) const = 0;
  // The picker's answers (kPickHit, kPickCovered) for offered geometry.
  virtual int32_t TestPoint(const kestor::geometry::CPoint3d& point) = 0;
  virtual int32_t TestSegment(const kestor::geometry::CPoint3d& start, const kestor::geometry::CPoint3d& end) = 0;
  virtual int32_t TestBox(const kestor::geometry::CBoundingBox3d& box) = 0;
  // A line that may be unbounded on either side (guide lines).
  virtual int32_t TestLine(const kestor::geometry::CBoundedLine3d& line) = 0;
  // The region that elements must meet (slot 27); null for none.
  virtual const IRegion* GetRegion() const = 0;
  // The five planes that bound the pick region (index 0 to 4).
  virtual kestor::geometry::CPlane3d GetBoundingPlane(int32_t index) const = 0;
  virtual IDrawingContext* GetDrawingContext() const = 0;
  virtual const IRenderingSettings& GetRenderingOptions() const = 0;
  virtual const ISectionCuts* GetSectionCutPlanes() const = 0;
  virtual void PushClippingSectionPlane(CEntity* sectionPlane) = 0;
  virtual void PopClippingSectionPlane() = 0;
  // The pick runs inside a definition's own context.
  virtual bool IsInDefinitionContext() const = 0;
  virtual void AddHit(CDrawingElement* element, bool annotation, bool sectionPlane) = 0;
  // What an element's pick found on it: the element itself, or a vertex or an edge of a face.
  virtual void ReportPickedEntity(CEntity* entity) = 0;
  // --- placements -------------------------------------------------------------------------------
  // The pick goes into the content of placements it accepts.
  virtual bool LooksInsidePlacements() const = 0;
  virtual void EnterPlacement(CDrawingElement* placement) = 0;
  virtual void LeavePlacement() = 0;
  // The placement's transformation on the pick's stack (the cut planes follow it).
  virtual void PushTransformation(const kestor::geometry::CTransformation3d& transformation) = 0;
  virtual void PopTransformation() = 0;
};
