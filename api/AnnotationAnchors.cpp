/*
 * Builds an anchor from a leaf entity by its class id, then adds the placements through which the
 * leaf is reached. The dimension setters resolve the model, open a ModelEditScope, point the
 * model's active edit path at the wanted component and move the dimension there, because an
 * element is added to whatever component that path leads to. The scope puts the path back when the
 * setter returns. Ends of a dimension inside a definition carry no placements, while in the root
 * they are reached through them, so setting one end can also rewrite the other.
 */
#include "AnnotationAnchors.h"

#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "DimensionLinear.h"
#include "DimensionRadial.h"
#include "Edge.h"
#include "EntityRoutines.h"
#include "Face.h"
#include "Image.h"
#include "OperationScope.h"
#include "PlacementBase.h"
#include "PlandrixModel.h"
#include "SectionPlane.h"
#include "ValueConversion.h"
#include "Vertex.h"

#include <vector>

namespace plandrix::pdapi {

namespace annotation_anchors_detail {

using kestor::geometry::CPoint3d;

template <class T>
T* LeafAs(CEntity* leaf) {
  return kestor::mfc::DynamicDowncast<T>(leaf);
}

// A null leaf becomes -1, so the switches and comparisons on the class id need no null test of
// their own.
int32_t LeafClassId(const CEntity* leaf) { return leaf != nullptr ? leaf->GetClassId() : -1; }

// The instances, without the leaf.
std::vector<CEntity*> PlacementsOf(const AnchorPoint& anchor) { return anchor.GetPath1().GetInstances(); }

// The path made of the instances alone.
CInstancePath PathOfInstances(const std::vector<CEntity*>& instances) {
  CInstancePath path;
  for (CEntity* instance : instances) path.Push(instance);
  return path;
}

// The model's active edit path becomes the instances of the path.
void SetActiveEditPath(CPlandrixModel& model, const std::vector<CEntity*>& instances) {
  // Pushing adds to the path already there, so the old one has to go first. An empty list leaves
  // the model at its root component.
  model.ClearActivePath();
  for (CEntity* instance : instances) model.PushActivePath(instance);
}

// The element ends up in the component that the model's active edit path leads to, and in no
// other: a component that held it before lets it go first.
void MoveIntoActiveComponent(CPlandrixModel& model, CDrawingElement& element) {
  CComponent* target = model.GetActiveComponentObject();
  CEntity* parent = element.GetParent();
  // An element already in the right component is left alone instead of being taken out and put
  // back.
  if (parent == target) return;
  if (auto* holder = dynamic_cast<CComponent*>(parent)) holder->RemoveEntity(&element);
  model.AddToActiveComponent(&element);
}

// The anchor rebuilt without path from the position in the component that holds its leaf; a
// free point there when the leaf gives none.
AnchorPoint LocalAnchor(const AnchorPoint& anchor, const CPoint3d& local) {
  // The leaf is kept but its placements are dropped, since the dimension will live beside the leaf
  // in the same component.
  std::optional<AnchorPoint> rebuilt = AnchorPointForPointOnEntity(local, anchor.GetLeaf1());
  return rebuilt ? *rebuilt : AnchorPoint(local);
}

CPoint3d Evaluated(const AnchorPoint& anchor) {
  // Evaluation runs on a copy, so reading a position leaves the given anchor as it was.
  AnchorPoint copy(anchor);
  return copy.Evaluate();
}

}  // namespace annotation_anchors_detail

namespace aad = annotation_anchors_detail;

std::optional<AnchorPoint> AnchorPointForEntity(CEntity* leaf) {
  switch (aad::LeafClassId(leaf)) {
    case kClassVertex:
      return AnchorPoint(aad::LeafAs<CVertex>(leaf));
    case kClassConstructionPoint:
      return AnchorPoint(aad::LeafAs<CConstructionPoint>(leaf));
    case kClassEdge:
      return AnchorPoint(aad::LeafAs<CEdge>(leaf));
    case kClassArcCurve:
      return AnchorPoint(aad::LeafAs<CArcCurve>(leaf));
    default:
      return std::nullopt;
  }
}

std::optional<AnchorPoint> AnchorPointForPointOnEntity(const kestor::geometry::CPoint3d& point, CEntity* leaf) {
  switch (aad::LeafClassId(leaf)) {
    case kClassEdge:
      return AnchorPoint(aad::LeafAs<CEdge>(leaf), point);
    case kClassConstructionLine:
      return AnchorPoint(aad::LeafAs<CConstructionLine>(leaf), point);
    case kClassFace:
      return AnchorPoint(aad::LeafAs<CFace>(leaf), point);
    case kClassImage:
      return AnchorPoint(aad::LeafAs<CImage>(leaf), point);
    case kClassSectionPlane:
      return AnchorPoint(aad::LeafAs<CSectionPlane>(leaf), point);
    default:
      // The point plays no part from here on: for a vertex at (1, 0, 0) and a point (5, 0, 0), the
      // anchor is the vertex itself.
      return AnchorPointForEntity(leaf);
  }
}

PDResult MakeAnchorPoint(const PDPoint3D* point, const CInstancePath* path, std::unique_ptr<AnchorPoint>& slot) {
  slot.reset();
  if (path == nullptr) {
    if (point == nullptr) return PD_ERROR_NULL_POINTER_INPUT;
    slot = std::make_unique<AnchorPoint>(ToCore(*point));
    return PD_ERROR_NONE;
  }
  // Tested before the leaf is read, so an invalid path gives 18 and not the 6 of an unsuitable
  // leaf.
  if (!path->IsValid()) return PD_ERROR_INVALID_ARGUMENT;
  CEntity* leaf = path->GetLeafEntity();
  std::optional<AnchorPoint> anchor =
      point != nullptr ? AnchorPointForPointOnEntity(ToCore(*point), leaf) : AnchorPointForEntity(leaf);
  if (!anchor) return PD_ERROR_GENERIC;
  // So far the anchor knows its leaf alone; the placements must be added, or the position would be
  // that within the leaf's own component.
  anchor->SetInstances(*path);
  slot = std::make_unique<AnchorPoint>(*anchor);
  return PD_ERROR_NONE;
}

void ReadAnchorPoint(const AnchorPoint& anchor, kestor::geometry::CPoint3d& point, CInstancePath& path) {
  point = aad::Evaluated(anchor);
  path = anchor.GetPath();
  path.Append(anchor.GetLeaf1());
}

PDResult ResolveAnnotationModel(const CEntity* annotation, const CInstancePath* path, CPlandrixModel*& model) {
  model = dynamic_cast<CPlandrixModel*>(annotation->GetModel());
  const CEntity* leaf = path != nullptr ? path->GetLeafEntity() : nullptr;
  auto* leafModel = leaf != nullptr ? dynamic_cast<CPlandrixModel*>(leaf->GetModel()) : nullptr;
  // No path, or a leaf outside a model, raises no objection: the annotation's own model stands,
  // null included.
  if (leafModel == nullptr) return PD_ERROR_NONE;
  if (model == nullptr) {
    model = leafModel;
  } else if (model != leafModel) {
    return PD_ERROR_UNSUPPORTED;
  }
  return PD_ERROR_NONE;
}

ModelEditScope::ModelEditScope(CPlandrixModel* model) : m_model(model) {
  // With a null model nothing is saved, and the destructor leaves early to match.
  if (m_model != nullptr) m_editPath = m_model->GetActiveEditPath();
  m_active = std::make_unique<::ActiveModelScope>(model);
}

ModelEditScope::~ModelEditScope() {
  if (m_model == nullptr) return;
  aad::SetActiveEditPath(*m_model, m_editPath.GetInstances());
  // GetInstances leaves the leaf out, so it is pushed last to bring the edit path back to its full
  // depth.
  if (m_editPath.GetLeafEntity() != nullptr) m_model->PushActivePath(m_editPath.GetLeafEntity());
}

bool GetAnnotationEditPath(const CEntity* annotation, CInstancePath& path) {
  if (annotation->GetModel() == nullptr) return false;
  // Cleared after the model test, so a false answer leaves the caller's path untouched.
  path.Clear();
  const auto* definition = kestor::mfc::DynamicDowncast<CComponentDefinition>(annotation->GetParent());
  if (definition != nullptr && definition->GetInstanceCount() > 0) path.Push(definition->GetInstanceAt(0));
  return true;
}

PDResult SetLinearDimensionEnd(bool start, CDimensionLinear& dimension, const PDPoint3D* point,
                               const CInstancePath* path) {
  std::unique_ptr<AnchorPoint> anchor;
  // Both steps that can refuse, the anchor and the model, come before the first change to the
  // dimension.
  if (const PDResult made = MakeAnchorPoint(point, path, anchor); made != PD_ERROR_NONE) return made;
  CPlandrixModel* model = nullptr;
  if (const PDResult resolved = ResolveAnnotationModel(&dimension, path, model); resolved != PD_ERROR_NONE) {
    return resolved;
  }
  // The edit path is changed further down; the scope restores it on every way out, exceptions
  // included.
  ModelEditScope scope(model);
  const auto setEnd = [&dimension](bool which, const AnchorPoint& value) {
    if (which) {
      dimension.SetStartAnchor(value);
    } else {
      dimension.SetEndAnchor(value);
    }
  };
  CInstancePath edit;
  // Stays empty, meaning the root component, unless both ends turn out to share their placements.
  std::vector<CEntity*> target;
  if (model != nullptr && GetAnnotationEditPath(&dimension, edit)) {
    const std::vector<CEntity*>& held = edit.GetInstances();
    const std::vector<CEntity*> placed = aad::PlacementsOf(*anchor);
    const AnchorPoint& other = start ? dimension.GetEndAnchor() : dimension.GetStartAnchor();
    const std::vector<CEntity*> otherPlaced = aad::PlacementsOf(other);
    if (!held.empty() && otherPlaced.empty() && other.GetKind() != kAnchorNone) {
      // The dimension leaves its definition for the root: the other end, local to the
      // definition, is reached through the definition's placement from now on. This holds also
      // when the new end's path is the edit path itself, so that no end is left local.
      AnchorPoint moved(other);
      moved.SetInstances(edit);
      setEnd(!start, moved);
    } else if (held.empty() && !placed.empty() && placed == otherPlaced) {
      // Both ends through the same placements: the dimension moves into the component they lead
      // to, its ends local to it.
      const kestor::geometry::CTransformation3d inward = aad::PathOfInstances(placed).GetTransform().Inverse();
      // Evaluated positions are brought into the definition by the inverse placement. With a
      // placement that moves by (10, 0, 0), an end at (12, 0, 0) becomes (2, 0, 0) there.
      const AnchorPoint localNew = aad::LocalAnchor(*anchor, inward.TransformedPoint(aad::Evaluated(*anchor)));
      const AnchorPoint localOther = aad::LocalAnchor(other, inward.TransformedPoint(aad::Evaluated(other)));
      *anchor = localNew;
      // Follows the computation of both local anchors, as the other end's position must be taken
      // from its old anchor.
      setEnd(!start, localOther);
      target = placed;
    }
  }
  if (model != nullptr) {
    // Into the component of the target path (the root for an empty one), out of any other.
    aad::SetActiveEditPath(*model, target);
    aad::MoveIntoActiveComponent(*model, dimension);
  }
  // Set last, once the dimension sits in its final component and the anchor has its final form,
  // local or placed.
  setEnd(start, *anchor);
  dimension.ApplyStyle(model != nullptr ? model->GetDimensionStyle() : nullptr);
  return PD_ERROR_NONE;
}

void GetLinearDimensionEnd(bool start, const CDimensionLinear& dimension, kestor::geometry::CPoint3d& point,
                           CInstancePath& path) {
  const AnchorPoint& anchor = start ? dimension.GetStartAnchor() : dimension.GetEndAnchor();
  point = aad::Evaluated(anchor);
  path = anchor.GetPath();
  // An end without placements may be local to a definition, so the path of that definition is
  // given instead. The point is not transformed by it and stays in the definition's coordinates.
  if (path.GetInstanceCount() == 0) {
    CInstancePath edit;
    if (GetAnnotationEditPath(&dimension, edit)) path = edit;
  }
  path.Append(anchor.GetLeaf1());
}

PDResult SetRadialDimensionCurve(CDimensionRadial& dimension, const CInstancePath& path) {
  CPlandrixModel* model = nullptr;
  if (const PDResult resolved = ResolveAnnotationModel(&dimension, &path, model); resolved != PD_ERROR_NONE) {
    return resolved;
  }
  ModelEditScope scope(model);
  if (!path.IsValid()) return PD_ERROR_INVALID_ARGUMENT;
  // The class id has to match exactly before the cast; any other leaf ends as null and gives 6.
  auto* arc = aad::LeafClassId(path.GetLeafEntity()) == kClassArcCurve ? aad::LeafAs<CArcCurve>(path.GetLeafEntity())
                                                                         : nullptr;
  if (arc == nullptr) return PD_ERROR_GENERIC;
  // The dimension is attached to an edge, not to the curve, so the arc's start edge stands for the
  // whole arc.
  dimension.SetArcEdge(arc->GetStartEdge());
  dimension.ApplyStyle(model != nullptr ? model->GetDimensionStyle() : nullptr);
  const kestor::geometry::CArc3d& geometry = *arc->GetArc();
  const bool full = geometry.IsClosed(true);
  // A closed arc is shown as a diameter and an open one as a radius, with the leader at the middle
  // of the arc: start 0.5 and end 1.5 put it at 1.0.
  dimension.SetDiameter(full);
  if (!full) dimension.SetLeaderAngle((geometry.start + geometry.end) / 2.0);
  if (model != nullptr) {
    aad::SetActiveEditPath(*model, path.GetInstances());
    aad::MoveIntoActiveComponent(*model, dimension);
  }
  return PD_ERROR_NONE;
}

void ReleaseAnnotation(CDrawingElement& annotation) {
  // Opens no operation of its own, so the deletion becomes part of one the caller has open and is
  // otherwise not recorded.
  OperationScope scope = OperationScope::SuspendUndoOnly();
  DeleteElement(annotation);
}

}  // namespace plandrix::pdapi
