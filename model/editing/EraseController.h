#pragma once
// Erasing entities of one model with what would be left over: soft edges whose faces all go, and
// soft edges beside the erased geometry that end up with no face. Locked elements stay. Every
// deletion goes through the model, so that undo records it; CDeleteHelper listens meanwhile, so
// that an entity erased along with an earlier one is not deleted again.

#include "DBListener.h"
#include "NotificationCenter.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

class CEdge;
class CEntity;
class CEntitySet;
class CPlandrixModel;
class CSelectionSet;

// The erase policy; it changes nothing.
class CEraseController {
 public:
  virtual ~CEraseController() = default;
};

// The set being erased and the candidate edges, kept clear of erased entities.
class CDeleteHelper final : public CDBListener, private kestor::IObserver {
 public:
  // The candidates in their order; neither the set nor the candidates are owned. Hears deletions
  // made without recording from construction.
  CDeleteHelper(CEntitySet* entities, const std::vector<CEdge*>& candidates);
  CDeleteHelper(const CDeleteHelper&) = delete;
  CDeleteHelper& operator=(const CDeleteHelper&) = delete;
  ~CDeleteHelper() override;

  // The entity leaves the set; an edge's candidate slot becomes null.
  void OnErased(CEntity* entity) override;
  void SetModel(CPlandrixModel* model) noexcept { m_model = model; }
  CPlandrixModel* GetModel() const noexcept { return m_model; }
  const std::vector<CEdge*>& GetCandidates() const noexcept { return m_candidates; }

 private:
  void OnNotification(const char* name, void* data) override;

  CEntitySet* m_entities;
  std::vector<CEdge*> m_candidates;
  // The slot of each candidate, so that an erased one is found without a scan.
  std::unordered_map<const CEntity*, size_t> m_slots;
  CPlandrixModel* m_model = nullptr;
};

// Erases the set with its dependents; the set ends empty. The controller is not used.
void EraseEntities(CEraseController* controller, CEntitySet& entities, CPlandrixModel* model);
// The same for a selection: a selection of locked elements only stays as it is; otherwise its
// locked elements stay selected (their flags set) and everything else goes.
void EraseEntities(CEraseController* controller, CSelectionSet& selection, CPlandrixModel* model);
