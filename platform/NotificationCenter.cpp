/*
 * Delivers named notifications to the observers registered under that name, in the order they were
 * added. The post functions share Deliver, which finds the list through a small cache of recent
 * look-ups and skips observers that are switched off. While a post runs, additions take effect at
 * once but removals are queued, and the end of the outermost post applies them. Observers are held
 * as plain pointers and are not deleted here, so each must be removed before it dies.
 */
#include "NotificationCenter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using kestor::IObserver;

CNotificationCenter& CNotificationCenter::Instance() {
  static CNotificationCenter center;
  return center;
}

std::vector<IObserver*>* CNotificationCenter::FindObservers(const char* name, bool fixedText) {
  for (const LookUp& lookUp : m_lookUps) {
    // The same address may hold another text by now, for instance in a reused buffer, so the
    // stored copy is compared too. Fixed texts skip that comparison.
    if (lookUp.name == name && (fixedText || std::strcmp(lookUp.text.c_str(), name) == 0)) return lookUp.observers;
  }
  const auto found = m_observersByName.find(name);
  // Entries are overwritten in turn. Names without observers are remembered as well, with null, so
  // repeated posts of them skip the map.
  LookUp& lookUp = m_lookUps[m_nextLookUp];
  m_nextLookUp = (m_nextLookUp + 1) % kLookUps;
  lookUp.name = name;
  lookUp.text = name;
  lookUp.observers = found != m_observersByName.end() ? &found->second : nullptr;
  return lookUp.observers;
}

void CNotificationCenter::ForgetLookUps() noexcept {
  // Called before every change of the observers.
  ++m_observerGeneration;
  // The cached pointers lead into the map, and a cached null would hide a newly added observer, so
  // all entries are dropped.
  for (LookUp& lookUp : m_lookUps) {
    lookUp.name = nullptr;
    lookUp.observers = nullptr;
  }
}

void CNotificationCenter::AddObserver(const char* name, IObserver* observer) {
  if (name == nullptr) return;
  ForgetLookUps();
  auto it = m_observersByName.find(name);
  if (it == m_observersByName.end()) it = m_observersByName.emplace(name, std::vector<IObserver*>()).first;
  // Duplicates are kept: an observer added twice under a name is called twice per post.
  it->second.push_back(observer);
  // Otherwise a removal queued earlier in the same post would take the new registration out again
  // at its end.
  CancelQueuedRemovals(name, observer);
}

void CNotificationCenter::RemoveObserver(IObserver* observer) {
  // Deliver is walking a list by index, and erasing from it would shift observers past the walk or
  // destroy the list itself.
  if (m_postDepth > 0) {
    m_queuedRemovals.push_back(observer);
    return;
  }
  ForgetLookUps();
  for (auto it = m_observersByName.begin(); it != m_observersByName.end();) {
    std::erase(it->second, observer);
    it = it->second.empty() ? m_observersByName.erase(it) : std::next(it);
  }
  // Forgets the exceptions too, so a later observer at the same address does not inherit them.
  m_allowed.erase(observer);
  m_blocked.erase(observer);
}

void CNotificationCenter::RemoveObserverForName(const char* name, IObserver* observer) {
  if (name == nullptr) return;
  if (m_postDepth > 0) {
    m_queuedNameRemovals.emplace_back(name, observer);
    return;
  }
  ForgetLookUps();
  auto it = m_observersByName.find(name);
  if (it == m_observersByName.end()) return;
  std::erase(it->second, observer);
  if (it->second.empty()) m_observersByName.erase(it);
}

bool CNotificationCenter::IsRemovalPending(const char* name, IObserver* observer) const {
  if (std::find(m_queuedRemovals.begin(), m_queuedRemovals.end(), observer) != m_queuedRemovals.end()) {
    return true;
  }
  if (name == nullptr) return false;
  return std::any_of(m_queuedNameRemovals.begin(), m_queuedNameRemovals.end(), [&](const auto& entry) {
    return entry.second == observer && entry.first == name;
  });
}

void CNotificationCenter::CancelQueuedRemovals(const char* name, IObserver* observer) {
  std::erase(m_queuedRemovals, observer);
  std::erase_if(m_queuedNameRemovals,
                [&](const auto& entry) { return entry.second == observer && entry.first == name; });
}

