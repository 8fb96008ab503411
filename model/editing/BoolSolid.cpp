/*
 * Combines solid instances two at a time: faces are cut where their planes cross, both contents
 * are exploded into one definition, and the shells formed there are kept or dropped. Run and
 * OuterShell share this path: StartResult checks the operands and makes the result, PrepareOperand
 * brings each operand into a common frame, and CutOperands must come before the explode and
 * BuildShellGroups after it. From the second round on, the result itself is the first operand.
 * m_result is the definition being worked on and m_groups its shells, while m_temporary gathers
 * definitions to be removed at the end. The outer shell of a component or selection runs the same
 * steps on one definition cut against itself.
 */
#include "BoolSolid.h"

#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "Component.h"
#include "ComponentController.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "CrossingIntervals.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "FaceFinder.h"
#include "Line3d.h"
#include "Loop.h"
#include "MergeController.h"
#include "PlacementBase.h"
#include "PlandrixModel.h"
#include "SolidOrientation.h"
#include "TransformSet.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_set>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

namespace bool_solid_detail {

// Distance below which two points count as the same throughout the cutting.
constexpr double kTol = 0.001;
// Ten times tighter than kTol, so a face is split well before its bend could shift a cut by the
// point tolerance.
constexpr double kWarpTolerance = 0.0001;
// Mask for the operation in the low three bits of a code; 11 & 7 gives operation 3.
constexpr int32_t kOperation = 7;
// Added to the code after the first combination: the first operand is then the result of the round
// before.
constexpr int32_t kEarlierResult = 8;

// Answers a snapshot, so callers may split or remove faces of the component while they walk the
// list. The raw slots can hold markers and nulls, which are passed over.
std::vector<CFace*> FacesOf(const CComponent& component) {
  std::vector<CFace*> faces;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    if (CFace* face = AsFace(element)) faces.push_back(face);
  }
  return faces;
}

// A copy as well, which lets callers erase elements during their walk.
std::vector<CDrawingElement*> ElementsOf(const CComponent& component) {
  std::vector<CDrawingElement*> elements;
  component.GetEntities().CopyTo(elements);
  return elements;
}

// Null for a null entity, and also when the parent is something other than a component.
CComponent* ParentOf(const CEntity* entity) { return entity != nullptr ? dynamic_cast<CComponent*>(entity->GetParent()) : nullptr; }

CComponent* RootOf(CPlandrixModel& model) { return dynamic_cast<CComponent*>(model.GetRootComponent()); }

// Made positive: flipped when the signed volume is below 0; negative: when it is 0 or more.
void MakeSigned(CComponent& component, bool positive) {
  // The sign tells which way the faces look as a whole. A volume of -8 is flipped when positive is
  // wanted and left when negative is wanted.
  const double volume = ComputeSignedVolume(component);
  if (positive ? volume < 0 : volume >= 0) component.FlipFaceReversedBits();
}

// Moves the placement from its parent into the component and explodes it there by moving its
// content; the placement goes.
void ExplodeInto(CComponent& target, CComponentInstance* placement, IDrawingContext* progress) {
  // The placement has to sit in the target first, because the explode leaves its content where the
  // placement is.
  if (CComponent* parent = ParentOf(placement); parent != &target) {
    if (parent != nullptr) parent->RemoveEntity(placement);
    target.AddEntity(placement);
  }
  placement->Explode(progress, nullptr, true, false, false);
  // The caller's pointer is of no use after this, so anything needed from the placement, such as
  // its transform, must be read before.
  target.RemoveAndEraseEntity(placement);
}

// The edges of the face, each once, for a removal of the face: those it alone uses now.
std::vector<CEdge*> EdgesUsedOnlyBy(const CFace& face) {
  // Has to be called before the face is removed, since afterwards its loops can no longer be
  // relied on to lead to the edges.
  std::vector<CEdge*> edges;
  for (const CLoop* loop : face.GetLoops()) {
    if (loop == nullptr) continue;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      if (use->GetEdge() != nullptr && use->GetEdge()->GetNumFaces() < 2) edges.push_back(use->GetEdge());
      return true;
    });
  }
  return edges;
}

// Projects x onto the line, limits the foot to the segment and compares the two points within
// kTol. With p at 0, q at 10 and x at 12 on one axis, t is 1.2, limited to 1, and the nearest
// point 10 is too far from 12. When p and q coincide, t is 0 and x is compared with p.
bool IsOnSegment(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x) {
  const CVector3d pq = q - p;
  const double length2 = pq.Dot(pq);
  double t = length2 > 0 ? (x - p).Dot(pq) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const CPoint3d nearest(p.x + t * pq.x, p.y + t * pq.y, p.z + t * pq.z);
  return nearest.IsEqual(x, kTol);
}

// A use without a vertex answers a point so far away that no comparison with a real point
// succeeds, which spares callers a null test.
CPoint3d StartOf(const CEdgeUse* use) {
  const CVertex* v = use->GetStartVertex();
  return v != nullptr ? v->GetPosition() : CPoint3d(1e300, 1e300, 1e300);
}
CPoint3d EndOf(const CEdgeUse* use) {
  const CVertex* v = use->GetEndVertex();
  return v != nullptr ? v->GetPosition() : CPoint3d(1e300, 1e300, 1e300);
}

