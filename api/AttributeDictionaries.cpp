// Attribute dictionaries: named maps of typed values that entities carry.
#include "ApiFrame.h"
#include "Attribute.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "StateManager.h"
#include "TypedValue.h"
#include "plandrix/PDAttributeDictionary.h"

#include <algorithm>

namespace plandrix::pdapi::attribute_dictionaries_detail {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// The undo operation of a value change.
constexpr int32_t kDictionaryValueOperation = 45;

// The cast is unchecked: the reference must hold the CEntity address of a CAttributeNamed, and
// callers test it for null beforehand.
CAttributeNamed* DictionaryOf(PDAttributeDictionaryRef dictionary) noexcept {
  return static_cast<CAttributeNamed*>(EntityOf(dictionary));
}
kestor_ustring* StringAt(PDStringRef string) noexcept { return ObjectOf<kestor_ustring>(string); }
CTypedValue* ValueAt(PDTypedValueRef value) noexcept { return ObjectOf<CTypedValue>(value); }

// Out of its container (and of its entity, which drops a container left empty), or erased when
// free. The container's release erases a dictionary nothing else holds.
void LetGo(CAttributeNamed& dictionary) {
  // A parent of any other class counts as no container, and the dictionary is then erased on the
  // spot.
  auto* container = kestor::mfc::DynamicDowncast<CAttributeContainer>(dictionary.GetParent());
  if (container == nullptr) {
    dictionary.Erase();
    return;
  }
  // The entity is asked to remove the dictionary just when this is the container it holds itself.
  // A container whose parent holds a different one, or that has no parent, gives the dictionary up
  // directly.
  if (CEntity* carrier = container->GetParent(); carrier != nullptr && carrier->GetAttributeContainer() == container) {
    carrier->RemoveAttribute(&dictionary);
  } else {
    container->Remove(&dictionary);
  }
}

}  // namespace plandrix::pdapi::attribute_dictionaries_detail

#define PD_ATTRIBUTE_DICTIONARIES_USE_FRAME \
  using namespace plandrix::pdapi;          \
  using namespace plandrix::pdapi::attribute_dictionaries_detail

extern "C" {

PDResult PDAttributeDictionaryCreate(PDAttributeDictionaryRef* dictionary, const char* name) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&] {
    CheckCreate(dictionary);
    CheckInput(name);
    // The same scope as in the release, so a dictionary made outside an open operation is not
    // recorded. Until a container takes it in, PDAttributeDictionaryRelease erases it.
    OperationScope scope = OperationScope::SuspendUndoOnly();
    auto* made = new CAttributeNamed(TextFromUtf8(name));
    *dictionary = EntityRef<PDAttributeDictionaryRef>(made);
  });
}

PDResult PDAttributeDictionaryRelease(PDAttributeDictionaryRef* dictionary) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&] {
    CheckRelease(dictionary);
    {
      // An erase with recording on but no operation open would keep the dictionary (and an
      // emptied container) nowhere: without an open operation nothing is recorded.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      LetGo(*DictionaryOf(*dictionary));
    }
    // Cleared last, so the caller's reference keeps its value if letting go throws.
    dictionary->ptr = nullptr;
  });
}

PDResult PDAttributeDictionaryGetName(PDAttributeDictionaryRef dictionary, PDStringRef* name) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&] {
    CheckSubject(dictionary);
    CheckInterfaceOutput(name);
    *StringAt(*name) = DictionaryOf(dictionary)->GetName();
  });
}

PDResult PDAttributeDictionaryGetNumKeys(PDAttributeDictionaryRef dictionary, size_t* count) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&] {
    CheckSubject(dictionary);
    CheckOutput(count);
    *count = DictionaryOf(dictionary)->GetKeyCount();
  });
}

PDResult PDAttributeDictionaryGetKeys(PDAttributeDictionaryRef dictionary, size_t len, PDStringRef keys[],
                                      size_t* count) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckSubject(dictionary);
    CheckOutput(keys);
    CheckOutput(count);
    // Each of the len slots must hold a string, even those beyond the number of keys. With len 5
    // and two keys, a null in the fifth slot gives 4 and no string is written.
    if (std::any_of(keys, keys + len, [](PDStringRef key) { return key.ptr == nullptr; })) {
      Fail(PD_ERROR_INVALID_OUTPUT);
    }
    const CAttributeNamed::Dictionary& held = DictionaryOf(dictionary)->GetDictionary();
    std::size_t written = 0;
    // Stops at the shorter of the two: three keys and len 2 fill two strings, while two keys and
    // len 5 leave the last three strings as they were.
    for (auto entry = held.begin(); entry != held.end() && written < len; ++entry, ++written) {
      *StringAt(keys[written]) = entry->first;
    }
    *count = written;
    // Asking for no keys is a success with count 0; asking for some and finding none is reported
    // as no data, also with count 0.
    return len > 0 && written == 0 ? PD_ERROR_NO_DATA : PD_ERROR_NONE;
  });
}

PDResult PDAttributeDictionaryGetValue(PDAttributeDictionaryRef dictionary, const char* key, PDTypedValueRef* value) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckSubject(dictionary);
    CheckInput(key);
    CheckInterfaceOutput(value);
    // Fetched into a local value first, so the caller's value is still intact if the key's
    // conversion or the lookup throws.
    CTypedValue stored = DictionaryOf(dictionary)->GetValue(TextFromUtf8(key));
    CTypedValue& target = *ValueAt(*value);
    target.Clear();
    target = std::move(stored);
    // Judged by the type of the value that came back, so a key stored with an empty value gives no
    // data as well. The caller's old value is gone in either case.
    return target.GetType() == CTypedValue::kEmpty ? PD_ERROR_NO_DATA : PD_ERROR_NONE;
  });
}

PDResult PDAttributeDictionarySetValue(PDAttributeDictionaryRef dictionary, const char* key, PDTypedValueRef value) {
  PD_ATTRIBUTE_DICTIONARIES_USE_FRAME;
  return Run([&] {
    CheckSubject(dictionary);
    CheckInput(key);
    CheckSubject(value);
    CAttributeNamed* target = DictionaryOf(dictionary);
    // Converted before the scope opens, so a failing conversion begins no change.
    const kestor_ustring name = TextFromUtf8(key);
    // Lives to the end of the lambda, so that SetValue runs inside the recorded modification of
    // this dictionary.
    ModifyScope scope(kDictionaryValueOperation, target);
    target->SetValue(name, *ValueAt(value));
  });
}

}  // extern "C"

#undef PD_ATTRIBUTE_DICTIONARIES_USE_FRAME
