#pragma once
// Annotation points at the interface: the anchors of texts and dimension ends built from a point,
// an instance path or both, read back as a point and a path, and the component a dimension lives
// in, decided from the paths of its ends.

#include "AnchorPoint.h"
#include "InstancePath.h"
#include "plandrix/PDTypes.h"
#include "plandrix/PDValueTypes.h"

#include <cstdint>
#include <memory>
#include <optional>

class ActiveModelScope;
class CDimensionLinear;
class CDimensionRadial;
class CDrawingElement;
class CPlandrixModel;

namespace plandrix::pdapi {

// Arrow types 0 to 4: the same numbers in the core and at the interface, for texts, dimensions
// and the dimension style.
constexpr bool IsArrowType(int32_t value) noexcept { return value >= 0 && value <= 4; }

// The anchor a leaf gives alone: a vertex, guide point, edge midpoint or arc centre; nothing for
// any other leaf.
std::optional<AnchorPoint> AnchorPointForEntity(CEntity* leaf);
// The anchor of a point (in the coordinates of the component that holds the leaf) on the leaf:
// on an edge, guide line, face, image or section plane; else AnchorPointForEntity.
std::optional<AnchorPoint> AnchorPointForPointOnEntity(const kestor::geometry::CPoint3d& point, CEntity* leaf);

// Frees the slot's anchor, then: with a path, 18 when it is not valid, 6 when its leaf gives no
// anchor, else the leaf's anchor reached through the path's leading placements; without a path,
// 1 when the point is missing too, else a free point. 0 with the new anchor in the slot.
PDResult MakeAnchorPoint(const PDPoint3D* point, const CInstancePath* path, std::unique_ptr<AnchorPoint>& slot);

// The anchor's evaluated position, and into the path a copy of its placements with its leaf
// appended (a leaf that is an instance or group joins the instances).
void ReadAnchorPoint(const AnchorPoint& anchor, kestor::geometry::CPoint3d& point, CInstancePath& path);

// The model to work in: the annotation's; with a path whose leaf belongs to a model, that model
// when the annotation has none. 17 when the two differ, else 0 (the model may stay null).
PDResult ResolveAnnotationModel(const CEntity* annotation, const CInstancePath* path, CPlandrixModel*& model);

// For the scope, the model is the active model; at its end the model's active edit path as it
// was and the previously active model come back, however the scope ends.
class ModelEditScope {
 public:
  explicit ModelEditScope(CPlandrixModel* model);
  ~ModelEditScope();
  ModelEditScope(const ModelEditScope&) = delete;
  ModelEditScope& operator=(const ModelEditScope&) = delete;

 private:
  CPlandrixModel* m_model;
  CInstancePath m_editPath;
  // Destroyed after the edit path is back.
  std::unique_ptr<::ActiveModelScope> m_active;
};

// False when the annotation belongs to no model; else the path of its component: empty in the
// root component, the first placement of the definition that holds it otherwise (one level only;
// empty for a definition that nothing places).
bool GetAnnotationEditPath(const CEntity* annotation, CInstancePath& path);

// One end of a linear dimension from a point, a path or both, moving the dimension into the
// component its ends lead to: both ends through one placement put it into that placement's
// definition with local anchors, anything else into the root component. 1, 6, 18 as
// MakeAnchorPoint, 17 for a path into another model; nothing changes on a failure.
PDResult SetLinearDimensionEnd(bool start, CDimensionLinear& dimension, const PDPoint3D* point,
                               const CInstancePath* path);
// The end's evaluated position, and into the path the end's placements (the dimension's edit
// path when it has none) with its leaf.
void GetLinearDimensionEnd(bool start, const CDimensionLinear& dimension, kestor::geometry::CPoint3d& point,
                           CInstancePath& path);

// Attaches the radial dimension to the arc at the path's leaf and moves it into the component
// the path leads to. 17 for a path into another model, 18 for a path that is not valid, 6 for a
// leaf that is no arc curve.
PDResult SetRadialDimensionCurve(CDimensionRadial& dimension, const CInstancePath& path);

// Deletes a dimension or text from its component with its model active, or erases one that
// belongs to no model (no operation of its own; one the caller opened records it).
void ReleaseAnnotation(CDrawingElement& annotation);

}  // namespace plandrix::pdapi
