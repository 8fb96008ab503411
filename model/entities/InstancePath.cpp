/*
 * Stores a chain of entity pointers plus an optional leaf, compares such chains, checks them
 * against the model's parent links and multiplies their placements' transformations. Changes to
 * the entries go through Edit, which takes a watched path out of a shared map before the change
 * and enters it again afterwards, so the map matches the stored pointers. ForgetDestroyedEntity
 * reads that map by entity address and has the paths found there null their pointers. From then on
 * such a path carries the lost mark, which makes IsValid fail; only assignment from another path
 * replaces the mark.
 */
#include "InstancePath.h"

#include "ComponentBase.h"
#include "PlacementBase.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Null, a class id outside the placements and a failed cast all give null, so callers need one
// test for an entry that cannot place anything.
const CPlacementBase* AsPlacement(const CEntity* entity) {
  if (entity == nullptr || !IsPlacementClassId(entity->GetClassId())) return nullptr;
  return dynamic_cast<const CPlacementBase*>(entity);
}

// What Append keeps among the instances: instances and groups, not images.
bool JoinsInstances(const CEntity* entity) {
  if (entity == nullptr) return false;
  const int32_t id = entity->GetClassId();
  return id == kClassComponentInstance || id == kClassGroup;
}

// Returned as CEntity so that IsValid can compare it directly with what GetParent gives.
const CEntity* PlacedDefinition(const CPlacementBase& placement) {
  // Through CDrawingElement: the component base is the entity part of a definition.
  return placement.GetPlacedComponent();
}

// Multiplies the first end entries from the left: for instances A, B the result is TA * TB, so B's
// transformation acts on a point first. A null or non-placement entry ends the product, and
// placements behind it do not count; with no usable entry the default transformation comes back.
// The caller keeps end within the vector's size.
template <typename TransformOf>
kestor::geometry::CTransformation3d Product(const std::vector<CEntity*>& instances, std::size_t end,
                                            TransformOf transformOf) {
  kestor::geometry::CTransformation3d product;
  for (std::size_t i = 0; i < end; ++i) {
    const CPlacementBase* placement = AsPlacement(instances[i]);
    if (placement == nullptr) break;
    product = product * transformOf(*placement);
  }
  return product;
}

// The watched paths that name each entity, one entry per place the entity holds in a path.
// Made on first use; once it is destroyed at the end of the process (or when the library is
// unloaded) nothing is watched any more.
using WatchMap = std::unordered_map<const CEntity*, std::vector<CInstancePath*>>;
// The destructor zeroes the counter so that entities destroyed later skip the lookup, and raises
// the flag so that Watches no longer hands out the map. The flag is a plain static bool outside
// the registry object, so it can still be read after the registry has gone.
struct WatchRegistry {
  WatchMap map;
  ~WatchRegistry() {
    instance_path_watch::g_watchedEntries = 0;
    s_gone = true;
  }
  static inline bool s_gone = false;
};
WatchMap* Watches() {
  // Tested before the static below is touched, since using the registry after its destruction
  // would be undefined. Callers treat null as nothing to do.
  if (WatchRegistry::s_gone) return nullptr;
  static WatchRegistry registry;
  return &registry.map;
}

}  // namespace

// Takes the entries exactly as stored; the move of a trailing entry into the leaf happens only in
// assignment.
CInstancePath::CInstancePath(const CInstancePath& other)
    : m_instances(other.m_instances), m_leaf(other.m_leaf), m_lost(other.m_lost) {}

CInstancePath::~CInstancePath() {
  // Without this the map would keep a pointer to a dead path and ForgetDestroyedEntity would call
  // into it.
  if (m_watched) UnregisterEntries();
}

CInstancePath& CInstancePath::operator=(const CInstancePath& other) {
  if (this == &other) return *this;
  Edit([&] {
    m_instances = other.m_instances;
    m_leaf = other.m_leaf;
    m_lost = other.m_lost;
    // For example, instances A, X without a leaf, where X is no placement, become instances A with
    // leaf X. A null last entry also counts as no placement: it is dropped and the leaf stays
    // null.
    if (!m_instances.empty() && m_leaf == nullptr && AsPlacement(m_instances.back()) == nullptr) {
      m_leaf = m_instances.back();
      m_instances.pop_back();
    }
  });
  return *this;
}

template <class Change>
void CInstancePath::Edit(Change&& change) {
  if (!m_watched) {
    change();
    return;
  }
  // Has to come before the change, because UnregisterEntries finds the registrations through the
  // entries the path holds now. Entries overwritten first would stay in the map under entities the
  // path no longer names.
  UnregisterEntries();
  try {
    change();
  } catch (...) {
    // Whatever the failed change left behind is registered again, so the path is still told about
    // the entities it holds.
    RegisterEntries();
    throw;
  }
  RegisterEntries();
}

