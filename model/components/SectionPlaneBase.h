#pragma once
// What a component needs of a section plane: its plane, its cached slice and its extent over the
// component's content. CSectionPlane derives from it.

#include "DrawingElement.h"
#include "Plane3d.h"

class CSectionPlaneBase : public CDrawingElement {
 public:
  virtual const kestor::geometry::CPlane3d& GetPlane() const = 0;
  virtual void SetPlane(const kestor::geometry::CPlane3d& plane) = 0;
  // Drops the cached slice; the next drawing cuts the content again.
  virtual void ClearSliceCache() = 0;
  // Projects the parent component's bounds into the plane's frame.
  virtual void UpdateFrameRect() = 0;

 protected:
  CSectionPlaneBase() = default;
  CSectionPlaneBase(const CSectionPlaneBase&) = default;
};

// The registered record of the section-plane class; null while the annotation layer is not linked.
const kestor::mfc::CRuntimeClass* SectionPlaneRuntimeClass() noexcept;