// The parameters of the line inside the face, sorted, in place of what `parameters` held.
void LineParameters(const CFace& face, const CLine3d& line, std::vector<double>& parameters) {
  // Emptied first because callers reuse the vector from face to face. It stays empty when the line
  // misses the face, which callers see as fewer than two parameters.
  parameters.clear();
  kestor::geometry::CCrossingIntervals crossings;
  if (face.GetLineCrossings(line, crossings)) crossings.GetParameterList(parameters);
}

// The edge has its own two vertices and no parent; it belongs to no component until MergeNewEdges
// adds it and joins it with its neighbours.
CEdge* NewFreeEdge(const CPoint3d& p, const CPoint3d& q) { return new CEdge(new CVertex(p), new CVertex(q), false); }

}  // namespace bool_solid_detail

namespace bsod = bool_solid_detail;

// --- small operations ----------------------------------------------------------------------------

double ComputeSignedVolume(const CComponent& component) {
  // Each face counts as a pyramid with its tip at the origin, so faces whose plane runs through
  // the origin add nothing. For a cube of side 2 with a corner at the origin, three faces of area
  // 4 and offset 2 remain: 24 / 3 gives a size of 8, with the sign set by the way the faces look.
  // The result means a volume only for closed, consistently oriented faces.
  double sum = 0;
  for (const CFace* face : bsod::FacesOf(component)) {
    const double d = face->IsReversed() ? -face->GetPlane().d : face->GetPlane().d;
    sum += face->GetArea() * d;
  }
  return sum / 3.0;
}

// Cutting works with the plane of each face, so a face whose vertices lie off its plane would be
// cut in the wrong place; triangles are flat by nature. Answers true when at least one face was
// split.
bool TriangulateWarpedFaces(CComponent& component) {
  bool split = false;
  for (CFace* face : bsod::FacesOf(component)) {
    bool warped = false;
    for (const CLoop* loop : face->GetLoops()) {
      // One vertex off the plane is enough, so the remaining loops are skipped.
      if (loop == nullptr || warped) continue;
      loop->ForEachEdgeUse([&](CEdgeUse* use) {
        const CVertex* vertex = use->GetStartVertex();
        if (vertex != nullptr && face->GetPlane().Distance(vertex->GetPosition()) > bsod::kWarpTolerance) warped = true;
        return !warped;
      });
    }
    if (warped && face->Triangulate(&component, nullptr, nullptr, nullptr, false)) split = true;
  }
  return split;
}

// Works on the definition, so other instances sharing it would lose the same content.
// PrepareOperand makes the operand unique before this is called.
void StripToFacesAndEdges(CComponentInstance& instance) {
  CComponentDefinition* definition = instance.GetDefinition();
  if (definition == nullptr) return;
  for (CDrawingElement* element : bsod::ElementsOf(*definition)) {
    const int32_t classId = element->GetClassId();
    if (classId != kClassEdge && classId != kClassFace) definition->RemoveAndEraseEntity(element);
  }
}

// Nonzero only when the component holds nothing but editable solids: three solids give 3, and
// three solids with a loose edge give 0.
int32_t CountSolidInstances(const CComponent& component) {
  int32_t count = 0;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    auto* placement = IsPlacementClassId(element->GetClassId()) ? dynamic_cast<CComponentInstance*>(element) : nullptr;
    if (placement == nullptr || !placement->IsEditableSolid(false)) return 0;
    ++count;
  }
  return count;
}

void MergeNewEdges(CComponent& component, CEntitySet& edges) {
  // Edges from IntersectComponents come here without a parent; they must be in the component
  // before the controller can merge them with its faces.
  for (CEntity* entity : edges) {
    auto* element = entity->IsDrawingElement() ? static_cast<CDrawingElement*>(entity) : nullptr;
    if (element != nullptr && element->GetParent() == nullptr) component.AddEntity(element);
  }
  // The new edges with their ends: the controller's work set takes everything of the component
  // near them, so the rest of a large component is not walked again.
  CEntitySet entities;
  for (CEntity* entity : edges) {
    entities.Insert(entity);
    if (const CEdge* edge = AsEdge(entity)) {
      if (edge->GetStartVertex() != nullptr) entities.Insert(edge->GetStartVertex());
      if (edge->GetEndVertex() != nullptr) entities.Insert(edge->GetEndVertex());
    }
  }
  {
    // The inner block ends the controller before the faces are listed again below.
    CMergeController controller(&component, &entities);
    controller.SetRecordFoundFaces(true);
    controller.Merge(false, false, true, nullptr);
  }
  // Listed only now because the merge can split faces. A face whose loop passes the same vertex
  // twice is broken into triangles.
  for (CFace* face : bsod::FacesOf(component)) {
    if (face->HasRepeatedVertex()) face->Triangulate(&component, nullptr, nullptr, nullptr, false);
  }
}

