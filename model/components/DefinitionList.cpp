/*
 * Keeps a component's definitions in an ordered vector, with a hash set of the same pointers for
 * quick membership tests; code that changes one has to change the other. Add and Remove set the
 * parent and post a notification, and AddDefinition and RemoveEntity wrap them with undo
 * recording. Saving can write a sorted copy in which nested definitions precede their holders,
 * while loading fills both containers directly. The name index is filled while CheckValidity runs,
 * and the name functions switch to it whenever it is not empty. Merging pairs definitions by GUID,
 * re-points annotations and instances to the kept ones, and adds the rest.
 */
#include "DefinitionList.h"

#include "Archive.h"
#include "AttachedAnnotation.h"
#include "BackReferenceTable.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentDefinitionBase.h"
#include "ComponentNotification.h"
#include "ComponentPlacementBase.h"
#include "ComponentQueries.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "InstancePath.h"
#include "LineProvider.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "SectionPlaneBase.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Vertex.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CDefinitionList, CEntity, kestor::mfc::VersionableSchema(0))

void PostComponentNotification(int32_t code, CEntity* entity, intptr_t value) {
  // The record is a local, so the address handed to the center is valid only until this function
  // returns.
  ComponentNotificationInfo info;
  info.code = code;
  info.entity = entity;
  info.value = value;
  CNotificationCenter::Instance().PostNotification(kComponentNotification, &info);
}

namespace {
using component_queries::RecorderFor;
// Gives null for a null entity as well as for one of another class, so callers need a single test.
CComponentDefinitionBase* AsDefinition(CEntity* entity) { return dynamic_cast<CComponentDefinitionBase*>(entity); }

// Hashed sets cannot use EqualNoCase, so names are folded to upper case first: "Door" and "DOOR"
// give the same key.
kestor_ustring UpperKey(const kestor_ustring& name) {
  kestor_ustring key(name);
  key.MakeUpper();
  return key;
}

bool EqualNoCase(const kestor_ustring& a, const kestor_ustring& b) { return a.CompareNoCase(b) == 0; }

// Counts placements wherever they are, including those inside definitions that are themselves
// unused. That is why the purge and erase loops below repeat.
bool IsPlaced(const CComponentDefinitionBase* definition) { return definition->GetPlacementCount() != 0; }
}  // namespace

int32_t CDefinitionList::GetClassId() const { return kClassDefinitionList; }

// --- container -----------------------------------------------------------------------------------

bool CDefinitionList::Contains(const CEntity* entity) const {
  const auto* definition = dynamic_cast<const CComponentDefinitionBase*>(entity);
  return definition != nullptr && m_members.count(definition) != 0;
}

void CDefinitionList::Add(CEntity* entity) {
  CComponentDefinitionBase* definition = AsDefinition(entity);
  // A definition already listed is ignored without a second notification, which keeps the vector
  // free of duplicates.
  if (definition == nullptr || Contains(definition)) return;
  // Parent and containers are set before the notification goes out, so a receiver finds the
  // definition fully in place.
  definition->SetParent(this);
  m_definitions.push_back(definition);
  m_members.insert(definition);
  PostComponentNotification(kDefinitionAdded, definition, 0);
}

bool CDefinitionList::Remove(CEntity* entity) {
  CComponentDefinitionBase* definition = AsDefinition(entity);
  if (definition == nullptr) return false;
  // The set could answer whether it is here, but the vector's position is needed to erase it and
  // keep the order of the others.
  auto found = std::find(m_definitions.begin(), m_definitions.end(), definition);
  if (found == m_definitions.end()) return false;
  m_definitions.erase(found);
  m_members.erase(definition);
  // Posted while the parent is still set, so a receiver can still get from the definition to this
  // list. The definition itself is not erased; that is left to the caller.
  PostComponentNotification(kDefinitionRemoved, definition, 0);
  definition->SetParent(nullptr);
  return true;
}

CEntity* CDefinitionList::GetAt(uint32_t index) const {
  // The null for an index past the end is what ends CDefinitionIterator::Next.
  return index < m_definitions.size() ? m_definitions[index] : nullptr;
}

IEntityIterator* CDefinitionList::NewIterator() { return new CDefinitionIterator(*this); }

bool CDefinitionIterator::Next(CEntity*& entity) {
  // Works by index, so a list that grows during the walk does no harm. Removing an earlier entry
  // shifts the rest down: after entries 0 and 1 were returned, removing entry 0 makes the next
  // call skip one.
  entity = m_list->GetAt(m_index);
  if (entity == nullptr) return false;
  ++m_index;
  return true;
}

// --- list operations -----------------------------------------------------------------------------

