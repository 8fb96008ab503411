/*
 * Keeps a model's styles as a set, with one selected member and a separate active copy that stands
 * for what the model shows now. Selecting a style copies it into the active one and can write it
 * into the model's rendering options. Later changes to those options or to the screen images
 * arrive as notifications, are recorded in the active copy and compared with the selection to set
 * the modified flag. UpdateSelectedStyle carries the active copy back into the member and the
 * scenes that use it. While the manager itself writes options, tracking is suspended so that its
 * own changes do not count as edits.
 */
#include "PlmStyleManager.h"

#include "Archive.h"
#include "Color.h"
#include "FeatureSwitches.h"
#include "Localization.h"
#include "ModelContext.h"
#include "NPREdge.h"
#include "PageList.h"
#include "PlmStyle.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "RenderingOptions.h"
#include "UndoRecording.h"
#include "VersionMap.h"
#include "ViewPage.h"
#include "Watermark.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

using kestor::XmlVariant;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPlmStyleManager, CEntity, kestor::mfc::VersionableSchema(2))

namespace plm_style_manager_detail {

const kestor::mfc::ClassVersionRegistrar s_plmStyleManagerVersions{&CPlmStyleManager::s_runtimeClass,
                                                                   {-1, -1, -1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

// One switch for the whole process: CPlmStyle::Notify asks for it through
// AreNotificationsSuppressed, and the manager's own notices test it directly.
bool g_suppressNotifications = false;

constexpr uint64_t kReferenceBytes = 2;

// Walks the manager's own vector by index, not a copy, so it must not outlive the manager.
// Removing an element already passed shifts the rest: with A, B, C and A handed out, removing A
// makes C the next one.
class CPlmStyleIterator final : public IEntityIterator {
 public:
  explicit CPlmStyleIterator(const std::vector<CPlmStyle*>& styles) noexcept : m_styles(styles) {}
  void Reset() override { m_next = 0; }
  bool Next(CEntity*& entity) override {
    if (m_next >= m_styles.size()) return false;
    entity = m_styles[m_next++];
    return true;
  }

 private:
  const std::vector<CPlmStyle*>& m_styles;
  std::size_t m_next = 0;
};

// The localised name of a new style.
kestor_ustring DefaultStyleName() {
  // A missing translation must not give an empty name, because a style without a name is invalid.
  kestor_ustring name = kestor::utils::GetLocalizedString("Style");
  return name.empty() ? kestor_ustring("default") : name;
}

// Works for notification data that begins with a 32-bit code. Null data counts as 0, which
// OnNotification takes as the phase that suspends tracking.
int32_t FirstCode(const void* data) {
  int32_t code = 0;
  if (data != nullptr) std::memcpy(&code, data, sizeof code);
  return code;
}

// The property ids a rendering-options change code writes into the active style; 0 ends a list.
struct TrackedChange {
  int32_t code;
  std::array<int32_t, 2> ids;
};

// Each id listed here also has a case in ApplyProperty. A new option needs both: the table records
// an edit in the active style, the switch writes it back. The face colour change lists two ids,
// 2002 and 2003, so one notice refreshes the front and the back colour.
constexpr TrackedChange kTracked[] = {
    {kRoRenderMode, {2001, 0}},         {kRoTexture, {2007, 0}},
    {kRoEdgeDisplayMode, {1000, 0}},    {kRoEdgeColorMode, {1002, 0}},
    {kRoJitterEdges, {1012, 0}},        {kRoStyleFlag1016, {1016, 0}},
    {kRoDrawSilhouettes, {1006, 0}},    {kRoSilhouetteWidth, {1007, 0}},
    {kRoBackgroundColor, {4000, 0}},    {kRoForegroundColor, {1014, 0}},
    {kRoHighlightColor, {7000, 0}},     {kRoConstructionColor, {7002, 0}},
    {kRoDisplayColorByLayer, {7011, 0}}, {kRoExtendLines, {1004, 0}},
    {kRoLineExtension, {1005, 0}},      {kRoSectionDisplay, {7013, 0}},
    {kRoDrawHidden, {7010, 0}},         {kRoTransparencySort, {2006, 0}},
    {kRoDrawDepthQue, {1008, 0}},       {kRoDrawLineEnds, {1010, 0}},
    {kRoDepthQueWidth, {1009, 0}},      {kRoLineEndWidth, {1011, 0}},
    {kRoLockedColor, {7001, 0}},        {kRoDisplaySketchAxes, {7008, 0}},
    {kRoFaceColor, {2002, 2003}},       {kRoEdgeType, {1001, 0}},
    {kRoModelTransparency, {2004, 0}},  {kRoMaterialTransparency, {2005, 0}},
    {kRoSectionActiveColor, {7003, 0}}, {kRoSectionInactiveColor, {7004, 0}},
    {kRoSectionDefaultCutColor, {7005, 0}}, {kRoSectionDefaultFillColor, {7016, 0}},
    {kRoSectionCutWidth, {7014, 0}},    {kRoSectionCutFilled, {7015, 0}},
    {kRoHideConstructionGeometry, {7012, 0}}, {kRoSkyColor, {4001, 0}},
    {kRoGroundColor, {4003, 0}},        {kRoDrawHorizon, {4002, 0}},
    {kRoDrawGround, {4004, 0}},         {kRoDrawUnderground, {4006, 0}},
    {kRoGroundTransparency, {4005, 0}}, {kRoDisplayWatermarks, {5000, 0}},
    {kRoTransparencyOpacity, {2008, 0}}, {kRoDrawBackEdges, {1015, 0}},
    {kRoStyleFlag8000, {8000, 0}},      {kRoStyleReal8001, {8001, 0}},
    {kRoStyleFlag8002, {8002, 0}},      {kRoStyleReal8003, {8003, 0}},
};

// Null means that the change does not belong to a style. kRoAll is not in the table, so that
// notice records nothing.
const TrackedChange* FindTracked(int32_t code) {
  for (const TrackedChange& change : kTracked) {
    if (change.code == code) return &change;
  }
  return nullptr;
}

// Colours are stored as one packed 32-bit number.
CColor ColorOf(const XmlVariant& value) {
  CColor color;
  color.SetPacked(value.ToUInt());
  return color;
}

// Writes one style property into the options through the setter of its field; false for an id
// without a setter.
bool ApplyProperty(CRenderingOptions& o, int32_t id, const XmlVariant& v) {
  // The ids are those stored in style files, so a case may gain a setter but its number must stay.
  // The caller passes over ids that end in the default case.
  switch (id) {
    case 1000: o.SetEdgeDisplayModeFromStyle(v.ToInt()); return true;
    case 1001: o.SetEdgeTypeFromStyle(v.ToInt()); return true;
    case 1002: o.SetEdgeColorModeFromStyle(v.ToInt()); return true;
    case 1004: o.SetExtendLines(v.ToBool()); return true;
    case 1005: o.SetLineExtension(v.ToInt()); return true;
    case 1006: o.SetDrawSilhouettes(v.ToBool()); return true;
    case 1007: o.SetSilhouetteWidth(v.ToInt()); return true;
    case 1008: o.SetDrawDepthQue(v.ToBool()); return true;
    case 1009: o.SetDepthQueWidth(v.ToInt()); return true;
    case 1010: o.SetDrawLineEnds(v.ToBool()); return true;
    case 1011: o.SetLineEndWidth(v.ToInt()); return true;
    case 1012: o.SetJitterEdges(v.ToBool()); return true;
    case 1014: o.SetForegroundColor(ColorOf(v)); return true;
    case 1015: o.SetDrawBackEdges(v.ToBool()); return true;
    case 1016: o.SetStyleProperty1016(v.ToBool()); return true;
    case 2001: o.SetRenderMode(v.ToInt()); return true;
    case 2002: o.SetFaceFrontColor(ColorOf(v)); return true;
    case 2003: o.SetFaceBackColor(ColorOf(v)); return true;
    case 2004: o.SetModelTransparency(v.ToBool()); return true;
    case 2005: o.SetMaterialTransparency(v.ToBool()); return true;
    case 2006: o.SetTransparencySortFromStyle(v.ToInt()); return true;
    case 2007: o.SetTexture(v.ToBool()); return true;
    case 2008: o.SetStyleProperty2008(v.ToDouble()); return true;
    case 4000: o.SetBackgroundColor(ColorOf(v)); return true;
    case 4001: o.SetSkyColor(ColorOf(v)); return true;
    case 4002: o.SetDrawHorizon(v.ToBool()); return true;
    case 4003: o.SetGroundColor(ColorOf(v)); return true;
    case 4004: o.SetDrawGround(v.ToBool()); return true;
    case 4005: o.SetGroundTransparency(v.ToInt()); return true;
    case 4006: o.SetDrawUnderground(v.ToBool()); return true;
    case 5000: o.SetDisplayWatermarks(v.ToBool()); return true;
    case 7000: o.SetHighlightColor(ColorOf(v)); return true;
    case 7001: o.SetLockedColor(ColorOf(v)); return true;
    case 7002: o.SetConstructionColor(ColorOf(v)); return true;
    case 7003: o.SetSectionActiveColor(ColorOf(v)); return true;
    case 7004: o.SetSectionInactiveColor(ColorOf(v)); return true;
    case 7005: o.SetSectionDefaultCutColor(ColorOf(v)); return true;
    case 7008: o.SetDisplaySketchAxes(v.ToBool()); return true;
    case 7010: o.SetDrawHidden(v.ToBool()); return true;
    case 7011: o.SetDisplayColorByLayer(v.ToBool()); return true;
    case 7012: o.SetHideConstructionGeometry(v.ToBool()); return true;
    case 7013: o.SetSectionDisplayBitsFromStyle(v.ToInt()); return true;
    case 7014: o.SetSectionCutWidth(v.ToInt()); return true;
    case 7015: o.SetSectionCutFilled(v.ToBool()); return true;
    case 7016: o.SetSectionDefaultFillColor(ColorOf(v)); return true;
    case 8000: o.SetStyleProperty8000(v.ToBool()); return true;
    case 8001: o.SetStyleProperty8001(v.ToDouble()); return true;
    case 8002: o.SetStyleProperty8002(v.ToBool()); return true;
    case 8003: o.SetStyleProperty8003(v.ToDouble()); return true;
    default: return false;
  }
}

CWatermarkList* ListOf(const XmlVariant& value) {
  return value.GetType() == XmlVariant::kObject ? dynamic_cast<CWatermarkList*>(value.GetObject()) : nullptr;
}

// Makes a new list from the present entries each time and replaces the old value, so the stored
// list does not follow later changes until this runs again. The cast to the base class selects the
// value's object form.
void StoreScreenImages(CPlmStyle& style, const CWatermarkManager& screenImages) {
  style.GetContent().SetProperty(kestor::kStyleWatermarkList,
                                 XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(
                                     new CWatermarkList(screenImages.GetEntries()))));
}

// Null for a page that is no view page; callers skip such pages.
CViewPage* SceneOf(CPlandrixPage* page) { return kestor::mfc::DynamicDowncast<CViewPage>(page); }

// For notices about the manager as a whole, where the style may be null. CPlmStyle::Notify could
// not send these, as it needs a style with a manager as parent.
void PostManagerNotice(int32_t code, CPlmStyle* style) {
  if (g_suppressNotifications) return;
  StyleNotification notice{code, style};
  CNotificationCenter::Instance().PostNotification(kStyleNotification, &notice);
}

}  // namespace plm_style_manager_detail

// --- construction --------------------------------------------------------------------------------

CPlmStyleManager::CPlmStyleManager() { Observe(); }

CPlmStyleManager::CPlmStyleManager(CModelContext* model) : m_model(model) {
  Observe();
  // Lasts to the end of the constructor, so the styles made here are added without a notice for
  // each.
  NotificationSuspendScope quiet;
  BuildStylesFromScenes();
}

// The copy takes the base part and the selection, the same state that CopyFrom exchanges. The set,
// the name index and the active style are not copied.
CPlmStyleManager::CPlmStyleManager(const CPlmStyleManager& other)
    : CEntity(other), IEntityContainer(), kestor::IObserver(other), m_selected(other.m_selected) {
  Observe();
}

// The centre was given this object's address in Observe, and it must not be called after the
// object is gone.
CPlmStyleManager::~CPlmStyleManager() { CNotificationCenter::Instance().RemoveObserver(this); }

// OnNotification tells these four apart by name, so a further registration needs a branch there as
// well.
void CPlmStyleManager::Observe() {
  CNotificationCenter& centre = CNotificationCenter::Instance();
  centre.AddObserver(kRenderingOptionsChangeNotification, this);
  centre.AddObserver(kWatermarkNotification, this);
  centre.AddObserver(kAnimationNotification, this);
  centre.AddObserver(kPageActivationNotification, this);
}

CEntity* CPlmStyleManager::Clone() const { return new CPlmStyleManager(*this); }

int32_t CPlmStyleManager::GetClassId() const { return kClassPlmStyleManager; }

bool CPlmStyleManager::Erase() {
  // The styles are erased while the manager is still whole; the base part goes last.
  Clear();
  return CEntity::Erase();
}

void CPlmStyleManager::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* manager = kestor::mfc::DynamicDowncast<CPlmStyleManager>(&other)) std::swap(m_selected, manager->m_selected);
}

