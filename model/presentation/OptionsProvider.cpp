/*
 * Holds a model's options as values looked up by key: a free map for named options, and two fixed
 * keys each for page and slideshow settings. For the latter two a set by key converts, stores and
 * posts a change, while the static setters write straight to the current instance or, without one,
 * to a process-wide default. MakeCurrent points a shared pointer at one instance, and that
 * instance's destructor clears it. Storing the current values as defaults updates both the
 * process-wide defaults and the prototype that new models are cloned from.
 */
#include "OptionsProvider.h"

#include "NotificationCenter.h"
#include "OptionsManager.h"

#include <algorithm>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace options_provider_detail {

// Process-wide state of the page and slideshow providers: constant-initialised.
constinit bool g_defaultShowTransition = true;
constinit double g_defaultTransitionTime = 1.5;
constinit bool g_defaultLoopSlideshow = true;
constinit double g_defaultSlideTime = 1.0;
constinit CPageOptions* g_currentPage = nullptr;
constinit CSlideshowOptions* g_currentSlideshow = nullptr;

}  // namespace options_provider_detail

namespace opd = options_provider_detail;

// --- base ------------------------------------------------------------------------------------------

bool COptionsProvider::SaveAsDefaults() const {
  COptionsManager* prototypes = GetOptionsPrototype();
  if (prototypes == nullptr) return false;
  COptionsProvider* prototype = prototypes->GetProvider(GetName());
  if (prototype == nullptr) return false;
  if (prototype == this) return true;
  const int32_t count = GetKeyCount();
  for (int32_t i = 0; i < count; ++i) {
    const kestor_ustring key = GetKeyAt(i);
    // A refused value does not alter the result, and keys that only the prototype has stay as they
    // are.
    prototype->SetValue(key, GetValue(key));
  }
  return true;
}

void COptionsProvider::PostChanged(const kestor_ustring& key) {
  // A local record: an observer may read it during the call but must copy what it wants to keep.
  OptionProviderChange change{this, key};
  CNotificationCenter::Instance().PostNotification(kOptionProviderChangedNotification, &change);
}

// --- named options ---------------------------------------------------------------------------------

const std::vector<CNamedOptions::Map::const_iterator>& CNamedOptions::Index() const {
  // Map iterators survive inserts and the erasing of other entries, so the list goes out of date
  // only when the set of keys changes; SetValue marks that.
  if (!m_indexValid) {
    m_index.clear();
    m_index.reserve(m_values.size());
    for (auto it = m_values.begin(); it != m_values.end(); ++it) m_index.push_back(it);
    m_indexValid = true;
  }
  return m_index;
}

// Positions follow the byte order of the keys: adding "a" to a map that holds "b" moves "b" from 0
// to 1, so an index is good only until a key is added or removed.
kestor_ustring CNamedOptions::GetKeyAt(int32_t index) const {
  if (index < 0 || index >= GetKeyCount()) return {};
  return kestor_ustring::FromUtf8String(Index()[static_cast<std::size_t>(index)]->first);
}

bool CNamedOptions::SetValue(const kestor_ustring& key, const CTypedValue& value) {
  std::string name = key.ToUtf8();
  // True even when the key was absent. An empty value is thus never stored, and an empty answer
  // from GetValue means there is no such key.
  if (value.GetType() == CTypedValue::kEmpty) {
    if (m_values.erase(name) != 0) m_indexValid = false;
    return true;
  }
  // try_emplace changes nothing when the key exists; the else branch then overwrites in place,
  // which keeps the index valid.
  auto [it, inserted] = m_values.try_emplace(std::move(name), value);
  if (inserted) {
    m_indexValid = false;
  } else {
    it->second = value;
  }
  return true;
}

CTypedValue CNamedOptions::GetValue(const kestor_ustring& key) const {
  const auto it = m_values.find(key.ToUtf8());
  return it != m_values.end() ? it->second : CTypedValue();
}

// --- page options ----------------------------------------------------------------------------------

CPageOptions::CPageOptions()
    : m_showTransition(opd::g_defaultShowTransition), m_transitionTime(opd::g_defaultTransitionTime) {}

// Copies the values only: a clone of the current instance is not current until MakeCurrent.
CPageOptions::CPageOptions(const CPageOptions& other)
    : COptionsProvider(other), m_showTransition(other.m_showTransition), m_transitionTime(other.m_transitionTime) {}

CPageOptions::~CPageOptions() {
  // Destroying an instance that is not current must leave the active one's pointer alone.
  if (opd::g_currentPage == this) opd::g_currentPage = nullptr;
}

kestor_ustring CPageOptions::GetKeyAt(int32_t index) const {
  if (index == 0) return u"ShowTransition";
  if (index == 1) return u"TransitionTime";
  return {};
}

// Converts into a local first, so a refused value leaves the field untouched and returns before
// the change is posted.
bool CPageOptions::SetValue(const kestor_ustring& key, const CTypedValue& value) {
  if (key == u"ShowTransition") {
    bool show = false;
    if (!value.GetBool(show)) return false;
    m_showTransition = show;
  } else if (key == u"TransitionTime") {
    double seconds = 0.0;
    if (!value.GetDouble(seconds)) return false;
    m_transitionTime = seconds;
  } else {
    return false;
  }
  PostChanged(key);
  return true;
}

CTypedValue CPageOptions::GetValue(const kestor_ustring& key) const {
  if (key == u"ShowTransition") return CTypedValue(m_showTransition);
  if (key == u"TransitionTime") return CTypedValue(m_transitionTime);
  return {};
}