void CDefinitionList::AddDefinition(CComponentDefinitionBase* definition, bool reattach) {
  if (definition == nullptr) return;
  // The undo record is made before the list changes; without a recorder the definition is simply
  // added.
  if (CUndoRecorder* recorder = RecorderFor(this)) recorder->RecordAdd(definition, this);
  Add(definition);
  // Attaching references needs a model, so a list outside one adds the definition and stops here.
  if (!reattach || GetModel() == nullptr) return;
  for (CDrawingElement* element : EntitySlots(definition->GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker()) element->AttachReferences();
  }
}

bool CDefinitionList::RemoveEntity(CEntity* entity) {
  // Nothing is recorded for an entity that was not in the list, so undo cannot put back something
  // that was never taken out.
  if (!Remove(entity)) return false;
  if (CUndoRecorder* recorder = RecorderFor(this)) recorder->RecordRemove(entity, this);
  return true;
}

void CDefinitionList::RemoveDefinition(CComponentDefinitionBase* definition) {
  if (definition == nullptr) return;
  // Counts down because removing a placement can shorten the definition's placement list: with
  // three, the indexes are 2, 1, 0. The test comes before the decrement, so the unsigned index is
  // not used after wrapping.
  for (uint32_t i = definition->GetPlacementCount(); i-- > 0;) {
    CComponentPlacementBase* placement = definition->GetPlacement(i);
    if (placement == nullptr) continue;
    if (auto* component = dynamic_cast<CComponentBase*>(placement->GetParent())) placement->RemoveFromComponent(component);
  }
  // By now the placements have been taken out of their components, so the definition leaves the
  // list and is erased with no instance there naming it.
  RemoveEntity(definition);
  definition->Erase();
}

void CDefinitionList::PurgeUnused(bool keepComponents) {
  // Repeats until a pass removes nothing, since erasing one definition can free another. If unused
  // A holds the only instance of B, B counts as placed until A is gone.
  for (bool removed = true; removed;) {
    removed = false;
    // Walks a copy, because RemoveEntity takes entries out of the vector.
    const std::vector<CComponentDefinitionBase*> pass(m_definitions);
    for (CComponentDefinitionBase* definition : pass) {
      if (IsPlaced(definition)) continue;
      // With keepComponents set, unused plain components stay, while unused groups and images
      // still go.
      if (keepComponents && definition->GetDefinitionType() == CComponentDefinitionBase::kPlainComponent) continue;
      if (!RemoveEntity(definition)) continue;
      EraseUnheld(definition);
      removed = true;
    }
  }
}

bool CDefinitionList::HasUnused() const {
  // Makes no exception for plain components, so it can still be true after PurgeUnused(true).
  return std::any_of(m_definitions.begin(), m_definitions.end(), [](auto* d) { return !IsPlaced(d); });
}

void CDefinitionList::EraseAllDefinitions(bool emptyContainer) {
  // All notifications go out first, while the definitions are still alive and listed.
  for (CComponentDefinitionBase* definition : m_definitions) {
    PostComponentNotification(kDefinitionRemoved, definition, 0);
  }
  std::unordered_set<CComponentDefinitionBase*> erased;
  const std::vector<CComponentDefinitionBase*> all(m_definitions);
  for (bool any = true; any;) {
    any = false;
    for (CComponentDefinitionBase* definition : all) {
      // The erased test has to come first: it compares only the pointer, whereas IsPlaced would
      // dereference a definition that has already been erased.
      if (erased.count(definition) != 0 || IsPlaced(definition)) continue;
      erased.insert(definition);
      definition->Erase();
      any = true;
    }
  }
  // What is left is placed only by instances inside definitions that are left too (a definition
  // that places itself, two that place each other): nothing outside holds them, and waiting for
  // their placements to go would keep them for ever. One placed from elsewhere stays.
  std::unordered_set<const CEntity*> left;
  for (CComponentDefinitionBase* definition : all) {
    if (erased.count(definition) == 0) left.insert(definition);
  }
  // Shrinks left until each definition in it is placed solely from within it. Say X and Y place
  // each other and Y is also placed outside: Y is dropped, which makes Y an outside holder for X,
  // so X is dropped too. A null placement counts as outside.
  for (bool dropped = true; dropped && !left.empty();) {
    dropped = false;
    for (CComponentDefinitionBase* definition : all) {
      if (left.count(definition) == 0) continue;
      for (uint32_t i = 0; i < definition->GetPlacementCount(); ++i) {
        const CComponentPlacementBase* placement = definition->GetPlacement(i);
        if (placement == nullptr || left.count(placement->GetParent()) == 0) {
          left.erase(definition);
          dropped = true;
          break;
        }
      }
    }
  }
  // Their placements go first, so that no definition is erased while an instance still names it.
  std::vector<CComponentPlacementBase*> placements;
  // Collected before any is removed, since removal changes the placement lists being read. The
  // loop above dropped definitions with a null placement, so none is null here.
  for (CComponentDefinitionBase* definition : all) {
    if (left.count(definition) == 0) continue;
    for (uint32_t i = 0; i < definition->GetPlacementCount(); ++i) placements.push_back(definition->GetPlacement(i));
  }
  for (CComponentPlacementBase* placement : placements) {
    if (auto* holder = dynamic_cast<CComponent*>(placement->GetParent())) holder->RemoveAndEraseEntity(placement);
  }
  for (CComponentDefinitionBase* definition : all) {
    if (left.count(definition) != 0) definition->Erase();
  }
  if (emptyContainer) {
    m_definitions.clear();
    m_members.clear();
  }
}

