/*
 * Captures the presentation state of a model (camera, rendering options, style, shadows, axes,
 * section planes, hidden elements and layers, background image) and puts it back later. The use
 * flags decide which of these parts take part: UpdateFromModel fills the flagged parts from the
 * model, Activate applies them to it, and StoreRecord and LoadRecord carry them through a file in
 * one fixed order. Options, shadow settings, axes and the stored picture belong to the scene, the
 * background image is shared by use count, and the style is only pointed to. The lists of
 * elements, layers and planes hold plain pointers, which OnErased and OnModelReset drop when their
 * targets go.
 */
#include "ViewPage.h"

#include "PageTransition.h"

#include "Archive.h"
#include "BackgroundImage.h"
#include "ComponentBase.h"
#include "DrawingElement.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Layer.h"
#include "LayerManager.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "OptionsProvider.h"
#include "PageTransition.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "PresentationValidity.h"
#include "RenderingOptions.h"
#include "SceneParts.h"
#include "SceneView.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "VersionMap.h"
#include "Watermark.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// LoadRecord's version tests go up to this same 12. A field added to the record needs a higher
// number here and a test for it there, or older files would be read out of step.
PD_IMPLEMENT_PERSISTENT_CLASS(CViewPage, CPlandrixPage, kestor::mfc::VersionableSchema(12))

namespace view_page_detail {

const kestor::mfc::ClassVersionRegistrar s_viewPageVersions{&CViewPage::s_runtimeClass,
                                                            {6, 9, 9, 11, 11, 12, 12, 12, 12, 12, 12, 12, 12}};

// The current page and slide-show options (their defaults while no model made them current),
// while no other source is installed.
class CurrentSceneTimingOptions final : public ISceneTimingOptions {
 public:
  bool GetShowTransition() const override { return CPageOptions::GetCurrentShowTransition(); }
  double GetTransitionTime() const override { return CPageOptions::GetCurrentTransitionTime(); }
  double GetSlideTime() const override { return CSlideshowOptions::GetCurrentSlideTime(); }
};

// Not owned: whoever installs a source through SetSceneTimingOptions must keep it alive until it
// installs another one or null.
const ISceneTimingOptions* g_timing = nullptr;

const ISceneTimingOptions& CurrentTiming() {
  // Built on the first call, so it does not depend on the order in which static objects of other
  // files are constructed.
  static const CurrentSceneTimingOptions current;
  return current;
}

// In seconds. It serves both HasTransition, where a shorter time counts as none, and
// CheckOwnParts, where it is the slack around 0 and around the -1 that stands for the default
// time.
constexpr double kTimeTolerance = 0.001;

// The model's layer manager and a layer's scene default (below): writing for 3000 needs both.
CLayerManager* LayersOf(const CModelContext* model);
bool IsHiddenByDefault(const CLayer& layer);

// HasTransition asks for at least one of these flags. A scene that uses just hidden elements,
// hidden layers or axes therefore changes without a transition.
constexpr uint32_t kTransitionParts =
    CViewPage::kUseCamera | CViewPage::kUseRenderingOptions | CViewPage::kUseShadows | CViewPage::kUseSectionPlanes;
// The smallest room one object reference takes in a file.
constexpr uint64_t kReferenceBytes = 2;

[[noreturn]] void ThrowDamaged(CArchive& ar) {
  kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, ar.GetFilePath().c_str());
}

// A count from the file: negative or larger than the references left is damage.
int32_t ReadReferenceCount(CArchive& ar) {
  // The check comes before the caller reserves room or loops: a count of 1000 is tested as 1000
  // references of 2 bytes, so a damaged count is caught before memory is taken for it.
  int32_t count = 0;
  ar.ReadInt32(count);
  if (count < 0) ThrowDamaged(ar);
  ar.CheckReadCount(static_cast<uint64_t>(count), kReferenceBytes);
  return count;
}

bool IsSectionPlane(const CEntity* entity) {
  return entity != nullptr && entity->IsDrawingElement() && entity->GetClassId() == kClassSectionPlane;
}

const kestor::mfc::CRuntimeClass* ClassNamed(const char* name, const kestor::mfc::CRuntimeClass* fallback) {
  // The lookup goes by name at run time, so this code needs no link to the class itself. With the
  // fallback, reading still works against a base class when the named class is not registered.
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass(name);
  return record != nullptr ? record : fallback;
}

// A section plane kept by a scene: one that exists and stands in a component.
CDrawingElement* ReadSectionPlane(CArchive& ar) {
  // The object has to be read even if it is then dropped, because the archive must move on to the
  // next reference. The result is null for a wrong class or a plane without a parent, and
  // LoadRecord leaves such entries out.
  kestor::mfc::CObject* object = ar.ReadObject(ClassNamed("CSectionPlane", &CDrawingElement::s_runtimeClass));
  auto* plane = kestor::mfc::DynamicDowncast<CDrawingElement>(object);
  return IsSectionPlane(plane) && plane->GetParent() != nullptr ? plane : nullptr;
}

// A cross cast from the entity to its settings interface. It gives null both for a null entity and
// for a class without the interface, so callers test the result alone.
ISceneShadowSettings* ShadowSide(CEntity* shadow) { return dynamic_cast<ISceneShadowSettings*>(shadow); }

// A new shadow-settings object of the registered class; null while none is registered.
CEntity* NewShadowInfo() {
  // The caller owns the result. Null has two causes, an unregistered class and a created object
  // that is no CEntity; in the second case the object is deleted here because nobody else holds
  // it.
  const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass("CShadowInfo");
  if (record == nullptr) return nullptr;
  kestor::mfc::CObject* object = record->CreateObject();
  auto* entity = kestor::mfc::DynamicDowncast<CEntity>(object);
  if (entity == nullptr) delete object;
  return entity;
}

// New settings filled from the source's; a copy of the source where the class offers no copy.
CEntity* CopyShadowInfo(CEntity& source) {
  CEntity* copy = NewShadowInfo();
  // ShadowSide also answers null when no object could be made, so one test covers both failures
  // and leads to the clone below.
  if (ISceneShadowSettings* side = ShadowSide(copy)) {
    side->CopySettingsFrom(source);
    return copy;
  }
  // An object was made but lacks the settings interface. It is erased first, so that the clone
  // becomes the one copy handed out.
  if (copy != nullptr) copy->Erase();
  return source.Clone();
}

void EraseNow(CEntity* entity) {
  if (entity != nullptr) entity->Erase();
}

// Reports a problem line with an index and the scene's name.
void ReportIndexed(const char* key, int32_t index, const CEntity& scene) {
  AppendValidityProblem(key, index, scene.GetDisplayName().c_str());
}

}  // namespace view_page_detail

// Null is allowed and brings back the current page and slide-show options, see
// GetSceneTimingOptions.
void SetSceneTimingOptions(const ISceneTimingOptions* options) noexcept { view_page_detail::g_timing = options; }

const ISceneTimingOptions& GetSceneTimingOptions() noexcept {
  return view_page_detail::g_timing != nullptr ? *view_page_detail::g_timing : view_page_detail::CurrentTiming();
}

// --- construction --------------------------------------------------------------------------------

CViewPage::CViewPage() = default;

CViewPage::CViewPage(const kestor_ustring& name, const kestor_ustring& description, uint32_t flags)
    : CPlandrixPage(name, description), m_flags(flags) {}