// Returns the previous value, so that a caller can put it back and nested uses work.
bool CPlmStyleManager::SetSuppressNotifications(bool on) noexcept {
  return std::exchange(plm_style_manager_detail::g_suppressNotifications, on);
}

bool CPlmStyleManager::AreNotificationsSuppressed() noexcept { return plm_style_manager_detail::g_suppressNotifications; }

IPresentationModel* CPlmStyleManager::Presentation() const { return AsPresentationModel(m_model); }

CPlmStyleManager* GetActiveStyleManager() noexcept {
  IPresentationModel* model = GetActivePresentationModel();
  return model != nullptr ? model->GetStyleManager() : nullptr;
}

// --- the set -------------------------------------------------------------------------------------

kestor_ustring CPlmStyleManager::NameOf(const CPlmStyle* style) {
  return style != nullptr ? style->GetName() : kestor_ustring();
}

bool CPlmStyleManager::Contains(const CEntity* entity) const {
  // Looks up the address alone and does not touch the entity. Remove depends on this test before
  // it casts.
  return entity != nullptr && m_members.contains(entity);
}

bool CPlmStyleManager::IsStyleInManager(const CPlmStyle* style) const { return Contains(style); }

// The vector keeps the order, the member set answers Contains, and the name index serves unique
// names. The three must change together. The index files the display name, so removal has to use
// that form too.
void CPlmStyleManager::Insert(CPlmStyle* style) {
  m_styles.push_back(style);
  m_members.insert(style);
  m_names.Add(style->GetDisplayName());
}

