#pragma once
// CCopier: copies entities by writing them through the object archive into a memory file and
// reading them back. Whatever an entity's record refers to comes along once (topology among the
// copies is kept), except the shared objects, which the archive is told of before writing and,
// in the same order, before reading, so that the copies point at the very same objects.
//
// The module also holds the geometric helpers of explode, the glue step and the face finder.

#include "AttachedAnnotation.h"
#include "EntitySet.h"
#include "LargeBlock.h"
#include "MapPtrToPtr.h"
#include "Plane3d.h"
#include "Point3d.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CComponent;
class CComponentInstance;
class CEdge;
class CEdgeUse;
class CEntity;
class CFace;
class CModelContext;
class IEntityIterator;

namespace kestor::mfc {
class CArchive;
class CMemFile;
}  // namespace kestor::mfc

class CCopier {
 public:
  // With a model: its root component's materials, definitions and layers and the model's fonts
  // are shared, in that order. Without one nothing is shared yet.
  explicit CCopier(CModelContext* model);
  virtual ~CCopier();
  CCopier(const CCopier&) = delete;
  CCopier& operator=(const CCopier&) = delete;

  // Takes the iterator over (a null one is ignored).
  void AddSharedIterator(IEntityIterator* iterator);

  // The vector's entities (with the relationships among them) are replaced by their top-level
  // copies; answers their number.
  int32_t CopyEntities(std::vector<CEntity*>& entities);
  // The first copy, or null when nothing was read.
  CEntity* CopyInstance(CEntity* entity);

  // The two halves of a copy. Store may append relationships to its argument; Load appends to
  // its output, and may run again on the same stored data, each time making new copies.
  int32_t Store(std::vector<CEntity*>& entities);
  int32_t Load(std::vector<CEntity*>& out);

  // Appends the relationships whose ends are both listed (when the first entity's parent is a
  // component), then marks the anchors of listed annotations that leave the list for a detached
  // write.
  static void CollectRelated(std::vector<CEntity*>& entities);

  // Drops the stored data and both maps; with the flag the shared iterators go too.
  void Reset(bool destroyIterators);

  // Source to copy for every object the last load made or shared (a shared object maps to
  // itself). Made when first asked for, as the index map is.
  const EntityCopyMap& GetCopies() const;
  CEntity* GetCopyOf(const CEntity* entity) const;
  // Every pointer the last store numbered (class records included) to its archive index. Made
  // when first asked for: a copy of a large definition would otherwise fill a table no one reads.
  const kestor::mfc::CMapPtrToPtr& GetIndexMap() const;
  int32_t GetStoredCount() const noexcept { return m_storedCount; }
  const CEntitySet& GetKeptAnchorTargets() const noexcept { return m_keptAnchorTargets; }

 private:
  void MapShared(kestor::mfc::CArchive& archive);

  std::unique_ptr<kestor::mfc::CMemFile> m_file;
  int32_t m_storedCount = 0;
  std::vector<std::unique_ptr<IEntityIterator>> m_shared;
  // Filled from m_storedByIndex on the first GetIndexMap after a store.
  mutable kestor::mfc::CMapPtrToPtr m_indexes;
  mutable bool m_indexesMade = false;
  // The stored pointers by index, to point the copy map after a load.
  std::vector<const void*> m_storedByIndex;
  // Source and copy of every entity the last load made or shared, in index order; the copy map is
  // filled from them on the first GetCopies after a load. A large block, kept for the next copy.
  kestor::mfc::LargeVector<std::pair<CEntity*, CEntity*>> m_copyPairs;
  mutable EntityCopyMap m_copies;
  mutable bool m_copiesMade = false;
  CEntitySet m_keptAnchorTargets;
};

// The faces that use every one of the `count` edges (in the first edge's order); answers how
// many. A count below 1 answers 0 and leaves `faces` alone.
int32_t CollectFaceEdgeLoop(int32_t count, CEdge* const* edges, std::vector<CFace*>& faces);

// The point an instance stands on: its definition's box centre (or minimum corner) at z 0,
// placed by the instance's transformation.
kestor::geometry::CPoint3d GetGluePoint(const CComponentInstance& instance, bool useCentre);
// The face under the glue point in the instance's base plane (either orientation), searched
// through nested placements; the outermost placement of the path when there is one. Paths that
// begin with an excluded entity are skipped. Null when nothing matches.
CEntity* FindGlueFace(const CComponentInstance& instance, CComponent& component, const CEntitySet& exclusion,
                      bool useCentre);

// Removes the spikes of the face's outer loop (a use that runs straight back along the one
// before it); false when the face has no outer loop or is left with 2 uses or fewer.
bool RemoveLoopSpikes(CFace& face, CComponent* component);
// Folds the use that doubles back onto its previous use.
void RemoveSpike(CEdgeUse& use, CComponent* component);