bool CDefinitionList::Erase() {
  // The definitions go before the base class erases the list itself. The containers are not
  // cleared on this path.
  EraseAllDefinitions(false);
  return CEntity::Erase();
}

CComponentDefinitionBase* CDefinitionList::FindByPath(const kestor_ustring& path) const {
  // A linear search in list order, ignoring case, so the first of several matches is returned.
  for (CComponentDefinitionBase* definition : m_definitions) {
    if (EqualNoCase(definition->GetPath(), path)) return definition;
  }
  return nullptr;
}

CComponentDefinitionBase* CDefinitionList::FindByName(const kestor_ustring& name) const {
  for (CComponentDefinitionBase* definition : m_definitions) {
    if (EqualNoCase(definition->GetName(), name)) return definition;
  }
  return nullptr;
}

CComponentDefinitionBase* CDefinitionList::FindByGuid(const kestor::utils::GUID& guid) const {
  // Unlike MergeDefinitionsFrom, this gives a null GUID no special treatment: it is compared like
  // any other.
  for (CComponentDefinitionBase* definition : m_definitions) {
    if (kestor::utils::GuidEquals(definition->GetGuid(), guid)) return definition;
  }
  return nullptr;
}

void CDefinitionList::RemoveEmptyDefinitionsOffPath(const CInstancePath& path) {
  std::unordered_set<const CComponentDefinitionBase*> onPath;
  const auto note = [&](const CEntity* entity) {
    // Path entries that are no placements, and null ones, fail the cast and are ignored.
    if (const auto* placement = dynamic_cast<const CComponentPlacementBase*>(entity)) onPath.insert(placement->GetDefinition());
  };
  for (CEntity* entry : path.GetInstances()) note(entry);
  // The leaf is noted as well because it may itself be an instance, whose definition must then
  // stay.
  note(path.GetLeafEntity());
  // Runs backward so that removing entry i leaves the lower ones where they are. It is a single
  // pass: a definition emptied by a removal is still caught if it stands lower in the list, but
  // not if it was already passed.
  for (size_t i = m_definitions.size(); i-- > 0;) {
    // Removing a definition takes its placements out of other definitions, never a definition
    // out of the list; the index stays within it all the same.
    if (i >= m_definitions.size()) continue;
    CComponentDefinitionBase* definition = m_definitions[i];
    if (definition->GetEntityCount() == 0 && onPath.count(definition) == 0) RemoveDefinition(definition);
  }
}

int32_t CDefinitionList::CountGroups() const {
  return static_cast<int32_t>(std::count_if(m_definitions.begin(), m_definitions.end(), [](auto* d) {
    return d->GetDefinitionType() == CComponentDefinitionBase::kGroupDefinition;
  }));
}

int32_t CDefinitionList::CountImages() const {
  return static_cast<int32_t>(std::count_if(m_definitions.begin(), m_definitions.end(), [](auto* d) {
    return d->GetDefinitionType() == CComponentDefinitionBase::kImageDefinition;
  }));
}

void CDefinitionList::SetParentsToSelf() {
  // Sets the parent alone, with no notification and no undo record.
  for (CComponentDefinitionBase* definition : m_definitions) definition->SetParent(this);
}

bool CDefinitionList::IsNameUnique(const kestor_ustring& name, const CComponentDefinitionBase* except) const {
  // An empty index means that no index is in use, not that there are no names. While it is filled,
  // except is not consulted.
  if (!m_nameIndex.empty()) return m_nameIndex.count(UpperKey(name)) == 0;
  for (CComponentDefinitionBase* definition : m_definitions) {
    if (definition != except && EqualNoCase(definition->GetName(), name)) return false;
  }
  return true;
}