// Looks for a use that starts at p, then follows the loop both ways until it reaches q or leaves
// the segment. It keeps the cutting from laying a new edge over one the face already has. With
// boundary vertices at 0, 4 and 10 on a line, p = 0 and q = 10, the use 0-4 is found, its end lies
// on the segment, and the next use ends at q: true.
bool IsSegmentOnFaceBoundary(const CPoint3d& p, const CPoint3d& q, const CFace& face) {
  CEdgeUse* found = nullptr;
  for (const CLoop* loop : face.GetLoops()) {
    if (loop == nullptr || found != nullptr) continue;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      if (bsod::StartOf(use).IsEqual(p, bsod::kTol)) found = use;
      return found == nullptr;
    });
  }
  if (found == nullptr) return false;
  const auto* loop = dynamic_cast<const CLoop*>(found->GetLoop());
  // Caps both walks at the number of uses in the loop, so they end even if the ring does not come
  // back to the found use. Without a loop the limit is 0 and neither walk runs.
  const int32_t limit = loop != nullptr ? loop->GetNumEdgeUses() : 0;
  if (bsod::EndOf(found).IsEqual(q, bsod::kTol)) return true;
  // Forwards along uses whose ends stay on the segment.
  CEdgeUse* use = found;
  // The current end must lie on the segment before the next use is tried; a boundary that turns
  // away from the segment and later reaches q does not count.
  for (int32_t steps = 0; steps < limit && bsod::IsOnSegment(p, q, bsod::EndOf(use)); ++steps) {
    use = use->GetNext();
    if (use == nullptr || use == found) break;
    if (bsod::EndOf(use).IsEqual(q, bsod::kTol)) return true;
  }
  // Backwards from the use before the found one.
  use = found->GetPrevious();
  // The found use starts at p, so going back the start vertices lead away from p. This covers a
  // boundary that runs from q to p.
  for (int32_t steps = 0; use != nullptr && use != found && steps < limit; ++steps, use = use->GetPrevious()) {
    const CPoint3d start = bsod::StartOf(use);
    if (start.IsEqual(q, bsod::kTol)) return true;
    if (!bsod::IsOnSegment(p, q, start)) return false;
  }
  return false;
}

// Both lists must be sorted and are read as pairs, each an interval where the line is inside the
// face. Two indices walk them together and the overlaps become edges. With f = 0, 4, 6, 10 and g =
// 3, 8, the overlaps are 3 to 4 and then 6 to 8. Answers true when at least one edge was made.
bool IntersectFaceIntervals(const CLine3d& line, CFace& f, CFace& g, const std::vector<double>& fParameters,
                            const std::vector<double>& gParameters, CEntitySet& fEdges, CEntitySet* gEdges) {
  bool made = false;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i + 1 < fParameters.size() && j + 1 < gParameters.size()) {
    const double low = std::max(fParameters[i], gParameters[j]);
    const double high = std::min(fParameters[i + 1], gParameters[j + 1]);
    if (low < high) {
      const CPoint3d p = line.PointAt(low);
      const CPoint3d q = line.PointAt(high);
      // An overlap shorter than the tolerance would give an edge whose ends merge into one point.
      if (!p.IsEqual(q, bsod::kTol)) {
        // With two components each gets an edge of its own, tested against its own face only,
        // since one boundary may already hold the segment while the other does not. Both edges run
        // between the same points, so they can coincide once the operands share a component.
        if (gEdges != nullptr) {
          if (!IsSegmentOnFaceBoundary(p, q, f)) {
            fEdges.Insert(bsod::NewFreeEdge(p, q));
            made = true;
          }
          if (!IsSegmentOnFaceBoundary(p, q, g)) {
            gEdges->Insert(bsod::NewFreeEdge(p, q));
            // Both faces lie in the same component here, so one edge serves both and is left out
            // if either boundary already has it.
            made = true;
          }
        } else if (!IsSegmentOnFaceBoundary(p, q, f) && !IsSegmentOnFaceBoundary(p, q, g)) {
          fEdges.Insert(bsod::NewFreeEdge(p, q));
          made = true;
        }
      }
    }
    // The interval that ends first cannot meet later ones of the other list. On equal ends g moves
    // on, and what is left of f has no length beyond that point.
    if (fParameters[i + 1] < gParameters[j + 1]) {
      i += 2;
    } else {
      j += 2;
    }
  }
  return made;
}

