#pragma once
// The process-wide broadcaster of named notifications.
//
// A poster names a notification by a narrow text and passes one untyped pointer; every observer
// registered for exactly that text (byte for byte) is called synchronously on the posting thread
// before PostNotification returns. Observers may post, add and remove observers (themselves
// included) from inside a notification: removals made during a post are queued and applied when
// the outermost post ends. No locks are taken; all calls come from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestor {

class IObserver {
 public:
  virtual ~IObserver() = default;
  // Second entry point, used by CNotificationCenter::NotifyObservers.
  virtual void Notify(const char* name, void* data) { OnNotification(name, data); }
  // `name` is the poster's own pointer, not a copy.
  virtual void OnNotification(const char* name, void* data) = 0;

 protected:
  IObserver() = default;
  IObserver(const IObserver&) = default;
  IObserver& operator=(const IObserver&) = default;
};

}  // namespace kestor

class CNotificationCenter {
 public:
  // Built on first use, switched on; destroyed at process exit.
  static CNotificationCenter& Instance();

  CNotificationCenter() = default;
  CNotificationCenter(const CNotificationCenter&) = delete;
  CNotificationCenter& operator=(const CNotificationCenter&) = delete;
  virtual ~CNotificationCenter() = default;

  // Appends the observer to the name's list (duplicates and null kept) and cancels removals of
  // it queued by the post under way. A null name is ignored.
  void AddObserver(const char* name, kestor::IObserver* observer);
  // From every name, and from the allowed and blocked sets.
  void RemoveObserver(kestor::IObserver* observer);
  // Every occurrence under one name.
  void RemoveObserverForName(const char* name, kestor::IObserver* observer);

  // Delivers through IObserver::OnNotification.
  void PostNotification(const char* name, void* data);
  // The same for a name whose text never changes (a string literal, as the library's own names
  // are): its address alone finds the name looked up last time, without comparing the text. For
  // the posts that come by the million.
  void PostFixedNotification(const char* name, void* data);
  // No post would reach anybody: nobody observes, or the centre is off and allows nobody.
  bool IsQuiet() const noexcept { return m_observersByName.empty() || (m_enabled == 0 && m_allowed.empty()); }
  // The same delivery through IObserver::Notify.
  void NotifyObservers(const char* name, void* data);
  // Somebody observes the name, served or not: a post of a name nobody observes reaches nobody.
  bool IsObserved(const char* name) { return !m_observersByName.empty() && FindObservers(name, false) != nullptr; }
  // Moves on whenever an observer is added or removed: what IsObserved answered holds while it
  // stays, so that a poster of millions asks once.
  uint64_t GetObserverGeneration() const noexcept { return m_observerGeneration; }

  // Both switch the centre and empty the allowed and blocked sets.
  void Enable();
  void Disable();
  bool IsEnabled() const noexcept { return m_enabled != 0; }
  // Null is ignored.
  void AllowObserver(kestor::IObserver* observer);
  void BlockObserver(kestor::IObserver* observer);
  // On: not blocked. Off: allowed.
  bool IsObserverServed(kestor::IObserver* observer) const;

  // A queued full removal of the observer, or a queued removal of it for this name.
  bool IsRemovalPending(const char* name, kestor::IObserver* observer) const;
  // Drops the queued removals that AddObserver (name, observer) overrides.
  void CancelQueuedRemovals(const char* name, kestor::IObserver* observer);

 private:
  friend class NotificationSuspendScope;

  template <typename DeliverTo>
  void Deliver(const char* name, bool fixedText, DeliverTo&& deliver);
  // The observers of the name, null when nobody observes it. `fixedText`: the name's text never
  // changes, so a look-up made from the same address holds.
  std::vector<kestor::IObserver*>* FindObservers(const char* name, bool fixedText);
  void ForgetLookUps() noexcept;
  void EndPost();
  void SetEnabled(uint8_t enabled);

  // Looked up by the poster's text as it is (no length, no copy); the names are short.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(const char* name) const noexcept {
      uint64_t hash = 0xcbf29ce484222325ull;
      for (; *name != 0; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 0x100000001b3ull;
      return static_cast<std::size_t>(hash);
    }
    std::size_t operator()(const std::string& name) const noexcept { return (*this)(name.c_str()); }
  };
  // Hashed: an erasure of a million faces posts tens of millions of times, mostly names that
  // nobody observes.
  std::unordered_map<std::string, std::vector<kestor::IObserver*>, NameHash, std::equal_to<>> m_observersByName;
  // The last names looked up and what they found: posts come by the million from a handful of
  // names. The text is compared as well, as a poster's buffer may hold another name next time.
  // Emptied whenever the map changes.
  struct LookUp {
    const char* name = nullptr;
    std::string text;
    std::vector<kestor::IObserver*>* observers = nullptr;
  };
  static constexpr std::size_t kLookUps = 4;
  LookUp m_lookUps[kLookUps];
  std::size_t m_nextLookUp = 0;
  uint64_t m_observerGeneration = 1;
  int32_t m_postDepth = 0;
  std::vector<kestor::IObserver*> m_queuedRemovals;
  uint8_t m_enabled = 1;
  std::set<kestor::IObserver*> m_allowed;
  std::set<kestor::IObserver*> m_blocked;
  // The name is copied: the caller's text need not outlive the post.
  std::vector<std::pair<std::string, kestor::IObserver*>> m_queuedNameRemovals;
};

// Switches the centre off for its lifetime; posts meanwhile are dropped, not deferred. Only the
// outermost scope switches it back on.
class NotificationSuspendScope {
 public:
  NotificationSuspendScope();
  ~NotificationSuspendScope();
  NotificationSuspendScope(const NotificationSuspendScope&) = delete;
  NotificationSuspendScope& operator=(const NotificationSuspendScope&) = delete;

 private:
  uint8_t m_wasEnabled;
};
