// Exploding a placement: its definition's content (or a copy of it) moves into the placement's
// parent at the placement's transformation, takes the placement's material and layer where it
// has none, cuts the openings of a cutting definition into the face the placement was glued to,
// and is merged into the parent's geometry. The placement itself stays for the caller to erase.

#include "ComponentQueries.h"
#include "PlacementExplode.h"

#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "FaceProjection.h"
#include "LargeBlock.h"
#include "LayerBase.h"
#include "Loop.h"
#include "MaterialBase.h"
#include "ModelContext.h"
#include "PIDManager.h"
#include "Relationship.h"
#include "Vertex.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;

namespace {
using component_queries::AsElement;
IPlacementExplodeOperations* g_operations = nullptr;

using kestor::geometry::LengthTolerance;

bool SameEnds(const CEdge& a, const CEdge& b) {
  const CVertex* as = a.GetStartVertex();
  const CVertex* ae = a.GetEndVertex();
  const CVertex* bs = b.GetStartVertex();
  const CVertex* be = b.GetEndVertex();
  if (as == nullptr || ae == nullptr || bs == nullptr || be == nullptr) return false;
  const CPoint3d& p = as->GetPosition();
  const CPoint3d& q = ae->GetPosition();
  return (p.IsEqual(bs->GetPosition(), LengthTolerance) && q.IsEqual(be->GetPosition(), LengthTolerance)) ||
         (p.IsEqual(be->GetPosition(), LengthTolerance) && q.IsEqual(bs->GetPosition(), LengthTolerance));
}

bool LiesOnPlane(const CEdge& edge, const kestor::geometry::CPlane3d& plane) {
  const CVertex* s = edge.GetStartVertex();
  const CVertex* e = edge.GetEndVertex();
  return s != nullptr && e != nullptr && std::fabs(plane.Distance(s->GetPosition())) < LengthTolerance &&
         std::fabs(plane.Distance(e->GetPosition())) < LengthTolerance;
}

// The edges of an opening, in the order of its outer loop, mapped to the exploded edges; empty
// when one of them has no counterpart. The definition's edges are measured before they move.
std::vector<CEdge*> MapOpening(const CFace& opening, const std::vector<CEdge*>& definitionEdges, bool inPlace,
                               const CEntitySet& moved, const EntityCopyMap* copies) {
  const CLoop* outer = opening.GetOuterLoop();
  if (outer == nullptr) return {};
  std::vector<CEdge*> candidates;
  for (CEdge* edge : definitionEdges) {
    if (LiesOnPlane(*edge, opening.GetPlane())) candidates.push_back(edge);
  }
  std::vector<CEdge*> mapped;
  CEnumEdgeLoop edges(*outer);
  for (CEdge* edge = nullptr; edges.Next(edge);) {
    if (edge == nullptr) return {};
    const auto source = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const CEdge* candidate) { return SameEnds(*edge, *candidate); });
    if (source == candidates.end()) return {};
    CEdge* exploded = nullptr;
    if (inPlace) {
      if (moved.Contains(*source)) exploded = *source;
    } else if (copies != nullptr) {
      const auto copy = copies->find(*source);
      if (copy != copies->end()) exploded = AsEdge(copy->second);
    }
    if (exploded == nullptr) return {};
    mapped.push_back(exploded);
  }
  return mapped;
}

// Whether a face other than `host` uses one of the edges.
bool TouchesOtherFace(const std::vector<CEdge*>& edges, const CFace* host) {
  for (const CEdge* edge : edges) {
    std::unique_ptr<CEnumFace> faces(edge->NewFaceEnumerator());
    for (CFaceBase* face = nullptr; faces != nullptr && faces->Next(face);) {
      if (face != nullptr && face != static_cast<const CFaceBase*>(host)) return true;
    }
  }
  return false;
}

}  // namespace

void SetPlacementExplodeOperations(IPlacementExplodeOperations* operations) noexcept { g_operations = operations; }
IPlacementExplodeOperations* GetPlacementExplodeOperations() noexcept { return g_operations; }

// --- the entry points ----------------------------------------------------------------------------

void CComponentInstance::Explode(IDrawingContext* context) { ExplodeSlot(context, nullptr); }

