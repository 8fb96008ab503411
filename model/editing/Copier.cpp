#include "Copier.h"

#include "Archive.h"
#include "Component.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "Guid.h"
#include "LargeBlock.h"
#include "Loop.h"
#include "Vertex.h"
#include "InstancePath.h"
#include "LayerBase.h"
#include "MaterialManager.h"
#include "MemFile.h"
#include "ModelContext.h"
#include "ComponentController.h"
#include "Relationship.h"
#include "UnitVector3d.h"
#include "VersionMap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::mfc::CObject;

namespace copier_detail {

// Grows its buffer geometrically: copying a large definition must not reallocate once per KiB.
// A buffer of megabytes is a large block, kept when freed for the next copy (a boolean copies each
// operand, then the next operation copies again), and the first large block is as long as the
// longest a copy has needed: writing then finds its pages in place instead of faulting in and
// clearing fresh ones. A large block grows by moving its pages, not copying them.
class GrowingMemFile final : public kestor::mfc::CMemFile {
 public:
  GrowingMemFile() : CMemFile(1024) {}
  GrowingMemFile(const GrowingMemFile&) = delete;
  GrowingMemFile& operator=(const GrowingMemFile&) = delete;
  // Frees the buffer here: the base's destructor would free it as a heap block.
  ~GrowingMemFile() override { Close(); }

  void GrowFile(uint64_t newSize) override {
    uint64_t size = std::max(newSize, GetBufferSize() * 2);
    if (PD_POOLED_ALLOCATION && m_blockBytes == 0 && size >= kestor::mfc::kLargeBlockBytes) {
      size = std::max<uint64_t>(size, s_longestBlock.load(std::memory_order_relaxed));
    }
    CMemFile::GrowFile(size);
  }
  uint8_t* Alloc(std::size_t bytes) override { return Realloc(nullptr, bytes); }
  // Called before the base takes the new size: GetBufferSize() is still the old buffer's.
  uint8_t* Realloc(uint8_t* buffer, std::size_t bytes) override {
    if (!PD_POOLED_ALLOCATION || bytes < kestor::mfc::kLargeBlockBytes) {
      if (m_blockBytes == 0) return static_cast<uint8_t*>(buffer != nullptr ? std::realloc(buffer, bytes) : std::malloc(bytes));
    }
    uint8_t* grown = nullptr;
    try {
      if (m_blockBytes != 0) {
        grown = static_cast<uint8_t*>(kestor::mfc::ResizeLargeBlock(buffer, m_blockBytes, bytes));
      } else {
        grown = static_cast<uint8_t*>(kestor::mfc::AllocateLargeBlock(bytes));
        if (buffer != nullptr) {
          std::memcpy(grown, buffer, static_cast<std::size_t>(std::min<uint64_t>(GetBufferSize(), bytes)));
          std::free(buffer);
        }
      }
    } catch (const std::bad_alloc&) {
      return nullptr;  // the base throws its memory exception
    }
    m_blockBytes = bytes;
    return grown;
  }
  void Free(uint8_t* buffer) override {
    if (m_blockBytes != 0) {
      std::size_t longest = s_longestBlock.load(std::memory_order_relaxed);
      while (longest < m_blockBytes && !s_longestBlock.compare_exchange_weak(longest, m_blockBytes)) {
      }
      kestor::mfc::FreeLargeBlock(buffer, std::exchange(m_blockBytes, 0));
    } else {
      std::free(buffer);
    }
  }

 private:
  std::size_t m_blockBytes = 0;  // of the large block held; 0: the buffer is a heap block
  // The longest large block a copy has held, process-wide.
  static inline std::atomic<std::size_t> s_longestBlock{0};
};

// Copies are written in the current form and read by the class versions of their own records,
// whatever a save or load around them set: target 19000 and no class-version map, both put back
// on every way out.
class CopyFormatScope {
 public:
  CopyFormatScope() noexcept
      : m_version(kestor::mfc::GetFileFormatVersion()), m_map(kestor::mfc::ExchangeCurrentVersionMap(nullptr)) {
    kestor::mfc::SetFileFormatVersion(kestor::mfc::kCurrentFileFormatVersion);
  }
  ~CopyFormatScope() {
    kestor::mfc::SetFileFormatVersion(m_version);
    delete kestor::mfc::ExchangeCurrentVersionMap(m_map);
  }
  CopyFormatScope(const CopyFormatScope&) = delete;
  CopyFormatScope& operator=(const CopyFormatScope&) = delete;