kestor_ustring CDefinitionList::MakeUniqueName(const kestor_ustring& name, bool force,
                                               const CComponentDefinitionBase* except) const {
  // Without force, a name that is free comes back unchanged.
  if (!force && IsNameUnique(name, except)) return name;
  kestor_ustring base(name);
  const int64_t hash = base.ReverseFind(kestor_ustring(u"#"));
  // A "#" in first place is part of the name, since cutting there would leave nothing; -1 means
  // there is none.
  if (hash > 0) {
    const kestor_ustring tail = base.MidToEnd(static_cast<int32_t>(hash + 1));
    // Only a numeric suffix is cut: "Door#12" becomes "Door", while "Door#2b" stays whole and goes
    // on to "Door#2b#1". all_of is true for an empty tail, so "Door#" is cut to "Door" as well.
    if (std::all_of(tail.begin(), tail.end(), [](char16_t unit) { return unit >= u'0' && unit <= u'9'; })) {
      base.TrimRightSet(kestor_ustring(u"0123456789"));
      base.TrimRightSet(kestor_ustring(u"#"));
    }
  }
  // The names in use, hashed once: a walk of the list per candidate would cost the list's length
  // for every suffix tried.
  std::unordered_set<kestor_ustring> taken;
  if (m_nameIndex.empty()) {
    taken.reserve(m_definitions.size());
    for (const CComponentDefinitionBase* definition : m_definitions) {
      // Leaving out except lets a definition count its own current name as free.
      if (definition != except) taken.insert(UpperKey(definition->GetName()));
    }
  }
  const auto isFree = [&](const kestor_ustring& candidate) {
    return m_nameIndex.empty() ? taken.count(UpperKey(candidate)) == 0 : IsNameUnique(candidate, except);
  };
  // Ends because finitely many names are taken. With "Door" and "Door#1" in use, asking for "Door"
  // gives "Door#2". Letter case plays no part in the comparison.
  for (int32_t counter = 1;; ++counter) {
    kestor_ustring candidate(base);
    candidate += kestor_ustring(u"#") + kestor_ustring::FromUtf8String(std::to_string(counter));
    if (isFree(candidate)) return candidate;
  }
}

void CDefinitionList::InsertBefore(CComponentDefinitionBase* definition, CComponentDefinitionBase* other) {
  if (definition == nullptr) return;
  if (CUndoRecorder* recorder = RecorderFor(this)) recorder->RecordAdd(definition, this);
  // With other null or not listed, the definition goes to the end through Add.
  auto found = std::find(m_definitions.begin(), m_definitions.end(), other);
  if (other != nullptr && found != m_definitions.end()) {
    // The insert into the set doubles as the duplicate test, so a definition already listed keeps
    // its old position.
    if (m_members.insert(definition).second) m_definitions.insert(found, definition);
  } else {
    Add(definition);
  }
}

bool CDefinitionList::HasPathDefinitions() const {
  return std::any_of(m_definitions.begin(), m_definitions.end(), [](auto* d) { return !d->GetPath().empty(); });
}

void CDefinitionList::InvalidateAllBounds() {
  for (CComponentDefinitionBase* definition : m_definitions) definition->InvalidateBounds();
}

// --- dependency order ----------------------------------------------------------------------------

