// The options manager of a model and its options providers, by name and key.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "TypedValue.h"
#include "plandrix/PDOptionsManager.h"

#include <algorithm>

namespace plandrix::pdapi::options_providers_detail {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

COptionsManager* ManagerOf(PDOptionsManagerRef manager) noexcept { return ObjectOf<COptionsManager>(manager); }
COptionsProvider* ProviderOf(PDOptionsProviderRef provider) noexcept { return ObjectOf<COptionsProvider>(provider); }
kestor_ustring* TextAt(PDStringRef string) noexcept { return ObjectOf<kestor_ustring>(string); }

// A count of zero or below becomes 0, because a direct cast would turn -1 into a huge size: -1
// gives 0 and 4 gives 4.
std::size_t ClampCountToSize(int32_t count) noexcept { return count > 0 ? static_cast<std::size_t>(count) : 0; }

// The name and key lists: array or count null 3, an invalid string among the first len 4 (before
// anything is written); then text(i) into the first min(len, total) strings and that number into
// *count.
template <class Text>
void ListTexts(std::size_t len, PDStringRef texts[], std::size_t* count, std::size_t total, Text&& text) {
  CheckOutput(texts);
  CheckOutput(count);
  // The check covers strings that would not be written either: with len 5 and a total of 2, an
  // invalid fifth string still fails the call.
  if (std::any_of(texts, texts + len, [](PDStringRef t) { return t.ptr == nullptr; })) Fail(PD_ERROR_INVALID_OUTPUT);
  const std::size_t written = std::min(len, total);
  // The count is set after the loop, so an exception from text(i) leaves it untouched although
  // earlier strings may already have been replaced.
  for (std::size_t i = 0; i < written; ++i) *TextAt(texts[i]) = text(static_cast<int32_t>(i));
  *count = written;
}

}  // namespace plandrix::pdapi::options_providers_detail

// The using directives sit inside each function body, because the functions are defined at global
// scope and the names would otherwise be visible to the whole translation unit. The macro is
// undefined again at the end.
#define PD_OPTIONS_PROVIDERS_USE_FRAME \
  using namespace plandrix::pdapi;     \
  using namespace plandrix::pdapi::options_providers_detail

extern "C" {

PDResult PDOptionsManagerGetNumOptionsProviders(PDOptionsManagerRef manager, size_t* count) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(manager);
    CheckOutput(count);
    *count = ClampCountToSize(ManagerOf(manager)->GetCount());
  });
}

PDResult PDOptionsManagerGetOptionsProviderNames(PDOptionsManagerRef manager, size_t len, PDStringRef names[],
                                                 size_t* count) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(manager);
    const COptionsManager& options = *ManagerOf(manager);
    // The clamped count also bounds the index, so GetAt is asked only for 0 up to count - 1, and
    // for nothing when the manager is empty.
    ListTexts(len, names, count, ClampCountToSize(options.GetCount()), [&](int32_t i) {
      const COptionsProvider* provider = options.GetAt(i);
      // A null provider gives an empty name instead of being skipped, which keeps position i in
      // the array equal to index i in the manager.
      return provider != nullptr ? provider->GetName() : kestor_ustring();
    });
  });
}

PDResult PDOptionsManagerGetOptionsProviderByName(PDOptionsManagerRef manager, const char* name,
                                                  PDOptionsProviderRef* provider) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(manager);
    CheckInput(name);
    CheckOutput(provider);
    COptionsProvider* found = ManagerOf(manager)->GetProvider(TextFromUtf8(name));
    if (found == nullptr) Fail(PD_ERROR_NO_DATA);
    // The reference receives the very address the manager returned; no copy of the provider is
    // made here.
    provider->ptr = found;
  });
}

PDResult PDOptionsProviderGetName(PDOptionsProviderRef provider, PDStringRef* name) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(provider);
    CheckInterfaceOutput(name);
    *TextAt(*name) = ProviderOf(provider)->GetName();
  });
}

PDResult PDOptionsProviderGetNumKeys(PDOptionsProviderRef provider, size_t* count) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(provider);
    CheckOutput(count);
    *count = ClampCountToSize(ProviderOf(provider)->GetKeyCount());
  });
}

PDResult PDOptionsProviderGetKeys(PDOptionsProviderRef provider, size_t len, PDStringRef keys[], size_t* count) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(provider);
    const COptionsProvider& options = *ProviderOf(provider);
    ListTexts(len, keys, count, ClampCountToSize(options.GetKeyCount()),
              [&](int32_t i) { return options.GetKeyAt(i); });
  });
}

PDResult PDOptionsProviderGetValue(PDOptionsProviderRef provider, const char* key, PDTypedValueRef* value) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckSubject(provider);
    CheckInput(key);
    CheckInterfaceOutput(value);
    // The value is fetched into a local before the target is touched, so an exception in the
    // lookup leaves the caller's value as it was.
    CTypedValue stored = ProviderOf(provider)->GetValue(TextFromUtf8(key));
    CTypedValue& target = *ObjectOf<CTypedValue>(*value);
    target.Clear();
    target = std::move(stored);
    // An empty value is reported as no data, but only after the target was overwritten: with
    // PD_ERROR_NO_DATA the caller's previous value is gone.
    return target.GetType() == CTypedValue::kEmpty ? PD_ERROR_NO_DATA : PD_ERROR_NONE;
  });
}

PDResult PDOptionsProviderSetValue(PDOptionsProviderRef provider, const char* key, PDTypedValueRef value) {
  PD_OPTIONS_PROVIDERS_USE_FRAME;
  return Run([&] {
    CheckSubject(provider);
    CheckInput(key);
    // The value is read here, not filled, so it passes the subject check and not the interface
    // output check that PDOptionsProviderGetValue uses.
    CheckSubject(value);
    // A refusal by the provider is reported with the same code as a missing value in
    // PDOptionsProviderGetValue.
    if (!ProviderOf(provider)->SetValue(TextFromUtf8(key), *ObjectOf<CTypedValue>(value))) Fail(PD_ERROR_NO_DATA);
  });
}

}  // extern "C"

#undef PD_OPTIONS_PROVIDERS_USE_FRAME