// The copy gets its own options, shadow settings and axes, since each scene deletes or erases
// these itself and sharing them would free them twice. The style and the listed elements, layers
// and planes stay shared pointers. The background image and the stored picture are not taken over,
// so no use is added for the image here.
CViewPage::CViewPage(const CViewPage& other)
    : CPlandrixPage(other),
      m_flags(other.m_flags),
      m_camera(other.m_camera),
      m_hidden(other.m_hidden),
      m_hiddenLow(other.m_hiddenLow),
      m_hiddenHigh(other.m_hiddenHigh),
      m_style(other.m_style),
      m_hiddenLayers(other.m_hiddenLayers),
      m_sectionPlanes(other.m_sectionPlanes),
      m_includeInAnimation(other.m_includeInAnimation),
      m_tabName(other.m_tabName),
      m_transitionTime(other.m_transitionTime),
      m_delayTime(other.m_delayTime),
      m_backgroundShown(other.m_backgroundShown),
      m_listensToModel(false) {
  if (other.m_options != nullptr) {
    m_options = new CRenderingOptions;
    m_options->Assign(*other.m_options);
  }
  if (other.m_shadow != nullptr) m_shadow = view_page_detail::CopyShadowInfo(*other.m_shadow);
  if (other.m_axes != nullptr) {
    m_axes = new CSketchCS;
    m_axes->CopyAxes(*other.m_axes);
    // The copied axes must name this scene as their parent, not the one they were copied from.
    m_axes->SetParent(this);
  }
}

CViewPage::~CViewPage() {
  // An erased scene has released its parts already. One deleted without being erased (a clone, a
  // scene of a load that failed) frees only the parts it made itself, as entities' destructors do:
  // the loader frees what it read (attribute containers, the background image) on its own, so an
  // erase or a given-back use from here would free those twice.
  const bool locked = m_lock.Lock();
  // The member is null before the delete runs, so nothing reached from the part's destructor can
  // find the half-destroyed object through this scene.
  delete std::exchange(m_options, nullptr);
  delete std::exchange(m_shadow, nullptr);
  delete std::exchange(m_axes, nullptr);
  m_style = nullptr;
  m_background = nullptr;
  m_image.reset();
  if (locked) m_lock.Unlock();
}

// Called when the scene is erased. Owned parts are erased and not deleted, the style is just
// forgotten, and the background image gives back the one use this scene holds. Each pointer is
// nulled first, so a second call finds nothing left to release.
void CViewPage::ReleaseParts() {
  view_page_detail::EraseNow(std::exchange(m_options, nullptr));
  m_style = nullptr;
  view_page_detail::EraseNow(std::exchange(m_shadow, nullptr));
  view_page_detail::EraseNow(std::exchange(m_axes, nullptr));
  if (CBackgroundImage* image = std::exchange(m_background, nullptr)) image->RemoveUse();
  m_image.reset();
}

bool CViewPage::Erase() {
  SetChanged();
  ReleaseParts();
  return CEntity::Erase();
}

CEntity* CViewPage::Clone() const { return new CViewPage(*this); }

int32_t CViewPage::GetClassId() const { return kClassViewPage; }

void CViewPage::Transform(const kestor::geometry::CTransformation3d& transformation) {
  if (Uses(kUseCamera)) m_camera.Transform(transformation);
}

// Exchanges state with the other page instead of copying it, so the other page is changed too.
// Because owned pointers trade places, each part still has exactly one owner and no use count of
// the background image has to change.
void CViewPage::CopyFrom(CEntity& other) {
  CPlandrixPage::CopyFrom(other);
  auto* page = kestor::mfc::DynamicDowncast<CViewPage>(&other);
  if (page == nullptr) return;
  std::swap(m_flags, page->m_flags);
  // The cameras trade places through a temporary with CopyExact, where the other members use
  // std::swap.
  CCamera camera;
  camera.CopyExact(m_camera);
  m_camera.CopyExact(page->m_camera);
  page->m_camera.CopyExact(camera);
  std::swap(m_options, page->m_options);
  std::swap(m_style, page->m_style);
  std::swap(m_shadow, page->m_shadow);
  std::swap(m_axes, page->m_axes);
  // After the swap each set of axes still names its former scene as parent, so both have to be set
  // again.
  if (m_axes != nullptr) m_axes->SetParent(this);
  if (page->m_axes != nullptr) page->m_axes->SetParent(page);
  std::swap(m_background, page->m_background);
  std::swap(m_image, page->m_image);
  std::swap(m_tabName, page->m_tabName);
  if (page != this) {
    std::swap(m_sectionPlanes, page->m_sectionPlanes);
    std::swap(m_hidden, page->m_hidden);
    std::swap(m_hiddenLow, page->m_hiddenLow);
    std::swap(m_hiddenHigh, page->m_hiddenHigh);
    std::swap(m_hiddenLayers, page->m_hiddenLayers);
  }
}

// --- parts ---------------------------------------------------------------------------------------

void CViewPage::SetUseFlags(uint32_t flags) {
  if (flags == m_flags) return;
  SetChanged();
  m_flags = flags;
}

void CViewPage::SetRenderingOptions(CRenderingOptions* options) {
  // Setting the same object again must stop here: going on would erase the very object that is
  // kept. Otherwise the scene takes ownership of the new options and erases the old ones.
  if (options == m_options) return;
  SetChanged();
  view_page_detail::EraseNow(std::exchange(m_options, options));
}

void CViewPage::SetStyle(CEntity* style) {
  if (style == m_style) return;
  SetChanged();
  // The former style is not erased, because the scene does not own it.
  m_style = style;
}

void CViewPage::SetShadowInfo(CEntity* shadow) {
  // Ownership passes to the scene as in SetRenderingOptions, and the same early return keeps the
  // object from being erased when it is set again.
  if (shadow == m_shadow) return;
  SetChanged();
  view_page_detail::EraseNow(std::exchange(m_shadow, shadow));
}

void CViewPage::SetAxes(CSketchCS* axes) {
  if (axes == m_axes) return;
  SetChanged();
  view_page_detail::EraseNow(std::exchange(m_axes, axes));
  if (m_axes != nullptr) m_axes->SetParent(this);
}

void CViewPage::WidenHiddenRange(const CDrawingElement* element) noexcept {
  // Keeps the lowest and highest address of the hidden elements as a cheap first test for
  // OnErased. The range just grows: removing an element does not narrow it, which costs an extra
  // lookup at worst and cannot miss an element.
  const auto address = reinterpret_cast<std::uintptr_t>(element);
  m_hiddenLow = std::min(m_hiddenLow, address);
  m_hiddenHigh = std::max(m_hiddenHigh, address);
}

void CViewPage::ResetHiddenRange() noexcept {
  // An inverted range that holds no address. The first WidenHiddenRange then sets both ends to
  // that element: min(UINTPTR_MAX, a) and max(0, a) both give a.
  m_hiddenLow = UINTPTR_MAX;
  m_hiddenHigh = 0;
}

void CViewPage::SetHiddenElements(HiddenElements elements) {
  SetChanged();
  m_hidden = std::move(elements);
  // Null has to go before the range is computed. Its address 0 would pull the low end down to 0
  // and let far more erasures past the quick test in OnErased.
  m_hidden.erase(nullptr);
  ResetHiddenRange();
  for (const CDrawingElement* element : m_hidden) WidenHiddenRange(element);
}

bool CViewPage::HideElement(CDrawingElement* element) {
  // False means that nothing changed, for null as well as for an element that is hidden already;
  // the scene is then not marked as changed.
  if (element == nullptr || m_hidden.contains(element)) return false;
  SetChanged();
  m_hidden.insert(element);
  WidenHiddenRange(element);
  return true;
}