// Only collects free edges and leaves the loops alone, so faces and index stay valid during the
// whole walk; MergeNewEdges puts the edges in afterwards. A null second set goes with a component
// cut against itself.
void IntersectComponents(CComponent& a, CComponent& b, CEntitySet& first, CEntitySet* second) {
  const bool same = &a == &b;
  // Must come before the index is filled, because triangulating replaces faces and the index keeps
  // pointers to them.
  TriangulateWarpedFaces(a);
  if (!same) TriangulateWarpedFaces(b);
  CFaceBoxIndex index;
  for (CFace* face : bsod::FacesOf(b)) index.Insert(face);
  // Used when both components are the same: a face is entered before its candidates are tried, so
  // the pair f, g is not cut again as g, f.
  std::unordered_set<const CFace*> done;
  // Kept across faces and pairs, so that a pair allocates nothing once they have grown.
  std::vector<CFace*> candidates;
  std::vector<double> fParameters;
  std::vector<double> gParameters;
  for (CFace* f : bsod::FacesOf(a)) {
    if (same) done.insert(f);
    CBoundingBox3d box = f->GetBoundingBox();
    // Widened so that faces that merely touch, or miss each other by less than the tolerance, are
    // still found.
    box.Expand(bsod::kTol);
    candidates.clear();
    index.Query(box, candidates);
    for (CFace* g : candidates) {
      if (g == f || (same && done.contains(g))) continue;
      if (!f->GetBoundingBox().Overlaps(g->GetBoundingBox(), bsod::kTol)) continue;
      CLine3d line;
      // Parallel planes have no common line, so coplanar faces add no edges here.
      if (!line.FromPlanes(f->GetPlane(), g->GetPlane())) continue;
      bsod::LineParameters(*f, line, fParameters);
      // Without one full interval in f there is nothing to overlap, which saves the crossings of
      // g.
      if (fParameters.size() < 2) continue;
      bsod::LineParameters(*g, line, gParameters);
      if (gParameters.size() < 2) continue;
      IntersectFaceIntervals(line, *f, *g, fParameters, gParameters, first, same ? nullptr : second);
    }
  }
}

// The instance is named after the definition as created, so the two names agree. Null when either
// cannot be made, and then nothing has been added to the component.
CComponentInstance* CreateNamedInstance(CPlandrixModel& model, CComponent& component, const kestor_ustring& name) {
  CComponentDefinition* definition = model.CreateDefinition(name, CComponentDefinition::kPlainComponent);
  if (definition == nullptr) return nullptr;
  CComponentInstance* instance = definition->CreateInstance();
  if (instance == nullptr) return nullptr;
  instance->SetName(definition->GetName());
  component.AddEntity(instance);
  return instance;
}

// Works in two passes over the back references: first the targets inside the definition, then for
// each of them the referrers that live elsewhere. Annotations inside the definition are left
// alone, since they travel with its content.
void DetachOutsideAnnotations(CPlandrixModel& model, CComponentDefinition& definition) {
  const CBackReferenceTable* table = model.FindBackReferenceTable();
  if (table == nullptr) return;
  std::vector<CEntity*> targets;
  {
    std::unique_ptr<IEntityIterator> walk(table->NewMatchIterator(nullptr));
    for (CEntity* target = nullptr; walk != nullptr && walk->Next(target);) {
      if (target != nullptr && target->GetParentComponent() == &definition) targets.push_back(target);
    }
  }
  const CEntitySet none;
  for (CEntity* target : targets) {
    std::vector<CEntity*> referrers;
    std::unique_ptr<IEntityIterator> walk(table->NewIterator(target));
    for (CEntity* referrer = nullptr; walk != nullptr && walk->Next(referrer);) {
      if (referrer != nullptr && referrer->GetParentComponent() != &definition) referrers.push_back(referrer);
    }
    // The referrers were gathered first, so a callback that changes the table does not do so in
    // the middle of a walk.
    for (CEntity* referrer : referrers) {
      if (auto* annotation = dynamic_cast<IAttachedAnnotation*>(referrer)) annotation->OnEntitiesErased(none, false);
    }
  }
}

void MoveEntitiesByInverse(CPlandrixModel& model, const CTransformation3d& transformation, const CEntitySet& entities) {
  (void)model;
  // An identity transform would move nothing, and an empty set needs no transform set.
  if (transformation.isIdentity || entities.IsEmpty()) return;
  CTransformSet set(entities);
  set.Transform(transformation.Inverse());
}

// --- the boolean ---------------------------------------------------------------------------------

CBoolSolid::~CBoolSolid() = default;

// The set refuses duplicates and the vector keeps the order. The same definition can be remembered
// more than once, and removing it twice would pass a pointer already given up.
void CBoolSolid::Remember(CComponentDefinition* definition) {
  if (definition != nullptr && m_temporarySet.insert(definition).second) m_temporary.push_back(definition);
}

void CBoolSolid::ClearShellGroups() { m_groups.clear(); }

// Both containers are emptied even when there is no definition list, so no old pointers reach the
// next run.
void CBoolSolid::DeleteTemporaryDefinitions(CPlandrixModel& model) {
  CComponent* root = bsod::RootOf(model);
  CDefinitionList* list = root != nullptr ? root->GetDefinitionList() : nullptr;
  for (CComponentDefinition* definition : m_temporary) {
    if (list != nullptr) list->RemoveDefinition(definition);
  }
  m_temporary.clear();
  m_temporarySet.clear();
}

// The definition of the result joins the temporary ones and goes with them. m_result and the
// groups point into it, so they are reset as well.
void CBoolSolid::Abandon(CPlandrixModel& model, CComponentInstance* result) {
  if (result != nullptr) Remember(result->GetDefinition());
  DeleteTemporaryDefinitions(model);
  m_result = nullptr;
  ClearShellGroups();
}

void CBoolSolid::MergeResultFaces() {
  if (m_result != nullptr) m_result->MergeCoplanarFaces(false, false);
}

