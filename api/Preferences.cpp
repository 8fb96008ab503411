// Application preferences, forwarded to the process-wide preferences store. No model, no scope,
// no lock.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "host/Preferences.h"
#include "plandrix/PDPreferences.h"

// Defined inside this file's namespace (a C name is the same function wherever it is defined);
// PD_EXPORT is repeated because the global declaration's visibility does not reach them here.
namespace plandrix::pdapi::preferences_detail {

using kestor::utils::kestor_ustring;

// Reads check the section and key (1), then the output (3).
template <class Value, class Read>
PDResult ReadPreference(const char* section, const char* key, Value* value, Read&& read) noexcept {
  // Both template callers pass their store call in as a lambda, so the checks and the text
  // conversion are written once for bool, integer and double.
  return Run([&] {
    CheckInput(section);
    CheckInput(key);
    CheckOutput(value);
    // The result waits in a local: if the conversion or the store fails, the caller's output has
    // not been touched.
    const Value stored = read(kestor::prefs::Get(), TextFromUtf8(section), TextFromUtf8(key));
    *value = stored;
  });
}

// A write the store refuses (its file could not be written) is 2.
template <class Write>
PDResult WritePreference(const char* section, const char* key, Write&& write) noexcept {
  return Run([&] {
    CheckInput(section);
    CheckInput(key);
    // The new value travels inside the lambda, so only the section and key are converted here. A
    // false return from the store is turned into a failure result.
    if (!write(kestor::prefs::Get(), TextFromUtf8(section), TextFromUtf8(key))) Fail(PD_ERROR_INVALID_INPUT);
  });
}

using Store = kestor::prefs::IPreferences;

extern "C" {

// The default goes to the store together with the section and key. Nothing here reports whether
// the value read was a stored one or the default.
PD_EXPORT PDResult PDPreferencesReadBool(const char* section, const char* key, bool defaultValue, bool* value) {
  return ReadPreference(section, key, value, [&](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.ReadBool(s, k, defaultValue);
  });
}

PD_EXPORT PDResult PDPreferencesReadInteger(const char* section, const char* key, int defaultValue, int* value) {
  return ReadPreference(section, key, value, [&](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.ReadInteger(s, k, defaultValue);
  });
}

PD_EXPORT PDResult PDPreferencesReadDouble(const char* section, const char* key, double defaultValue,
                                           double* value) {
  return ReadPreference(section, key, value, [&](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.ReadDouble(s, k, defaultValue);
  });
}

// Written out instead of using ReadPreference, because the default is a further text to check and
// convert and the output is a string object, not a plain value.
PD_EXPORT PDResult PDPreferencesReadString(const char* section, const char* key, const char* defaultValue,
                                           PDStringRef* value) {
  return Run([&] {
    CheckInput(section);
    CheckInput(key);
    CheckInput(defaultValue);
    // The reference must already hold a string object: the text is put into that object and no new
    // one is made for the caller.
    CheckInterfaceOutput(value);
    kestor_ustring stored(
        kestor::prefs::Get().ReadString(TextFromUtf8(section), TextFromUtf8(key), TextFromUtf8(defaultValue)));
    // The text moves into the caller's existing string, whose reference stays the same. It comes
    // last, so a failed read leaves the old text there.
    ObjectOf<kestor_ustring>(*value)->MoveAssign(std::move(stored));
  });
}

PD_EXPORT PDResult PDPreferencesWriteBool(const char* section, const char* key, bool value) {
  return WritePreference(section, key, [value](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.WriteBool(s, k, value);
  });
}

PD_EXPORT PDResult PDPreferencesWriteInteger(const char* section, const char* key, int value) {
  return WritePreference(section, key, [value](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.WriteInteger(s, k, value);
  });
}

PD_EXPORT PDResult PDPreferencesWriteDouble(const char* section, const char* key, double value) {
  return WritePreference(section, key, [value](Store& store, const kestor_ustring& s, const kestor_ustring& k) {
    return store.WriteDouble(s, k, value);
  });
}

// Written out instead of using WritePreference, so that the value pointer is checked after the
// section and key and before any text is converted.
PD_EXPORT PDResult PDPreferencesWriteString(const char* section, const char* key, const char* value) {
  return Run([&] {
    CheckInput(section);
    CheckInput(key);
    CheckInput(value);
    if (!kestor::prefs::Get().WriteString(TextFromUtf8(section), TextFromUtf8(key), TextFromUtf8(value))) {
      Fail(PD_ERROR_INVALID_INPUT);
    }
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::preferences_detail
