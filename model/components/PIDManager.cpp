/*
 * Hands out 64-bit ids from one counter, writes them as decimal text, joins them into dotted paths
 * and resolves such paths back to entities. Parsing goes down level by level: a placement that
 * matches a piece replaces the searched set with its definition's content. MakePersistentIdsUnique
 * renumbers depth first, inner definitions before the entities that place them, and sorts each set
 * by old id to keep its order. The CInstancePath overloads wrap the path in an adapter and share
 * the IPidInstancePath code. An id of 0 stands for no id.
 */
#include "PIDManager.h"

#include "Edge.h"
#include "Entity.h"
#include "InstancePath.h"
#include "LargeBlock.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PlacementBase.h"
#include "TopologyInterfaces.h"
#include "Vertex.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

using kestor::utils::kestor_ustring;

namespace {

IPidContent* PlacedContent(CEntity* entity) {
  const auto* placement = dynamic_cast<const IPidPlacement*>(entity);
  return placement != nullptr ? placement->GetPlacedContent() : nullptr;
}

std::u16string DecimalText(uint64_t id) {
  // The largest 64-bit value has 20 digits, so 24 are enough. Digits come out lowest first and are
  // read back in reverse: 305 is stored as 5, 0, 3. Testing at the end of the loop lets 0 still
  // give one digit.
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + id % 10);
    id /= 10;
  } while (id != 0);
  std::u16string text;
  text.reserve(count);
  while (count != 0) text.push_back(static_cast<char16_t>(digits[--count]));
  return text;
}

// The pieces between the dots.
std::vector<std::u16string> SplitAtDots(const std::u16string& text) {
  std::vector<std::u16string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find(u'.', start);
    pieces.push_back(text.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start));
    if (dot == std::u16string::npos) return pieces;
    start = dot + 1;
  }
}

// Compares texts, not numbers: the piece "007" does not match id 7. An entity without an id has
// empty text and matches no piece of a checked path.
bool HasIdText(const CEntity* entity, const std::u16string& piece) {
  return entity != nullptr && static_cast<const std::u16string&>(PidToText(entity)) == piece;
}

// Stable sort by id, least significant byte first; passes over bytes that every id shares are
// skipped, so the small ids of real models take one or two passes.
// Large blocks given back when the renumbering ends: kept, a model's worth of them would stay
// counted in everything that runs after it.
using IdOrder = kestor::mfc::ReturnedLargeVector<std::pair<uint64_t, CEntity*>>;

void SortByPersistentId(IdOrder& items) {
  IdOrder scratch(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    // Byte v is counted in slot v + 1, so that after the running sum slot v holds the first output
    // position for v. Bytes 2, 1, 1 give start 0 for byte 1 and start 2 for byte 2.
    std::size_t counts[257] = {};
    for (const auto& item : items) ++counts[((item.first >> shift) & 0xFF) + 1];
    bool oneBucket = false;
    for (std::size_t b = 1; b <= 256; ++b) oneBucket = oneBucket || counts[b] == items.size();
    if (oneBucket) continue;
    for (std::size_t b = 1; b <= 256; ++b) counts[b] += counts[b - 1];
    // Walking the items in order keeps equal bytes in order, on which the next pass depends: ids
    // 0x0102, 0x0201, 0x0101 become 0x0201, 0x0101, 0x0102 and then 0x0101, 0x0102, 0x0201.
    for (const auto& item : items) scratch[counts[(item.first >> shift) & 0xFF]++] = item;
    items.swap(scratch);
  }
}

// A set of entities in one open-addressed array that doubles when half full, instead of a node
// per entity.
class CEntityMarks {
 public:
  // The size must be a power of two for the mask in Place. 100 expected entities ask for 200 slots
  // and get 256.
  explicit CEntityMarks(std::size_t expected) : m_slots(std::bit_ceil(std::max<std::size_t>(16, 2 * expected)), nullptr) {}
  // True when the entity was not in the set yet.
  bool Insert(const CEntity* entity) {
    // At most half the slots are filled, so the probe in Place meets an empty slot and ends. With
    // 16 slots, an insertion on top of 8 entities first doubles the array.
    if (2 * (m_count + 1) > m_slots.size()) Grow();
    if (!Place(m_slots, entity)) return false;
    ++m_count;
    return true;
  }

 private:
  using Slots = kestor::mfc::ReturnedLargeVector<const CEntity*>;
  // Null marks an empty slot, so a null entity must not be passed; Renumber filters it out.
  static bool Place(Slots& slots, const CEntity* entity) {
    const std::size_t mask = slots.size() - 1;
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entity) >> 4) * 0x9E3779B97F4A7C15ull;
    for (std::size_t at = static_cast<std::size_t>(bits >> 32) & mask;; at = (at + 1) & mask) {
      if (slots[at] == entity) return false;
      if (slots[at] == nullptr) {
        slots[at] = entity;
        return true;
      }
    }
  }
  void Grow() {
    Slots larger(2 * m_slots.size(), nullptr);
    for (const CEntity* entity : m_slots) {
      if (entity != nullptr) Place(larger, entity);
    }
    m_slots.swap(larger);
  }

  Slots m_slots;
  std::size_t m_count = 0;
};