// Collect and GrowAcrossNonManifoldEdges mark the faces they take, so an unmarked face starts a
// new group and each face ends up in just one. Answers the number of groups.
std::size_t CBoolSolid::BuildShellGroups() {
  ClearShellGroups();
  if (m_result == nullptr) return 0;
  // Marks left from earlier work would make faces look taken, and they would be missing from all
  // groups.
  m_result->ClearFaceMarks();
  for (CFace* face : bsod::FacesOf(*m_result)) {
    if ((face->GetPassMarks() & CDrawingElement::kOrientationMarks) != 0) continue;
    auto group = std::make_unique<CBoolShellGroup>();
    auto shell = std::make_unique<CBoolShell>();
    shell->Collect(*m_result, face);
    group->AddShell(std::move(shell));
    group->GrowAcrossNonManifoldEdges(*m_result);
    m_groups.push_back(std::move(group));
  }
  return m_groups.size();
}

void CBoolSolid::EraseLabelledFaces(uint32_t label) {
  if (m_result == nullptr) return;
  for (CFace* face : bsod::FacesOf(*m_result)) {
    if (bool_labels::Of(face) != label) continue;
    // Gathered while the face still has its loops; the face count is tested again after the
    // removal.
    const std::vector<CEdge*> loose = bsod::EdgesUsedOnlyBy(*face);
    face->RemoveFromComponent(m_result);
    for (CEdge* edge : loose) {
      if (edge->GetNumFaces() != 0) continue;
      edge->DissolveCurve();
      edge->MergeFaces(m_result);
    }
  }
}

// Makes the operand ready for cutting: a definition of its own, in the common frame, without
// separate overlapping shells. The operand keeps its parent, which Combine compares later. An
// operand without a definition comes back as it is.
CComponentInstance* CBoolSolid::PrepareOperand(IDrawingContext* progress, CPlandrixModel& model,
                                               const CTransformation3d& axes, CComponentInstance* operand) {
  // The steps below change the definition, and other instances sharing it must not change with it.
  CComponentController::MakeUnique(&model, operand);
  CComponentDefinition* definition = operand->GetDefinition();
  if (definition == nullptr) return operand;
  // IntersectComponents compares planes of two definitions directly, so both must be expressed in
  // the same frame, here that of the active axes.
  definition->Transform(axes.Inverse() * operand->GetTransform());
  DetachOutsideAnnotations(model, *definition);
  std::vector<std::unique_ptr<CBoolShell>> shells;
  SplitIntoShells(*definition, shells);
  // Several shells may overlap each other, so each becomes a piece of its own and the pieces are
  // fused. The nested Run prepares each piece again, but a piece holds a single connected shell,
  // which ends the recursion.
  if (shells.size() >= 2) {
    CComponent* root = bsod::RootOf(model);
    std::vector<CComponentInstance*> pieces;
    for (std::size_t i = 0; i < shells.size() && root != nullptr; ++i) {
      // The text takes at most 13 characters, 10 digits and the closing zero, 24 in all.
      char name[32];
      std::snprintf(name, sizeof name, "TempInstance#%d", static_cast<int>(i));
      CComponentInstance* piece = shells[i]->MakeInstance(kestor_ustring(name), *root, *definition);
      // The piece's definition is given up when the fusion makes its own copy.
      Remember(piece->GetDefinition());
      pieces.push_back(piece);
    }
    // The pieces hold copies of these faces, so the originals go; the placements, among them the
    // pieces, stay for the fusion.
    for (CDrawingElement* element : bsod::ElementsOf(*definition)) {
      if (!IsPlacementClassId(element->GetClassId())) definition->RemoveAndEraseEntity(element);
    }
    // A separate object, because Run resets the temporary list and m_result, which this object is
    // still using.
    CBoolSolid fusion;
    if (CComponentInstance* fused = fusion.Run(model, kestor_ustring(u"TempGroup"), pieces, 2, progress)) {
      Remember(fused->GetDefinition());
      fused->Explode(progress, nullptr, true, false, false);
      definition->RemoveAndEraseEntity(fused);
    }
  }
  shells.clear();
  // The content of the operand is later moved into the result, so its own definition is no longer
  // needed at the end.
  Remember(definition);
  return operand;
}

