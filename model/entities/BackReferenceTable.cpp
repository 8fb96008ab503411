#include "BackReferenceTable.h"

#include "Entity.h"

#include <algorithm>

namespace {

class CBackReferenceIterator final : public IEntityIterator {
 public:
  explicit CBackReferenceIterator(std::vector<CEntity*> referrers) : m_referrers(std::move(referrers)) {}
  void Reset() override { m_index = 0; }
  bool Next(CEntity*& entity) override {
    if (m_index >= m_referrers.size()) {
      entity = nullptr;
      return false;
    }
    entity = m_referrers[m_index++];
    return true;
  }

 private:
  std::vector<CEntity*> m_referrers;
  std::size_t m_index = 0;
};

class CBackReferenceMatchIterator final : public IEntityIterator {
 public:
  CBackReferenceMatchIterator(const CBackReferenceTable& table, IEntityMatch* matcher)
      : m_table(&table), m_matcher(matcher), m_current(table.GetEntries().begin()) {}
  void Reset() override { m_current = m_table->GetEntries().begin(); }
  bool Next(CEntity*& entity) override {
    while (m_current != m_table->GetEntries().end()) {
      CEntity* target = (m_current++)->first;
      if (m_matcher == nullptr || m_matcher->Matches(target)) {
        entity = target;
        return true;
      }
    }
    entity = nullptr;
    return false;
  }

 private:
  const CBackReferenceTable* m_table;
  IEntityMatch* m_matcher;
  CBackReferenceTable::Entries::const_iterator m_current;
};

}  // namespace

namespace back_reference_table_detail {

struct DeferredStep {
  const CEntity* owner;
  std::function<void()> step;
};

int g_deliveryDepth = 0;
std::vector<DeferredStep> g_deferredSteps;

// Counts a running delivery; the outermost one runs the waiting steps when it ends normally.
class DeliveryScope {
 public:
  DeliveryScope() noexcept { ++g_deliveryDepth; }
  ~DeliveryScope() { --g_deliveryDepth; }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;
};

void RunDeferredSteps() {
  // A step may start deliveries of its own, which queue further steps: run until none is left.
  while (g_deliveryDepth == 0 && !g_deferredSteps.empty()) {
    DeferredStep next = std::move(g_deferredSteps.front());
    g_deferredSteps.erase(g_deferredSteps.begin());
    next.step();
  }
}

}  // namespace back_reference_table_detail

namespace brtd = back_reference_table_detail;

void RunAfterBackReferenceDelivery(const CEntity* owner, std::function<void()> step) {
  if (!step) return;
  if (brtd::g_deliveryDepth == 0) {
    step();
    return;
  }
  brtd::g_deferredSteps.push_back({owner, std::move(step)});
}

void CancelBackReferenceSteps(const CEntity* owner) noexcept {
  if (brtd::g_deferredSteps.empty()) return;
  std::erase_if(brtd::g_deferredSteps, [owner](const brtd::DeferredStep& s) { return s.owner == owner; });
}

void CBackReferenceTable::Add(CEntity* target, CEntity* referrer) {
  if (!m_enabled || target == nullptr || referrer == nullptr) return;
  Entry& entry = m_entries[target];
  if (entry.busyCode != 0) return;
  entry.referrers.push_back(referrer);
}

void CBackReferenceTable::RemoveReferrer(CEntity* target, CEntity* referrer) {
  if (!m_enabled || target == nullptr || referrer == nullptr) return;
  auto found = m_entries.find(target);
  if (found == m_entries.end()) return;
  Entry& entry = found->second;
  auto slot = std::find(entry.referrers.begin(), entry.referrers.end(), referrer);
  if (slot == entry.referrers.end()) return;
  if (entry.busyCode != 0) {
    *slot = nullptr;  // dropped once the delivery ends
    return;
  }
  entry.referrers.erase(slot);
  if (entry.referrers.empty()) m_entries.erase(found);
}

void CBackReferenceTable::RemoveTarget(CEntity* target) {
  auto found = m_entries.find(target);
  if (found == m_entries.end()) return;
  // An entry whose notice is being delivered is still walked: empty its slots instead, and the
  // delivery drops the entry when it ends.
  if (found->second.busyCode != 0) {
    std::fill(found->second.referrers.begin(), found->second.referrers.end(), nullptr);
    return;
  }
  m_entries.erase(found);
}

bool CBackReferenceTable::HasEntry(const CEntity* target) const {
  return target != nullptr && m_entries.count(const_cast<CEntity*>(target)) != 0;
}

IEntityIterator* CBackReferenceTable::NewIterator(const CEntity* target) const {
  auto found = m_entries.find(const_cast<CEntity*>(target));
  if (found == m_entries.end()) return nullptr;
  return new CBackReferenceIterator(found->second.referrers);
}

IEntityIterator* CBackReferenceTable::NewMatchIterator(IEntityMatch* matcher) const {
  return new CBackReferenceMatchIterator(*this, matcher);
}

void CBackReferenceTable::Notify(CEntity* target, int32_t code, void* data) {
  if (target == nullptr) return;
  auto found = m_entries.find(target);
  if (found == m_entries.end() || found->second.busyCode != 0) return;
  // std::map nodes stay put while other entries come and go, so the entry may be held across
  // the handlers; only this target's own entry is protected from removal by the busy code.
  Entry& entry = found->second;
  if (!entry.referrers.empty()) {
    brtd::DeliveryScope delivery;
    entry.busyCode = static_cast<uint32_t>(code);
    // Referrers added while busy are refused, so the vector never grows during the walk.
    for (std::size_t i = 0; i < entry.referrers.size(); ++i) {
      if (CEntity* referrer = entry.referrers[i]) referrer->OnReferencedEntityChanged(code, target, data);
    }
    entry.busyCode = 0;
    std::erase(entry.referrers, nullptr);
  }
  if (entry.referrers.empty()) m_entries.erase(found);
  brtd::RunDeferredSteps();
}

bool CBackReferenceTable::Validate() const {
  bool valid = true;
  for (const auto& [target, entry] : m_entries) {
    for (const CEntity* referrer : entry.referrers) {
      const auto* anchor = dynamic_cast<const IBackReferenceAnchor*>(referrer);
      if (anchor != nullptr && !anchor->IsAnchorValid(target)) valid = false;
    }
  }
  return valid;
}