 private:
  int32_t m_version;
  kestor::mfc::CVersionMap* m_map;
};

// Faces and edges, most of what is copied, are never annotations: their class id tells them
// apart without the search through the class tree that the cast costs.
IAttachedAnnotation* AnnotationOf(CEntity* entity) {
  if (entity == nullptr) return nullptr;
  const int32_t id = entity->GetClassId();
  if (id == kClassVertex || id == kClassEdge || id == kClassFace || id == kClassLoop || id == kClassEdgeUse) return nullptr;
  return dynamic_cast<IAttachedAnnotation*>(entity);
}

void AddIfAny(CCopier& copier, IEntityIterator* iterator) {
  if (iterator != nullptr) copier.AddSharedIterator(iterator);
}

constexpr int32_t kArchiveBuffer = 4096;

}  // namespace copier_detail

CCopier::CCopier(CModelContext* model) {
  if (model == nullptr) return;
  auto* root = dynamic_cast<CComponent*>(model->GetRootComponent());
  if (root != nullptr) {
    if (CMaterialManager* materials = root->GetMaterialManager()) {
      copier_detail::AddIfAny(*this, materials->CreateIterator());
    }
    if (CDefinitionList* definitions = root->GetDefinitionList()) {
      copier_detail::AddIfAny(*this, definitions->NewIterator());
    }
    if (CLayerManagerBase* layers = root->GetLayerManager()) copier_detail::AddIfAny(*this, layers->NewIterator());
  }
  if (const auto* fonts = dynamic_cast<const IComponentControllerModel*>(model)) {
    copier_detail::AddIfAny(*this, fonts->NewFontIterator());
  }
}

CCopier::~CCopier() = default;

void CCopier::AddSharedIterator(IEntityIterator* iterator) {
  if (iterator != nullptr) m_shared.emplace_back(iterator);
}

void CCopier::Reset(bool destroyIterators) {
  m_file.reset();
  m_storedCount = 0;
  m_indexes.RemoveAll();
  m_indexesMade = false;
  m_storedByIndex.clear();
  m_copyPairs.clear();
  m_copies.clear();
  m_copiesMade = false;
  if (destroyIterators) m_shared.clear();
}

const kestor::mfc::CMapPtrToPtr& CCopier::GetIndexMap() const {
  if (!m_indexesMade) {
    m_indexes.InitHashTable(m_storedByIndex.size());
    for (std::size_t index = 1; index < m_storedByIndex.size(); ++index) {
      if (m_storedByIndex[index] != nullptr) m_indexes.SetAt(m_storedByIndex[index], index);
    }
    m_indexesMade = true;
  }
  return m_indexes;
}

const EntityCopyMap& CCopier::GetCopies() const {
  if (!m_copiesMade) {
    m_copies.clear();
    m_copies.reserve(m_copyPairs.size());
    for (const auto& [source, copy] : m_copyPairs) m_copies[source] = copy;
    m_copiesMade = true;
  }
  return m_copies;
}

CEntity* CCopier::GetCopyOf(const CEntity* entity) const {
  const EntityCopyMap& copies = GetCopies();
  const auto found = copies.find(const_cast<CEntity*>(entity));
  return found != copies.end() ? found->second : nullptr;
}

int32_t CCopier::CopyEntities(std::vector<CEntity*>& entities) {
  Store(entities);
  entities.clear();
  CurveCheckList::Clear();
  int32_t count = 0;
  try {
    count = Load(entities);
  } catch (...) {
    CurveCheckList::Clear();
    throw;
  }
  // A curve not all of whose edges came along is dissolved; its copied edges stay.
  CurveCheckList::Resolve(false, true);
  return count;
}

CEntity* CCopier::CopyInstance(CEntity* entity) {
  std::vector<CEntity*> entities{entity};
  CopyEntities(entities);
  return entities.empty() ? nullptr : entities.front();
}