// One round of the boolean, with the operation in the low bits of the code. Order matters: cut
// while the operands are apart, label and orient them, explode both into the result, then sort the
// shells. Null when the operands have different parents or the cut is refused.
CComponentInstance* CBoolSolid::Combine(CComponentInstance* result, CComponentInstance* first, CComponentInstance* second,
                                        int32_t code, IDrawingContext* progress) {
  if (result == nullptr || first == nullptr || second == nullptr || bsod::ParentOf(first) != bsod::ParentOf(second)) {
    return nullptr;
  }
  CComponentDefinition* dp = first->GetDefinition();
  CComponentDefinition* dq = second->GetDefinition();
  if (code == 3 && dq != nullptr && dp != nullptr) dq->ReverseAllFaces();
  if (!CutOperands(result, first, second)) return nullptr;
  // In later rounds first is the result itself: its faces are already in m_result, and exploding
  // it would put the placement into its own definition.
  const bool earlier = (code & bsod::kEarlierResult) != 0;
  const int32_t operation = code & bsod::kOperation;

  if (!earlier) OrientSolidFaces(*dp);
  OrientSolidFaces(*dq);
  // Set before the explode, since afterwards the faces lie together and only the label tells which
  // operand each came from.
  dp->SetFaceSolidLabels(bool_labels::kFirstOperand);
  dq->SetFaceSolidLabels(bool_labels::kSecondOperand);
  // Classification reads the bends at boundary edges and the signed volume, both of which depend
  // on the way faces look. These signs therefore decide which shells go: both outward for 1 and 4,
  // both reversed for 2, and only the second reversed for 3.
  switch (operation) {
    case 1:
    case 4:
      bsod::MakeSigned(*dp, true);
      bsod::MakeSigned(*dq, true);
      break;
    case 2:
      bsod::MakeSigned(*dp, false);
      bsod::MakeSigned(*dq, false);
      break;
    case 3:
      bsod::MakeSigned(*dp, true);
      bsod::MakeSigned(*dq, false);
      break;
    default:
      break;
  }

  if (!earlier) bsod::ExplodeInto(*m_result, first, progress);
  bsod::ExplodeInto(*m_result, second, progress);
  BuildShellGroups();
  for (const auto& group : m_groups) group->RemoveOutsideShells(operation == 3, *m_result);
  // The shells point to faces that merging coplanar faces may destroy, so they are dropped first.
  ClearShellGroups();
  m_result->MergeCoplanarFaces(false, false);
  return result;
}

// Refuses null operands and those that are not editable solids. The lock is ignored only for the
// operand at index lockIgnored; passing operands.size() matches none.
CComponentInstance* CBoolSolid::StartResult(CPlandrixModel& model, const kestor_ustring& name,
                                            const std::vector<CComponentInstance*>& operands, std::size_t lockIgnored) {
  m_temporary.clear();
  m_temporarySet.clear();
  if (operands.empty()) return nullptr;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (operands[i] == nullptr || !operands[i]->IsEditableSolid(i == lockIgnored)) return nullptr;
  }
  CComponent* parent = bsod::ParentOf(operands.front());
  // Operands of different parents cannot combine: refused before anything is made or changed.
  for (CComponentInstance* operand : operands) {
    if (parent == nullptr || bsod::ParentOf(operand) != parent) return nullptr;
  }
  return CreateNamedInstance(model, *parent, name);
}

// Sets m_result for the steps that follow and cuts both definitions along the same segments, so
// that their faces share edges after the explode. The new edges go in only after all pairs have
// been intersected.
bool CBoolSolid::CutOperands(CComponentInstance* result, CComponentInstance* first, CComponentInstance* second) {
  if (result == nullptr || first == nullptr || second == nullptr || bsod::ParentOf(first) != bsod::ParentOf(second)) {
    return false;
  }
  m_result = result->GetDefinition();
  CComponentDefinition* dp = first->GetDefinition();
  CComponentDefinition* dq = second->GetDefinition();
  if (m_result == nullptr || dp == nullptr || dq == nullptr) return false;
  CEntitySet firstEdges;
  CEntitySet secondEdges;
  IntersectComponents(*dp, *dq, firstEdges, &secondEdges);
  MergeNewEdges(*dp, firstEdges);
  MergeNewEdges(*dq, secondEdges);
  return true;
}

// Folds the operands from left to right: the first two make the result, and each further one is
// combined with it. On failure the unfinished result is given up and null is answered.
CComponentInstance* CBoolSolid::Run(CPlandrixModel& model, const kestor_ustring& name,
                                    const std::vector<CComponentInstance*>& operands, int32_t code,
                                    IDrawingContext* progress) {
  CComponentInstance* result = StartResult(model, name, operands, code == 4 ? 1 : operands.size());
  if (result == nullptr) return nullptr;
  const CTransformation3d axes = model.GetActiveAxesTransform();
  CTransformation3d placement;
  // Read now because the first operand is erased when it is exploded in the first round.
  if (code == 3 || code == 4) placement = operands.front()->GetTransform().Inverse();

  CComponentInstance* sofar = PrepareOperand(progress, model, axes, operands.front());
  if (code == 1) StripToFacesAndEdges(*sofar);
  for (std::size_t i = 1; i < operands.size(); ++i) {
    CComponentInstance* operand = PrepareOperand(progress, model, axes, operands[i]);
    const int32_t operation = code & bsod::kOperation;
    if (operation == 1 || operation == 3 || operation == 4) StripToFacesAndEdges(*operand);
    if (Combine(result, sofar, operand, code, progress) == nullptr) {
      Abandon(model, result);
      return nullptr;
    }
    sofar = result;
    // Turns 1 into 9, 2 into 10 and so on; the operation stays readable through the mask.
    code |= bsod::kEarlierResult;
  }
  // These are operations 1 and 2 after at least one combination. The offset is minus the lowest
  // corner of the bounds, so a corner at (5, 2, 0) gives (-5, -2, 0).
  if (code == 9 || code == 10) {
    CBoundingBox3d box;
    result->AccumulateBounds(box);
    placement = CTransformation3d();
    placement.SetTranslation(CVector3d(-box.xmin, -box.ymin, -box.zmin));
  }
  if (CComponentDefinition* definition = result->GetDefinition()) definition->Transform(placement);
  // Comes last, since the operands are exploded out of these definitions during the rounds.
  DeleteTemporaryDefinitions(model);
  return result;
}