void CComponentInstance::ExplodeSlot(IDrawingContext* context, CEntitySet* out) {
  Explode(context, out, false, true, true);
}

void CGroup::ExplodeGroup(IDrawingContext* context, CEntitySet* out, bool passOn) {
  const CComponentDefinition* definition = GetDefinition();
  const bool alone = definition != nullptr && definition->GetInstanceCount() == 1;
  Explode(context, out, alone, passOn, passOn);
}

// --- the explode ---------------------------------------------------------------------------------

bool CComponentInstance::Explode(IDrawingContext* context, CEntitySet* out, bool inPlace, bool applyLayer,
                                 bool applyMaterial) {
  IPlacementExplodeOperations* operations = GetPlacementExplodeOperations();
  CComponentDefinition* definition = m_definition;
  auto* parent = dynamic_cast<CComponent*>(GetParent());
  if (operations == nullptr || definition == nullptr || parent == nullptr) return false;

  // 1. What the content takes over.
  SetChanged();
  CMaterialBase* material = GetMaterial();
  CLayerBase* layer = GetLayer();
  CModelContext* model = GetModel();
  const CTransformation3d transformation = GetTransform();

  // 2. The content, or a copy of it.
  std::vector<CEntity*> list;
  list.reserve(static_cast<size_t>(definition->GetEntityCount()));
  std::vector<CEdge*> definitionEdges;
  for (CDrawingElement* element : EntitySlots(definition->GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    list.push_back(element);
    if (CEdge* edge = AsEdge(element)) definitionEdges.push_back(edge);
  }
  std::unique_ptr<IExplodeCopier> copier = operations->NewCopier(model);
  if (!inPlace && copier != nullptr) copier->CopyEntities(list);
  const EntityCopyMap* copies = !inPlace && copier != nullptr ? &copier->GetCopies() : nullptr;

  // 3. Everything that moves with it.
  std::unique_ptr<IExplodeTransformSet> mover = operations->NewTransformSet(list);
  if (mover == nullptr) return false;
  mover->CollectMoved(false);
  CEntitySet moved(mover->GetMovedSet());
  list.clear();
  moved.ToVector(list);

  // 4. The openings of a cutting definition, cut into the face the placement is glued to.
  bool transformed = false;
  std::vector<CFace*> cuttingFaces;
  const CComponentBehavior* behavior = definition->GetBehavior();
  kestor::geometry::CPlane3d gluePlane;
  CEntity* glueTarget = nullptr;
  CFace* host = nullptr;
  if (behavior != nullptr && behavior->CutsOpening() && GetGluePlane(gluePlane, glueTarget)) host = AsFace(glueTarget);
  if (host != nullptr) {
    std::vector<std::vector<CEdge*>> openings;
    if (IPerimeterFinder* finder = definition->GetPerimeterFinder()) {
      for (int32_t i = 0; i < finder->GetNumOpenings(); ++i) {
        const CFace* opening = finder->GetOpeningFace(i);
        if (opening == nullptr) continue;
        std::vector<CEdge*> mapped = MapOpening(*opening, definitionEdges, inPlace, moved, copies);
        // An opening with an edge that does not map is skipped.
        if (!mapped.empty()) openings.push_back(std::move(mapped));
      }
    }
    mover->TransformWithPath(transformation, nullptr);
    transformed = true;
    for (std::vector<CEdge*>& edges : openings) {
      const auto count = static_cast<int32_t>(edges.size());
      auto* loop = new CLoop(count, edges.data(), host->GetNormal());
      const CFaceProjection2d projection(host);
      if (projection.ClassifyLoop3d(loop, nullptr) == 2) {
        host->AddInnerLoop(loop);
        continue;
      }
      loop->Erase();
      // A loop that would cross faces other than the host is discarded.
      if (TouchesOtherFace(edges, host)) continue;
      auto* face = new CFace(count, edges.data(), host->GetPlane());
      if (face->GetNormal().Dot(host->GetNormal()) < 0) face->Reverse();
      moved.Insert(face);
      list.push_back(face);
      parent->AddEntity(face);
      cuttingFaces.push_back(face);
    }
  }

  // 5. The definition gives its own entities away.
  if (inPlace) {
    definition->ResetEdgeMarks();
    CRelationshipMap* relationships = definition->GetRelationshipMap();
    for (CEntity* entity : list) {
      if (CDrawingElement* element = AsElement(entity)) {
        definition->RemoveEntity(element);
      } else if (entity->GetClassId() == kClassRelationship && relationships != nullptr) {
        relationships->Remove(entity);
      }
    }
  }

  // 6. Annotations that referred to the placement follow the content.
  if (model != nullptr) {
    if (const CBackReferenceTable* table = model->FindBackReferenceTable()) {
      std::vector<CEntity*> referrers;
      std::unique_ptr<IEntityIterator> walk(table->NewIterator(this));
      for (CEntity* referrer = nullptr; walk != nullptr && walk->Next(referrer);) {
        if (referrer != nullptr && !moved.Contains(referrer)) referrers.push_back(referrer);
      }
      for (CEntity* referrer : referrers) {
        if (auto* annotation = dynamic_cast<IAttachedAnnotation*>(referrer)) annotation->ReplaceReference(this, copies);
      }
    }
  }

  // 7 and 8. The placement's material and layer where the content has none.
  for (CEntity* entity : list) {
    CDrawingElement* element = AsElement(entity);
    if (element == nullptr) continue;
    if (applyMaterial && material != nullptr) {
      if (element->GetMaterial() == nullptr) element->SetMaterial(material);
      if (CFace* face = AsFace(element); face != nullptr && face->GetBackMaterial() == nullptr) {
        face->SetBackMaterial(material);
      }
    }
    if (applyLayer) {
      const CLayerBase* on = element->GetLayer();
      if (on == nullptr || on->IsDefaultLayer()) element->SetLayer(layer);
    }
  }

  // 9. Into place.
  if (!transformed) mover->TransformWithPath(transformation, nullptr);

  // 10. In the root component, view texts stand where they were seen.
  if (context != nullptr && dynamic_cast<CComponentDefinitionBase*>(parent) == nullptr) {
    const double width = context->GetViewportWidth();
    const double height = context->GetViewportHeight();
    for (CEntity* entity : list) {
      auto* text = dynamic_cast<IViewText*>(entity);
      if (text == nullptr || !text->GetViewFlag()) continue;
      CPoint3d window;
      if (!context->ProjectToScreen(text->GetPoint(), window) || width <= 0 || height <= 0) continue;
      text->SetScreenPosition(window.x / width, window.y / height);
      text->SetLeaderType(0);
      text->SetViewFlag(false);
    }
  }

  // 11. The content takes new persistent ids, in the order of the old ones.
  CPIDManager* pids = parent->GetPIDManager();
  const CComponentBase* root = model != nullptr ? model->GetRootComponent() : nullptr;
  const bool soleGroup = GetClassId() == kClassGroup && definition->GetInstanceCount() == 1;
  if (pids != nullptr && root != nullptr && root->GetEntityCount() > 0 && !soleGroup) {
    // Sorted in one flat array (a large block, kept for the next explode) rather than a tree of
    // a node per entity; of entities that share an id the first in the list goes.
    kestor::mfc::LargeVector<std::pair<uint64_t, CEntity*>> byId;
    byId.reserve(list.size());
    for (CEntity* entity : list) {
      if (const uint64_t id = entity->GetPersistentId(); id != 0) byId.emplace_back(id, entity);
    }
    std::stable_sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    byId.erase(std::unique(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               byId.end());
    for (const auto& [id, entity] : byId) pids->ReassignPid(entity);
  }

  // 12 and 13. Into the parent, merged with its geometry.
  parent->AddEntities(list);
  operations->MergeNewEntities(*parent, moved, behavior != nullptr && behavior->GetSnapsTo(), this);

  // 14. The faces that only carried a cut go; their holes stay.
  for (CFace* face : cuttingFaces) {
    if (!moved.Contains(face)) continue;
    moved.Remove(face);
    parent->RemoveEntity(face);
    face->Erase();
  }

  if (out != nullptr) out->InsertSet(moved);
  return true;
}