bool CViewPage::IsElementHidden(const CDrawingElement* element) const {
  // The cast is there because the set is keyed by non-const pointers; the element is looked up and
  // not modified.
  return m_hidden.contains(const_cast<CDrawingElement*>(element));
}

void CViewPage::SetHiddenLayers(std::vector<CLayer*> layers) {
  SetChanged();
  std::erase(layers, nullptr);
  m_hiddenLayers = std::move(layers);
}

void CViewPage::SetSectionPlanes(std::vector<CDrawingElement*> planes) {
  SetChanged();
  // Drops null entries and elements of another class, so the list meets what CheckOwnParts demands
  // of it.
  std::erase_if(planes, [](const CDrawingElement* plane) { return !view_page_detail::IsSectionPlane(plane); });
  m_sectionPlanes = std::move(planes);
}

// --- listening -----------------------------------------------------------------------------------

void CViewPage::OnErased(CEntity* entity) {
  // Every erasure of the model reaches every scene: the common case (no layers or planes listed,
  // the element outside the hidden range) leaves without touching the entity.
  if (entity == nullptr) return;
  const auto address = reinterpret_cast<std::uintptr_t>(entity);
  // The range was recorded from CDrawingElement pointers and is tested here with a CEntity
  // pointer, so the two must be the same address for one object. Being inside the range does not
  // mean being hidden: the erase from the set below settles that.
  const bool inHiddenRange = !m_hidden.empty() && address >= m_hiddenLow && address <= m_hiddenHigh;
  if (!inHiddenRange && m_hiddenLayers.empty() && m_sectionPlanes.empty()) return;
  if (!entity->IsDrawingElement()) {
    if (!m_hiddenLayers.empty() && entity->GetClassId() == kClassLayer) std::erase(m_hiddenLayers, entity);
    return;
  }
  // Only drawing elements answer true (the entity layer's contract), so the cast keeps the value.
  auto* element = static_cast<CDrawingElement*>(entity);
  if (inHiddenRange) m_hidden.erase(element);
  if (!m_sectionPlanes.empty() && element->GetClassId() == kClassSectionPlane) std::erase(m_sectionPlanes, element);
}

void CViewPage::OnModelReset() {
  // All pointers into the model go at once, and the range goes with the set, since it must not
  // describe elements that are no longer listed.
  m_hidden.clear();
  ResetHiddenRange();
  m_hiddenLayers.clear();
  m_sectionPlanes.clear();
}

// --- tab and timing ------------------------------------------------------------------------------

kestor_ustring CViewPage::GetTabName() {
  kestor_ustring text;
  // A scene left out of the animation shows its name in brackets: "Front" becomes "(Front)". The
  // name goes in as an argument, so a percent sign in it is not taken as a format. The text is
  // also kept in m_tabName.
  text.FormatMessage(IncludeInAnimation() ? u"%s" : u"(%s)", GetName().c_str());
  m_tabName = text;
  return text;
}

void CViewPage::SetIncludeInAnimation(bool include) {
  if (include == m_includeInAnimation) return;
  SetChanged();
  m_includeInAnimation = include;
}

double CViewPage::GetTransitionTime() const {
  // A negative value means that the scene has no time of its own. With -1 stored the answer comes
  // from the timing options, while a stored 0 is a real time and is returned as it is.
  return m_transitionTime >= 0.0 ? m_transitionTime : GetSceneTimingOptions().GetTransitionTime();
}

double CViewPage::GetDelayTime() const {
  return m_delayTime >= 0.0 ? m_delayTime : GetSceneTimingOptions().GetSlideTime();
}

void CViewPage::SetTransitionTime(double seconds) {
  if (seconds == m_transitionTime) return;
  SetChanged();
  m_transitionTime = seconds;
}

void CViewPage::SetDelayTime(double seconds) {
  if (seconds == m_delayTime) return;
  SetChanged();
  m_delayTime = seconds;
}

bool CViewPage::HasTransition() const {
  // The stored value is tested and not the effective one. A stored 0 or 0.0005 means no
  // transition, while -1 passes because its absolute value is 1, and GetTransitionTime then
  // supplies the default.
  return GetSceneTimingOptions().GetShowTransition() && (m_flags & view_page_detail::kTransitionParts) != 0 &&
         std::fabs(m_transitionTime) >= view_page_detail::kTimeTolerance;
}

CPageTransition* CViewPage::CreateTransition(ISceneView* view, CPlandrixPage* from) {
  if (!HasTransition()) return nullptr;
  // The caller receives a new object. If the page before is not a scene, the cast gives null and
  // the transition is created without a starting scene.
  return new CPageTransition(view, dynamic_cast<CViewPage*>(from), this, GetTransitionTime());
}

void CViewPage::SuppressScreenImageTransition() {
  if (Uses(kUseRenderingOptions)) m_screenImageTransitionSuppressed = true;
}

void CViewPage::ReleaseScreenImageTransition() {
  if (Uses(kUseRenderingOptions)) m_screenImageTransitionSuppressed = false;
}

// --- images --------------------------------------------------------------------------------------

void CViewPage::SetBackgroundImage(CBackgroundImage* image) {
  if (image == m_background) return;
  SetChanged();
  // The new image gains its use before the old one loses its own. The member holds exactly one use
  // for as long as it points to an image.
  if (image != nullptr) image->AddUse();
  if (CBackgroundImage* old = std::exchange(m_background, image)) old->RemoveUse();
}

void CViewPage::SetBackgroundImageShown(bool shown) {
  if (shown == m_backgroundShown) return;
  SetChanged();
  m_backgroundShown = shown;
}

void CViewPage::SetImage(kestor::imageutils::ImageRep* image) {
  // The scene owns the picture, so resetting to the pointer it already holds must be avoided: that
  // would delete the picture and keep its address.
  if (image == m_image.get()) return;
  SetChanged();
  m_image.reset(image);
}

// --- archive -------------------------------------------------------------------------------------

std::vector<CDrawingElement*> CViewPage::SortedHiddenElements() const {
  // The set has no stable order of its own. Sorting by persistent id, then by entity id where
  // those are equal, gives the file an order that does not depend on addresses.
  std::vector<CDrawingElement*> sorted(m_hidden.begin(), m_hidden.end());
  std::sort(sorted.begin(), sorted.end(), [](const CDrawingElement* a, const CDrawingElement* b) {
    if (a->GetPersistentId() != b->GetPersistentId()) return a->GetPersistentId() < b->GetPersistentId();
    return a->GetEntityId() < b->GetEntityId();
  });
  return sorted;
}

void CViewPage::Serialize(CArchive& ar) {
  CPlandrixPage::Serialize(ar);
  if (ar.IsStoring()) {
    StoreRecord(ar);
  } else {
    LoadRecord(ar);
  }
}