template <typename DeliverTo>
void CNotificationCenter::Deliver(const char* name, bool fixedText, DeliverTo&& deliver) {
  // Reading a model changes millions of entities; with nobody listening that costs nothing.
  if (name == nullptr || IsQuiet()) return;

  // A name nobody observes ends here: outside a post nothing is queued, inside one the outer
  // post applies the queue.
  const std::vector<IObserver*>* found = FindObservers(name, fixedText);
  if (found == nullptr) return;

  // The depth must come back down, and queued removals be applied, even when an observer throws.
  struct PostGuard {
    CNotificationCenter& center;
    ~PostGuard() { center.EndPost(); }
  };
  ++m_postDepth;
  PostGuard guard{*this};
  // Removals are queued during a post, so the list only grows: walking by index reaches the
  // observers appended by a call in this same post. The map node itself stays put.
  const std::vector<IObserver*>& list = *found;
  for (std::size_t i = 0; i < list.size(); ++i) {
    IObserver* observer = list[i];
    // Enabled means everyone except the blocked, disabled means nobody except the allowed. It is
    // asked anew for each observer, so a change made by one applies to those after it.
    const bool served = m_enabled != 0 ? !m_blocked.contains(observer) : m_allowed.contains(observer);
    if (!served || observer == nullptr) continue;
    // A removed observer gets no further calls, although it stays in the list until the post ends.
    // Testing for empty queues first spares the usual post the search.
    if ((!m_queuedRemovals.empty() || !m_queuedNameRemovals.empty()) && IsRemovalPending(name, observer)) continue;
    deliver(observer);
  }
}

void CNotificationCenter::EndPost() {
  // A post made from within an observer brings the depth from 2 to 1 and leaves the queues alone,
  // because the outer walk still uses its list.
  if (--m_postDepth != 0) return;
  if (!m_queuedRemovals.empty()) {
    std::vector<IObserver*> removals;
    // The depth is 0 now, so RemoveObserver erases directly instead of queueing. Swapping first
    // leaves the member queue empty and the loop on a list of its own.
    removals.swap(m_queuedRemovals);
    for (IObserver* observer : removals) RemoveObserver(observer);
  }
  if (!m_queuedNameRemovals.empty()) {
    std::vector<std::pair<std::string, IObserver*>> removals;
    removals.swap(m_queuedNameRemovals);
    for (const auto& [queuedName, observer] : removals) RemoveObserverForName(queuedName.c_str(), observer);
  }
}

void CNotificationCenter::PostNotification(const char* name, void* data) {
  Deliver(name, false, [name, data](IObserver* observer) { observer->OnNotification(name, data); });
}

// For names whose text never changes at its address, such as string literals: a cached address is
// trusted without comparing the text.
void CNotificationCenter::PostFixedNotification(const char* name, void* data) {
  Deliver(name, true, [name, data](IObserver* observer) { observer->OnNotification(name, data); });
}

void CNotificationCenter::NotifyObservers(const char* name, void* data) {
  Deliver(name, false, [name, data](IObserver* observer) { observer->Notify(name, data); });
}

// Both exception lists start empty after each switch, so AllowObserver has to follow Disable, and
// BlockObserver has to follow Enable, to have an effect.
void CNotificationCenter::SetEnabled(uint8_t enabled) {
  m_enabled = enabled;
  m_allowed.clear();
  m_blocked.clear();
}

void CNotificationCenter::Enable() { SetEnabled(1); }

void CNotificationCenter::Disable() { SetEnabled(0); }

void CNotificationCenter::AllowObserver(IObserver* observer) {
  if (observer != nullptr) m_allowed.insert(observer);
}

void CNotificationCenter::BlockObserver(IObserver* observer) {
  if (observer != nullptr) m_blocked.insert(observer);
}

bool CNotificationCenter::IsObserverServed(IObserver* observer) const {
  return m_enabled != 0 ? !m_blocked.contains(observer) : m_allowed.contains(observer);
}

NotificationSuspendScope::NotificationSuspendScope() : m_wasEnabled(CNotificationCenter::Instance().m_enabled) {
  // A nested scope finds 0 and does nothing at either end, so only the outermost one switches
  // delivery back on. Observers allowed inside the scope lose that when it ends, as SetEnabled
  // clears the lists.
  if (m_wasEnabled == 1) CNotificationCenter::Instance().SetEnabled(0);
}

NotificationSuspendScope::~NotificationSuspendScope() {
  if (m_wasEnabled == 1) CNotificationCenter::Instance().SetEnabled(1);
}
