// The display settings and the shadow settings, by text key as typed values.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "PresentationRefs.h"
#include "TypedValue.h"
#include "plandrix/PDRenderingOptions.h"
#include "plandrix/PDShadowInfo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plandrix::pdapi::keyed_settings_detail {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// The key as the registry compares it: through the library string and back, so that ill-formed
// UTF-8 matches no key.
std::string LookupKey(const char* key) { return ToUtf8(TextFromUtf8(key)); }

// Owner is CRenderingOptions or CShadowInfo: both keep their keyed registry as static members.
template <class Owner>
void CountKeys(const Owner*, size_t* count) {
  // The pointer parameter has no name because its value is not used; it only selects the Owner
  // type whose static registry is asked.
  CheckOutput(count);
  *count = Owner::GetKeyCount();
}

// Fills the caller's strings with as many keys as fit. The count reports how many were written,
// not how many exist; the total comes from CountKeys.
template <class Owner>
PDResult ListKeys(const Owner*, size_t len, PDStringRef keys[], size_t* count) {
  CheckOutput(keys);
  CheckOutput(count);
  // All the slots are checked before the first write, so a null reference anywhere leaves the
  // strings untouched. This includes slots beyond the number of keys, which would not be written.
  // With a length of 0 there is nothing to check here, but keys itself must still pass
  // CheckOutput.
  if (std::any_of(keys, keys + len, [](PDStringRef key) { return key.ptr == nullptr; })) {
    Fail(PD_ERROR_INVALID_OUTPUT);
  }
  const std::vector<std::string> all = Owner::GetKeys();
  // An empty registry is an error only if the caller asked for keys; with a length of 0 the call
  // succeeds and the count is 0.
  if (len > 0 && all.empty()) Fail(PD_ERROR_NO_DATA);
  // With 5 slots and 3 keys, 3 strings are written and the other 2 keep their text. With 2 slots
  // and 10 keys, the first 2 are written and the call still succeeds.
  const std::size_t written = std::min(len, all.size());
  for (std::size_t i = 0; i < written; ++i) *ObjectOf<kestor_ustring>(keys[i]) = TextFromUtf8(all[i].c_str());
  *count = written;
  return PD_ERROR_NONE;
}

template <class Owner>
PDResult GetByKey(const Owner& owner, const char* key, PDTypedValueRef* value) {
  CheckInput(key);
  CheckInterfaceOutput(value);
  // The value is read into a local before the caller's value is cleared.
  CTypedValue read = Owner::GetValueByKey(owner, LookupKey(key));
  CTypedValue& target = *ObjectOf<CTypedValue>(*value);
  // An unknown key therefore costs the caller the old contents: the value ends up empty and the
  // result is PD_ERROR_NO_DATA.
  target.Clear();
  // Every registered getter gives a value, so only an unknown key leaves it empty.
  if (read.GetType() == CTypedValue::kEmpty) return PD_ERROR_NO_DATA;
  target = std::move(read);
  return PD_ERROR_NONE;
}

// A value the registry does not accept and a key it does not know both come back as false, so the
// caller sees the same error for either. No OperationScope is opened here, unlike in the layer
// setters.
template <class Owner>
PDResult SetByKey(Owner& owner, const char* key, PDTypedValueRef value) {
  CheckInput(key);
  CheckSubject(value);
  // The accessor consumes its value; the caller's stays as it was.
  CTypedValue copy(*ObjectOf<CTypedValue>(value));
  return Owner::SetValueByKey(owner, LookupKey(key), std::move(copy)) ? PD_ERROR_NONE : PD_ERROR_NO_DATA;
}

}  // namespace plandrix::pdapi::keyed_settings_detail

#define PD_KEYED_SETTINGS_USE_FRAME \
  using namespace plandrix::pdapi;  \
  using namespace plandrix::pdapi::keyed_settings_detail

extern "C" {

PDResult PDRenderingOptionsGetNumKeys(PDRenderingOptionsRef options, size_t* count) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(options);
    // CountKeys returns nothing, so failure can leave it only through Fail. The other three
    // helpers return their result, which the callers pass on through Run.
    CountKeys(RenderingOptionsOf(options), count);
  });
}

PDResult PDRenderingOptionsGetKeys(PDRenderingOptionsRef options, size_t len, PDStringRef keys[], size_t* count) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(options);
    // The options are checked before the array and the count, so a bad reference is reported
    // first.
    return ListKeys(RenderingOptionsOf(options), len, keys, count);
  });
}

PDResult PDRenderingOptionsGetValue(PDRenderingOptionsRef options, const char* key, PDTypedValueRef* value) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(options);
    return GetByKey(*RenderingOptionsOf(options), key, value);
  });
}

PDResult PDRenderingOptionsSetValue(PDRenderingOptionsRef options, const char* key, PDTypedValueRef value) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(options);
    return SetByKey(*RenderingOptionsOf(options), key, value);
  });
}

// The shadow functions use the same four templates as the rendering options. A change to a
// template alters both sets of settings.
PDResult PDShadowInfoGetNumKeys(PDShadowInfoRef shadow_info, size_t* count) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(shadow_info);
    CountKeys(ShadowInfoOf(shadow_info), count);
  });
}

PDResult PDShadowInfoGetKeys(PDShadowInfoRef shadow_info, size_t len, PDStringRef keys[], size_t* count) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(shadow_info);
    return ListKeys(ShadowInfoOf(shadow_info), len, keys, count);
  });
}

PDResult PDShadowInfoGetValue(PDShadowInfoRef shadow_info, const char* key, PDTypedValueRef* value) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(shadow_info);
    return GetByKey(*ShadowInfoOf(shadow_info), key, value);
  });
}

PDResult PDShadowInfoSetValue(PDShadowInfoRef shadow_info, const char* key, PDTypedValueRef value) {
  PD_KEYED_SETTINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(shadow_info);
    // The reference is checked before ShadowInfoOf is dereferenced; the key and the value are
    // checked inside SetByKey.
    return SetByKey(*ShadowInfoOf(shadow_info), key, value);
  });
}

}  // extern "C"

#undef PD_KEYED_SETTINGS_USE_FRAME