// Writes the fields in the order LoadRecord reads them. No field carries a tag, so what goes out
// for each target format has to match what LoadRecord expects for the class version of such a
// file. Older formats end early, at the returns further down.
void CViewPage::StoreRecord(CArchive& ar) {
  namespace mfc = kestor::mfc;
  const int32_t target = mfc::GetFileFormatVersion();
  // A part that is missing is not used, and stays so.
  if (m_options == nullptr) m_flags &= ~static_cast<uint32_t>(kUseRenderingOptions);
  if (m_shadow == nullptr) m_flags &= ~static_cast<uint32_t>(kUseShadows);
  if (m_axes == nullptr) m_flags &= ~static_cast<uint32_t>(kUseAxes);
  // Written after the flags of missing parts are cleared, because LoadRecord decides from these
  // bits alone which blocks follow. The blocks below may therefore use the flagged part without a
  // null test.
  ar.WriteInt32(m_flags);
  if (Uses(kUseCamera)) {
    if (mfc::IsFileFormatAtLeast4000(target)) {
      ar.WriteObject(&m_camera);
    } else {
      m_camera.Serialize(ar);
    }
  }
  ISceneShadowSettings* shadow = view_page_detail::ShadowSide(m_shadow);
  if (Uses(kUseRenderingOptions)) {
    // Both the options and the shadow settings hold a switch for showing shadows. The one of the
    // shadow settings wins and is copied into the options before these are written, so the file
    // does not hold two different answers.
    if (Uses(kUseShadows) && shadow != nullptr) m_options->SetDisplayShadows(shadow->IsDisplayShadows());
    m_options->Serialize(ar);
    if (mfc::IsFileFormatAtLeast6000(target)) ar.WriteObject(m_style);
  }
  if (Uses(kUseShadows)) {
    m_shadow->Serialize(ar);
    ar.WriteBool(shadow != nullptr && shadow->IsDisplayShadows());
  }
  if (Uses(kUseAxes)) {
    m_axes->Serialize(ar);
    // The switch belongs to the rendering options, but follows the axes in the file. Without
    // options of its own the scene takes the value of the active model, and false if there is
    // none.
    bool displayAxes = false;
    if (m_options != nullptr) {
      displayAxes = m_options->GetDisplaySketchAxes();
    } else if (CModelContext* active = GetActiveModel()) {
      if (const auto* options = dynamic_cast<const CRenderingOptions*>(active->GetRenderingOptions())) {
        displayAxes = options->GetDisplaySketchAxes();
      }
    }
    ar.WriteBool(displayAxes);
  }
  if (Uses(kUseHiddenElements)) {
    const std::vector<CDrawingElement*> sorted = SortedHiddenElements();
    ar.WriteInt32(static_cast<uint32_t>(sorted.size()));
    for (const CDrawingElement* element : sorted) ar.WriteObject(element);
  }
  if (Uses(kUseHiddenLayers)) {
    std::vector<CLayer*> layers;
    if (mfc::IsFileFormatAtLeast4000(target)) {
      layers = m_hiddenLayers;
    } else {
      // The oldest files know no scene behaviour: their readers take every listed layer as hidden
      // in the scene, so the layers this scene hides go out: the listed ones that scenes show by
      // default, and the model's layers that scenes hide by default and this one does not list.
      using view_page_detail::IsHiddenByDefault;
      // Take layer A, shown by default and listed, B, hidden by default and listed, and C, hidden
      // by default and not listed. Being listed means the opposite of the default, so A and C are
      // hidden in this scene and are written, while B is shown and left out.
      for (CLayer* layer : m_hiddenLayers) {
        if (!IsHiddenByDefault(*layer)) layers.push_back(layer);
      }
      if (const CLayerManager* all = view_page_detail::LayersOf(GetModel())) {
        // Looking up the listed layers in a set avoids a search through the whole list for each
        // layer of the model.
        const std::unordered_set<const CLayer*> listed(m_hiddenLayers.begin(), m_hiddenLayers.end());
        for (int32_t i = 0; i < all->GetCount(); ++i) {
          CLayer* layer = all->GetLayer(static_cast<uint32_t>(i));
          if (layer != nullptr && IsHiddenByDefault(*layer) && !listed.contains(layer)) layers.push_back(layer);
        }
      }
    }
    // The count comes from the list actually written, which for the oldest format can differ in
    // length from m_hiddenLayers.
    ar.WriteInt32(static_cast<uint32_t>(layers.size()));
    for (const CLayer* layer : layers) ar.WriteObject(layer);
  }
  if (Uses(kUseSectionPlanes)) {
    ar.WriteInt32(static_cast<uint32_t>(m_sectionPlanes.size()));
    for (const CDrawingElement* plane : m_sectionPlanes) ar.WriteObject(plane);
  }
  ar.WriteBool(m_includeInAnimation);
  // Fills the place where LoadRecord reads the watermark switch for versions 6 to 10. Leaving it
  // out would shift all fields after it.
  if (!mfc::IsFileFormatAtLeast6000(target)) ar.WriteBool(true);
  if (!mfc::IsFileFormatAtLeast4000(target)) return;
  ar.WriteDouble(m_transitionTime);
  ar.WriteDouble(m_delayTime);
  if (!mfc::IsFileFormatAtLeast6000(target)) return;
  ar.WriteObject(m_background);
  if (!mfc::IsFileFormatAtLeast8000(target)) return;
  ar.WriteBool(m_backgroundShown);
  // Two switches precede the picture: this one says whether there is a picture, the next whether
  // encoding it gave any bytes. A failed encoding therefore still leaves a complete record.
  ar.WriteBool(m_image != nullptr);
  if (m_image == nullptr) return;
  kestor::imageutils::ImageFileData encoded;
  const bool produced = encoded.EncodeFrom(*m_image, kestor::imageutils::kImageTypePng, 4) && encoded.HasData();
  ar.WriteBool(produced);
  if (!produced) return;
  ar.WriteInt32(encoded.length);
  ar.Write(encoded.bytes, encoded.length);
}

