/*
 * Implements the base behaviour of a scene: its name and description, its link to a model, its
 * storage and the notifications sent about it. The virtual slots here give neutral answers that a
 * derived page can replace. SetModel controls listening: it leaves the old model before storing
 * the new one and registers only if the page wants to hear changes. The list a page belongs to is
 * found through its parent or its model, not stored in the page.
 */
#include "PlandrixPage.h"

#include "Archive.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PageList.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPlandrixPage, CEntity, kestor::mfc::VersionableSchema(1))

namespace plandrix_page_detail {

const kestor::mfc::ClassVersionRegistrar s_pageVersions{&CPlandrixPage::s_runtimeClass,
                                                        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

// One switch shared by all pages. It silences the page and activation notifications, while frame
// notifications of a running transition still go out.
bool g_suppressPageNotifications = false;

}  // namespace plandrix_page_detail

void PostPageNotification(CPlandrixPage* page, int32_t code) {
  if (plandrix_page_detail::g_suppressPageNotifications) return;
  // The record lives on the stack for the length of the post, so an observer must copy what it
  // wants to keep and not hold the pointer.
  PageNotification data{code, page, nullptr};
  CNotificationCenter::Instance().PostNotification(kPageNotification, &data);
}

void PostPageFrameNotification(CPlandrixPage* from, CPlandrixPage* to, double fraction) {
  PageFrameNotification data{from, to, fraction};
  CNotificationCenter::Instance().PostNotification(kPageFrameNotification, &data);
}

// Returns the former state. Callers that restore it can nest without switching notifications back
// on too early.
bool CPlandrixPage::SetSuppressNotifications(bool on) noexcept {
  return std::exchange(plandrix_page_detail::g_suppressPageNotifications, on);
}

bool CPlandrixPage::AreNotificationsSuppressed() noexcept {
  return plandrix_page_detail::g_suppressPageNotifications;
}

// --- construction --------------------------------------------------------------------------------

CPlandrixPage::CPlandrixPage() = default;

CPlandrixPage::CPlandrixPage(const kestor_ustring& name, const kestor_ustring& description)
    : m_name(name), m_description(description) {}

// The copy shares the model pointer but not the listener registration, which belongs to the
// original object's address. SetModel is what registers a page.
CPlandrixPage::CPlandrixPage(const CPlandrixPage& other)
    : CEntity(other),
      IModelChangeListener(),
      ITabInfo(),
      m_name(other.m_name),
      m_description(other.m_description),
      m_model(other.m_model) {}

// Without this the model would keep a pointer to a destroyed page.
CPlandrixPage::~CPlandrixPage() { StopListening(); }

// Uses m_model to find where the page is registered, so it must run before that pointer changes.
void CPlandrixPage::StopListening() noexcept {
  if (!m_listening) return;
  m_listening = false;
  if (IPresentationModel* model = AsPresentationModel(m_model)) model->RemoveModelChangeListener(this);
}

CEntity* CPlandrixPage::Clone() const { return new CPlandrixPage(*this); }

// Exchanges the texts instead of copying them, so other ends up with this page's former name and
// description. If other is not a page, only the entity part is handled. The model link is not
// touched.
void CPlandrixPage::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* page = kestor::mfc::DynamicDowncast<CPlandrixPage>(&other);
  if (page == nullptr) return;
  std::swap(m_name, page->m_name);
  std::swap(m_description, page->m_description);
}

bool CPlandrixPage::SupportsPersistentId() const { return true; }

CModelContext* CPlandrixPage::GetModel() const { return m_model; }

bool CPlandrixPage::IsDrawingElement() const { return false; }

int32_t CPlandrixPage::GetClassId() const { return kClassPlandrixPage; }

int32_t CPlandrixPage::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The second function returns valid straight away: beyond the entity's checks, a page of this
  // class adds none.
  return RunValidityCheck(
      this, &s_runtimeClass, "CPlandrixPage", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [] { return int32_t{kValid}; });
}

// --- page slots ----------------------------------------------------------------------------------

