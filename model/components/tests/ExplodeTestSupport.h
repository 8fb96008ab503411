/*
 * An InstalledOperations object registers its Operations member through a global setter, and an
 * explode that runs while it lives gets its helpers from there. Operations makes a new Copier or
 * Mover for each request and keeps lists of the placements and merges it was handed, which a test
 * reads afterwards. A Copier remembers each copy by its source, so entities joined before copying
 * stay joined after it. A Mover works in two steps: it collects first and transforms what it
 * collected. TestText plays a text among the content and mostly records what it is told.
 */
#pragma once
// Small stand-ins for the editing operations that explode uses: a copier of edges, faces and
// other elements, a mover that carries the vertices of moved edges and faces, a merge that notes
// its call, and a make-unique that copies a shared definition.

#include "AttachedAnnotation.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "Loop.h"
#include "PlacementExplode.h"
#include "Vertex.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace explode_test {

class Copier final : public IExplodeCopier {
 public:
  void CopyEntities(std::vector<CEntity*>& entities) override {
    // Each slot of the caller's list is overwritten with the copy, so order and length stay as
    // they were and a null slot stays null.
    for (CEntity*& entity : entities) entity = Copy(entity);
  }
  const EntityCopyMap& GetCopies() const override { return m_copies; }

  CEntity* Copy(CEntity* source) {
    if (source == nullptr) return nullptr;
    // Asking twice for one source gives the same copy. Two edges that meet at a vertex therefore
    // meet at one copied vertex, and an edge listed both alone and through its face is copied
    // once.
    if (const auto found = m_copies.find(source); found != m_copies.end()) return found->second;
    CEntity* copy = nullptr;
    if (auto* vertex = dynamic_cast<CVertex*>(source)) {
      copy = new CVertex(vertex->GetPosition());
    } else if (auto* edge = dynamic_cast<CEdge*>(source)) {
      // The ends go through Copy as well, so the vertices enter the map although the caller may
      // never have listed them.
      auto* made = new CEdge(static_cast<CVertex*>(Copy(edge->GetStartVertex())),
                             static_cast<CVertex*>(Copy(edge->GetEndVertex())), false);
      made->CopyDrawingPropertiesFrom(*edge);
      if (edge->GetMaterial() != nullptr) made->SetMaterial(edge->GetMaterial());
      copy = made;
    } else if (auto* face = dynamic_cast<CFace*>(source)) {
      // The loop's edges are copied before the face, since the new face is built from the copied
      // edges and would otherwise share edges with its source.
      std::vector<CEdge*> outer = LoopEdges(*face->GetOuterLoop());
      auto* made = new CFace(static_cast<int32_t>(outer.size()), outer.data(), face->GetPlane());
      // Counting starts at 1 because the outer loop was already used to build the face. Each inner
      // loop takes the normal of the new face.
      for (int32_t i = 1; i < face->GetNumLoops(); ++i) {
        std::vector<CEdge*> inner = LoopEdges(*face->GetLoop(i));
        made->AddInnerLoop(new CLoop(static_cast<int32_t>(inner.size()), inner.data(), made->GetNormal()));
      }
      if (face->GetMaterial() != nullptr) made->SetMaterial(face->GetMaterial());
      if (face->GetBackMaterial() != nullptr) made->SetBackMaterial(face->GetBackMaterial());
      made->SetLayer(face->GetLayerField());
      copy = made;
    } else if (auto* placement = dynamic_cast<CComponentInstance*>(source)) {
      auto* made = static_cast<CComponentInstance*>(placement->Clone());
      // The clone's definition is cleared first, so that AddInstance is the step that ties the
      // copy to the definition and registers it there.
      made->SetDefinition(nullptr);
      if (placement->GetDefinition() != nullptr) placement->GetDefinition()->AddInstance(made);
      copy = made;
    } else {
      copy = source->Clone();
    }
    // The copy carries the same persistent id as its source, whichever branch made it.
    copy->SetPersistentId(source->GetPersistentId());
    m_copies[source] = copy;
    return copy;
  }

 private:
  std::vector<CEdge*> LoopEdges(const CLoop& loop) {
    std::vector<CEdge*> edges;
    CEnumEdgeLoop walk(loop);
    for (CEdge* edge = nullptr; walk.Next(edge);) edges.push_back(static_cast<CEdge*>(Copy(edge)));
    return edges;
  }

  // Source to copy. The pointers are not owned here: the map goes away with the copier, the copies
  // do not.
  EntityCopyMap m_copies;
};

class Mover final : public IExplodeTransformSet {
 public:
  // The list is copied, so the caller may change or drop its own vector afterwards.
  explicit Mover(const std::vector<CEntity*>& entities) : m_entities(entities) {}
  void CollectMoved(bool) override {
    // Has to run before TransformWithPath, which moves nothing while the set is empty. Vertices
    // get in through the edges, since a face or an edge listed alone would leave its corners
    // behind.
    for (CEntity* entity : m_entities) {
      if (entity == nullptr) continue;
      m_moved.Insert(entity);
      if (auto* face = dynamic_cast<CFace*>(entity)) {
        std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
        for (CEdge* edge = nullptr; edges->Next(edge);) AddEdge(edge);
      } else if (auto* edge = dynamic_cast<CEdge*>(entity)) {
        AddEdge(edge);
      }
    }
  }
  const CEntitySet& GetMovedSet() const override { return m_moved; }
  void TransformWithPath(const kestor::geometry::CTransformation3d& transformation, const CInstancePath*) override {
    // Counts the calls, not the entities moved. Each member of the set is transformed once per
    // call, which is why a vertex shared by two edges must be held in a set and not in a list.
    ++applied;
    for (CEntity* entity : m_moved) entity->Transform(transformation);
  }
  int applied = 0;

