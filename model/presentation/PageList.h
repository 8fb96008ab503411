#pragma once
// CPageList: a model's scenes in tab order and the selected scene. It attaches the scenes it is
// given to the model, announces every change with "Page Notification", stores itself from 4000
// on (a 3000 file holds the scenes in the model's record), and answers the slide-show queries.

#include "Entity.h"
#include "EntityInterfaces.h"
#include "UString.h"

#include <cstdint>
#include <vector>

namespace kestor::mfc {
class CArchive;
}

class CModelContext;
class CPlandrixPage;

class CPageList : public CEntity, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CPageList)

 public:
  CPageList();
  explicit CPageList(CModelContext* model);
  // The same pages in the same order, model and selected page.
  CPageList(const CPageList& other);
  CPageList& operator=(const CPageList&) = delete;
  ~CPageList() override;

  // --- entity slots -----------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Removes and erases every page, then the entity's erase.
  bool Erase() override;
  CEntity* Clone() const override;
  // The entity part, then the page sequences are exchanged (model and selection stay).
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override { return m_model; }
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- container --------------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_pages.size()); }
  bool IsEmpty() const override { return m_pages.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Appends a page without attaching it, giving it an id or telling anyone.
  void Add(CEntity* entity) override;
  bool Remove(CEntity* entity) override;
  // Code 5 with the first page, then the list is emptied; nothing is erased.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;

  // --- pages ------------------------------------------------------------------------------------
  void SetModel(CModelContext* model) noexcept { m_model = model; }
  // Attaches the page and inserts it before `index` (appends outside 0 .. count - 1); the
  // position used.
  int32_t AddPage(CPlandrixPage* page, int32_t index);
  // The page when the list held it, else null; it is not erased.
  CPlandrixPage* RemovePage(CPlandrixPage* page);
  // Clears the selection and erases every page.
  void RemoveAllPages();
  CPlandrixPage* FindPageByName(const kestor::utils::kestor_ustring& name) const;
  CPlandrixPage* GetPage(int32_t index) const;
  int32_t IndexOfPage(const CPlandrixPage* page) const;
  CPlandrixPage* GetSelectedPage() const;
  // A page the list does not hold clears the selection; code 3 names the requested page.
  void SetSelectedPage(CPlandrixPage* page);
  int32_t MovePage(CPlandrixPage* page, int32_t index);
  // The base numbered from count + 1 ("#" after the first character takes the number, else it
  // follows the base); the empty text when no number below 1000 gives a free name.
  kestor::utils::kestor_ustring MakeUniqueSceneName(const kestor::utils::kestor_ustring& base) const;
  // Code 5 with no page, code 0 for every page, code 3 for the selected page.
  void PostAllPageNotifications();

  // --- slide show -------------------------------------------------------------------------------
  // Only scenes included in the animation count.
  CPlandrixPage* GetNextAnimatedPage(const CPlandrixPage* page) const;
  double GetTotalAnimationTime() const;
  CPlandrixPage* GetPageAtTime(double time, double& fraction) const;

  const std::vector<CPlandrixPage*>& GetPages() const noexcept { return m_pages; }

 private:
  // Marks changed, attaches, parents, gives a persistent id, then inserts and posts code 0.
  int32_t Insert(CPlandrixPage* page, int32_t index);

  std::vector<CPlandrixPage*> m_pages;
  CModelContext* m_model = nullptr;
  CPlandrixPage* m_selected = nullptr;
};