// Reads into a scene that may already hold data: the lists are emptied first, and existing
// options, shadow settings and axes are reused. The version decides which fields exist, the flags
// which parts do. Each value present in the file must be read even if it cannot be used, to keep
// the position right.
void CViewPage::LoadRecord(CArchive& ar) {
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  ar.ReadInt32(m_flags);
  m_hidden.clear();
  ResetHiddenRange();
  m_hiddenLayers.clear();
  m_sectionPlanes.clear();
  if (Uses(kUseCamera)) m_camera.ReadFromArchive(ar, v < 7);
  if (Uses(kUseRenderingOptions)) {
    if (m_options == nullptr) m_options = new CRenderingOptions;
    m_options->Serialize(ar);
    if (v >= 10) {
      kestor::mfc::CObject* style = ar.ReadObject(view_page_detail::ClassNamed("CPlmStyle", &CEntity::s_runtimeClass));
      m_style = kestor::mfc::DynamicDowncast<CEntity>(style);
    }
  }
  if (Uses(kUseShadows)) {
    if (m_shadow == nullptr) m_shadow = view_page_detail::NewShadowInfo();
    // Without an object to read them, the length of the shadow settings is unknown and the rest of
    // the record cannot be found, so loading stops here.
    if (m_shadow == nullptr) view_page_detail::ThrowDamaged(ar);
    m_shadow->Serialize(ar);
    if (v >= 2) {
      bool display = false;
      ar.ReadBool(display);
      if (ISceneShadowSettings* shadow = view_page_detail::ShadowSide(m_shadow)) shadow->SetDisplayShadowsQuiet(display);
    }
  }
  if (Uses(kUseAxes)) {
    if (m_axes == nullptr) m_axes = new CSketchCS;
    m_axes->Serialize(ar);
    m_axes->SetParent(this);
    bool displayAxes = false;
    ar.ReadBool(displayAxes);
    // The switch is stored in the scene's own options if it has them; otherwise the value has been
    // read just to get past it.
    if (m_options != nullptr) m_options->SetDisplaySketchAxes(displayAxes);
  }
  if (Uses(kUseHiddenElements)) {
    const int32_t count = view_page_detail::ReadReferenceCount(ar);
    m_hidden.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      auto* element = static_cast<CDrawingElement*>(ar.ReadObject(&CDrawingElement::s_runtimeClass));
      // References that come back null and elements listed twice are skipped, so the set can end
      // up smaller than the count in the file.
      if (element != nullptr && m_hidden.insert(element).second) WidenHiddenRange(element);
    }
  }
  if (Uses(kUseHiddenLayers) && v >= 1) {
    const int32_t count = view_page_detail::ReadReferenceCount(ar);
    for (int32_t i = 0; i < count; ++i) {
      if (CLayer* layer = CLayer::ReadRef(ar)) m_hiddenLayers.push_back(layer);
    }
  }
  if (Uses(kUseSectionPlanes) && v >= 4) {
    // Version 4 holds one plane without a count; a plane that is gone or stands nowhere is
    // dropped in every version.
    const int32_t count = v == 4 ? 1 : view_page_detail::ReadReferenceCount(ar);
    for (int32_t i = 0; i < count; ++i) {
      if (CDrawingElement* plane = view_page_detail::ReadSectionPlane(ar)) m_sectionPlanes.push_back(plane);
    }
  }
  if (v >= 3) ar.ReadBool(m_includeInAnimation);
  // Version 11 and later have no such field. For versions 6 to 10 it is read into a local first,
  // since the scene may have no options to receive it.
  if (v >= 6 && v <= 10) {
    bool watermarks = true;
    ar.ReadBool(watermarks);
    if (m_options != nullptr) m_options->SetDisplayWatermarks(watermarks);
  }
  // Set before the reads, so a file too old to hold the times gets -1, which GetTransitionTime and
  // GetDelayTime answer with the default times.
  m_transitionTime = -1.0;
  m_delayTime = -1.0;
  if (v >= 8) ar.ReadDouble(m_transitionTime);
  if (v >= 9) ar.ReadDouble(m_delayTime);
  if (v >= 10) {
    auto* image = static_cast<CBackgroundImage*>(ar.ReadObject(&CBackgroundImage::s_runtimeClass));
    if (image != nullptr) {
      // The use is added before the old image gives up its own further down. Should both be the
      // same image, its count does not drop to zero in between.
      image->AddUse();
      image->StoreAspectRatio(m_camera);
    }
    if (CBackgroundImage* old = std::exchange(m_background, image)) old->RemoveUse();
    // Versions 10 and 11 can hold an image but no switch for showing it. The image then counts as
    // not shown; from version 12 on the switch is read below.
    if (image != nullptr && v < 12) m_backgroundShown = false;
  }
  if (v < 12) return;
  ar.ReadBool(m_backgroundShown);
  m_image.reset();
  bool present = false;
  ar.ReadBool(present);
  if (!present) return;
  // The image block: whether the encoder gave bytes, then their count and the bytes.
  bool encoded = false;
  ar.ReadBool(encoded);
  if (!encoded) return;
  uint32_t length = 0;
  ar.ReadInt32(length);
  // Compares the length with what the archive can still deliver before that much memory is
  // allocated.
  ar.CheckReadCount(length, 1);
  auto* bytes = new uint8_t[length];
  // A read that delivers fewer bytes than announced is damage. The buffer is freed first because
  // the throw does not return here.
  if (length != 0 && ar.Read(bytes, length) != length) {
    delete[] bytes;
    view_page_detail::ThrowDamaged(ar);
  }
  kestor::imageutils::ImageFileData file;
  file.SetBytes(length, bytes, true, -1);
  auto image = std::make_unique<kestor::imageutils::ImageRep>();
  // A picture that cannot be decoded does not fail the load: m_image stays null and the scene goes
  // on without it.
  if (image->LoadFromFileData(file) && image->IsValid()) m_image = std::move(image);
}

// --- validity ------------------------------------------------------------------------------------

int32_t CViewPage::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The first function checks the base page and the second the scene's own parts; RunValidityCheck
  // receives both along with the cache.
  return RunValidityCheck(
      this, &s_runtimeClass, "CViewPage", cache, false, [&] { return CPlandrixPage::CheckValidity(mode, cache); },
      [&] { return CheckOwnParts(mode, cache); });
}

// Goes from the owned parts through the hidden elements, layers and section planes to the camera
// and the times. A part of the wrong class ends the check at once as severely broken, while lesser
// findings are gathered in result. Without a cache just the classes are tested and the parts' own
// checks are left out.
int32_t CViewPage::CheckOwnParts(int32_t mode, ValidityCache* cache) {
  using view_page_detail::ReportIndexed;
  int32_t result = kValid;
  const kestor_ustring name = GetDisplayName();
  // Each own part: of its class, then (with a cache) its own check.
  struct Part {
    CEntity* entity;
    bool ofItsClass;
    const char* problem;
  };
  // IsKindOf accepts derived classes, whereas the shadow settings are compared by class id and
  // must match exactly. An absent part is no problem: the loop skips it.
  const Part parts[] = {
      {m_options, m_options != nullptr && m_options->IsKindOf(&CRenderingOptions::s_runtimeClass),
       "The rendering options for %s are not valid\n"},
      {m_shadow, m_shadow != nullptr && m_shadow->GetClassId() == kClassShadowInfo,
       "The shadow info for %s is not valid\n"},
      {m_axes, m_axes != nullptr && m_axes->IsKindOf(&CSketchCS::s_runtimeClass), "The SketchCS info for %s is not valid\n"},
      {m_background, m_background != nullptr && m_background->IsKindOf(&CBackgroundImage::s_runtimeClass),
       "The background image for %s is not valid\n"},
  };
  for (const Part& part : parts) {
    if (part.entity == nullptr) continue;
    if (!part.ofItsClass) {
      AppendValidityProblem(part.problem, name.c_str());
      SetValidityResult(part.entity, kSeverelyBroken, cache);
      return kSeverelyBroken;
    }
    // MergeChildValidity folds the part's answer into result, and a true return means that the
    // check ends there.
    if (cache != nullptr && MergeChildValidity(part.entity->CheckValidity(mode, cache), result)) return result;
  }

  int32_t index = 0;
  for (CDrawingElement* element : m_hidden) {
    if (element == nullptr || !element->IsKindOf(&CDrawingElement::s_runtimeClass)) {
      ReportIndexed("The hidden drawing element %d for %s is not valid\n", index, *this);
      if (element != nullptr) SetValidityResult(element, kSeverelyBroken, cache);
      return kSeverelyBroken;
    }
    if (cache != nullptr) {
      // The scene refers to these elements without owning them, so their faults count less: a
      // merely invalid element makes the scene repairable. It counts as severely broken if the
      // element is so itself, or if it is invalid while repairing.
      const int32_t own = element->CheckValidity(mode, nullptr);
      if (own == kSeverelyBroken || (own == kInvalid && mode == kValidityRepair)) return kSeverelyBroken;
      if (own != kValid) result = CombineValidityResults(result, kRepairable);
    }
    ++index;
  }

  // Walking from the back keeps the remaining indices right if an entry leaves the list through
  // OnErased while it is being checked.
  for (auto i = static_cast<int32_t>(m_hiddenLayers.size()) - 1; i >= 0; --i) {
    CLayer* layer = m_hiddenLayers[static_cast<std::size_t>(i)];
    if (layer == nullptr || !layer->IsKindOf(&CLayer::s_runtimeClass)) {
      ReportIndexed("Layer %d for %s is not valid\n", i, *this);
      if (layer != nullptr) SetValidityResult(layer, kSeverelyBroken, cache);
      return kSeverelyBroken;
    }
    if (cache != nullptr && MergeChildValidity(layer->CheckValidity(mode, cache), result)) return result;
  }

  for (auto i = static_cast<int32_t>(m_sectionPlanes.size()) - 1; i >= 0; --i) {
    CDrawingElement* plane = m_sectionPlanes[static_cast<std::size_t>(i)];
    if (!view_page_detail::IsSectionPlane(plane)) {
      ReportIndexed("Section plane %d for %s is not valid\n", i, *this);
      if (plane != nullptr) SetValidityResult(plane, kSeverelyBroken, cache);
      return kSeverelyBroken;
    }
    if (cache != nullptr && MergeChildValidity(plane->CheckValidity(mode, cache), result)) return result;
  }

  // A check made for saving ends here, so the camera and the times are neither judged nor reset in
  // that mode.
  if (mode == kValidityReportForSave) return result;
  if (!m_camera.IsValid()) {
    AppendValidityProblem("The camera for %s is not valid\n", name.c_str());
    return kInvalid;
  }
  ValidityProblems problems(this, mode);
  const auto badTime = [](double t) {
    // Accepted are finite values from -0.001 up and those within 0.001 of -1, the mark for the
    // default time. So 2.0 and -1.0005 pass, while -0.5 and infinity do not.
    return !std::isfinite(t) || (t < -view_page_detail::kTimeTolerance && std::fabs(t + 1.0) > view_page_detail::kTimeTolerance);
  };
  // The time falls back to -1, the default, when Report answers true; otherwise the value stays as
  // it is.
  if (badTime(m_transitionTime) && problems.Report("The transition time for %s is not valid")) m_transitionTime = -1.0;
  if (badTime(m_delayTime) && problems.Report("The delay time for %s is not valid")) m_delayTime = -1.0;
  return CombineValidityResults(result, problems.Result());
}

