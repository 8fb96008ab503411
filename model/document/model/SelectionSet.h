#pragma once
// CSelectionSet: a model's selection. Selecting sets a drawing element's selected flag and posts
// "EntityChanged" so that views redraw it; the set tells its observers of every change, keeps the
// entities first and last added and answers what kind of thing is selected. Membership is a hash
// set, so a selection of a million entities adds and removes in constant time; the kind is found
// in one pass. Hidden section planes leave the selection on their own.

#include "EntitySet.h"
#include "NotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

class CComponentDefinition;
class CEntity;
class CLayerBase;
class CSelectionSet;

// Told of every change of a selection while its notifications are on.
class ISelectionObserver {
 public:
  virtual ~ISelectionObserver() = default;
  // Codes of SelectionChange; the entity for kAdded and kRemoved, else null.
  virtual void OnSelectionChanged(CSelectionSet& selection, int32_t code, CEntity* entity) = 0;
};

enum SelectionChange : int32_t {
  kSelectionAdded = 0,
  kSelectionRemoved = 1,
  kSelectionCleared = 2,
  kSelectionBatchDone = 3,
};

// Kind codes of GetSelectionKind beyond the class ids.
enum SelectionKind : int32_t {
  kSelectionEmpty = -1,
  kSelectionArcCurve = 1,
  kSelectionCurve = 9,
  kSelectionMixedDimensions = 12,
  kSelectionSmoothSurface = 51,
  kSelectionMixedPlacements = 2005,
  kSelectionSolidInstances = 2006,
  kSelectionSolidGroups = 2007,
};

class CSelectionSet : public kestor::IObserver {
 public:
  using Storage = std::unordered_set<CEntity*>;

  // Empty, notifications off; observes "Rendering Options Change".
  CSelectionSet();
  // The entities, the flags and the first and last added; no observers, not registered.
  CSelectionSet(const CSelectionSet& other);
  CSelectionSet& operator=(const CSelectionSet&) = delete;
  ~CSelectionSet() override;

  // --- changing the selection --------------------------------------------------------------------
  // Whether the entity was new. With setFlag a drawing element's flag is set even when it was in.
  bool Add(CEntity* entity, bool setFlag);
  // Whether it was there. With clearFlag a drawing element's flag is cleared even when it was not.
  bool Remove(CEntity* entity, bool clearFlag);
  // Whether it is selected now.
  bool Toggle(CEntity* entity, bool setFlag);
  // Action -1 remove, 0 toggle, 1 add; any other does nothing and answers false.
  bool Select(CEntity* entity, int32_t action, bool flag);
  void Clear(bool clearFlags);
  // Removes the entity of the lowest address; null when it is not a drawing element (or none).
  CEntity* PopFirst();
  void SetSelectedFlags(bool on);
  // Drops the elements on the layer (being hidden) and the texts attached to hidden layers.
  void DeselectOnLayer(const CLayerBase* layer);
  // The elements of the list that were not selected become the selection, in the list's order.
  void InvertWithin(const std::vector<CEntity*>& elements);
  // This definition's instances that the source holds become the selection.
  void SelectInstancesOf(const CComponentDefinition& definition, const CEntitySet& source);

  // --- queries -----------------------------------------------------------------------------------
  // False for an empty selection (code -1) and for mixed content of no common kind.
  bool GetSelectionKind(int32_t& code) const;
  // Kind 1 for a curve's edges, 2 for a smooth surface's faces, 0 for one entity of another kind.
  bool IsWholeCurveOrSurface(int32_t& kind) const;
  bool IsAllLocked() const;
  bool IsAnyLocked() const;
  void GetLocked(CEntitySet& out) const;
  void GetUnlocked(CEntitySet& out) const;
  // False for a null list.
  bool ContainsAll(const std::vector<CEntity*>* instances) const;
  CEntity* GetFirstAdded() const noexcept { return m_firstAdded; }
  CEntity* GetLastAdded() const noexcept { return m_lastAdded; }

  bool Contains(const CEntity* entity) const { return m_entities.count(const_cast<CEntity*>(entity)) != 0; }
  std::size_t GetSize() const noexcept { return m_entities.size(); }
  bool IsEmpty() const noexcept { return m_entities.empty(); }
  const Storage& GetEntities() const noexcept { return m_entities; }
  // The entities in address order (a snapshot).
  void ToVector(std::vector<CEntity*>& out) const;

  // --- observers and notifications ---------------------------------------------------------------
  void AddObserver(ISelectionObserver* observer);
  void RemoveObserver(ISelectionObserver* observer);
  void RemoveAllObservers() noexcept { m_observers.clear(); }
  void Notify(int32_t code, CEntity* entity);
  // A pending change is sent as one batch code when asked and not suspended; it is dropped always.
  void EnableNotifications(bool sendPending);
  void DisableNotifications() noexcept { m_notificationsEnabled = false; }
  bool NotificationsDisabled() const noexcept { return !m_notificationsEnabled; }
  void Suspend() noexcept { m_suspended = true; }
  void Resume();
  bool IsChangePending() const noexcept { return m_changePending; }
  void OnNotification(const char* name, void* data) override;

 private:
  void Touched() noexcept {
    m_lockCacheValid = false;
    m_popOrderValid = false;
  }
  void FillLockCache() const;
  // Enables notifications and sends what piled up, as after a bulk change.
  void EndBatch();
  bool IsWholeCurve(const CEntity* first, std::size_t vertices) const;
  bool IsWholeSurface(CEntity* first, std::size_t vertices) const;

  Storage m_entities;
  // The members by falling address while valid, so that PopFirst takes the last: popping the
  // whole selection sorts it once instead of searching it for every member.
  std::vector<CEntity*> m_popOrder;
  bool m_popOrderValid = false;
  std::vector<ISelectionObserver*> m_observers;
  CEntity* m_lastAdded = nullptr;
  CEntity* m_firstAdded = nullptr;
  bool m_notificationsEnabled = false;
  bool m_changePending = false;
  bool m_suspended = false;
  mutable bool m_hasLocked = false;
  mutable bool m_hasUnlocked = false;
  mutable bool m_lockCacheValid = false;
  bool m_registered = false;
};