void CPlandrixPage::Activate(ISceneView*) { PostActivatePage(); }

// Null means this kind of page has no animated change to offer.
CPageTransition* CPlandrixPage::CreateTransition(ISceneView*, CPlandrixPage*) { return nullptr; }

bool CPlandrixPage::IncludeInAnimation() const { return true; }

// With this answer SetModel stores the model but never registers the page; a derived page returns
// true to receive model changes.
bool CPlandrixPage::ListensToModel() const { return false; }

void CPlandrixPage::OnErased(CEntity*) {}

void CPlandrixPage::OnModelReset() {}

void CPlandrixPage::PostActivatePage() {
  if (plandrix_page_detail::g_suppressPageNotifications) return;
  CNotificationCenter::Instance().PostNotification(kActivatePageNotification, this);
}

// --- tab -----------------------------------------------------------------------------------------

kestor_ustring CPlandrixPage::GetTabName() { return m_name; }

// A page named "Plan" with an empty description shows "Plan"; any description replaces the name
// here, though GetTabName still gives the name.
kestor_ustring CPlandrixPage::GetTabText() const { return m_description.empty() ? m_name : m_description; }

// --- page ----------------------------------------------------------------------------------------

void CPlandrixPage::SetName(const kestor_ustring& name) {
  // Setting the same name again does not mark the page changed. For a real change, the mark is
  // made while the old name is still in place.
  if (name == m_name) return;
  SetChanged();
  m_name = name;
}

void CPlandrixPage::SetDescription(const kestor_ustring& description) {
  if (description == m_description) return;
  SetChanged();
  m_description = description;
}

void CPlandrixPage::SetModel(CModelContext* model) {
  // A page moved to another model stops hearing the old one.
  if (model != m_model) StopListening();
  m_model = model;
  // Guards against a second registration when the same model is set again.
  if (m_listening || !ListensToModel()) return;
  if (IPresentationModel* presentation = AsPresentationModel(model)) {
    // Records whether the model accepted the listener. After a refusal the flag stays false, so
    // the next SetModel tries again and StopListening has nothing to undo.
    m_listening = presentation->AddModelChangeListener(this);
  }
}

CPageList* CPlandrixPage::GetPageList() const {
  // The parent comes first, so a page held by a list finds that list even without a model. The
  // model's scene list is the fallback, and null remains possible.
  if (auto* list = kestor::mfc::DynamicDowncast<CPageList>(GetParent())) return list;
  IPresentationModel* model = AsPresentationModel(m_model);
  return model != nullptr ? model->GetSceneList() : nullptr;
}

// Asks the model's scene list only, not the parent. Without a presentation model or a list the
// answer is -1.
int32_t CPlandrixPage::GetIndex() const {
  IPresentationModel* model = AsPresentationModel(m_model);
  CPageList* list = model != nullptr ? model->GetSceneList() : nullptr;
  return list != nullptr ? list->IndexOfPage(this) : -1;
}

void CPlandrixPage::Select() {
  // A page for which no list is found stays unselected, without any error.
  if (CPageList* list = GetPageList()) list->SetSelectedPage(this);
}

// --- archive -------------------------------------------------------------------------------------

CPlandrixPage* CPlandrixPage::ReadRef(CArchive& archive) {
  // The cast relies on ReadObject honouring the class it is given.
  return static_cast<CPlandrixPage*>(archive.ReadObject(&s_runtimeClass));
}

// Reading must follow the order of writing: entity part, name, description. Swapping the two
// strings on one side would exchange them in stored files.
void CPlandrixPage::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CEntity::Serialize(ar);
    ar.WriteString(m_name);
    ar.WriteString(m_description);
    return;
  }
  // A file with version 0 for the entity class has no entity part here, so the name comes first.
  // Reading the part anyway would consume the strings as entity data. Storing always writes it.
  if (kestor::mfc::GetFileClassVersion(&CEntity::s_runtimeClass) != 0) CEntity::Serialize(ar);
  ar.ReadString(m_name);
  ar.ReadString(m_description);
}