// --- update and activation -----------------------------------------------------------------------

namespace view_page_detail {

// Tells GetViewCamera when a 2D scale still counts as 1 and a centre as 0.
constexpr double kPlacementTolerance = 0.001;

// The layer manager of the model's root component; null while there is none.
CLayerManager* LayersOf(const CModelContext* model) {
  CLayerManagerBase* layers = model != nullptr ? model->GetLayerManager() : nullptr;
  // The model hands out the base class, so the class id is compared before the static cast.
  // Another kind of manager is treated like none.
  return layers != nullptr && layers->GetClassId() == kClassLayerManager ? static_cast<CLayerManager*>(layers) : nullptr;
}

// Runs `visit` on every drawing element directly in the model's root component.
template <class Visit>
void ForEachRootElement(const CModelContext* model, Visit&& visit) {
  CComponentBase* root = model != nullptr ? model->GetRootComponent() : nullptr;
  if (root == nullptr) return;
  // The iterator is owned here and freed on every way out. Elements inside nested components are
  // not visited, because just the root's own iterator is walked.
  std::unique_ptr<IEntityIterator> it(root->NewIterator());
  if (it == nullptr) return;
  CEntity* entity = nullptr;
  while (it->Next(entity)) {
    if (entity != nullptr && entity->IsDrawingElement()) visit(static_cast<CDrawingElement*>(entity));
  }
}

void PostPageActivation(int32_t phase) {
  // The phase goes along by address of a parameter, so it can be read during the call but must not
  // be kept.
  CNotificationCenter::Instance().PostNotification(kPageActivationNotification, &phase);
}

CShadowInfo* AsShadowInfo(CEntity* entity) {
  return entity != nullptr && entity->GetClassId() == kClassShadowInfo ? static_cast<CShadowInfo*>(entity) : nullptr;
}

// A layer's entry in m_hiddenLayers means the opposite of this answer, so the same list entry
// hides one layer and shows another.
bool IsHiddenByDefault(const CLayer& layer) { return (layer.GetBehavior() & LAYER_HIDDEN_BY_DEFAULT_IN_SCENES) != 0; }

}  // namespace view_page_detail

void CViewPage::EnsureOwnOptions() {
  if (m_options != nullptr) return;
  m_options = new CRenderingOptions;
  // New options start from those of the model, so switching the part on does not change the look.
  // Options that exist already are left alone.
  if (IPresentationModel* model = AsPresentationModel(GetModel())) {
    if (const CRenderingOptions* source = model->GetModelRenderingOptions()) m_options->Assign(*source);
  }
}

void CViewPage::EnsureOwnShadowInfo() {
  // The result can still be null, when no shadow class is registered. Callers go through
  // ShadowSide, which then gives null as well.
  if (m_shadow == nullptr) m_shadow = view_page_detail::NewShadowInfo();
}

void CViewPage::EnsureOwnAxes() {
  if (m_axes != nullptr) return;
  m_axes = new CSketchCS;
  m_axes->SetParent(this);
}

// Refreshes the parts that are both in the mask and in the use flags; if none is left the scene is
// not marked as changed. A camera or options passed in come before those of the model, and null
// asks for the model's own.
void CViewPage::UpdateFromModel(CModelContext* model, const CCamera* camera, const CRenderingOptions* options,
                                uint32_t mask, bool newSceneDefaults) {
  if (model == nullptr) return;
  IPresentationModel* presentation = AsPresentationModel(model);
  const uint32_t parts = mask & m_flags;
  if (parts == 0) return;
  SetChanged();
  if ((parts & kUseCamera) != 0) {
    if (camera == nullptr && presentation != nullptr) camera = presentation->GetCamera();
    if (camera != nullptr) m_camera = *camera;
    CBackgroundImage* image = presentation != nullptr ? presentation->GetBackgroundImage() : nullptr;
    if (image != nullptr) image->AddUse();
    // A model without a background image clears the one of the scene too, since null is exchanged
    // in and the old use given back.
    if (CBackgroundImage* old = std::exchange(m_background, image)) old->RemoveUse();
  }
  if ((parts & kUseRenderingOptions) != 0) {
    if (options == nullptr && presentation != nullptr) options = presentation->GetModelRenderingOptions();
    if (m_options == nullptr) m_options = new CRenderingOptions;
    if (options != nullptr) m_options->Assign(*options);
    CPlmStyleManager* styles = presentation != nullptr ? presentation->GetStyleManager() : nullptr;
    // Options and style are taken together: Activate compares this style with the selected one
    // after it has applied the options.
    m_style = styles != nullptr ? styles->GetSelectedStyle() : nullptr;
  }
  if ((parts & kUseShadows) != 0) {
    EnsureOwnShadowInfo();
    CShadowInfo* source = presentation != nullptr ? presentation->GetShadowInfo() : nullptr;
    ISceneShadowSettings* side = view_page_detail::ShadowSide(m_shadow);
    if (side != nullptr && source != nullptr) side->CopySettingsFrom(*source);
  }
  if ((parts & kUseAxes) != 0) {
    EnsureOwnAxes();
    const CSketchCS* source = presentation != nullptr ? presentation->GetAxes() : nullptr;
    if (source != nullptr) m_axes->CopyAxes(*source);
    m_axes->SetParent(this);
  }
  if ((parts & kUseSectionPlanes) != 0) {
    std::vector<CDrawingElement*> planes;
    if (presentation != nullptr) presentation->GetActiveSectionPlanes(planes);
    std::erase_if(planes, [](const CDrawingElement* plane) { return !view_page_detail::IsSectionPlane(plane); });
    // Assigned even if the model offers no presentation, which leaves the list empty instead of
    // keeping old planes.
    m_sectionPlanes = std::move(planes);
  }
  if ((parts & kUseHiddenElements) != 0) {
    m_hidden.clear();
    ResetHiddenRange();
    // Only the root's own elements: what is hidden inside components and groups stays theirs.
    view_page_detail::ForEachRootElement(model, [&](CDrawingElement* element) {
      if (element->IsHidden() && m_hidden.insert(element).second) WidenHiddenRange(element);
    });
  }
  if ((parts & kUseHiddenLayers) != 0) {
    m_hiddenLayers.clear();
    if (CLayerManager* layers = view_page_detail::LayersOf(model)) {
      for (int32_t i = 0; i < layers->GetCount(); ++i) {
        CLayer* layer = layers->GetLayer(static_cast<uint32_t>(i));
        // Just the layers that differ from their default are listed, so a layer in its default
        // state needs no entry and follows the default if that changes.
        if (layer != nullptr && !layer->HasDefaultSceneVisibility(newSceneDefaults)) m_hiddenLayers.push_back(layer);
      }
    }
  }
}