void CCopier::CollectRelated(std::vector<CEntity*>& entities) {
  CEntitySet set;
  set.InsertVector(entities);
  if (!entities.empty()) {
    auto* parent = dynamic_cast<CComponent*>(entities.front() != nullptr ? entities.front()->GetParent() : nullptr);
    if (parent == nullptr) return;
    std::vector<CEntity*> relationships;
    if (const CRelationshipMap* map = parent->GetRelationshipMap()) {
      for (CRelationship* relationship : map->GetRelationships()) {
        if (relationship != nullptr && set.Contains(relationship->GetDriving()) &&
            set.Contains(relationship->GetDriven())) {
          relationships.push_back(relationship);
        }
      }
    }
    entities.insert(entities.end(), relationships.begin(), relationships.end());
  }
  set.Clear();
  for (CEntity* entity : entities) {
    if (entity != nullptr) entity->GatherRelated(set);
  }
  // An attachment that stays behind travels as a free point; the source keeps it.
  for (CEntity* entity : entities) {
    if (IAttachedAnnotation* annotation = copier_detail::AnnotationOf(entity)) annotation->OnEntitiesErased(set, true);
  }
}

void CCopier::MapShared(CArchive& archive) {
  for (const std::unique_ptr<IEntityIterator>& iterator : m_shared) {
    iterator->Reset();
    for (CEntity* entity = nullptr; iterator->Next(entity);) {
      if (entity != nullptr) archive.MapObject(entity);
    }
  }
  for (CEntity* entity : m_keptAnchorTargets) archive.MapObject(entity);
}

int32_t CCopier::Store(std::vector<CEntity*>& entities) {
  CollectRelated(entities);
  Reset(false);
  copier_detail::CopyFormatScope format;
  m_file = std::make_unique<copier_detail::GrowingMemFile>();
  CArchive archive(m_file.get(), CArchive::kStore, copier_detail::kArchiveBuffer, nullptr);

  // Entities that copied annotations are attached to without being copied are shared too.
  auto collectAnchors = [this](CEntity* entity) {
    if (IAttachedAnnotation* annotation = copier_detail::AnnotationOf(entity)) {
      annotation->GatherReferencedEntities(m_keptAnchorTargets, false);
    }
  };
  auto* component = entities.size() == 1 ? dynamic_cast<CComponent*>(entities.front()) : nullptr;
  if (component != nullptr) {
    std::vector<CEntity*> content;
    component->SnapshotEntities(content);
    for (CEntity* entity : content) collectAnchors(entity);
  } else {
    for (CEntity* entity : entities) collectAnchors(entity);
  }
  for (CEntity* entity : entities) m_keptAnchorTargets.Remove(entity);
  MapShared(archive);

  m_storedCount = static_cast<int32_t>(entities.size());
  archive.WriteInt32(static_cast<uint32_t>(m_storedCount));
  for (CEntity* entity : entities) archive.WriteObject(entity);

  m_storedByIndex = archive.TakeStoredEntries();
  archive.Close();
  return m_storedCount;
}

int32_t CCopier::Load(std::vector<CEntity*>& out) {
  if (m_file == nullptr || m_storedCount == 0) return 0;
  copier_detail::CopyFormatScope format;
  m_file->Seek(0, kestor::mfc::CFile::kBegin);
  CArchive archive(m_file.get(), CArchive::kLoad, copier_detail::kArchiveBuffer, nullptr);
  int32_t appended = 0;
  try {
    MapShared(archive);
    int32_t count = 0;
    archive.ReadInt32(count);
    if (count < 0) count = 0;
    archive.CheckReadCount(static_cast<uint64_t>(count), 1);
    out.reserve(out.size() + static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      auto* entity = dynamic_cast<CEntity*>(archive.ReadObject(&CEntity::s_runtimeClass));
      if (entity == nullptr) continue;
      if (auto* instance = IsPlacementClassId(entity->GetClassId()) ? dynamic_cast<CComponentInstance*>(entity) : nullptr) {
        kestor::utils::GUID guid{};
        kestor::utils::CreateGuid(guid);
        instance->SetGuid(guid);
      }
      out.push_back(entity);
      ++appended;
    }
  } catch (...) {
    out.resize(out.size() - static_cast<std::size_t>(appended));
    // What the failed read made is freed; the curve checks must not name it.
    CurveCheckList::Clear();
    archive.DeleteUntakenObjects();
    throw;
  }

  m_copies.clear();
  m_copiesMade = false;
  m_copyPairs.clear();
  m_copyPairs.reserve(m_storedByIndex.size());
  for (std::size_t index = 1; index < m_storedByIndex.size(); ++index) {
    CObject* loaded = archive.GetLoadedObject(index);
    if (loaded == nullptr || m_storedByIndex[index] == nullptr) continue;
    // Both tables number objects and class records alike: where the load holds an object, the
    // store held one of the same class.
    // The class chain answers without the cast's search through every base of a face or edge.
    auto* copy = loaded->IsKindOf(&CEntity::s_runtimeClass) ? static_cast<CEntity*>(loaded) : nullptr;
    if (copy == nullptr) continue;
    auto* source = static_cast<CEntity*>(static_cast<CObject*>(const_cast<void*>(m_storedByIndex[index])));
    m_copyPairs.emplace_back(source, copy);
  }
  archive.Close();
  return appended;
}

