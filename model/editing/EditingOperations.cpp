// The editing operations the content layers reach through their interfaces: the copier of
// make-unique, the copier, mover, merge and make-unique of explode (a polyline's explode merges
// through the same operations), and the mover of a component's content. Installed wherever this
// layer is linked.
#include "Component.h"
#include "ComponentController.h"
#include "ComponentInstance.h"
#include "Copier.h"
#include "FaceFinder.h"
#include "MergeController.h"
#include "PerimeterFinder.h"
#include "PlacementExplode.h"
#include "TransformSet.h"

#include <memory>
#include <vector>

namespace editing_operations_detail {

// Thin adapters forward interface calls to a concrete copier, transform set, component controller
// or merge, so callers need only the interface types. The factories give each caller a fresh
// adapter, owned through its unique_ptr, while a single shared operations object is registered by
// address. Registration happens as a side effect of initializing a namespace-scope constant, so no
// explicit call starts it.
class EntityCopier final : public IEntityCopier {
 public:
  void AddSharedIterator(IEntityIterator* iterator) override { m_copier.AddSharedIterator(iterator); }
  CEntity* CopyInstance(CEntity* entity) override { return m_copier.CopyInstance(entity); }
  CEntity* GetCopyOf(const CEntity* entity) const override { return m_copier.GetCopyOf(entity); }

 private:
  // Built with a null model, since the factory takes no arguments; the explode copier below is
  // given its model instead.
  CCopier m_copier{nullptr};
};

std::unique_ptr<IEntityCopier> MakeEntityCopier() { return std::make_unique<EntityCopier>(); }

class ExplodeCopier final : public IExplodeCopier {
 public:
  explicit ExplodeCopier(CModelContext* model) : m_copier(model) {}
  void CopyEntities(std::vector<CEntity*>& entities) override { m_copier.CopyEntities(entities); }
  const EntityCopyMap& GetCopies() const override { return m_copier.GetCopies(); }

 private:
  CCopier m_copier;
};

class ExplodeTransformSet final : public IExplodeTransformSet {
 public:
  explicit ExplodeTransformSet(const std::vector<CEntity*>& entities) : m_set(entities) {}
  void CollectMoved(bool withGlue) override { m_set.CollectMoved(withGlue); }
  const CEntitySet& GetMovedSet() const override { return m_set.GetMovedSet(); }
  void TransformWithPath(const kestor::geometry::CTransformation3d& transformation,
                         const CInstancePath* path) override {
    m_set.TransformWithPath(transformation, path);
  }

 private:
  CTransformSet m_set;
};

class PlacementExplodeOperations final : public IPlacementExplodeOperations {
 public:
  bool MakeUniqueIfShared(CModelContext* model, CComponentInstance* placement) override {
    return CComponentController::MakeUniqueIfShared(model, placement);
  }
  std::unique_ptr<IExplodeCopier> NewCopier(CModelContext* model) override {
    return std::make_unique<ExplodeCopier>(model);
  }
  std::unique_ptr<IExplodeTransformSet> NewTransformSet(const std::vector<CEntity*>& entities) override {
    return std::make_unique<ExplodeTransformSet>(entities);
  }
  // Intersection is the process-wide merge option, which is on and which nothing changes.
  void MergeNewEntities(CComponent& component, CEntitySet& newEntities, bool snapToFaces,
                        CComponentInstance* placement) override {
    // The controller receives the addresses of the caller's component and set, not copies, so the
    // merge works on the caller's own objects.
    CMergeController controller(&component, &newEntities);
    controller.Merge(snapToFaces, false, true, placement);
  }
};

// Lists the content into a local vector first, then moves it with one transform set in a single
// call rather than entity by entity.
void TransformContent(CComponent& component, const kestor::geometry::CTransformation3d& transformation) {
  std::vector<CEntity*> content;
  component.SnapshotEntities(content);
  CTransformSet set(content);
  set.Transform(transformation);
}

// Static storage keeps the registered address valid after Install returns. It holds no state, so
// explodes can share it.
PlacementExplodeOperations g_explodeOperations;

// Returns a value only so that it can initialize a constant; the result is always true and reports
// nothing about the setters.
bool Install() {
  SetEntityCopierFactory(&MakeEntityCopier);
  SetPlacementExplodeOperations(&g_explodeOperations);
  SetComponentContentTransformer(&TransformContent);
  SetFaceFinderFactory(&NewPerimeterFaceFinder);
  return true;
}

// Nothing reads this, but removing it would leave all four registrations undone. Keep it below the
// operations object, since initialization within a file follows declaration order.
[[maybe_unused]] const bool g_installed = Install();

}  // namespace editing_operations_detail