void CPlmStyleManager::OnStyleRenamed(const CPlmStyle* style, const kestor_ustring& oldName,
                                      const kestor_ustring& newName) {
  // Styles report renames through their parent, so the active copy does as well; as it is no
  // member, its name must not enter the index.
  if (!Contains(style) || oldName == newName) return;
  m_names.Remove(CPlmStyle::DisplayNameOf(oldName));
  m_names.Add(CPlmStyle::DisplayNameOf(newName));
}

// The iterator is allocated here and belongs to the caller.
IEntityIterator* CPlmStyleManager::NewIterator() { return new plm_style_manager_detail::CPlmStyleIterator(m_styles); }

void CPlmStyleManager::Add(CEntity* entity) {
  auto* style = kestor::mfc::DynamicDowncast<CPlmStyle>(entity);
  if (style == nullptr) return;
  // Set before the membership test, so adding a member again restores its parent without a second
  // entry or notice. Notify below also needs the parent.
  style->SetParent(this);
  if (Contains(style)) return;
  Insert(style);
  style->Notify(kStyleAdded);
}

bool CPlmStyleManager::Remove(CEntity* entity) {
  if (!Contains(entity)) return false;
  auto* style = static_cast<CPlmStyle*>(entity);
  m_styles.erase(std::find(m_styles.begin(), m_styles.end(), style));
  m_members.erase(style);
  m_names.Remove(style->GetDisplayName());
  // Notify posts nothing without a manager as parent, so the notice has to go out before the
  // parent is cleared. The style itself is not erased.
  style->Notify(kStyleRemoved);
  style->SetParent(nullptr);
  return true;
}

bool CPlmStyleManager::RemoveStyle(CPlmStyle* style) {
  if (!Remove(style)) return false;
  // Remove leaves undo out; this variant adds the record, and only when the style really was a
  // member.
  if (CUndoRecorder* undo = GetRecordingUndoOperation()) undo->RecordRemove(style, this);
  return true;
}