// --- geometric helpers ----------------------------------------------------------------------------

int32_t CollectFaceEdgeLoop(int32_t count, CEdge* const* edges, std::vector<CFace*>& faces) {
  if (count < 1 || edges == nullptr) return 0;
  faces.clear();
  auto facesOf = [](const CEdge* edge, std::vector<CFace*>& into) {
    if (edge == nullptr) return;
    std::unique_ptr<CEnumFace> walk(edge->NewFaceEnumerator());
    for (CFaceBase* face = nullptr; walk != nullptr && walk->Next(face);) {
      if (auto* f = dynamic_cast<CFace*>(face)) into.push_back(f);
    }
  };
  facesOf(edges[0], faces);
  for (int32_t i = 1; i < count && !faces.empty(); ++i) {
    std::vector<CFace*> here;
    facesOf(edges[i], here);
    if (here.empty()) {
      faces.clear();
      break;
    }
    std::erase_if(faces, [&](CFace* face) { return std::find(here.begin(), here.end(), face) == here.end(); });
  }
  return static_cast<int32_t>(faces.size());
}

CPoint3d GetGluePoint(const CComponentInstance& instance, bool useCentre) {
  CBoundingBox3d box;
  if (const CComponentDefinition* definition = instance.GetDefinition()) definition->AccumulateBounds(box);
  CPoint3d point = box.xmax < box.xmin ? CPoint3d(0, 0, 0)
                   : useCentre   ? CPoint3d((box.xmin + box.xmax) * 0.5, (box.ymin + box.ymax) * 0.5, 0)
                                 : CPoint3d(box.xmin, box.ymin, 0);
  point.z = 0;
  return instance.GetTransform().TransformedPoint(point);
}

CEntity* FindGlueFace(const CComponentInstance& instance, CComponent& component, const CEntitySet& exclusion,
                      bool useCentre) {
  const CTransformation3d placement = instance.GetTransform();
  const CPoint3d origin = placement.Origin();
  const kestor::geometry::CUnitVector3d normal = placement.ZAxis();
  const CPlane3d base(normal.x, normal.y, normal.z, -(normal.x * origin.x + normal.y * origin.y + normal.z * origin.z));
  const CPoint3d point = GetGluePoint(instance, useCentre);
  std::vector<CInstancePath> paths;
  component.FindPathsAtPoint(point, paths);
  for (const CInstancePath& path : paths) {
    CEntity* first = path.GetInstanceCount() > 0 ? path.GetInstanceAt(0) : path.GetLeafEntity();
    if (first == nullptr || exclusion.Contains(first)) continue;
    auto* face = dynamic_cast<CFace*>(path.GetLeafEntity());
    if (face == nullptr) continue;
    CPlane3d plane = face->GetPlane();
    path.GetTransform().TransformPlane(plane);
    if (!plane.IsEqual(base, false, 0.001)) continue;
    return path.GetInstanceCount() > 0 ? path.GetInstanceAt(0) : face;
  }
  return nullptr;
}

// --- spikes ----------------------------------------------------------------------------------------