// Like Combine but without labels or signs, because KeepOuterShell orients the shells itself and
// walks in from the outermost one. Only the first round explodes the first operand; later it is
// the result.
CComponentInstance* CBoolSolid::CombineOuterShell(CComponentInstance* result, CComponentInstance* first,
                                                  CComponentInstance* second, bool firstCombination,
                                                  IDrawingContext* progress) {
  if (!CutOperands(result, first, second)) return nullptr;
  if (firstCombination) bsod::ExplodeInto(*m_result, first, progress);
  bsod::ExplodeInto(*m_result, second, progress);
  BuildShellGroups();
  for (const auto& group : m_groups) group->KeepOuterShell(*m_result);
  ClearShellGroups();
  m_result->MergeCoplanarFaces(false, false);
  return result;
}

// Same folding as Run, with no lock exception and no stripping of other content.
CComponentInstance* CBoolSolid::OuterShell(CPlandrixModel& model, const kestor_ustring& name,
                                           const std::vector<CComponentInstance*>& operands, IDrawingContext* progress) {
  CComponentInstance* result = StartResult(model, name, operands, operands.size());
  if (result == nullptr) return nullptr;
  const CTransformation3d axes = model.GetActiveAxesTransform();
  CComponentInstance* sofar = PrepareOperand(progress, model, axes, operands.front());
  for (std::size_t i = 1; i < operands.size(); ++i) {
    CComponentInstance* operand = PrepareOperand(progress, model, axes, operands[i]);
    if (CombineOuterShell(result, sofar, operand, i == 1, progress) == nullptr) {
      Abandon(model, result);
      return nullptr;
    }
    sofar = result;
    // The faces were moved in and dropped since the bounds were last taken, and both the next
    // round and the final offset need the present ones.
    if (CComponentDefinition* definition = result->GetDefinition()) definition->InvalidateBounds();
  }
  CBoundingBox3d box;
  result->AccumulateBounds(box);
  CTransformation3d placement;
  placement.SetTranslation(CVector3d(-box.xmin, -box.ymin, -box.zmin));
  if (CComponentDefinition* definition = result->GetDefinition()) definition->Transform(placement);
  DeleteTemporaryDefinitions(model);
  return result;
}

// Cuts the definition against itself, which is why one edge set is enough, and changes it in place
// for all its instances. Temporary definitions are left to the caller.
void CBoolSolid::OuterShellOfComponent(CComponentInstance* instance) {
  CComponentDefinition* definition = instance != nullptr ? instance->GetDefinition() : nullptr;
  if (definition == nullptr) return;
  m_result = definition;
  CEntitySet edges;
  IntersectComponents(*definition, *definition, edges, nullptr);
  MergeNewEdges(*definition, edges);
  for (CDrawingElement* element : bsod::ElementsOf(*definition)) {
    CEdge* edge = AsEdge(element);
    // More than two faces at an edge is where shells are divided from each other; such an edge
    // loses its soft and smooth state.
    if (edge != nullptr && edge->IsSoft() && edge->GetNumFaces() > 2) edge->SetSoftAndSmooth(false, false);
  }
  BuildShellGroups();
  for (const auto& group : m_groups) group->KeepOuterShell(*m_result);
  ClearShellGroups();
  m_result->MergeCoplanarFaces(false, false);
}