uint32_t CDefinitionList::OrderByDependency(const CComponent* parent,
                                            std::vector<CComponentDefinitionBase*>& definitions) {
  // A definition's level is one more than the highest level among the components holding its
  // placements (the parent component at level 0, a holder that is no component also 0). That is
  // the sweep in which it would join the output. Holders outside the list and cycles give none.
  constexpr int32_t kNone = -1;
  // The markers are negative and share the vector with the real levels, which start at 1.
  constexpr int32_t kUnvisited = -2;
  constexpr int32_t kInProgress = -3;
  const size_t count = definitions.size();
  std::unordered_map<const CEntity*, size_t> position;
  position.reserve(count);
  for (size_t i = 0; i < count; ++i) position.try_emplace(definitions[i], i);
  std::vector<int32_t> level(count, kUnvisited);

  // One definition whose level is being worked out: its place in the input, the placement to look
  // at next, and the highest holder level so far. An explicit stack keeps deep nesting off the
  // call stack.
  struct Frame {
    size_t index;
    uint32_t next;
    int32_t highest;
  };
  std::vector<Frame> stack;
  for (size_t start = 0; start < count; ++start) {
    if (level[start] != kUnvisited) continue;
    level[start] = kInProgress;
    stack.push_back({start, 0, 0});
    while (!stack.empty()) {
      // This reference dies when the stack grows or is popped, so after either the code goes back
      // to stack.back().
      Frame& frame = stack.back();
      const CComponentDefinitionBase* definition = definitions[frame.index];
      bool descended = false;
      while (frame.highest != kNone && frame.next < definition->GetPlacementCount()) {
        // next moves on before any descent, so this placement is not looked at again on return;
        // its holder's level arrives through caller.highest below.
        const CComponentPlacementBase* placement = definition->GetPlacement(frame.next++);
        if (placement == nullptr) continue;
        const auto* holder = dynamic_cast<const CComponent*>(placement->GetParent());
        // Such placements count as level 0, which is what highest starts with.
        if (holder == nullptr || holder == parent) continue;
        auto found = position.find(holder);
        if (found == position.end()) {
          frame.highest = kNone;
          break;
        }
        const int32_t held = level[found->second];
        if (held == kUnvisited) {
          level[found->second] = kInProgress;
          stack.push_back({found->second, 0, 0});
          descended = true;
          break;
        }
        // A holder still in progress means a cycle. The lack of a level spreads to whatever is
        // placed inside such a holder, since its depth cannot be told either.
        if (held == kInProgress || held == kNone) {
          frame.highest = kNone;
          break;
        }
        frame.highest = std::max(frame.highest, held);
      }
      if (descended) continue;
      // If the parent places A, and A places B, then A gets 1 and B gets 2. B keeps 2 even when
      // the parent places it directly too, since the highest holder counts.
      const int32_t done = frame.highest == kNone ? kNone : frame.highest + 1;
      level[frame.index] = done;
      stack.pop_back();
      if (!stack.empty()) {
        Frame& caller = stack.back();
        if (done == kNone) {
          caller.highest = kNone;
        } else if (caller.highest != kNone) {
          caller.highest = std::max(caller.highest, done);
        }
      }
    }
  }

  // Stable counting sort by level; the levels go out deepest first, each in list order (a file
  // read back and written again keeps its order); the unleveled go first in list order.
  int32_t top = 0;
  for (int32_t l : level) top = std::max(top, l);
  // Two more than the top level, because counts are stored one place up and level 0 has a slot
  // too. Levels 1, 2, 1 give counts 0, 0, 2, 1 and, once summed, starts 0, 0, 2, 3.
  std::vector<size_t> starts(static_cast<size_t>(top) + 2, 0);
  uint32_t unleveled = 0;
  for (int32_t l : level) {
    if (l == kNone) {
      ++unleveled;
    } else {
      ++starts[static_cast<size_t>(l) + 1];
    }
  }
  for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  // Copied before the fill below, which advances starts as write positions. In the example ends is
  // 0, 2, 3, so level 1 takes sweeps 0 to 1 and level 2 takes sweep 2.
  const std::vector<size_t> ends(starts.begin() + 1, starts.end());
  std::vector<CComponentDefinitionBase*> sweeps(count - unleveled);
  std::vector<CComponentDefinitionBase*> ordered;
  ordered.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (level[i] == kNone) {
      ordered.push_back(definitions[i]);
    } else {
      sweeps[starts[static_cast<size_t>(level[i])]++] = definitions[i];
    }
  }
  // Going from the deepest level up puts a definition before those that hold it. The example's
  // three definitions come out as second, first, third.
  for (size_t l = ends.size(); l-- > 0;) {
    const size_t begin = l == 0 ? 0 : ends[l - 1];
    ordered.insert(ordered.end(), sweeps.begin() + static_cast<std::ptrdiff_t>(begin),
                   sweeps.begin() + static_cast<std::ptrdiff_t>(ends[l]));
  }
  definitions.swap(ordered);
  // The definitions without a level fill the front of the vector, so this count also tells where
  // the ordered part begins.
  return unleveled;
}

void CDefinitionList::SortByDependency() {
  // The set of members needs no update, as the vector keeps the same pointers in another order.
  OrderByDependency(dynamic_cast<const CComponent*>(GetParent()), m_definitions);
}

// Goes down from holder to content, the opposite way from OrderByDependency, and also enters
// definitions that are not in the given vector.
bool CDefinitionList::HasPlacementCycle(const std::vector<CComponentDefinitionBase*>& definitions) {
  // Walks from each definition into the definitions its content places, through the records the
  // content holds (placements know their definition as soon as they are read).
  enum : uint8_t { kOpen = 1, kClosed = 2 };
  std::unordered_map<const CComponentDefinitionBase*, uint8_t> state;
  struct Frame {
    const CComponentDefinitionBase* definition;
    uint64_t slot;
  };
  std::vector<Frame> stack;
  for (const CComponentDefinitionBase* start : definitions) {
    if (start == nullptr || state.count(start) != 0) continue;
    state[start] = kOpen;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const auto& entities = frame.definition->GetEntities();
      const CComponentDefinitionBase* next = nullptr;
      while (next == nullptr && frame.slot < entities.GetSlotCount()) {
        // The slot advances before the element is examined, so the walk resumes after this
        // placement once its definition is done.
        const CDrawingElement* element = entities.GetSlot(frame.slot++);
        if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
        if (const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element)) next = placement->GetDefinition();
      }
      if (next == nullptr) {
        // Closed means fully walked without meeting a cycle. If A places B and C and both place D,
        // D is closed by the time C reaches it, so sharing is not mistaken for a cycle.
        state[frame.definition] = kClosed;
        stack.pop_back();
        continue;
      }
      auto [found, inserted] = state.try_emplace(next, kOpen);
      if (inserted) {
        stack.push_back({next, 0});
      } else if (found->second == kOpen) {
        return true;
      }
    }
  }
  return false;
}

// --- record --------------------------------------------------------------------------------------