// Goes back to the process-wide defaults as they are now, which StoreCurrentAsDefaults or a static
// setter may have changed; posts nothing.
void CPageOptions::ResetToDefaults() {
  m_showTransition = opd::g_defaultShowTransition;
  m_transitionTime = opd::g_defaultTransitionTime;
}

void CPageOptions::MakeCurrent() { opd::g_currentPage = this; }

CPageOptions* CPageOptions::GetCurrent() noexcept { return opd::g_currentPage; }

bool CPageOptions::GetCurrentShowTransition() noexcept {
  return opd::g_currentPage != nullptr ? opd::g_currentPage->m_showTransition : opd::g_defaultShowTransition;
}

double CPageOptions::GetCurrentTransitionTime() noexcept {
  return opd::g_currentPage != nullptr ? opd::g_currentPage->m_transitionTime : opd::g_defaultTransitionTime;
}

// Both arms of the conditional are variables, so it picks the one to assign.
void CPageOptions::SetCurrentShowTransition(bool show) noexcept {
  (opd::g_currentPage != nullptr ? opd::g_currentPage->m_showTransition : opd::g_defaultShowTransition) = show;
}

void CPageOptions::SetCurrentTransitionTime(double seconds) noexcept {
  // -2 becomes 0, 1.5 stays 1.5.
  const double clamped = std::max(seconds, 0.0);
  (opd::g_currentPage != nullptr ? opd::g_currentPage->m_transitionTime : opd::g_defaultTransitionTime) = clamped;
}

void CPageOptions::StoreCurrentAsDefaults() {
  CPageOptions* current = opd::g_currentPage;
  if (current == nullptr) return;
  // The default constructor reads these variables, while a new model's manager clones the
  // prototype; both are updated so that either way of making a provider starts from the same
  // values.
  opd::g_defaultShowTransition = current->m_showTransition;
  opd::g_defaultTransitionTime = current->m_transitionTime;
  current->SaveAsDefaults();
}

// --- slideshow options -----------------------------------------------------------------------------

CSlideshowOptions::CSlideshowOptions()
    : m_loopSlideshow(opd::g_defaultLoopSlideshow), m_slideTime(opd::g_defaultSlideTime) {}

CSlideshowOptions::CSlideshowOptions(const CSlideshowOptions& other)
    : COptionsProvider(other), m_loopSlideshow(other.m_loopSlideshow), m_slideTime(other.m_slideTime) {}

CSlideshowOptions::~CSlideshowOptions() {
  // From here the static accessors answer from the defaults until another provider is made
  // current.
  if (opd::g_currentSlideshow == this) opd::g_currentSlideshow = nullptr;
}

kestor_ustring CSlideshowOptions::GetKeyAt(int32_t index) const {
  if (index == 0) return u"LoopSlideshow";
  if (index == 1) return u"SlideTime";
  return {};
}

bool CSlideshowOptions::SetValue(const kestor_ustring& key, const CTypedValue& value) {
  if (key == u"LoopSlideshow") {
    bool loop = false;
    if (!value.GetBool(loop)) return false;
    m_loopSlideshow = loop;
  } else if (key == u"SlideTime") {
    double seconds = 0.0;
    if (!value.GetDouble(seconds)) return false;
    m_slideTime = seconds;
  } else {
    return false;
  }
  PostChanged(key);
  return true;
}

CTypedValue CSlideshowOptions::GetValue(const kestor_ustring& key) const {
  if (key == u"LoopSlideshow") return CTypedValue(m_loopSlideshow);
  if (key == u"SlideTime") return CTypedValue(m_slideTime);
  return {};
}

void CSlideshowOptions::ResetToDefaults() {
  m_loopSlideshow = opd::g_defaultLoopSlideshow;
  m_slideTime = opd::g_defaultSlideTime;
}

// One pointer for the whole process: the last caller wins, whichever manager owns it.
void CSlideshowOptions::MakeCurrent() { opd::g_currentSlideshow = this; }

CSlideshowOptions* CSlideshowOptions::GetCurrent() noexcept { return opd::g_currentSlideshow; }

bool CSlideshowOptions::GetCurrentLoopSlideshow() noexcept {
  return opd::g_currentSlideshow != nullptr ? opd::g_currentSlideshow->m_loopSlideshow : opd::g_defaultLoopSlideshow;
}

double CSlideshowOptions::GetCurrentSlideTime() noexcept {
  return opd::g_currentSlideshow != nullptr ? opd::g_currentSlideshow->m_slideTime : opd::g_defaultSlideTime;
}

void CSlideshowOptions::SetCurrentLoopSlideshow(bool loop) noexcept {
  (opd::g_currentSlideshow != nullptr ? opd::g_currentSlideshow->m_loopSlideshow : opd::g_defaultLoopSlideshow) = loop;
}

void CSlideshowOptions::SetCurrentSlideTime(double seconds) noexcept {
  (opd::g_currentSlideshow != nullptr ? opd::g_currentSlideshow->m_slideTime : opd::g_defaultSlideTime) = seconds;
}

void CSlideshowOptions::StoreCurrentAsDefaults() {
  CSlideshowOptions* current = opd::g_currentSlideshow;
  if (current == nullptr) return;
  opd::g_defaultLoopSlideshow = current->m_loopSlideshow;
  opd::g_defaultSlideTime = current->m_slideTime;
  // When a separate prototype exists, its SetValue posts two changes that name the prototype, not
  // the current instance.
  current->SaveAsDefaults();
}