 private:
  void AddEdge(CEdge* edge) {
    m_moved.Insert(edge);
    m_moved.Insert(edge->GetStartVertex());
    m_moved.Insert(edge->GetEndVertex());
  }
  std::vector<CEntity*> m_entities;
  CEntitySet m_moved;
};

// Make-unique copies the definition's faces and edges into a new definition of the same type in
// the same list.
class Operations final : public IPlacementExplodeOperations {
 public:
  bool MakeUniqueIfShared(CModelContext*, CComponentInstance* placement) override {
    // Noted before the test for sharing, so the list also holds placements that were left as they
    // were.
    uniqued.push_back(placement);
    CComponentDefinition* shared = placement->GetDefinition();
    // With one instance there is nobody to separate from: a count of 1 returns false, a count of 2
    // or more goes on to copy.
    if (shared == nullptr || shared->GetInstanceCount() < 2) return false;
    auto* own = CComponentDefinition::Create(shared->GetName(), shared->GetType());
    shared->GetOwningDefinitionList()->Add(own);
    // One copier serves the whole definition, so faces and edges that shared vertices in the old
    // definition share them in the new one too.
    Copier copier;
    std::vector<CEntity*> entities;
    for (CDrawingElement* element : EntitySlots(shared->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker()) entities.push_back(element);
    }
    copier.CopyEntities(entities);
    for (CEntity* entity : entities) own->Add(entity);
    // The placement leaves the old definition before it joins the new one, so it is not counted by
    // both at once.
    shared->RemoveInstance(placement);
    own->AddInstance(placement);
    return true;
  }
  std::unique_ptr<IExplodeCopier> NewCopier(CModelContext*) override { return std::make_unique<Copier>(); }
  std::unique_ptr<IExplodeTransformSet> NewTransformSet(const std::vector<CEntity*>& entities) override {
    return std::make_unique<Mover>(entities);
  }
  void MergeNewEntities(CComponent& component, CEntitySet& entities, bool snap, CComponentInstance* placement) override {
    // The size is taken at the time of the call, so later changes to the set do not show in the
    // record.
    merged.push_back({&component, entities.GetSize(), snap, placement});
  }

  struct Merge {
    CComponent* component;
    size_t count;
    bool snap;
    CComponentInstance* placement;
  };
  std::vector<CComponentInstance*> uniqued;
  std::vector<Merge> merged;
};

// A text of the content: attached to entities, drawn with a font, maybe standing in the view.
class TestText final : public CDrawingElement, public IAttachedAnnotation, public IViewText {
 public:
  bool RefersIntoPlacement(const CEntity*) const override { return false; }
  void GatherReferencedEntities(CEntitySet& set, bool) const override {
    for (CEntity* target : targets) set.Insert(target);
  }
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override {
    std::replace(targets.begin(), targets.end(), old, replacement);
  }
  void ReplaceReference(CEntity* old, const EntityCopyMap* copies) override {
    // Only records the call and leaves targets alone, unlike ReplaceReferencedEntity. Entries at
    // the same index of replaced and copyMaps belong to one call.
    replaced.push_back(old);
    copyMaps.push_back(copies);
  }
  void OnEntitiesErased(const CEntitySet&, bool) override {}
  void TransformFollowing(const kestor::geometry::CTransformation3d&, const kestor::geometry::CTransformation3d&, int32_t,
                          int32_t, const CInstancePath*) override {}
  bool GetViewFlag() const override { return viewFlag; }
  void SetViewFlag(bool flag) override { viewFlag = flag; }
  kestor::geometry::CPoint3d GetPoint() const override { return point; }
  void SetScreenPosition(double x, double y) override { screen = kestor::geometry::CPoint3d(x, y, 0); }
  void SetLeaderType(int32_t type) override { leader = type; }
  void Transform(const kestor::geometry::CTransformation3d& t) override { point = t.TransformedPoint(point); }
  // The copy constructor brings everything along, recorded calls included, and targets still point
  // at the entities of the source.
  CEntity* Clone() const override { return new TestText(*this); }

  std::vector<CEntity*> targets;
  std::vector<CEntity*> replaced;
  std::vector<const EntityCopyMap*> copyMaps;
  bool viewFlag = false;
  kestor::geometry::CPoint3d point;
  // SetScreenPosition stores z = 0, so a z of -1 tells that it was never called.
  kestor::geometry::CPoint3d screen{-1, -1, -1};
  int32_t leader = 1;
};

// Installed for the life of the object.
class InstalledOperations {
 public:
  InstalledOperations() { SetPlacementExplodeOperations(&operations); }
  // Leaves no operations installed instead of restoring earlier ones, so two of these objects
  // should not overlap in time.
  ~InstalledOperations() { SetPlacementExplodeOperations(nullptr); }
  // The registered pointer is the address of a member, so a copy would be an object whose
  // operations are not the installed ones.
  InstalledOperations(const InstalledOperations&) = delete;
  InstalledOperations& operator=(const InstalledOperations&) = delete;
  Operations operations;
};

}  // namespace explode_test