void CDefinitionList::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteInt32(static_cast<uint32_t>(m_definitions.size()));
    if (m_definitions.empty()) return;
    const auto* parent = dynamic_cast<const CComponent*>(GetParent());
    if (m_sortOnSave != 0 && parent != nullptr) {
      // A copy is sorted, so saving does not change the order of the live list.
      std::vector<CComponentDefinitionBase*> ordered(m_definitions);
      OrderByDependency(parent, ordered);
      for (CComponentDefinitionBase* definition : ordered) archive.WriteObject(definition);
    } else {
      for (CComponentDefinitionBase* definition : m_definitions) archive.WriteObject(definition);
    }
    return;
  }
  uint32_t count = 0;
  archive.ReadInt32(count);
  m_definitions.clear();
  m_members.clear();
  // Both containers start empty and are filled directly rather than through Add, so loading posts
  // no notifications.
  std::unordered_set<const CEntity*> seen;
  for (uint32_t i = 0; i < count; ++i) {
    auto* object = static_cast<CComponent*>(archive.ReadObject(&CComponent::s_runtimeClass));
    // Null entries and repeats are skipped, so the list can end up shorter than the stored count.
    if (object == nullptr) continue;
    CComponentDefinitionBase* definition = AsDefinition(object);
    if (definition == nullptr) {
      // Definitions read before the exception stay in the list.
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
    }
    if (!seen.insert(definition).second) continue;
    // A definition that holds this list would be its own ancestor: no walk up would end.
    if (IsDescendantOf(definition)) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    definition->SetParent(this);
    m_definitions.push_back(definition);
    m_members.insert(definition);
  }
}

CArchive& operator>>(CArchive& archive, CDefinitionList*& list) {
  list = static_cast<CDefinitionList*>(archive.ReadObject(&CDefinitionList::s_runtimeClass));
  return archive;
}

// --- validity ------------------------------------------------------------------------------------

int32_t CDefinitionList::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CDefinitionList", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        for (size_t i = 0; i < m_definitions.size(); ++i) {
          CEntity* entry = m_definitions[i];
          if (AsDefinition(entry) == nullptr) {
            AppendValidityProblem("Component definition %d for %s is not a CComponentDefinition\n", static_cast<int32_t>(i),
                                  GetDisplayName().c_str());
            SetValidityResult(entry, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          // Entries are checked in turn only when there is a cache, and a true result from the
          // merge ends the check early.
          if (cache != nullptr && MergeChildValidity(entry->CheckValidity(mode, cache), result)) return result;
        }
        m_nameIndex.clear();
        bool duplicates = false;
        for (CComponentDefinitionBase* definition : m_definitions) {
          // The first definition with a name keeps it; later ones with the same name are the
          // duplicates.
          if (m_nameIndex.insert(UpperKey(definition->GetName())).second) continue;
          duplicates = true;
          if (mode != kValidityRepair) continue;
          // The index holds only the names met so far. For "Door", "Door", "Door#1" the second
          // becomes "Door#1", and the third, now a duplicate, becomes "Door#2" at its own turn.
          const kestor_ustring unique = MakeUniqueName(definition->GetName(), false, nullptr);
          m_nameIndex.insert(UpperKey(unique));
          definition->SetName(unique);
        }
        // Must be empty again, or IsNameUnique would go on answering from these names instead of
        // the live list.
        m_nameIndex.clear();
        if (duplicates) {
          AppendValidityProblem("Duplicate component definition names found in the model");
          if (!ReportValidityFixOrEndLine(this, mode)) result = CombineValidityResults(result, kRepairable);
        }
        return result;
      });
}

// --- merging another component's definitions ------------------------------------------------------