void CPlmStyleManager::RemoveAll() {
  if (m_styles.empty()) return;
  std::vector<CPlmStyle*> styles;
  // The set is emptied first and the loop works on a local list, so code called from a notice or
  // an erasure finds an empty set and cannot disturb the loop.
  styles.swap(m_styles);
  m_members.clear();
  m_names.Clear();
  // The selection is always a member: it goes with the set.
  m_selected = nullptr;
  for (CPlmStyle* style : styles) {
    // Posted before the erasure, while the style still exists and has its parent.
    style->Notify(kStyleRemoved);
    style->Erase();
  }
}

void CPlmStyleManager::EraseActive() {
  // The member is null before anything is torn down, so a notification that arrives meanwhile is
  // turned away at the top of OnNotification.
  CPlmStyle* active = std::exchange(m_active, nullptr);
  if (active == nullptr) return;
  // No drawing helper is at hand here, so the textures are released with null;
  // ReleaseActiveStyleTextures is the way to pass one.
  if (kestor::NPREdge* edge = active->GetContent().GetNPREdge()) edge->ReleaseTextures(nullptr);
  active->Erase();
}

void CPlmStyleManager::Clear() {
  // One notice stands for the whole set, sent only for the active model. Unlike RemoveAll, no
  // removal notice goes out for each style, and the active copy is erased too.
  if (m_model != nullptr && m_model == GetActiveModel()) {
    plm_style_manager_detail::PostManagerNotice(kStyleManagerCleared, nullptr);
  }
  std::vector<CPlmStyle*> styles;
  styles.swap(m_styles);
  m_members.clear();
  m_names.Clear();
  for (CPlmStyle* style : styles) style->Erase();
  m_selected = nullptr;
  EraseActive();
  m_modified = false;
}

void CPlmStyleManager::AddStyle(CPlmStyle* style) {
  if (style == nullptr || Contains(style)) return;
  if (style->GetName().empty()) style->SetName(plm_style_manager_detail::DefaultStyleName());
  // A name may be taken in its stored or in its shown form, so both are looked up. The renaming
  // comes before the insertion, so the index receives the final name.
  if (m_names.Contains(style->GetName()) || m_names.Contains(style->GetDisplayName())) {
    style->SetName(MakeUniqueName(style->GetName()));
  }
  // The addition is recorded for undo before the style enters the set.
  if (CUndoRecorder* undo = GetRecordingUndoOperation()) undo->RecordAdd(style, this);
  Add(style);
}

// "Sketch7" is first cut to "Sketch" and then numbered from 1, so repeated clashes do not pile up
// digits as in "Sketch71".
kestor_ustring CPlmStyleManager::MakeUniqueName(const kestor_ustring& base) {
  // The marker stands for "*", so a candidate's display name is the candidate itself.
  return m_names.MakeNumbered(CPlmStyle::StripTrailingDigits(base), 1);
}

// --- selection and the active style --------------------------------------------------------------

void CPlmStyleManager::SelectStyle(CPlmStyle* style, bool apply) {
  if (m_active != nullptr) {
    EraseActive();
    m_modified = false;
  }
  m_selected = style;
  if (style == nullptr) return;
  // AddStyle can give the style a name or change it, so it has to run before the values are copied
  // into the active style.
  AddStyle(style);
  m_active = new CPlmStyle;
  m_active->CopyValues(*style);
  m_active->SetParent(this);
  m_modified = false;
  if (apply) ApplyStyleToModel(m_active);
  // Posted from the member and last, when the active copy is in place and the options are written.
  style->Notify(kStyleSelected);
}

// Picks the smallest name ignoring case. Of "beta", "Alpha" and "alpha" in that order it selects
// "Alpha", because an equal name does not replace an earlier one. An empty set changes nothing.
void CPlmStyleManager::SelectStyleWithFirstName() {
  CPlmStyle* first = nullptr;
  for (CPlmStyle* style : m_styles) {
    if (first == nullptr || style->GetName().CompareNoCase(first->GetName()) < 0) first = style;
  }
  if (first != nullptr) SelectStyle(first, true);
}

// Overwrites the active copy in place and applies it, leaving the selection and the modified flag
// as they are. The active copy itself is turned away, having nothing to take over.
void CPlmStyleManager::SetActiveStyleFrom(CPlmStyle* style) {
  if (style == nullptr || style == m_active) return;
  if (m_active == nullptr) {
    m_active = new CPlmStyle;
    m_active->SetParent(this);
  }
  m_active->CopyValues(*style);
  ApplyStyleToModel(m_active);
}

CPlmStyle* CPlmStyleManager::CloneActiveStyle() const {
  // The caller owns the copy, which has the same GUID as the active style.
  return m_active != nullptr ? new CPlmStyle(*m_active) : nullptr;
}

void CPlmStyleManager::UpdateSelectedStyle() {
  // The member takes the name, description and properties but keeps its GUID, so scenes that refer
  // to it stay attached.
  if (m_selected != nullptr && m_active != nullptr) m_selected->CopyContentFrom(*m_active);
  m_modified = false;
  IPresentationModel* model = Presentation();
  if (m_selected != nullptr && model != nullptr && model->GetSceneList() != nullptr) {
    for (CPlandrixPage* page : model->GetSceneList()->GetPages()) {
      CViewPage* scene = plm_style_manager_detail::SceneOf(page);
      // Only scenes with rendering options of their own, in use and attached to the selected
      // style, are rewritten.
      if (scene == nullptr || !scene->Uses(CViewPage::kUseRenderingOptions) || scene->GetRenderingOptions() == nullptr ||
          scene->GetStyle() != m_selected) {
        continue;
      }
      // Null leaves the screen images now shown alone; this loop is about the options stored with
      // each scene.
      ApplyStyleToRenderingOptions(m_selected, scene->GetRenderingOptions(), nullptr);
    }
  }
  // CopyContentFrom has posted already, but before the scenes were rewritten. This second notice
  // reaches listeners when they are up to date.
  if (m_selected != nullptr) m_selected->Notify(kStyleChanged);
}