// `open` holds the definitions being renumbered further out: a damaged file whose definition
// places itself must not recurse without end.
void Renumber(const std::vector<CEntity*>& entities, CPIDManager& manager, bool skipGroups,
              std::unordered_set<const IPidContent*>& open) {
  std::unordered_set<const IPidContent*> visited;
  for (CEntity* entity : entities) {
    if (entity == nullptr || !IsPlacementClassId(entity->GetClassId())) continue;
    IPidContent* definition = PlacedContent(entity);
    if (definition == nullptr || visited.count(definition) != 0) continue;
    // A definition already open further out is not entered again. skipGroups leaves out the
    // content of groups in this set alone, as the recursion passes false; the group itself still
    // gets a new id below.
    if (!(skipGroups && entity->GetClassId() == kClassGroup) && open.insert(definition).second) {
      std::vector<CEntity*> inner;
      definition->SnapshotEntities(inner);
      Renumber(inner, manager, false, open);
      open.erase(definition);
    }
    visited.insert(definition);
  }

  IdOrder byId;
  byId.reserve(entities.size());
  for (CEntity* entity : entities) {
    if (entity != nullptr) byId.emplace_back(entity->GetPersistentId(), entity);
  }
  SortByPersistentId(byId);

  // The ends and curves of the edges, each renumbered once.
  std::size_t edgeCount = 0;
  for (const auto& item : byId) edgeCount += item.second->GetClassId() == kClassEdge ? 1 : 0;
  // Room for an end or curve an edge before it doubles: a mesh has about half a vertex an edge.
  CEntityMarks doneWithEdges(edgeCount);
  // Neighbouring edges share vertices; the mark keeps the id a vertex got with its first edge,
  // instead of giving it another one and a second notification.
  const auto once = [&](CEntity* entity) {
    if (entity != nullptr && doneWithEdges.Insert(entity)) manager.ReassignPid(entity);
  };
  // Say the next id is 100, and edges 7 and 9 meet in a vertex and have no curves: edge 7 gets
  // 100, its vertices 101 and 102, edge 9 gets 103 and its other vertex 104.
  for (const auto& [id, entity] : byId) {
    manager.ReassignPid(entity);
    if (entity->GetClassId() != kClassEdge) continue;
    if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(entity)) {
      once(edge->GetStartVertex());
      once(edge->GetEndVertex());
      once(edge->GetCurve());
    }
  }
}

}  // namespace

// --- the manager -----------------------------------------------------------------------------------

uint64_t CPIDManager::TakeNextId() noexcept {
  // Going on would wrap the counter to 0 and hand out used ids again.
  if (m_nextId == std::numeric_limits<uint64_t>::max()) return 0;
  return m_nextId++;
}

bool CPIDManager::AssignPid(CEntity* entity) {
  if (entity == nullptr || !entity->SupportsPersistentId() || entity->GetPersistentId() != 0) return false;
  entity->SetPersistentId(TakeNextId());
  return true;
}

bool CPIDManager::ReassignPid(CEntity* entity) {
  if (entity == nullptr || !entity->SupportsPersistentId()) return false;
  // The old id has to be read before SetPersistentId. The new one is read back from the entity, so
  // the notification tells what the entity really holds.
  PersistentIdChange record{entity->GetPersistentId(), 0, m_model};
  entity->SetPersistentId(TakeNextId());
  record.newId = entity->GetPersistentId();
  PostPersistentIdChanged(record);
  return true;
}

// Observers get a pointer to the caller's record, which in ReassignPid is a local variable, so it
// must not be kept past that call.
void CPIDManager::PostPersistentIdChanged(PersistentIdChange& record) {
  CNotificationCenter::Instance().PostNotification(kPersistentIdChangedNotification, &record);
}

namespace {
// An instance path as the id passes see it: the leaf as stored, also one that is no drawing
// element (a vertex).
class InstancePathView final : public IPidInstancePath {
 public:
  explicit InstancePathView(CInstancePath& path) noexcept : m_path(path) {}
  bool IsValid() const override { return m_path.IsValid(); }
  int32_t GetInstanceCount() const override { return m_path.GetInstanceCount(); }
  CEntity* GetInstanceAt(int32_t index) const override { return m_path.GetInstanceAt(index); }
  CEntity* GetLeaf() const override { return m_path.GetLeafEntity(); }
  void Push(CEntity* placement) override { m_path.Push(placement); }
  void Append(CEntity* leaf) override { m_path.Append(leaf); }

 private:
  CInstancePath& m_path;
};
}  // namespace

int32_t CPIDManager::ParsePidPath(const kestor_ustring& text, CInstancePath& path) const {
  InstancePathView view(path);
  return ParsePidPath(text, view);
}