// Adds one registration per place, not per entity: a path A, B, A stands twice under A and once
// under B and raises the counter by 3. Null entries get none. After the registry's end it does
// nothing.
void CInstancePath::RegisterEntries() {
  WatchMap* map = Watches();
  if (map == nullptr) return;
  const auto add = [this, map](CEntity* entity) {
    if (entity == nullptr) return;
    (*map)[entity].push_back(this);
    ++instance_path_watch::g_watchedEntries;
  };
  try {
    for (CEntity* entity : m_instances) add(entity);
    add(m_leaf);
  } catch (...) {
    // Out of memory: a path that cannot hear of its entities may not keep them.
    UnregisterEntries();
    m_instances.clear();
    m_leaf = nullptr;
    m_lost = true;
    throw;
  }
}

// Takes out one registration for each place held, so an entity named twice loses both over two
// rounds. The counter falls only when a registration was really found, which keeps it equal to the
// number in the map. An entity's key goes with its last path.
void CInstancePath::UnregisterEntries() {
  WatchMap* watches = Watches();
  if (watches == nullptr) return;
  WatchMap& map = *watches;
  const auto remove = [&](CEntity* entity) {
    if (entity == nullptr) return;
    const auto found = map.find(entity);
    if (found == map.end()) return;
    std::vector<CInstancePath*>& paths = found->second;
    const auto mine = std::find(paths.begin(), paths.end(), this);
    if (mine == paths.end()) return;
    paths.erase(mine);
    --instance_path_watch::g_watchedEntries;
    if (paths.empty()) map.erase(found);
  };
  for (CEntity* entity : m_instances) remove(entity);
  remove(m_leaf);
}

void CInstancePath::SetWatched(bool watched) {
  if (watched == m_watched) return;
  if (watched) {
    RegisterEntries();
  } else {
    UnregisterEntries();
  }
  // Set only after registering has succeeded; if that throws, the path remains unwatched.
  m_watched = watched;
}

// Leaves the map alone, since the caller has already removed the entity's registrations. Nulling
// instead of erasing keeps the other entries at their indices. A second call for the same entity
// changes nothing more.
void CInstancePath::ForgetEntity(const CEntity* entity) noexcept {
  for (CEntity*& instance : m_instances) {
    if (instance == entity) instance = nullptr;
  }
  if (m_leaf == entity) m_leaf = nullptr;
  m_lost = true;
}

void ForgetDestroyedEntity(const CEntity* entity) noexcept {
  WatchMap* watches = Watches();
  if (watches == nullptr) return;
  WatchMap& map = *watches;
  const auto found = map.find(entity);
  if (found == map.end()) return;
  // The list is moved out and the key erased before any path is told. For the path A, B, A the
  // destruction of A takes 2 off the counter and leaves null, B, null. The entity is used only as
  // an address here, because its destructor is already running.
  const std::vector<CInstancePath*> paths = std::move(found->second);
  map.erase(found);
  instance_path_watch::g_watchedEntries -= paths.size();
  for (CInstancePath* path : paths) path->ForgetEntity(entity);
}

void CInstancePath::Push(CEntity* entity) {
  Edit([&] { m_instances.push_back(entity); });
}

void CInstancePath::Append(CEntity* entity) {
  Edit([&] {
    if (JoinsInstances(entity)) {
      m_instances.push_back(entity);
    } else {
      m_leaf = entity;
    }
  });
}

void CInstancePath::AppendPath(const CInstancePath& other) {
  // Inserting a vector's own range into itself is not allowed, so the path is copied first.
  // Instances A with leaf L become A, A with leaf L.
  if (&other == this) {
    const CInstancePath copy(other);
    AppendPath(copy);
    return;
  }
  Edit([&] {
    m_instances.insert(m_instances.end(), other.m_instances.begin(), other.m_instances.end());
    m_leaf = other.m_leaf;
  });
}

// Leaves the lost mark as it was, as Clear does not touch it.
void CInstancePath::SetTo(CEntity* entity) {
  Clear();
  Append(entity);
}

void CInstancePath::Pop() {
  Edit([&] {
    if (m_leaf != nullptr) {
      m_leaf = nullptr;
    } else if (!m_instances.empty()) {
      m_instances.pop_back();
    }
  });
}

void CInstancePath::PopInstance() {
  Edit([&] {
    if (!m_instances.empty()) m_instances.pop_back();
  });
}

void CInstancePath::SetAt(int32_t index, CEntity* entity) {
  Edit([&] { m_instances[static_cast<std::size_t>(index)] = entity; });
}

void CInstancePath::Clear() {
  Edit([&] {
    m_instances.clear();
    m_leaf = nullptr;
  });
}

CEntity* CInstancePath::GetAt(int32_t index) const {
  const int32_t count = GetInstanceCount();
  // The leaf's position is handled first, so index 2 on a path of two instances means the leaf,
  // and null comes back when there is none.
  if (index == count) return m_leaf != nullptr && m_leaf->IsDrawingElement() ? m_leaf : nullptr;
  if (index < 0 || index > count) return nullptr;
  return m_instances[static_cast<std::size_t>(index)];
}

