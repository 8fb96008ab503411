/*
 * Keeps each model's options providers and reads and writes them as one record, starting from a
 * process-wide set of prototypes. A new manager is filled with clones, so a prototype registered
 * or reset later does not reach managers already made. Records are keyed by provider name, and
 * reading maps older records onto the present providers. GetOptionsPrototype fills the shared
 * prototype pointer on first use and DestroyOptionsPrototype empties it, so pointers obtained
 * before a destroy must not be used after it.
 */
#include "OptionsManager.h"

#include "Archive.h"
#include "NotificationCenter.h"
#include "OptionsProvider.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"
#include "UnitsOptions.h"

#include <memory>

using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace options_manager_detail {

// Set at load time without running code, so a static initialiser elsewhere may already register a
// prototype.
constinit COptionsManager* g_prototypes = nullptr;

// Publishes the manager only once all four are in: if a step throws, the pointer stays null and
// the next use starts again.
COptionsManager& MakePrototypes() {
  auto manager = std::make_unique<COptionsManager>();
  manager->AddProvider(new CNamedOptions);
  manager->AddProvider(new CPageOptions);
  manager->AddProvider(new CSlideshowOptions);
  manager->AddProvider(new CUnitsOptions);
  g_prototypes = manager.release();
  return *g_prototypes;
}

// Deletes the prototypes when the library (or the program linking it) is unloaded.
struct PrototypeUnloader {
  constexpr PrototypeUnloader() noexcept = default;
  PrototypeUnloader(const PrototypeUnloader&) = delete;
  PrototypeUnloader& operator=(const PrototypeUnloader&) = delete;
  ~PrototypeUnloader() { DestroyOptionsPrototype(); }
};
constinit PrototypeUnloader g_unloader;

bool SameNoCase(const kestor_ustring& text, const char16_t* literal) {
  return text.CompareNoCase(kestor_ustring(literal)) == 0;
}

// Files before record version 2 kept the axes switch in a provider of its own.
void ApplyLegacyDisplayAxes(const CTypedValue& value) {
  bool display = false;
  if (!value.GetBool(display)) return;
  // The manager holds no model pointer, so the switch goes to the active model; without one it is
  // dropped.
  IPresentationModel* model = GetActivePresentationModel();
  CRenderingOptions* options = model != nullptr ? model->GetModelRenderingOptions() : nullptr;
  if (options == nullptr) return;
  NotificationSuspendScope quiet;
  options->SetDisplaySketchAxes(display);
}

}  // namespace options_manager_detail

namespace omd = options_manager_detail;

COptionsManager::~COptionsManager() {
  for (COptionsProvider* provider : m_providers) delete provider;
}

COptionsProvider* COptionsManager::GetAt(int32_t index) const noexcept {
  return index >= 0 && index < GetCount() ? m_providers[static_cast<std::size_t>(index)] : nullptr;
}

COptionsProvider* COptionsManager::GetProvider(const kestor_ustring& name) const {
  for (COptionsProvider* provider : m_providers) {
    if (provider->GetName() == name) return provider;
  }
  return nullptr;
}

bool COptionsManager::SetOption(const kestor_ustring& provider, const kestor_ustring& key, const CTypedValue& value) {
  COptionsProvider* found = GetProvider(provider);
  return found != nullptr && found->SetValue(key, value);
}

void COptionsManager::AddProvider(COptionsProvider* provider) {
  if (provider == nullptr) return;
  // Owns the provider while push_back may throw; released only once the vector holds it.
  std::unique_ptr<COptionsProvider> owned(provider);
  m_providers.push_back(owned.get());
  owned.release();
}

void COptionsManager::ActivateProviders() {
  for (COptionsProvider* provider : m_providers) provider->MakeCurrent();
}

void COptionsManager::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    Write(archive);
  } else {
    Read(archive);
  }
}

void COptionsManager::Write(CArchive& ar) const {
  ar.WriteInt32(3u).WriteInt32(static_cast<uint32_t>(m_providers.size()));
  const kestor_ustring end;
  for (const COptionsProvider* provider : m_providers) {
    ar.WriteString(provider->GetName());
    const int32_t count = provider->GetKeyCount();
    for (int32_t i = 0; i < count; ++i) {
      const kestor_ustring key = provider->GetKeyAt(i);
      if (!provider->IsKeySaved(key)) continue;
      ar.WriteString(key);
      ar.WriteTypedValue(provider->GetValue(key));
    }
    // Reading ends a provider's pairs at the first empty key.
    ar.WriteString(end);
  }
}

void COptionsManager::Read(CArchive& ar) {
  uint32_t version = 0;
  int32_t count = 0;
  ar.ReadInt32(version).ReadInt32(count);
  for (int32_t p = 0; p < count; ++p) {
    kestor_ustring name;
    ar.ReadString(name);
    // May be null for a name this manager does not know; its pairs are still read below, so that
    // the next provider starts at the right place.
    COptionsProvider* provider = GetProvider(name);
    const bool oneUnit = version < 3 && omd::SameNoCase(name, u"UnitsOptions");
    const bool axisOptions = version < 2 && omd::SameNoCase(name, u"AxisOptions");
    kestor_ustring key;
    for (ar.ReadString(key); !key.IsEmpty(); ar.ReadString(key)) {
      CTypedValue value;
      ar.ReadTypedValue(value);
      if (provider != nullptr) {
        // The result is ignored: a refused value leaves the provider's own in place and reading
        // goes on.
        provider->SetValue(key, value);
        // Files before version 3 had one unit for lengths, areas and volumes.
        if (oneUnit && omd::SameNoCase(key, u"LengthUnit")) {
          provider->SetValue(u"AreaUnit", value);
          provider->SetValue(u"VolumeUnit", value);
        }
      } else if (axisOptions && omd::SameNoCase(key, u"DisplayAxes")) {
        omd::ApplyLegacyDisplayAxes(value);
      }
    }
  }
}

// --- prototypes ------------------------------------------------------------------------------------

COptionsManager* CreateOptionsManager() {
  auto* manager = new COptionsManager;
  const COptionsManager* prototypes = GetOptionsPrototype();
  if (prototypes == nullptr) return manager;
  // Deletes the half-filled manager when a Clone or AddProvider throws.
  std::unique_ptr<COptionsManager> guard(manager);
  for (int32_t i = 0; i < prototypes->GetCount(); ++i) manager->AddProvider(prototypes->GetAt(i)->Clone());
  return guard.release();
}

void RegisterOptionsPrototype(COptionsProvider* provider) {
  // Taken first, so the provider is deleted if making the prototype manager throws; the release
  // runs only after that manager exists.
  std::unique_ptr<COptionsProvider> owned(provider);
  GetOptionsPrototype()->AddProvider(owned.release());
}

COptionsManager* GetOptionsPrototype() {
  return omd::g_prototypes != nullptr ? omd::g_prototypes : &omd::MakePrototypes();
}

void DestroyOptionsPrototype() {
  delete omd::g_prototypes;
  // Null again, so that the next use builds the four built-in kinds afresh; prototypes registered
  // earlier are gone.
  omd::g_prototypes = nullptr;
}

void ResetOptionsPrototypes() {
  COptionsManager* prototypes = GetOptionsPrototype();
  for (int32_t i = 0; i < prototypes->GetCount(); ++i) prototypes->GetAt(i)->ResetToDefaults();
}