namespace {

struct GuidHash {
  // Reads nothing but the GUID's own fields, so GUIDs that compare equal hash alike, as the map
  // requires. memcpy takes the eight bytes of Data4 as one number without an alignment or aliasing
  // problem.
  size_t operator()(const kestor::utils::GUID& guid) const noexcept {
    uint64_t tail = 0;
    std::memcpy(&tail, guid.Data4, sizeof tail);
    const uint64_t head = (uint64_t{guid.Data1} << 32) | (uint64_t{guid.Data2} << 16) | guid.Data3;
    return std::hash<uint64_t>{}(head ^ (tail * 0x9E3779B97F4A7C15ull));
  }
};
struct GuidEqual {
  bool operator()(const kestor::utils::GUID& a, const kestor::utils::GUID& b) const noexcept {
    return kestor::utils::GuidEquals(a, b);
  }
};

using kestor::geometry::LengthTolerance;

bool SamePlane(const kestor::geometry::CPlane3d& a, const kestor::geometry::CPlane3d& b) {
  return a.IsEqual(b, true, LengthTolerance);
}

// The same kind of entity at the same place: what stands for an annotation's target in a copy.
bool AreEquivalent(const CEntity* a, const CEntity* b) {
  if (a == nullptr || b == nullptr || a->GetTypeName() != b->GetTypeName()) return false;
  switch (a->GetClassId()) {
    case kClassVertex:
      return static_cast<const CVertex*>(a)->GetPosition().IsEqual(static_cast<const CVertex*>(b)->GetPosition(),
                                                                  LengthTolerance);
    case kClassEdge: {
      // Start is compared with start and end with end, so the same edge drawn the other way round
      // does not match.
      const auto* x = static_cast<const CEdge*>(a);
      const auto* y = static_cast<const CEdge*>(b);
      return x->GetStartVertex() != nullptr && x->GetEndVertex() != nullptr && y->GetStartVertex() != nullptr &&
             y->GetEndVertex() != nullptr &&
             x->GetStartVertex()->GetPosition().IsEqual(y->GetStartVertex()->GetPosition(), LengthTolerance) &&
             x->GetEndVertex()->GetPosition().IsEqual(y->GetEndVertex()->GetPosition(), LengthTolerance);
    }
    case kClassFace:
      // Only the planes are compared, so two separate faces in one plane count as equivalent. The
      // merge therefore tries the entity at the same position first.
      return SamePlane(static_cast<const CFace*>(a)->GetPlane(), static_cast<const CFace*>(b)->GetPlane());
    case kClassComponentInstance: {
      const auto* x = dynamic_cast<const CComponentPlacementBase*>(a);
      const auto* y = dynamic_cast<const CComponentPlacementBase*>(b);
      // The inverse of one transform times the other is the identity when both place their content
      // alike. Which definition each one places is not compared.
      return x != nullptr && y != nullptr && (x->GetTransform().Inverse() * y->GetTransform()).IsIdentity();
    }
    case kClassConstructionLine: {
      const auto* x = dynamic_cast<const ILineProvider*>(a);
      const auto* y = dynamic_cast<const ILineProvider*>(b);
      if (x == nullptr || y == nullptr) return false;
      kestor::geometry::CLine3d p;
      kestor::geometry::CLine3d q;
      x->GetLine(p);
      y->GetLine(q);
      return p.IsEqual(q, LengthTolerance);
    }
    case kClassConstructionPoint: {
      const auto* x = dynamic_cast<const IPointProvider*>(a);
      const auto* y = dynamic_cast<const IPointProvider*>(b);
      return x != nullptr && y != nullptr && x->GetProvidedPoint().IsEqual(y->GetProvidedPoint(), LengthTolerance);
    }
    case kClassSectionPlane: {
      const auto* x = dynamic_cast<const CSectionPlaneBase*>(a);
      const auto* y = dynamic_cast<const CSectionPlaneBase*>(b);
      return x != nullptr && y != nullptr && SamePlane(x->GetPlane(), y->GetPlane());
    }
    default:
      return false;
  }
}

// The definition's live entities with the end vertices of its edges, by entity id.
std::vector<CEntity*> EntitiesById(const CComponent& definition) {
  // Edges share vertices, so each entity is noted once however many edges lead to it.
  std::unordered_set<CEntity*> seen;
  std::vector<CEntity*> entities;
  const auto add = [&](CEntity* entity) {
    if (entity != nullptr && seen.insert(entity).second) entities.push_back(entity);
  };
  for (CDrawingElement* element : EntitySlots(definition.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    add(element);
    if (element->GetClassId() == kClassEdge) {
      const auto* edge = static_cast<const CEdge*>(element);
      add(edge->GetStartVertex());
      add(edge->GetEndVertex());
    }
  }
  // Sorting by id lets two definitions with the same content line up index by index, which the
  // merge uses for its first guess.
  std::stable_sort(entities.begin(), entities.end(),
                   [](const CEntity* x, const CEntity* y) { return x->GetEntityId() < y->GetEntityId(); });
  return entities;
}

struct GatheredAnnotation {
  IAttachedAnnotation* annotation = nullptr;
  CEntitySet targets;
};

// Appends to out and targets rather than replacing them, so one pair of containers can collect
// from the source and its definitions in turn.
void GatherAnnotations(const CComponent& component, std::vector<GatheredAnnotation>& out, CEntitySet& targets) {
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    auto* annotation = dynamic_cast<IAttachedAnnotation*>(element);
    if (annotation == nullptr) continue;
    GatheredAnnotation gathered;
    gathered.annotation = annotation;
    annotation->GatherReferencedEntities(gathered.targets, false);
    targets.InsertSet(gathered.targets);
    out.push_back(std::move(gathered));
  }
}

}  // namespace