namespace copier_spike_detail {

struct Ray {
  CPoint3d origin;
  kestor::geometry::CVector3d direction;
};

kestor::geometry::CVector3d UnitFrom(const CPoint3d& from, const CPoint3d& to) {
  kestor::geometry::CVector3d d = to - from;
  double length = 0;
  if (!d.NormalizeGetLength(length)) return {};
  return d;
}

// Within the tolerance of the line through the ray's origin along its direction.
bool IsOnRay(const CPoint3d& point, const Ray& ray) {
  const kestor::geometry::CVector3d offset = point - ray.origin;
  const double along = offset.Dot(ray.direction);
  const CPoint3d foot = ray.origin + ray.direction * along;
  return point.Distance(foot) < kestor::geometry::LengthTolerance;
}

}  // namespace copier_spike_detail

void RemoveSpike(CEdgeUse& use, CComponent* component) {
  if (CFaceBase* face = use.GetFace()) face->ResetBounds();
  CEdgeUse* previous = use.GetPrevious();
  if (previous == nullptr || previous == &use) return;
  CVertex* p = previous->GetStartVertex();
  CVertex* q = previous->GetEndVertex();
  CVertex* r = use.GetEndVertex();
  if (p == nullptr || q == nullptr || r == nullptr) return;
  CEdgeUse* first = previous;
  CEdgeUse* second = &use;
  if (p != r && !p->GetPosition().IsEqual(r->GetPosition(), kestor::geometry::LengthTolerance)) {
    CEdge* added = nullptr;
    if (p->GetPosition().Distance(q->GetPosition()) > q->GetPosition().Distance(r->GetPosition())) {
      added = previous->GetEdge() != nullptr ? previous->GetEdge()->SplitAtPoint(r) : nullptr;
      first = &use;
      second = use.GetPrevious();
    } else {
      added = use.GetEdge() != nullptr ? use.GetEdge()->SplitAtPoint(p) : nullptr;
      first = previous;
      second = previous->GetNext();
    }
    if (added == nullptr) return;  // the vertex was not inside the other segment after all
    if (component != nullptr && (second == nullptr || added != second->GetEdge())) component->AddEntity(added);
  }
  if (first == nullptr || second == nullptr || first == second) return;
  CEdge* kept = first->GetEdge();
  CEdge* folded = second->GetEdge();
  first->Erase();
  second->Erase();
  if (kept == nullptr || folded == nullptr || kept == folded) return;
  kept->MergeWith(folded, component);
  if (folded->GetNumFaces() != 0) return;
  if (component != nullptr && folded->GetParent() == component) {
    folded->RemoveFromComponent(component);
  } else if (folded->GetParent() == nullptr) {
    folded->Erase();
  }
}

bool RemoveLoopSpikes(CFace& face, CComponent* component) {
  using namespace copier_spike_detail;
  // Each removal takes at least one use out of the loop, so the walk ends.
  for (;;) {
    CLoop* outer = face.GetOuterLoop();
    if (outer == nullptr) return false;
    CEdgeUse* start = outer->GetFirstUse();
    if (start == nullptr || start->GetPrevious() == nullptr) return false;
    const int32_t count = outer->GetNumEdgeUses();
    CEdgeUse* before = start->GetPrevious();
    if (before->GetStartVertex() == nullptr || before->GetEndVertex() == nullptr) return false;
    Ray reference{before->GetStartVertex()->GetPosition(),
                  UnitFrom(before->GetStartVertex()->GetPosition(), before->GetEndVertex()->GetPosition())};
    CEdgeUse* spike = nullptr;
    CEdgeUse* use = start;
    for (int32_t i = 0; i < count && use != nullptr; ++i, use = use->GetNext()) {
      if (use->GetStartVertex() == nullptr || use->GetEndVertex() == nullptr) return false;
      const CPoint3d s = use->GetStartVertex()->GetPosition();
      const CPoint3d e = use->GetEndVertex()->GetPosition();
      const kestor::geometry::CVector3d d = UnitFrom(s, e);
      if (reference.direction.Dot(d) < 0 && IsOnRay(e, reference)) {
        spike = use;
        break;
      }
      reference = Ray{e, d};
    }
    if (spike == nullptr) return count > 2;
    if (count <= 2) return false;
    RemoveSpike(*spike, component);
    face.ResetBounds();
  }
}