// --- applying ------------------------------------------------------------------------------------

void CPlmStyleManager::ApplyStyleToModel(CPlmStyle* style) {
  IPresentationModel* model = Presentation();
  if (model == nullptr || style == nullptr) return;
  CRenderingOptions* options = model->GetModelRenderingOptions();
  if (options == nullptr) return;
  ApplyStyleToRenderingOptions(style, options, model->GetWatermarkManager());
  // Tracking may be on again by now, but kRoAll has no entry in kTracked, so this notice does not
  // mark the style as modified.
  options->PostChange(kRoAll);
}

namespace plm_style_manager_detail {
CWatermarkManager* ScreenImagesOfScene(const CViewPage& scene) {
  // Taken from the scene's own model, not from the model of the manager that asks.
  IPresentationModel* model = AsPresentationModel(scene.GetModel());
  return model != nullptr ? model->GetWatermarkManager() : nullptr;
}
}  // namespace plm_style_manager_detail

void CPlmStyleManager::ApplyStyleToScene(CPlmStyle* style, CViewPage* scene, bool apply) {
  // SelectStyle begins by erasing the active copy, so passing that copy on would erase the very
  // style to be selected.
  if (style == m_active) return;
  // False keeps the model's own options untouched; below, the style goes into the scene's options
  // instead.
  SelectStyle(style, false);
  if (style == nullptr || !apply || scene == nullptr) return;
  if (CRenderingOptions* options = scene->GetRenderingOptions()) {
    ApplyStyleToRenderingOptions(style, options, plm_style_manager_detail::ScreenImagesOfScene(*scene));
  }
  scene->SetStyle(style);
}

// Writes a style to a scene without touching the selection or the active copy. When screen images
// are wanted but the scene's model has no manager for them, the options stay as they are, while
// the scene can still be given the style.
void CPlmStyleManager::ApplyStyleToSceneOptions(CPlmStyle* style, CViewPage* scene, bool setStyle,
                                                bool withScreenImages) {
  if (scene == nullptr) return;
  CRenderingOptions* options = scene->GetRenderingOptions();
  if (withScreenImages) {
    CWatermarkManager* screenImages = plm_style_manager_detail::ScreenImagesOfScene(*scene);
    if (screenImages != nullptr && options != nullptr) ApplyStyleToRenderingOptions(style, options, screenImages);
  } else if (options != nullptr) {
    ApplyStyleToRenderingOptions(style, options, nullptr);
  }
  if (setStyle) scene->SetStyle(style);
}

void CPlmStyleManager::ApplyStyleToRenderingOptions(const CPlmStyle* style, CRenderingOptions* options,
                                                    CWatermarkManager* screenImages) {
  if (style == nullptr || options == nullptr) return;
  // The setters post their changes; what the style writes is no drift of the active style. The
  // previous state comes back, so an apply inside a suspended stretch leaves it suspended.
  const bool wasSuspended = std::exchange(m_trackingSuspended, true);
  if (IPresentationModel* model = Presentation()) model->RequestViewRefresh();
  const CWatermarkList* list = nullptr;
  for (const auto& [id, value] : style->GetContent().GetProperties()) {
    // The list has no field in the options, so it is kept aside and handed over after the loop.
    if (id == kestor::kStyleWatermarkList) {
      list = plm_style_manager_detail::ListOf(value);
      continue;
    }
    plm_style_manager_detail::ApplyProperty(*options, id, value);
  }
  // A style without a list clears the images, so those of the former style do not remain. With a
  // null manager the shown images are left alone.
  if (screenImages != nullptr) screenImages->SetWatermarks(list != nullptr ? list->GetEntries() : std::vector<CWatermark*>{});
  // Put back by hand, so an early return added between the exchange and this line would have to
  // restore it too.
  m_trackingSuspended = wasSuspended;
}

CPlmStyle* CPlmStyleManager::StyleFromRenderingOptions(const CRenderingOptions& options,
                                                       CWatermarkManager* screenImages) {
  // The new style has no name, no parent and no place in the set. The caller owns it and must add,
  // keep or erase it.
  auto* style = new CPlmStyle;
  kestor::Style& content = style->GetContent();
  for (int32_t id : kestor::Style::GetRenderingPropertyIds()) {
    // The edge type is copied here like the rest and then overwritten with 0, so the order of the
    // two steps matters.
    content.SetProperty(id, kestor::Style::GetRenderingProperty(options, id));
  }
  // A style never carries the sketchy edge type of the options it came from.
  content.SetProperty(kestor::kStyleEdgeType, XmlVariant(0));
  if (screenImages != nullptr) plm_style_manager_detail::StoreScreenImages(*style, *screenImages);
  return style;
}

