#pragma once
// IPickContext: what section planes (and the label rectangles of annotations) need of a host's
// pick beyond the drawing elements' picker: the view's direction and pixel size, an area receiver
// for window picks and the report of the kind of hit. A host supplies it; the library implements
// none.

#include "Point3d.h"
#include "Vector3d.h"
#include "ViewInterfaces.h"

#include <cstdint>

class CRenderingOptions;

// Kinds of section-plane hit.
enum SectionPickKind : int32_t {
  kSectionPickFrame = 1,  // a frame edge or an arrow
  kSectionPickArea = 2,   // inside the frame
  kSectionPickCutLine = 3,
  kSectionPickCutFace = 4,
};

class IPickContext : public IPicker {
 public:
  // The rendering options of the view; null when the view has none (nothing is shown then). The
  // label pick switches their render mode for its duration.
  virtual CRenderingOptions* GetViewRenderingOptions() const = 0;
  virtual kestor::geometry::CVector3d GetViewDirection() const = 0;
  // The model length that `pixels` screen pixels span at the model point.
  virtual double GetModelLengthOfPixels(const kestor::geometry::CPoint3d& at, double pixels) const = 0;
  // Window picks: whether there is a receiver of the area, and offering it one point; false from
  // the receiver stops the offer.
  virtual bool HasAreaReceiver() const = 0;
  virtual bool OfferAreaPoint(const kestor::geometry::CPoint3d& point) = 0;
  virtual void ReportHit(int32_t kind) = 0;
};

class CLayerBase;

// Picks an annotation's label rectangle (four points) as if it were a face with the annotation's
// hidden flag and layer: in mode 4 its corners (or what the cut planes leave of its edges) go to
// the point test; in the other modes a temporary face answers the pick.
int32_t PickQuadAsFace(IPickContext& context, const kestor::geometry::CPoint3d (&quad)[4], bool hidden,
                       CLayerBase* layer);
