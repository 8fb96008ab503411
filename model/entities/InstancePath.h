#pragma once
// CInstancePath: one occurrence of an entity seen through nested placements. It names the
// placements from the outermost (in the root component) inwards and optionally a leaf entity
// inside the innermost definition. It holds plain pointers and owns none of the entities, so it
// must not outlive them, unless it is watched: a watched path (one a caller of the library keeps)
// hears when an entity it names is destroyed, drops it and stays invalid from then on.
//
// Size: 48 bytes.

#include "Transformation3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CEntity;
class IDrawingContext;

class CInstancePath {
 public:
  CInstancePath() = default;
  // Instances, leaf and the lost mark; a copy is not watched.
  CInstancePath(const CInstancePath& other);
  // Copies instances and leaf; a copy left without leaf whose last instance is no placement
  // takes that entry as its leaf. The target keeps its own watching.
  CInstancePath& operator=(const CInstancePath& other);
  virtual ~CInstancePath();

  // --- building ---------------------------------------------------------------------------------
  // Appends to the instances whatever the entity is.
  void Push(CEntity* entity);
  // An instance or a group joins the instances; anything else (an image, null) replaces the leaf.
  void Append(CEntity* entity);
  // The same as Append, for the point-location passes.
  void AppendPlacementOrLeaf(CEntity* entity) { Append(entity); }
  // The other path's instances in order, then its leaf (also a null one).
  void AppendPath(const CInstancePath& other);
  void SetTo(CEntity* entity);
  // The leaf when there is one, else the last instance; nothing on an empty path.
  void Pop();
  // The last instance; the leaf stays.
  void PopInstance();
  // The index must name an existing instance.
  void SetAt(int32_t index, CEntity* entity);
  void Clear();

  // --- reading ----------------------------------------------------------------------------------
  int32_t GetInstanceCount() const noexcept { return static_cast<int32_t>(m_instances.size()); }
  // The instance count, plus 1 with a leaf.
  int32_t GetFullDepth() const noexcept { return GetInstanceCount() + (m_leaf != nullptr ? 1 : 0); }
  bool IsEmpty() const noexcept { return GetFullDepth() == 0; }
  const std::vector<CEntity*>& GetInstances() const noexcept { return m_instances; }
  // The leaf as stored, whatever it is.
  CEntity* GetLeafEntity() const noexcept { return m_leaf; }

  // The instance at 0 <= index < instance count, the leaf at the instance count when it is a
  // drawing element; null otherwise.
  CEntity* GetAt(int32_t index) const;
  // The entry at the index when it is a placement; null otherwise.
  CEntity* GetInstanceAt(int32_t index) const;
  // The leaf when it is a drawing element, null for another leaf; without a leaf the last
  // instance (null on an empty path).
  CEntity* GetLeaf() const;
  CEntity* GetFirst() const;
  // The leaf, or an instance (or subclass) among the instances.
  bool Contains(const CEntity* entity) const;
  bool Equals(const CInstancePath& other) const;
  // The first count positions hold the same entities; when a full depth equals count the leaves
  // must be the same as well.
  bool PrefixEquals(const CInstancePath& other, int32_t count) const;

  // Maps coordinates of the innermost definition to model coordinates: the instances'
  // transformations, outermost applied last, up to the first entry that is no placement.
  kestor::geometry::CTransformation3d GetTransform() const;
  // Over the instances 0 to depth; the whole product for a depth out of range.
  kestor::geometry::CTransformation3d GetTransformAtDepth(int32_t depth) const;
  // As GetTransform, with each placement's display transformation in the context.
  kestor::geometry::CTransformation3d GetDisplayTransform(const IDrawingContext* context) const;

  // Each placement inside the definition of the one before it and the leaf inside the
  // definition of the last one; no entry erased (destroyed) or lost.
  bool IsValid() const;

  // --- watching -----------------------------------------------------------------------------------
  // While watched, an entity the path names that is destroyed becomes null in it and the path is
  // marked lost. Watching costs a hash entry per named entity and nothing else.
  void SetWatched(bool watched);
  bool IsWatched() const noexcept { return m_watched; }
  // An entity the path named was destroyed while it was watched.
  bool HasLostEntity() const noexcept { return m_lost; }

 private:
  friend void ForgetDestroyedEntity(const CEntity* entity) noexcept;
  // Runs a change of the entries with the registrations of a watched path kept in step.
  template <class Change>
  void Edit(Change&& change);
  void RegisterEntries();
  void UnregisterEntries();
  // The destroyed entity leaves every place it held.
  void ForgetEntity(const CEntity* entity) noexcept;

  std::vector<CEntity*> m_instances;
  CEntity* m_leaf = nullptr;
  bool m_watched = false;
  bool m_lost = false;
};

// Called by the entity's destructor while any path is watched: every watched path that names the
// entity lets go of it.
namespace instance_path_watch {
inline std::size_t g_watchedEntries = 0;
}  // namespace instance_path_watch
void ForgetDestroyedEntity(const CEntity* entity) noexcept;
inline void NoteEntityDestroyed(const CEntity* entity) noexcept {
  if (instance_path_watch::g_watchedEntries != 0) ForgetDestroyedEntity(entity);
}

// Whether the first count entries of both vectors are the same (false when either is shorter).
bool InstancesStartAlike(const std::vector<CEntity*>& a, const std::vector<CEntity*>& b, std::size_t count);
// The length of the common beginning of both vectors.
std::size_t CommonInstanceCount(const std::vector<CEntity*>& a, const std::vector<CEntity*>& b);