void CPlmStyleManager::BuildStylesFromScenes() {
  using plm_style_manager_detail::SceneOf;
  Clear();
  const kestor_ustring name = plm_style_manager_detail::DefaultStyleName();
  IPresentationModel* model = Presentation();
  CRenderingOptions* modelOptions = model != nullptr ? model->GetModelRenderingOptions() : nullptr;
  CWatermarkManager* screenImages = model != nullptr ? model->GetWatermarkManager() : nullptr;
  // Without options of its own the model shows the defaults.
  std::unique_ptr<CRenderingOptions> defaults;
  if (modelOptions == nullptr) {
    UndoRecordingSuspendScope noUndo;
    defaults = std::make_unique<CRenderingOptions>();
    modelOptions = defaults.get();
  }
  // Starts nameless and counts as modified; the steps below give it the selection's name and clear
  // the flag once a member with the same properties is found.
  m_active = StyleFromRenderingOptions(*modelOptions, screenImages);
  m_active->SetParent(this);
  m_modified = true;

  CPageList* scenes = model != nullptr ? model->GetSceneList() : nullptr;
  if (scenes != nullptr) {
    CPlandrixPage* selectedScene = scenes->GetSelectedPage();
    for (CPlandrixPage* page : scenes->GetPages()) {
      CViewPage* scene = SceneOf(page);
      if (scene == nullptr) continue;
      const bool isSelected = page == selectedScene;
      // A scene that stores no rendering options needs no style, except the selected one, which
      // has to supply the selection.
      if (!scene->Uses(CViewPage::kUseRenderingOptions) && !isSelected) {
        scene->SetStyle(nullptr);
        continue;
      }
      // The selected scene may have no options of its own; it then shows the model's.
      const CRenderingOptions* source =
          scene->GetRenderingOptions() != nullptr ? scene->GetRenderingOptions() : modelOptions;
      CPlmStyle* style = StyleFromRenderingOptions(*source, screenImages);
      // Scenes that look alike share one style. Three scenes, two of them alike, give two styles.
      // The spare one never entered the set, so erasing it is enough.
      if (CPlmStyle* same = FindStyleWithSameProperties(style)) {
        style->Erase();
        style = same;
      } else {
        // Every new style asks for the same default name; AddStyle keeps it for the first and
        // numbers the ones that follow.
        style->SetName(name);
        AddStyle(style);
      }
      scene->SetStyle(style);
      if (isSelected) {
        m_selected = style;
        // Written straight into the content, so this rename neither marks the active style changed
        // nor posts.
        m_active->GetContent().SetName(style->GetName());
        // The model may have moved away from its selected scene. The flag stays true unless some
        // member has the active style's properties.
        if (FindStyleWithSameProperties(m_active) != nullptr) m_modified = false;
      }
    }
  }
  // Reached when there is no scene list or when no view page was the selected page. The selection
  // is then made from what the model shows, or from a member that already looks the same.
  if (m_selected == nullptr) {
    auto* style = new CPlmStyle;
    style->GetContent().ReplaceProperties(m_active->GetContent());
    style->SetName(name);
    if (CPlmStyle* same = FindStyleWithSameProperties(style)) {
      m_selected = same;
      m_active->GetContent().SetName(same->GetName());
      style->Erase();
    } else {
      AddStyle(style);
      m_selected = style;
      m_active->GetContent().SetName(style->GetName());
    }
    // The selection now has the same properties as the active copy, so there is nothing unsaved.
    m_modified = false;
  }
  if (defaults != nullptr) {
    UndoRecordingSuspendScope noUndo;
    // The options leave through Erase, so the smart pointer must let go first. Until here it
    // covers an exception in the steps above.
    defaults.release()->Erase();
  }
}

// --- lookups -------------------------------------------------------------------------------------

CPlmStyle* CPlmStyleManager::FindStyleByGuid(const kestor::utils::GUID& guid) const {
  // The active copy has the GUID of the style it was copied from, but the search covers members
  // only and so gives the member.
  for (CPlmStyle* style : m_styles) {
    if (kestor::utils::GuidEquals(style->GetGuid(), guid)) return style;
  }
  return nullptr;
}

CPlmStyle* CPlmStyleManager::FindStyleByDisplayName(const kestor_ustring& name) const {
  // An empty text finds nothing. Otherwise the first member in set order whose shown name matches
  // without regard to case is returned.
  if (name.empty()) return nullptr;
  for (CPlmStyle* style : m_styles) {
    if (style->GetDisplayName().CompareNoCase(name) == 0) return style;
  }
  return nullptr;
}

// Names and descriptions play no part here. A member passed in finds itself, or an earlier member
// with the same properties.
CPlmStyle* CPlmStyleManager::FindStyleWithSameProperties(const CPlmStyle* style) const {
  if (style == nullptr) return nullptr;
  for (CPlmStyle* member : m_styles) {
    if (member->GetContent().HasSameProperties(style->GetContent())) return member;
  }
  return nullptr;
}

CPlmStyle* CPlmStyleManager::FindMatchingStyle(const CPlmStyle* style) const {
  if (style == nullptr) return nullptr;
  // Trailing digits do not count but case does, unlike in CPlmStyle::IsEqual: "Sketch1" matches
  // "Sketch4" but not "sketch1". Properties and description must be equal too.
  const kestor_ustring stripped = CPlmStyle::StripTrailingDigits(style->GetName());
  for (CPlmStyle* member : m_styles) {
    if (member->GetContent().HasSameProperties(style->GetContent()) &&
        CPlmStyle::StripTrailingDigits(member->GetName()) == stripped &&
        member->GetDescription() == style->GetDescription()) {
      return member;
    }
  }
  return nullptr;
}

CPlmStyle* CPlmStyleManager::GetOtherStyle(const CPlmStyle* style) const {
  // The first member other than the given one; null when there is no other.
  for (CPlmStyle* member : m_styles) {
    if (member != style) return member;
  }
  return nullptr;
}

