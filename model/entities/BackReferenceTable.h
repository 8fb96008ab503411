#pragma once
// The back-reference table of a model: for each target entity, the entities that refer to it
// without owning it (dimensions and texts), which are told when their target is erased, merged,
// split, re-curved, triangulated or reversed.

#include "EntityInterfaces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// A referrer that is anchored to its target: dimensions and texts implement it, so that the table
// can ask them whether each anchor still holds.
class IBackReferenceAnchor {
 public:
  virtual ~IBackReferenceAnchor() = default;
  virtual bool IsAnchorValid(const CEntity* target) const = 0;
};

// Work a referrer must not do while a notice is delivered to it (erasing itself): it runs at once
// when no delivery runs, else when the outermost delivery of any table has ended, in the order
// given. A referrer destroyed before then drops its steps with CancelBackReferenceSteps.
void RunAfterBackReferenceDelivery(const CEntity* owner, std::function<void()> step);
void CancelBackReferenceSteps(const CEntity* owner) noexcept;

class CBackReferenceTable {
 public:
  struct Entry {
    uint32_t busyCode = 0;           // the code being delivered; 0 when idle
    std::vector<CEntity*> referrers;  // insertion order, repeats allowed; null while busy-removed
  };
  using Entries = std::map<CEntity*, Entry>;

  bool IsEnabled() const noexcept { return m_enabled; }
  // While disabled, additions and removals are ignored.
  void SetEnabled(bool enabled) noexcept { m_enabled = enabled; }

  // Appends the referrer (no duplicate test); a target whose entry is busy does not get it.
  void Add(CEntity* target, CEntity* referrer);
  // The first occurrence: nulled while its entry is busy, else removed (and an emptied entry too).
  void RemoveReferrer(CEntity* target, CEntity* referrer);
  // During the target's own delivery the entry is emptied, and dropped when the delivery ends.
  void RemoveTarget(CEntity* target);
  bool HasEntry(const CEntity* target) const;
  // Over the target's referrers in order (null slots included); null when it has no entry.
  IEntityIterator* NewIterator(const CEntity* target) const;
  // Over the targets in address order that the matcher accepts (all without one).
  IEntityIterator* NewMatchIterator(IEntityMatch* matcher) const;
  // Delivers the notice to every referrer of the target, unless a delivery for the target is
  // already running; drops the entry when no referrer is left.
  void Notify(CEntity* target, int32_t code, void* data);
  // Asks every anchored referrer (a dimension or a text) of every target whether its anchor to
  // that target still holds; false when any one does not (every one is asked). True for a table
  // without anchored referrers.
  bool Validate() const;

  const Entries& GetEntries() const noexcept { return m_entries; }

 private:
  Entries m_entries;
  bool m_enabled = true;
};
