#pragma once
// CPlandrixPage: the base of a model's scenes, a named entity with a description that belongs to
// the model's scene list, hears the model's erasures once attached, and names its tab. The
// scene proper is CViewPage; the list is CPageList. Page notifications are posted from here.

#include "Entity.h"
#include "PresentationModel.h"
#include "UString.h"

#include <cstdint>

namespace kestor::mfc {
class CArchive;
}

class CModelContext;
class CPageList;
class CPageTransition;
class CPlandrixPage;
class ISceneView;

inline constexpr const char* kPageNotification = "Page Notification";
inline constexpr const char* kActivatePageNotification = "Activate Page";
inline constexpr const char* kPageFrameNotification = "PageFrameNotification";

// The data of "Page Notification".
struct PageNotification {
  int32_t code;
  CPlandrixPage* page;
  void* unused;
};

// The data of "PageFrameNotification".
struct PageFrameNotification {
  CPlandrixPage* from;
  CPlandrixPage* to;
  double fraction;
};

enum PageNotificationCode : int32_t {
  kPageAdded = 0,
  kPageRemoved = 1,
  kPageMoved = 2,
  kPageSelected = 3,
  kAllPagesGoing = 5,
};

// "Page Notification" unless page notifications are suppressed.
void PostPageNotification(CPlandrixPage* page, int32_t code);
void PostPageFrameNotification(CPlandrixPage* from, CPlandrixPage* to, double fraction);

// What a tab of the host shows for an object.
class ITabInfo {
 public:
  virtual ~ITabInfo() = default;
  virtual kestor::utils::kestor_ustring GetTabName() = 0;
  virtual kestor::utils::kestor_ustring GetTabText() const = 0;
};

class CPlandrixPage : public CEntity, public IModelChangeListener, public ITabInfo {
  PD_DECLARE_PERSISTENT_CLASS(CPlandrixPage)

 public:
  CPlandrixPage();
  CPlandrixPage(const kestor::utils::kestor_ustring& name, const kestor::utils::kestor_ustring& description);
  // Name, description and model; a copy never listens.
  CPlandrixPage(const CPlandrixPage& other);
  CPlandrixPage& operator=(const CPlandrixPage&) = delete;
  // Leaves the model's undo manager when registered with it.
  ~CPlandrixPage() override;

  // --- entity slots -----------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // The entity part, then name and description are exchanged.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  bool IsDrawingElement() const override;
  int32_t GetClassId() const override;

  // --- page slots -------------------------------------------------------------------------------
  // Posts "Activate Page".
  virtual void Activate(ISceneView* view);
  // Null: a plain page has no transition.
  virtual CPageTransition* CreateTransition(ISceneView* view, CPlandrixPage* from);
  virtual bool IncludeInAnimation() const;
  virtual bool ListensToModel() const;

  // --- the model's changes (heard only while registered) -------------------------------------------
  void OnErased(CEntity* entity) override;
  void OnModelReset() override;

  // --- tab ----------------------------------------------------------------------------------------
  kestor::utils::kestor_ustring GetTabName() override;
  // The description, or the name when there is none.
  kestor::utils::kestor_ustring GetTabText() const override;

  // --- page -----------------------------------------------------------------------------------------
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  const kestor::utils::kestor_ustring& GetDescription() const noexcept { return m_description; }
  // Both mark the page changed when the text differs.
  void SetName(const kestor::utils::kestor_ustring& name);
  void SetDescription(const kestor::utils::kestor_ustring& description);
  // Stores the model; a page that listens registers with the model's undo manager.
  void SetModel(CModelContext* model);
  bool IsListening() const noexcept { return m_listening; }
  // The index in the model's scene list; -1 without a model or outside the list.
  int32_t GetIndex() const;
  // The parent when it is a scene list, else the model's; null without either.
  CPageList* GetPageList() const;
  // Makes the page the selected page of its list.
  void Select();
  // "Activate Page" with the page unless page notifications are suppressed.
  void PostActivatePage();

  // The process-wide switch that stops "Activate Page" and "Page Notification"; answers the
  // previous value.
  static bool SetSuppressNotifications(bool on) noexcept;
  static bool AreNotificationsSuppressed() noexcept;

  static CPlandrixPage* ReadRef(kestor::mfc::CArchive& archive);

 protected:
  // Leaves the model's undo manager when registered.
  void StopListening() noexcept;

 private:
  kestor::utils::kestor_ustring m_name;
  kestor::utils::kestor_ustring m_description;
  CModelContext* m_model = nullptr;
  bool m_listening = false;
};