// --- use counts ----------------------------------------------------------------------------------

void CPlmStyleManager::ResetStyleUses() {
  for (CPlmStyle* style : m_styles) style->ResetUses();
}

void CPlmStyleManager::RecountStyleUses() {
  // Counts are built from zero each time, so repeated calls do not add up. They are added without
  // notices.
  ResetStyleUses();
  IPresentationModel* model = Presentation();
  if (model != nullptr && model->GetSceneList() != nullptr) {
    for (CPlandrixPage* page : model->GetSceneList()->GetPages()) {
      CViewPage* scene = plm_style_manager_detail::SceneOf(page);
      if (scene == nullptr) continue;
      if (auto* style = kestor::mfc::DynamicDowncast<CPlmStyle>(scene->GetStyle())) style->AddUse(false);
    }
  }
  // The selection counts as a use, which keeps PurgeUnusedStyles from removing it. A selected
  // style shown by two scenes has the count 3.
  if (m_selected != nullptr) m_selected->AddUse(false);
}

int32_t CPlmStyleManager::CountUsedStyles() {
  // The stored counts may be out of date, so they are made anew before they are read, which is why
  // a mere question changes the styles.
  RecountStyleUses();
  return static_cast<int32_t>(
      std::count_if(m_styles.begin(), m_styles.end(), [](const CPlmStyle* s) { return s->GetUseCount() > 0; }));
}

bool CPlmStyleManager::HasUnusedStyles() {
  RecountStyleUses();
  return std::any_of(m_styles.begin(), m_styles.end(), [](const CPlmStyle* s) { return s->GetUseCount() == 0; });
}

void CPlmStyleManager::PurgeUnusedStyles() {
  RecountStyleUses();
  std::vector<CPlmStyle*> unused;
  // The styles to go are gathered before the set is thinned out, because their pointers are still
  // needed below.
  for (CPlmStyle* style : m_styles) {
    if (style->GetUseCount() == 0) unused.push_back(style);
  }
  if (unused.empty()) return;
  // One pass over the set, however many go.
  std::erase_if(m_styles, [](const CPlmStyle* s) { return s->GetUseCount() == 0; });
  for (CPlmStyle* style : unused) {
    m_members.erase(style);
    m_names.Remove(style->GetDisplayName());
    // The notice needs the parent, so it comes before the parent is cleared. The erasure comes
    // last, after undo has had its chance to record the style.
    style->Notify(kStyleRemoved);
    style->SetParent(nullptr);
    if (CUndoRecorder* undo = GetRecordingUndoOperation()) undo->RecordRemove(style, this);
    EraseUnheld(style);
  }
}

// --- the rest ------------------------------------------------------------------------------------

void CPlmStyleManager::AttachStyles() {
  // Without this parent a style posts nothing, and its renames do not reach the name index.
  for (CPlmStyle* style : m_styles) style->SetParent(this);
}

void CPlmStyleManager::ReleaseActiveStyleTextures(kestor::gl::IDrawingHelper* drawing) {
  if (m_active == nullptr) return;
  if (kestor::NPREdge* edge = m_active->GetContent().GetNPREdge()) edge->ReleaseTextures(drawing);
}

void CPlmStyleManager::PrepareActiveStyleForDrawing(kestor::gl::IDrawingHelper* drawing) {
  // Creating textures needs a drawing helper, whereas releasing them also takes null.
  if (m_active == nullptr || drawing == nullptr) return;
  if (kestor::NPREdge* edge = m_active->GetContent().GetNPREdge()) edge->CreateTextures(drawing);
}

void CPlmStyleManager::DropActiveStyle() {
  EraseActive();
  m_modified = false;
  // Ends a suspension left open as well, so the next active style starts out tracked. The
  // selection stays.
  m_trackingSuspended = false;
}

// --- tracking ------------------------------------------------------------------------------------

void CPlmStyleManager::OnNotification(const char* name, void* data) {
  if (m_model == nullptr || m_active == nullptr || name == nullptr) return;
  // While a page is being activated or an animation runs, the options change because a scene is
  // shown, not because of an edit. Both cases are handled before the suspension test below,
  // otherwise the message that ends a suspension would be turned away by it.
  if (std::strcmp(name, kPageActivationNotification) == 0) {
    const int32_t phase = plm_style_manager_detail::FirstCode(data);
    if (phase == 0) m_trackingSuspended = true;
    if (phase == 1) m_trackingSuspended = false;
    return;
  }
  if (std::strcmp(name, kAnimationNotification) == 0) {
    const int32_t phase = plm_style_manager_detail::FirstCode(data);
    if (phase == 0) m_trackingSuspended = true;
    if (phase == 2) m_trackingSuspended = false;
    return;
  }
  if (m_trackingSuspended || data == nullptr) return;
  if (std::strcmp(name, kRenderingOptionsChangeNotification) == 0) {
    const auto* change = static_cast<const RenderingOptionsChange*>(data);
    IPresentationModel* model = Presentation();
    // Options of scenes and temporary ones post the same notice. Only those of this manager's
    // model say what the active style should hold.
    if (model == nullptr || change->options == nullptr || change->options != model->GetModelRenderingOptions()) return;
    const plm_style_manager_detail::TrackedChange* tracked = plm_style_manager_detail::FindTracked(change->code);
    if (tracked == nullptr) return;
    for (int32_t id : tracked->ids) {
      // The value is read back from the options, since the notice only says which field changed.
      // An id of 0 is an empty slot.
      if (id != 0) m_active->GetContent().SetProperty(id, kestor::Style::GetRenderingProperty(*change->options, id));
    }
    MarkActiveDrift();
    return;
  }
  if (std::strcmp(name, kWatermarkNotification) == 0) {
    const auto* notice = static_cast<const WatermarkNotice*>(data);
    if (TrackScreenImageChange(notice->code, notice->watermark)) MarkActiveDrift();
  }
}

