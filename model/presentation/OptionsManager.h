#pragma once
// COptionsManager: a model's options providers in registration order, and their record in the
// model file. The process-wide prototype manager is made on first use holding "NamedOptions",
// "PageOptions", "SlideshowOptions" and "UnitsOptions", in that order; every model's manager is
// a clone of it. It has no class record: the model calls Serialize directly.

#include "Object.h"
#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <vector>

class COptionsProvider;

class COptionsManager : public kestor::mfc::CObject {
 public:
  COptionsManager() = default;
  COptionsManager(const COptionsManager&) = delete;
  COptionsManager& operator=(const COptionsManager&) = delete;
  // Deletes every provider.
  ~COptionsManager() override;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(m_providers.size()); }
  // Null outside 0 to count - 1.
  COptionsProvider* GetAt(int32_t index) const noexcept;
  // The first provider of exactly this name (case matters); null when there is none.
  COptionsProvider* GetProvider(const kestor::utils::kestor_ustring& name) const;
  // The named provider's SetValue; false when there is no such provider.
  bool SetOption(const kestor::utils::kestor_ustring& provider, const kestor::utils::kestor_ustring& key,
                 const kestor::utils::CTypedValue& value);
  // Takes ownership; null is ignored.
  void AddProvider(COptionsProvider* provider);
  // MakeCurrent on every provider, in order (the model calls it when it becomes active).
  void ActivateProviders();

  // u32 version 3, u32 count, then per provider its name, its saved keys each followed by its
  // value, and an empty string. Reading hands every pair to the provider of that name.
  void Serialize(kestor::mfc::CArchive& archive) override;

 private:
  void Read(kestor::mfc::CArchive& archive);
  void Write(kestor::mfc::CArchive& archive) const;

  std::vector<COptionsProvider*> m_providers;
};

// A new manager for a model: a clone of every prototype in order (a null clone left out); an
// empty manager when there is no prototype manager.
COptionsManager* CreateOptionsManager();
// Appends a prototype (taking ownership), making the prototype manager first when needed.
void RegisterOptionsPrototype(COptionsProvider* provider);
// The prototype manager, made with the four built-in prototypes on first use.
COptionsManager* GetOptionsPrototype();
// Deletes the prototype manager with its providers; the library calls it when it is unloaded
// (a later use makes a fresh one).
void DestroyOptionsPrototype();
// ResetToDefaults on every prototype.
void ResetOptionsPrototypes();