// Gathers the selection into a new instance, flattens nested placements and keeps the outer shell.
// The new instance goes into the parent of the first selected entity.
CComponentInstance* CBoolSolid::OuterShellOfSelection(CPlandrixModel& model, const kestor_ustring& name,
                                                      CEntitySet& selection, IDrawingContext* progress) {
  m_temporary.clear();
  m_temporarySet.clear();
  if (selection.IsEmpty()) return nullptr;
  const CTransformation3d axes = model.GetActiveAxesTransform();
  CComponent* parent = bsod::ParentOf(selection.GetFirst());
  if (parent == nullptr) return nullptr;
  CComponentInstance* result = CreateNamedInstance(model, *parent, name);
  if (result == nullptr) return nullptr;
  std::vector<CEntity*> selected;
  selection.ToVector(selected);
  // Walks a copy because the selection grows by the edges of the selected faces, which must move
  // together with them.
  for (CEntity* entity : selected) {
    if (CFace* face = AsFace(entity)) {
      std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
      for (CEdge* edge = nullptr; edges != nullptr && edges->Next(edge);) selection.Insert(edge);
    }
  }
  CComponentDefinition* definition = result->GetDefinition();
  m_result = definition;
  // Undone by the transform given to the result below, so the geometry stays in place: with axes
  // shifted by 10 the content moves by -10 and the instance by +10.
  MoveEntitiesByInverse(model, axes, selection);
  selected.clear();
  selection.ToVector(selected);
  for (CEntity* entity : selected) {
    auto* element = entity->IsDrawingElement() ? dynamic_cast<CDrawingElement*>(entity) : nullptr;
    // Anything that is no drawing element is skipped, and so is the result, which cannot become
    // part of its own definition.
    if (element == nullptr || element == result) continue;
    if (CComponent* from = bsod::ParentOf(element); from != nullptr && from != definition) from->RemoveEntity(element);
    if (element->GetParent() != definition) definition->AddEntity(element);
  }
  // Exploding a placement can bring up those nested in it, so the search repeats until none is
  // left. One placement inside another takes two rounds, and a third finds nothing.
  for (;;) {
    std::vector<CComponentInstance*> placements;
    for (CDrawingElement* element : bsod::ElementsOf(*definition)) {
      if (IsPlacementClassId(element->GetClassId())) {
        if (auto* placement = dynamic_cast<CComponentInstance*>(element)) placements.push_back(placement);
      }
    }
    if (placements.empty()) break;
    for (CComponentInstance* placement : placements) {
      // The explode moves the content out, so a definition shared with other instances would be
      // emptied for them too.
      CComponentController::MakeUnique(&model, placement);
      Remember(placement->GetDefinition());
      bsod::ExplodeInto(*definition, placement, progress);
    }
  }
  OuterShellOfComponent(result);
  definition->InvalidateBounds();
  result->SetTransform(axes);
  DeleteTemporaryDefinitions(model);
  return result;
}

// --- selection checks ----------------------------------------------------------------------------

namespace bool_solid_detail {

// Tests the class id before the cast; null for a null entity or one that is no placement.
CComponentInstance* AsPlacement(CEntity* entity) {
  return entity != nullptr && IsPlacementClassId(entity->GetClassId()) ? dynamic_cast<CComponentInstance*>(entity) : nullptr;
}

}  // namespace bool_solid_detail

// A single entity that is no placement makes the answer 0. With single set, the solids inside the
// one selected placement are counted instead. The lock is ignored only for the designated
// placement.
int32_t CountSelectedSolids(const CEntitySet& selection, const CComponentInstance* designated, bool single, bool ignoreLock) {
  std::vector<CComponentInstance*> placements;
  for (CEntity* entity : selection) {
    CComponentInstance* placement = bsod::AsPlacement(entity);
    if (placement == nullptr) return 0;
    placements.push_back(placement);
  }
  if (single) {
    if (placements.size() != 1 || placements.front()->GetDefinition() == nullptr) return 0;
    return CountSolidInstances(*placements.front()->GetDefinition());
  }
  int32_t count = 0;
  for (const CComponentInstance* placement : placements) {
    if (placement->IsEditableSolid(ignoreLock && placement == designated)) ++count;
  }
  return count;
}

// More lenient than CountSelectedSolids: two solids with a loose edge give 2 here and 0 there.
// With single set, the first placement met decides the answer.
int32_t CountSolidsInSet(const CEntitySet& set, bool single) {
  int32_t count = 0;
  for (CEntity* entity : set) {
    const CComponentInstance* placement = bsod::AsPlacement(entity);
    if (placement == nullptr) continue;
    if (single) {
      return placement->GetDefinition() != nullptr ? CountSolidInstances(*placement->GetDefinition()) : 0;
    }
    if (placement->IsEditableSolid(false)) ++count;
  }
  return count;
}

// Sorts placements by how far the lowest corner of their bounds lies from the lowest corner of all
// bounds together. An entity that is no placement gives false and leaves out untouched; otherwise
// the sorted ones are appended to what it holds.
bool OrderInstancesByDistance(IEntityIterator& iterator, std::vector<CComponentInstance*>& out) {
  std::vector<CComponentInstance*> placements;
  std::vector<CBoundingBox3d> boxes;
  CBoundingBox3d common;
  iterator.Reset();
  for (CEntity* entity = nullptr; iterator.Next(entity);) {
    CComponentInstance* placement = bsod::AsPlacement(entity);
    if (placement == nullptr) return false;
    CBoundingBox3d box;
    placement->AccumulateBounds(box);
    placements.push_back(placement);
    boxes.push_back(box);
    placement->AccumulateBounds(common);
  }
  std::vector<double> distances(placements.size());
  const CPoint3d corner = common.Min();
  for (std::size_t i = 0; i < placements.size(); ++i) {
    // Squared distances sort the same way and need no root: with corners at (0, 0, 0) and (3, 4,
    // 0) the values are 0 and 25.
    const double squared = boxes[i].Min().DistanceSquared(corner);
    // Rounding noise near zero is flattened so that placements at the common corner tie.
    distances[i] = squared <= 1e-20 ? 0.0 : squared;
  }
  std::vector<std::size_t> order(placements.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A stable sort of indices keeps tied placements in the order of the iterator, so the result
  // does not vary between calls.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distances[a] < distances[b]; });
  for (std::size_t i : order) out.push_back(placements[i]);
  return true;
}