CEntity* CInstancePath::GetInstanceAt(int32_t index) const {
  if (index < 0 || index >= GetInstanceCount()) return nullptr;
  CEntity* entry = m_instances[static_cast<std::size_t>(index)];
  return entry != nullptr && IsPlacementClassId(entry->GetClassId()) ? entry : nullptr;
}

CEntity* CInstancePath::GetLeaf() const {
  if (m_leaf != nullptr) return m_leaf->IsDrawingElement() ? m_leaf : nullptr;
  return m_instances.empty() ? nullptr : m_instances.back();
}

CEntity* CInstancePath::GetFirst() const { return m_instances.empty() ? nullptr : m_instances.front(); }

bool CInstancePath::Contains(const CEntity* entity) const {
  if (entity == nullptr) return false;
  if (entity == m_leaf) return true;
  // An entry that Push stored without it being a placement is therefore not reported, though it
  // stands among the instances.
  if (dynamic_cast<const CPlacementBase*>(entity) == nullptr) return false;
  return std::find(m_instances.begin(), m_instances.end(), entity) != m_instances.end();
}

bool CInstancePath::Equals(const CInstancePath& other) const {
  if (this == &other) return true;
  const int32_t depth = GetFullDepth();
  if (depth != other.GetFullDepth()) return false;
  if (m_instances == other.m_instances && m_leaf == other.m_leaf) return true;
  // Compares by position, so instances A, B without a leaf equal instances A with leaf B when B is
  // a drawing element.
  for (int32_t i = 0; i < depth; ++i) {
    if (GetAt(i) != other.GetAt(i)) return false;
  }
  return true;
}

bool CInstancePath::PrefixEquals(const CInstancePath& other, int32_t count) const {
  const int32_t depth = GetFullDepth();
  const int32_t otherDepth = other.GetFullDepth();
  if (depth < count || otherDepth < count) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (GetAt(i) != other.GetAt(i)) return false;
  }
  // Stricter than Equals about where the last entity is kept: with count 2, instances A, B and
  // instances A with leaf B agree at both positions but differ in their leaves, so the answer is
  // false.
  if ((depth == count || otherDepth == count) && m_leaf != other.m_leaf) return false;
  return true;
}

kestor::geometry::CTransformation3d CInstancePath::GetTransform() const {
  return Product(m_instances, m_instances.size(), [](const CPlacementBase& p) { return p.GetTransform(); });
}

kestor::geometry::CTransformation3d CInstancePath::GetTransformAtDepth(int32_t depth) const {
  if (depth < 0 || depth >= GetInstanceCount()) return GetTransform();
  // Depth counts from 0, so depth 0 yields the outermost placement's transformation alone.
  return Product(m_instances, static_cast<std::size_t>(depth) + 1,
                 [](const CPlacementBase& p) { return p.GetTransform(); });
}

kestor::geometry::CTransformation3d CInstancePath::GetDisplayTransform(const IDrawingContext* context) const {
  return Product(m_instances, m_instances.size(),
                 [context](const CPlacementBase& p) { return p.GetDisplayTransform(context); });
}

bool CInstancePath::IsValid() const {
  if (m_lost) return false;
  // Erased entities stay alive, marked destroyed, while an undo operation holds them.
  if (m_leaf != nullptr && m_leaf->IsDestroyed()) return false;
  for (const CEntity* instance : m_instances) {
    if (instance != nullptr && instance->IsDestroyed()) return false;
  }
  // A leaf on its own must not sit directly in a component definition, because the placement that
  // would locate it is not named.
  if (m_instances.empty()) {
    if (m_leaf == nullptr) return false;
    const CEntity* parent = m_leaf->GetParent();
    return parent == nullptr || parent->GetClassId() != kClassComponentDefinition;
  }
  const CPlacementBase* previous = AsPlacement(m_instances.front());
  // The outermost placement needs some parent; which one it is goes unchecked.
  if (previous == nullptr || previous->GetParent() == nullptr) return false;
  for (std::size_t i = 1; i < m_instances.size(); ++i) {
    const CPlacementBase* placement = AsPlacement(m_instances[i]);
    if (placement == nullptr) return false;
    // The link between neighbours: the next placement must be a direct child of the definition
    // that the previous one places.
    const CEntity* definition = PlacedDefinition(*previous);
    if (definition == nullptr || placement->GetParent() != definition) return false;
    previous = placement;
  }
  if (m_leaf == nullptr) return true;
  const CEntity* parent = m_leaf->GetParent();
  // A leaf without a parent is accepted, unlike a placement without one.
  return parent == nullptr || parent == PlacedDefinition(*previous);
}

bool InstancesStartAlike(const std::vector<CEntity*>& a, const std::vector<CEntity*>& b, std::size_t count) {
  if (a.size() < count || b.size() < count) return false;
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin());
}

std::size_t CommonInstanceCount(const std::vector<CEntity*>& a, const std::vector<CEntity*>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Only the shorter length is compared, since this form of mismatch reads as many entries from b
  // as from a. A, B, C against A, B, D, E gives 2.
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                                  a.begin());
}