void CViewPage::UpdateFromView(ISceneView* view, uint32_t mask, bool newSceneDefaults) {
  if (view == nullptr) return;
  // Takes the view's own camera and options in place of those of the model; a view without a model
  // is turned away by UpdateFromModel.
  UpdateFromModel(view->GetModel(), view->GetEditCamera(), view->GetRenderingOptions(), mask, newSceneDefaults);
}

CCamera CViewPage::GetViewCamera(ISceneView* view) const {
  using view_page_detail::kPlacementTolerance;
  // Works on a copy, so the stored camera keeps its values when the background is fitted to one
  // particular view.
  CCamera camera(m_camera);
  if (m_background == nullptr || view == nullptr || !camera.Is2D()) return camera;
  // Placement is computed just for a camera without 2D zoom or pan of its own. A scale of 1.0005
  // still counts as 1, while a scale of 1.2 or a centre of 0.5 is returned unchanged.
  if (std::fabs(camera.GetScale2D() - 1.0) >= kPlacementTolerance ||
      std::fabs(camera.GetCenter2DX()) >= kPlacementTolerance || std::fabs(camera.GetCenter2DY()) >= kPlacementTolerance) {
    return camera;
  }
  const kestor::geometry::CVector3d& offset = m_background->GetOffset();
  if (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0) return camera;
  const SceneViewCamera current = view->GetCurrentCamera();
  double scale = 1.0;
  double x = 0.0;
  double y = 0.0;
  // The scale and centre follow from the view's present aspect ratio, so the same scene can give
  // different cameras in views of different shape.
  m_background->ComputePlacement(current.aspectRatio, scale, x, y);
  camera.Set2D(true, scale, x, y);
  return camera;
}

// Applies the used parts to the model and leaves the others as they are there. The options go in
// before the style, the style before its screen images, and the hidden layers come last, ahead of
// PostActivatePage.
void CViewPage::Activate(ISceneView* view) {
  CModelContext* model = GetModel();
  IPresentationModel* presentation = AsPresentationModel(model);
  if (presentation == nullptr) return;
  if (Uses(kUseCamera)) {
    presentation->SetCamera(GetViewCamera(view));
    presentation->SetBackground(m_background);
  }
  if (Uses(kUseRenderingOptions)) {
    // Phases 0 and 1 enclose the change of options, so listeners can tell that it comes from
    // activating a scene.
    view_page_detail::PostPageActivation(0);
    if (m_options != nullptr) presentation->SetRenderingOptions(*m_options);
    view_page_detail::PostPageActivation(1);
    if (CPlmStyleManager* styles = presentation->GetStyleManager()) {
      // A different style is selected. If the right one is selected already, the active style is
      // applied once more, because the options set above have just replaced those of the model.
      if (m_style != styles->GetSelectedStyle()) {
        styles->SelectStyle(kestor::mfc::DynamicDowncast<CPlmStyle>(m_style), true);
      } else {
        styles->ApplyStyleToModel(styles->GetActiveStyle());
      }
    }
    ApplyStyleScreenImages();
  }
  if (Uses(kUseShadows)) {
    if (const CShadowInfo* shadow = view_page_detail::AsShadowInfo(m_shadow)) presentation->SetShadowInfo(*shadow);
  }
  if (Uses(kUseAxes) && m_axes != nullptr) presentation->SetAxes(*m_axes);
  if (Uses(kUseSectionPlanes)) presentation->SetActiveSectionPlanes(m_sectionPlanes);
  if (Uses(kUseHiddenElements)) {
    // All root elements are shown first, so what an earlier scene had hidden does not stay hidden.
    // The test avoids touching elements that are visible already.
    view_page_detail::ForEachRootElement(model, [](CDrawingElement* element) {
      if (element->IsHidden()) element->SetHidden(false);
    });
    for (CDrawingElement* element : m_hidden) element->SetHidden(true);
  }
  ApplyHiddenLayers();
  PostActivatePage();
}

bool CViewPage::ApplyHiddenLayers() {
  using view_page_detail::IsHiddenByDefault;
  CModelContext* model = GetModel();
  if (!Uses(kUseHiddenLayers) || model == nullptr) return false;
  CLayerManager* layers = view_page_detail::LayersOf(model);
  if (layers == nullptr) return false;
  bool changed = false;
  // The first pass returns each layer that differs to its scene default, the second turns the
  // listed ones to the opposite. A layer hidden by default ends up shown if listed and hidden if
  // not, whatever its state was before.
  for (int32_t i = 0; i < layers->GetCount(); ++i) {
    CLayer* layer = layers->GetLayer(static_cast<uint32_t>(i));
    if (layer == nullptr || layer->HasDefaultSceneVisibility(false)) continue;
    layers->SetLayerHidden(layer, IsHiddenByDefault(*layer));
    changed = true;
  }
  for (CLayer* layer : m_hiddenLayers) layers->SetLayerHidden(layer, !IsHiddenByDefault(*layer));
  // True means that layer states were set, also where a listed layer already had the right one.
  return changed || !m_hiddenLayers.empty();
}

void CViewPage::GetStyleScreenImages(std::vector<CWatermark*>& out) const {
  out.clear();
  const auto* style = kestor::mfc::DynamicDowncast<CPlmStyle>(m_style);
  if (style == nullptr) return;
  if (const CWatermarkList* list = style->GetContent().GetWatermarkList()) {
    out.insert(out.end(), list->GetEntries().begin(), list->GetEntries().end());
  }
}

void CViewPage::ApplyStyleScreenImages() {
  IPresentationModel* model = AsPresentationModel(GetModel());
  CWatermarkManager* screenImages = model != nullptr ? model->GetWatermarkManager() : nullptr;
  if (screenImages == nullptr) return;
  std::vector<CWatermark*> list;
  GetStyleScreenImages(list);
  // An empty list is passed on as well, so a scene whose style has no screen images does not keep
  // those of the scene before.
  screenImages->SetWatermarks(list);
}

