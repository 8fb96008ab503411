#pragma once
// What the entity layer (instance paths above all) needs of a placement of a component
// definition: an instance, a group or an image. CComponentPlacementBase derives from it.

#include "DrawingElement.h"
#include "Transformation3d.h"

class CComponentBase;
class IDrawingContext;

class CPlacementBase : public CDrawingElement {
 public:
  // The definition the placement shows, as a component; null while it names none.
  virtual CComponentBase* GetPlacedComponent() const = 0;
  // Maps the definition's coordinates into the parent component's.
  virtual kestor::geometry::CTransformation3d GetTransform() const = 0;
  // The transformation the placement is drawn with in the context; a placement that never turns
  // towards the camera draws with its own transformation.
  virtual kestor::geometry::CTransformation3d GetDisplayTransform(const IDrawingContext* context) const;

 protected:
  CPlacementBase() = default;
  CPlacementBase(const CPlacementBase&) = default;
};

// Instances, groups and images (class ids 5, 20 and 21).
inline bool IsPlacementClassId(int32_t classId) {
  return classId == kClassComponentInstance || classId == kClassGroup || classId == kClassImage;
}