// For "12.40.7", 12 is sought in the root content, 40 in the definition that 12 places and 7 in
// the one that 40 places. The path is not cleared first, and what was added before a failing piece
// stays in it.
int32_t CPIDManager::ParsePidPath(const kestor_ustring& text, IPidInstancePath& path) const {
  if (text.empty()) return kPidPathFirstIdNotFound;
  if (!IsPidPathText(text)) return kPidPathNotPidPath;
  const std::vector<std::u16string> pieces = SplitAtDots(text);
  const auto* model = dynamic_cast<const IPidModel*>(m_model);
  if (model == nullptr) return kPidPathNotPidPath;

  std::vector<CEntity*> search;
  if (const IPidContent* root = model->GetRootContent()) root->SnapshotEntities(search);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::u16string& piece = pieces[i];
    bool found = false;
    for (CEntity* entity : search) {
      if (entity == nullptr) continue;
      if (HasIdText(entity, piece)) {
        found = true;
        const int32_t classId = entity->GetClassId();
        if (classId == kClassComponentInstance || classId == kClassGroup) {
          path.Push(entity);
          std::vector<CEntity*> inner;
          // A placement without content leaves inner empty, so a further piece ends in
          // kPidPathLaterIdNotFound.
          if (const IPidContent* definition = PlacedContent(entity)) definition->SnapshotEntities(inner);
          search = std::move(inner);
        } else {
          path.Append(entity);
        }
        // Required, not just quicker: the loop's iterators belong to the content that search has
        // just replaced.
        break;
      }
      if (entity->GetClassId() != kClassEdge) continue;
      const auto* edge = kestor::mfc::DynamicDowncast<CEdge>(entity);
      if (edge == nullptr) continue;
      for (CEntity* part : {static_cast<CEntity*>(edge->GetStartVertex()), static_cast<CEntity*>(edge->GetEndVertex()),
                            static_cast<CEntity*>(edge->GetCurve())}) {
        if (HasIdText(part, piece)) {
          path.Append(part);
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) return i == 0 ? kPidPathFirstIdNotFound : kPidPathLaterIdNotFound;
  }
  return kPidPathOk;
}

// --- texts -----------------------------------------------------------------------------------------

kestor_ustring PidToText(const CEntity* entity) {
  // Id 0 must not become "0": IsPidPathText lets that piece through, and it would then match
  // entities without an id.
  if (entity == nullptr || !entity->SupportsPersistentId() || entity->GetPersistentId() == 0) return {};
  return kestor_ustring(DecimalText(entity->GetPersistentId()));
}

bool IsPidPathText(const kestor_ustring& text) {
  if (text.empty()) return false;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string& piece : SplitAtDots(text)) {
    if (piece.empty()) return false;  // a leading, trailing or doubled dot
    for (const char16_t unit : piece) {
      if (unit < u'0' || unit > u'9') return false;
    }
    if (!seen.insert(piece).second) return false;
  }
  return true;
}

kestor_ustring GetPersistentIdPath(const IPidInstancePath* path) {
  if (path == nullptr) return {};
  const int32_t placements = path->GetInstanceCount();
  CEntity* leaf = path->GetLeaf();
  const int32_t n = placements + (leaf != nullptr ? 1 : 0);
  if (n <= 0) return {};
  // Handled apart because the code below puts a dot before the leaf even when no placement
  // precedes it.
  if (n == 1) return PidToText(placements == 1 ? path->GetInstanceAt(0) : leaf);
  kestor_ustring text;
  for (int32_t i = 0; i < placements; ++i) {
    CEntity* placement = path->GetInstanceAt(i);
    const bool isPlacement = placement != nullptr && IsPlacementClassId(placement->GetClassId());
    if (!text.empty()) text.push_back(u'.');
    if (isPlacement) text.Append(PidToText(placement));
  }
  if (leaf != nullptr) {
    text.push_back(u'.');
    text.Append(PidToText(leaf));
  }
  return text;
}

int32_t ToPidPathText(const IPidInstancePath* path, kestor_ustring& text) {
  text.clear();
  if (path == nullptr || !path->IsValid() || path->GetInstanceCount() + (path->GetLeaf() != nullptr ? 1 : 0) <= 0) {
    return kPidPathNotPidPath;
  }
  text = GetPersistentIdPath(path);
  return text.empty() ? kPidPathEmptyText : kPidPathOk;
}

kestor_ustring GetPersistentIdPath(const CInstancePath& path) {
  // The const_cast does not let the path change: the text functions take the view as a pointer to
  // const and so cannot call Push or Append.
  InstancePathView view(const_cast<CInstancePath&>(path));
  return GetPersistentIdPath(&view);
}

int32_t ToPidPathText(const CInstancePath& path, kestor_ustring& text) {
  InstancePathView view(const_cast<CInstancePath&>(path));
  return ToPidPathText(&view, text);
}

void MakePersistentIdsUnique(std::vector<CEntity*> entities, CPIDManager* manager, bool skipGroups) {
  if (manager == nullptr || entities.empty()) return;
  std::unordered_set<const IPidContent*> open;
  Renumber(entities, *manager, skipGroups, open);
}