void CViewPage::CopyUsedPartsFrom(const CViewPage& other) {
  // Just the parts used by both scenes are copied, and the use flags of this scene stay as they
  // are.
  const uint32_t parts = m_flags & other.m_flags;
  if (parts == 0) return;
  SetChanged();
  if ((parts & kUseCamera) != 0) {
    m_camera = other.m_camera;
    if (other.m_background != nullptr) other.m_background->AddUse();
    if (CBackgroundImage* old = std::exchange(m_background, other.m_background)) old->RemoveUse();
  }
  if ((parts & kUseRenderingOptions) != 0) {
    m_style = other.m_style;
    if (m_options == nullptr) m_options = new CRenderingOptions;
    // Contents are assigned and not the pointer, so each scene keeps its own object. The second
    // test keeps the options from being assigned to themselves when a scene is copied onto itself.
    if (other.m_options != nullptr && other.m_options != m_options) m_options->Assign(*other.m_options);
  }
  if ((parts & kUseShadows) != 0) {
    EnsureOwnShadowInfo();
    ISceneShadowSettings* side = view_page_detail::ShadowSide(m_shadow);
    if (side != nullptr && other.m_shadow != nullptr && other.m_shadow != m_shadow) side->CopyStateFrom(*other.m_shadow);
  }
  if ((parts & kUseAxes) != 0) {
    EnsureOwnAxes();
    if (other.m_axes != nullptr && other.m_axes != m_axes) m_axes->CopyAxes(*other.m_axes);
    m_axes->SetParent(this);
  }
  if ((parts & kUseSectionPlanes) != 0) m_sectionPlanes = other.m_sectionPlanes;
  if ((parts & kUseHiddenElements) != 0 && &other != this) {
    // The range belongs to the set and has to be copied with it, or OnErased would overlook
    // elements outside the old range.
    m_hidden = other.m_hidden;
    m_hiddenLow = other.m_hiddenLow;
    m_hiddenHigh = other.m_hiddenHigh;
  }
  if ((parts & kUseHiddenLayers) != 0) m_hiddenLayers = other.m_hiddenLayers;
}

// --- use-flag switches ---------------------------------------------------------------------------

bool CViewPage::SwitchBit(uint32_t bit, bool on) {
  // The return value tells whether the bit changed. The switches below use it to create or empty a
  // part on a real change alone.
  if (Uses(bit) == on) return false;
  SetChanged();
  if (on) {
    m_flags |= bit;
  } else {
    m_flags &= ~bit;
  }
  return true;
}

void CViewPage::SetUseCamera(bool on) {
  // A scene with a background image keeps its camera in use, since Activate hands both to the
  // model together.
  if (!on && m_background != nullptr) return;
  SwitchBit(kUseCamera, on);
}

void CViewPage::SetUseRenderingOptions(bool on) {
  if (SwitchBit(kUseRenderingOptions, on) && on) EnsureOwnOptions();
}

void CViewPage::SetUseShadowInfo(bool on) {
  if (!SwitchBit(kUseShadows, on) || !on) return;
  // Unlike the options and axes, which keep what the scene already has, the shadow settings are
  // taken anew from the model each time this part is switched on.
  EnsureOwnShadowInfo();
  IPresentationModel* model = AsPresentationModel(GetModel());
  CShadowInfo* source = model != nullptr ? model->GetShadowInfo() : nullptr;
  ISceneShadowSettings* side = view_page_detail::ShadowSide(m_shadow);
  if (side != nullptr && source != nullptr) side->CopySettingsFrom(*source);
}

void CViewPage::SetUseAxes(bool on) {
  if (!on && m_background != nullptr) return;
  // Axes left from an earlier use are kept as they are; just newly made ones are filled from the
  // model.
  if (!SwitchBit(kUseAxes, on) || !on || m_axes != nullptr) return;
  EnsureOwnAxes();
  IPresentationModel* model = AsPresentationModel(GetModel());
  if (const CSketchCS* source = model != nullptr ? model->GetAxes() : nullptr) m_axes->CopyAxes(*source);
}

void CViewPage::SetUseHidden(bool on) {
  if (!SwitchBit(kUseHiddenElements, on) || on) return;
  // Switching off forgets the elements, so switching on again starts with an empty set.
  m_hidden.clear();
  ResetHiddenRange();
}

void CViewPage::SetUseHiddenLayers(bool on) {
  if (SwitchBit(kUseHiddenLayers, on) && !on) m_hiddenLayers.clear();
}

void CViewPage::SetUseSectionPlanes(bool on) {
  if (SwitchBit(kUseSectionPlanes, on) && !on) m_sectionPlanes.clear();
}

void CViewPage::SetFlags(uint32_t mask, bool on) {
  // The whole call is refused, not just the protected bit: clearing camera and shadows together on
  // a scene with a background image leaves both set. The axes are protected here while the image
  // has points.
  if (m_background != nullptr && !on &&
      ((mask & kUseCamera) != 0 || ((mask & kUseAxes) != 0 && !m_background->GetPoints().empty()))) {
    return;
  }
  // Changes the bits alone: no part is created and no list emptied, in contrast to the single
  // switches above. A flag whose options, shadow settings or axes are missing is cleared again
  // when the scene is stored.
  SetChanged();
  if (on) {
    m_flags |= mask;
  } else {
    m_flags &= ~mask;
  }
}

bool CViewPage::SetLayerVisibleInScene(CLayer* layer, bool visible) {
  if (!Uses(kUseHiddenLayers) || layer == nullptr) return false;
  // The list holds exceptions from the default. Hiding a layer that is shown by default compares
  // false with false and lists it; showing it compares true with false and takes it off the list.
  const bool shouldList = visible == view_page_detail::IsHiddenByDefault(*layer);
  const auto listed = std::find(m_hiddenLayers.begin(), m_hiddenLayers.end(), layer);
  if (listed != m_hiddenLayers.end() && !shouldList) {
    SetChanged();
    m_hiddenLayers.erase(listed);
  } else if (listed == m_hiddenLayers.end() && shouldList) {
    SetChanged();
    m_hiddenLayers.push_back(layer);
  }
  // True means that the request is in effect, even if the list already agreed; false means that
  // hidden layers are not in use or there is no layer.
  return true;
}

// --- the scene's style -----------------------------------------------------------------------------

void CViewPage::ApplyStyleToOwnOptions() {
  CPlmStyleManager* active = GetActiveStyleManager();
  if (active == nullptr || m_style == nullptr || m_options == nullptr || !Uses(kUseRenderingOptions)) return;
  // Lasts until the function returns, so it covers the selecting and applying of the style below.
  NotificationSuspendScope quiet;
  auto* style = kestor::mfc::DynamicDowncast<CPlmStyle>(m_style);
  IPresentationModel* own = AsPresentationModel(GetModel());
  CPlmStyleManager* ownStyles = own != nullptr ? own->GetStyleManager() : nullptr;
  // When the scene's style is the one selected in its own model, the active style is applied in
  // its place, with the changes made to it. If the active style has been modified, the scene first
  // moves to the style selected in the active manager.
  if (ownStyles != nullptr && m_style == ownStyles->GetSelectedStyle()) {
    if (active->IsActiveStyleModified()) {
      m_style = active->GetSelectedStyle();
      active->SelectStyle(active->GetSelectedStyle(), false);
    }
    style = active->GetActiveStyle();
  }
  active->ApplyStyleToSceneOptions(style, this, false, false);
}

bool CViewPage::UsesModifiedActiveStyle() const {
  if (!Uses(kUseRenderingOptions)) return false;
  // Asks the active manager alone: the scene's own style plays no part in the answer.
  const CPlmStyleManager* styles = GetActiveStyleManager();
  return styles != nullptr && styles->IsActiveStyleModified();
}