void CDefinitionList::MergeDefinitionsFrom(CComponent& source, bool uniqueNames) {
  CDefinitionList* from = source.GetDefinitionList();
  // Without this test, merging a list into itself would pair and rename its own definitions.
  if (from == nullptr || from == this) return;
  // A reference to the source's own vector, so the changes below are made in that list.
  std::vector<CComponentDefinitionBase*>& slots = from->m_definitions;

  std::unordered_map<kestor::utils::GUID, CComponentDefinitionBase*, GuidHash, GuidEqual> byGuid;
  byGuid.reserve(m_definitions.size());
  // A null GUID names no definition: two of them are not the same definition.
  for (CComponentDefinitionBase* definition : m_definitions) {
    if (!kestor::utils::IsNullGuid(definition->GetGuid())) byGuid.try_emplace(definition->GetGuid(), definition);
  }

  std::vector<std::pair<CComponentDefinitionBase*, CComponentDefinitionBase*>> pairs;
  for (CComponentDefinitionBase*& slot : slots) {
    if (slot == nullptr) continue;
    const auto kept = byGuid.find(slot->GetGuid());
    // The second test covers a definition that stands in both lists: it is no duplicate and must
    // not be erased.
    if (kept == byGuid.end() || kept->second == slot) continue;
    pairs.emplace_back(slot, kept->second);
    from->m_members.erase(slot);
    // The slot is set to null rather than erased, so the loop stays valid; the gaps are closed at
    // the end.
    slot = nullptr;
  }

  if (!pairs.empty()) {
    std::vector<GatheredAnnotation> annotations;
    CEntitySet targets;
    GatherAnnotations(source, annotations, targets);
    // Definitions about to be dropped have null slots by now, so annotations inside them are not
    // gathered.
    for (CComponentDefinitionBase* definition : slots) {
      if (definition != nullptr) GatherAnnotations(*definition, annotations, targets);
    }

    // Each attached entity by its parent, and the annotations attached to it.
    std::unordered_map<const CEntity*, std::vector<CEntity*>> byParent;
    std::unordered_map<const CEntity*, std::vector<size_t>> referrers;
    for (size_t i = 0; i < annotations.size(); ++i) {
      for (CEntity* target : annotations[i].targets) referrers[target].push_back(i);
    }
    // Grouped by parent so that each pair below handles just the targets that lie directly in its
    // old definition.
    for (CEntity* target : targets) byParent[target->GetParent()].push_back(target);

    for (const auto& [old, kept] : pairs) {
      const auto attached = byParent.find(old);
      // Building the two sorted lists is worthwhile only if some annotation is attached inside
      // this definition.
      if (attached == byParent.end()) continue;
      const std::vector<CEntity*> oldEntities = EntitiesById(*old);
      const std::vector<CEntity*> keptEntities = EntitiesById(*kept);
      std::unordered_map<const CEntity*, size_t> position;
      position.reserve(oldEntities.size());
      for (size_t k = 0; k < oldEntities.size(); ++k) position.emplace(oldEntities[k], k);
      for (CEntity* target : attached->second) {
        CEntity* counterpart = nullptr;
        const auto found = position.find(target);
        if (found != position.end() && found->second + 1 < keptEntities.size() &&
            AreEquivalent(target, keptEntities[found->second])) {
          counterpart = keptEntities[found->second];
        } else {
          // Otherwise the first equivalent entity in id order stands in.
          const auto match = std::find_if(keptEntities.begin(), keptEntities.end(),
                                          [&](const CEntity* entity) { return AreEquivalent(target, entity); });
          if (match != keptEntities.end()) counterpart = *match;
        }
        const auto on = referrers.find(target);
        if (on == referrers.end()) continue;
        // The counterpart is null when the kept definition has nothing equivalent.
        for (size_t i : on->second) annotations[i].annotation->ReplaceReferencedEntity(target, counterpart);
      }
    }

    CBackReferenceTable* table = nullptr;
    if (CModelContext* model = GetActiveModel()) table = &model->GetBackReferenceTable();
    // The earlier state is remembered so that a table that was already off is not switched on
    // afterwards.
    const bool wasEnabled = table != nullptr && table->IsEnabled();
    if (table != nullptr) table->SetEnabled(false);
    try {
      for (const auto& [old, kept] : pairs) {
        auto* oldDefinition = dynamic_cast<CComponentDefinition*>(old);
        auto* keptDefinition = dynamic_cast<CComponentDefinition*>(kept);
        // The instances move before the old definition is erased, so that they do not go on naming
        // it.
        if (oldDefinition != nullptr && keptDefinition != nullptr) oldDefinition->MoveInstancesTo(keptDefinition);
        old->Erase();
      }
    } catch (...) {
      // The table is restored on this path too, or it would stay off after the exception has
      // passed on.
      if (table != nullptr) table->SetEnabled(wasEnabled);
      throw;
    }
    if (table != nullptr) table->SetEnabled(wasEnabled);
  }

  for (CComponentDefinitionBase* definition : slots) {
    if (definition == nullptr) continue;
    // Renamed before it is added, so its own name does not count against it, while those added
    // earlier in this loop do. Two incoming "Door" definitions become "Door" and "Door#1" if the
    // name was free.
    if (uniqueNames) definition->SetName(MakeUniqueName(definition->GetName(), false, nullptr));
    AddDefinition(definition, true);
  }
  // Only the emptied slots go. The definitions that moved stay listed in the source as well,
  // although this list is now the parent of those it has added.
  slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
}