// Answers whether the active style now has to be compared with the selection again. List changes
// rebuild the stored list, a cleared list is ignored, and a code about one image counts only when
// that image is in the active style's list.
bool CPlmStyleManager::TrackScreenImageChange(int32_t code, const void* watermark) {
  if (code == kWatermarkErased) return true;
  if (code == kWatermarkListChanged || code == 9) {
    if (CWatermarkManager* screenImages = GetActiveWatermarkManager()) {
      plm_style_manager_detail::StoreScreenImages(*m_active, *screenImages);
    }
    return true;
  }
  if (code == kWatermarkListCleared) return false;
  const CWatermarkList* list =
      plm_style_manager_detail::ListOf(m_active->GetContent().GetProperty(kestor::kStyleWatermarkList));
  if (list == nullptr || !list->Contains(static_cast<const CWatermark*>(watermark))) return false;
  // The image content changed, so a thumbnail made from the old one no longer fits. The list
  // itself still names the same image.
  if (code == kWatermarkImageChanged || code == 8) m_active->GetContent().ClearThumbnail();
  return true;
}

void CPlmStyleManager::MarkActiveDrift() {
  // Without a selection there is nothing to compare with, so any change counts as modified.
  // Otherwise equality decides, and going back clears the flag: a width changed from 3 to 5 sets
  // it, and back to 3 resets it.
  m_modified = true;
  if (m_selected != nullptr && m_active != nullptr) m_modified = !m_selected->IsEqual(*m_active);
  if (m_active != nullptr) m_active->Notify(kStyleChanged);
}

// --- archive -------------------------------------------------------------------------------------

void CPlmStyleManager::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteInt32(static_cast<uint32_t>(m_styles.size()));
    // An empty set is stored as the count 0 alone, without selection, active style or flag. The
    // reader takes such a count as the order to build styles from the scenes.
    if (m_styles.empty()) return;
    // A copy is sorted, so saving does not change the order of the set in memory. Equal ids keep
    // their order.
    std::vector<CPlmStyle*> order = m_styles;
    if (kestor::utils::IsFeatureSwitchOn("CPlmStyleSupportsPid")) {
      std::stable_sort(order.begin(), order.end(), [](const CPlmStyle* a, const CPlmStyle* b) {
        return a->GetPersistentId() < b->GetPersistentId();
      });
    }
    for (const CPlmStyle* style : order) ar.WriteObject(style);
    // Selection, active style and flag follow the members in this order, and the reader takes them
    // in the same order.
    ar.WriteObject(m_selected);
    ar.WriteObject(m_active);
    ar.WriteBool(m_modified);
    return;
  }
  // A load replaces whatever the manager held, its active style included.
  Clear();
  int32_t count = 0;
  ar.ReadInt32(count);
  if (count < 1) {
    BuildStylesFromScenes();
    // What the record made belongs to the load, as the styles it reads do.
    for (CPlmStyle* style : m_styles) ar.EnterMadeObject(style);
    if (m_active != nullptr) ar.EnterMadeObject(m_active);
    return;
  }
  ar.CheckReadCount(static_cast<uint64_t>(count), plm_style_manager_detail::kReferenceBytes);
  for (int32_t i = 0; i < count; ++i) {
    // AddStyle passes over null and repeated references, and gives a clashing or empty name a new
    // one, so a record with such entries still yields distinct members.
    AddStyle(static_cast<CPlmStyle*>(ar.ReadObject(&CPlmStyle::s_runtimeClass)));
  }
  auto* selected = static_cast<CPlmStyle*>(ar.ReadObject(&CPlmStyle::s_runtimeClass));
  auto* active = static_cast<CPlmStyle*>(ar.ReadObject(&CPlmStyle::s_runtimeClass));
  m_modified = false;
  // Records of class version 1 hold no flag; reading one there would take bytes that belong to
  // what follows.
  if (kestor::mfc::GetFileClassVersion(&s_runtimeClass) > 1) ar.ReadBool(m_modified);
  // The active style is the manager's own copy: a record that names a member (or the selection)
  // for it gets a copy, so that no style is held twice.
  if (active != nullptr && (Contains(active) || active == selected)) {
    active = new CPlmStyle(*active);
    // The copy did not come from the file, so the archive has to be told of it like the objects it
    // read.
    ar.EnterMadeObject(active);
  }
  if (active != nullptr) active->SetParent(this);
  m_active = active;
  // The selection is always a member.
  if (selected != nullptr) AddStyle(selected);
  m_selected = selected;
}

// --- validity ------------------------------------------------------------------------------------

int32_t CPlmStyleManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CPlmStyleManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        for (CPlmStyle* style : m_styles) {
          // The first broken entry ends the check with the gravest result; the styles after it are
          // not looked at.
          if (style == nullptr || !style->IsKindOf(&CPlmStyle::s_runtimeClass)) {
            AppendValidityProblem("An invalid style %s was found in the style manager.\n",
                                  CEntity::GetDisplayName().c_str());
            if (style != nullptr) SetValidityResult(style, kSeverelyBroken, cache);
            return int32_t{kSeverelyBroken};
          }
          // Members are checked in depth only when there is a cache. Without one, the kind of each
          // entry is all that is tested.
          if (cache != nullptr && MergeChildValidity(style->CheckValidity(mode, cache), result)) return result;
        }
        return result;
      });
}
