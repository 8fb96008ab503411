// Typed values: the platform's tagged value behind the interface, read and written kind by kind
// without any conversion between kinds.
#include <algorithm>
#include <array>
#include <vector>

#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "TypedValue.h"
#include "ValueConversion.h"
#include "plandrix/PDString.h"
#include "plandrix/PDTypedValue.h"

// The exported functions are defined inside this file's namespace (a C name is the same function
// wherever it is defined); they repeat PD_EXPORT, which the global declaration does not lend them.
namespace plandrix::pdapi::typed_values_detail {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// The one table from the tag of the core value to the kind the interface reports; every getter
// accepts exactly the tags of its own kind. Tags past the table (and 1, 20) are Empty.
constexpr std::array<PDTypedValueType, 21> kKindOfTag = {
    PDTypedValueType_Empty,    // 0
    PDTypedValueType_Empty,    // 1
    PDTypedValueType_Byte,     // 2
    PDTypedValueType_Int16,    // 3
    PDTypedValueType_Int32,    // 4
    PDTypedValueType_Float,    // 5
    PDTypedValueType_Double,   // 6
    PDTypedValueType_Bool,     // 7
    PDTypedValueType_Color,    // 8
    PDTypedValueType_Time,     // 9
    PDTypedValueType_String,   // 10
    PDTypedValueType_Array,    // 11
    PDTypedValueType_Double,   // 12 to 16: doubles carried for files
    PDTypedValueType_Double,   //
    PDTypedValueType_Double,   //
    PDTypedValueType_Double,   //
    PDTypedValueType_Double,   //
    PDTypedValueType_Vector3D, // 17 point
    PDTypedValueType_Vector3D, // 18 vector
    PDTypedValueType_Vector3D, // 19 unit vector
    PDTypedValueType_Empty,    // 20 transformation
};

PDTypedValueType KindOf(const CTypedValue& value) noexcept {
  const int32_t tag = value.GetType();
  return tag >= 0 && static_cast<std::size_t>(tag) < kKindOfTag.size() ? kKindOfTag[static_cast<std::size_t>(tag)]
                                                                         : PDTypedValueType_Empty;
}

CTypedValue* ValueOf(PDTypedValueRef value) noexcept { return ObjectOf<CTypedValue>(value); }

void RequireKind(const CTypedValue& value, PDTypedValueType kind) {
  if (KindOf(value) != kind) Fail(PD_ERROR_NO_DATA);
}

// value 2, output 3, kind 9; then *out = read(value).
template <class Out, class Read>
PDResult GetOfKind(PDTypedValueRef value, Out* out, PDTypedValueType kind, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(value);
    CheckOutput(out);
    const CTypedValue& stored = *ValueOf(value);
    RequireKind(stored, kind);
    const Out result = read(stored);
    *out = result;
  });
}

// The stored value through the value's own getter (the kind was checked before).
template <class T, bool (CTypedValue::*Getter)(T&) const noexcept>
T Stored(const CTypedValue& v) noexcept {
  T stored{};
  (v.*Getter)(stored);
  return stored;
}

// value 2, then the change.
template <class Change>
PDResult Set(PDTypedValueRef value, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(value);
    change(*ValueOf(value));
  });
}

// value 2, input 1, then the change.
template <class In, class Change>
PDResult SetFrom(PDTypedValueRef value, const In* in, Change&& change) noexcept {
  return Run([&] {
    CheckSubject(value);
    CheckInput(in);
    change(*ValueOf(value), *in);
  });
}

extern "C" {

// --- creation and release ---------------------------------------------------------------------------

PD_EXPORT PDResult PDTypedValueCreate(PDTypedValueRef* value) {
  return Run([&] {
    CheckCreate(value);
    value->ptr = new CTypedValue();
  });
}

PD_EXPORT PDResult PDTypedValueRelease(PDTypedValueRef* value) {
  return Run([&] {
    CheckRelease(value);
    delete ValueOf(*value);
    value->ptr = nullptr;
  });
}

// --- getters ----------------------------------------------------------------------------------------

PD_EXPORT PDResult PDTypedValueGetType(PDTypedValueRef value, PDTypedValueType* type) {
  return Run([&] {
    CheckSubject(value);
    CheckOutput(type);
    *type = KindOf(*ValueOf(value));
  });
}

PD_EXPORT PDResult PDTypedValueGetBool(PDTypedValueRef value, bool* out) {
  return GetOfKind(value, out, PDTypedValueType_Bool, Stored<bool, &CTypedValue::GetBool>);
}

PD_EXPORT PDResult PDTypedValueGetByte(PDTypedValueRef value, char* out) {
  return GetOfKind(value, out, PDTypedValueType_Byte, [](const CTypedValue& v) {
    uint8_t stored = 0;
    v.GetByte(stored);
    return static_cast<char>(stored);
  });
}

PD_EXPORT PDResult PDTypedValueGetInt16(PDTypedValueRef value, int16_t* out) {
  return GetOfKind(value, out, PDTypedValueType_Int16, Stored<int16_t, &CTypedValue::GetShort>);
}

PD_EXPORT PDResult PDTypedValueGetInt32(PDTypedValueRef value, int32_t* out) {
  return GetOfKind(value, out, PDTypedValueType_Int32, Stored<int32_t, &CTypedValue::GetInt>);
}

PD_EXPORT PDResult PDTypedValueGetFloat(PDTypedValueRef value, float* out) {
  return GetOfKind(value, out, PDTypedValueType_Float, Stored<float, &CTypedValue::GetFloat>);
}

PD_EXPORT PDResult PDTypedValueGetDouble(PDTypedValueRef value, double* out) {
  return GetOfKind(value, out, PDTypedValueType_Double, Stored<double, &CTypedValue::GetDouble>);
}

PD_EXPORT PDResult PDTypedValueGetColor(PDTypedValueRef value, PDColor* out) {
  return GetOfKind(value, out, PDTypedValueType_Color, [](const CTypedValue& v) {
    kestor::utils::CColor stored;
    v.GetColor(stored);
    return FromCore(stored);
  });
}

PD_EXPORT PDResult PDTypedValueGetTime(PDTypedValueRef value, int64_t* out) {
  return GetOfKind(value, out, PDTypedValueType_Time, [](const CTypedValue& v) {
    int64_t stored = 0;
    v.GetTime(stored);
    return stored;
  });
}

PD_EXPORT PDResult PDTypedValueGetVector3d(PDTypedValueRef value, PDVector3D* out) {
  return GetOfKind(value, out, PDTypedValueType_Vector3D, [](const CTypedValue& v) {
    // A point, vector or unit vector as stored; one read from a file without its numbers has none.
    const std::span<const double> stored = v.GetGeometryData();
    if (stored.size() < 3) Fail(PD_ERROR_NO_DATA);
    return PDVector3D{stored[0], stored[1], stored[2]};
  });
}

PD_EXPORT PDResult PDTypedValueGetString(PDTypedValueRef value, PDStringRef* out) {
  return Run([&] {
    CheckSubject(value);
    CheckInterfaceOutput(out);
    const CTypedValue& stored = *ValueOf(value);
    RequireKind(stored, PDTypedValueType_String);
    const kestor_ustring* text = stored.GetStringPayload();
    ObjectOf<kestor_ustring>(*out)->Assign(text != nullptr ? *text : kestor_ustring(u"NULL"));
  });
}

PD_EXPORT PDResult PDTypedValueGetNumArrayItems(PDTypedValueRef value, size_t* count) {
  return GetOfKind(value, count, PDTypedValueType_Array, [](const CTypedValue& v) {
    const std::vector<CTypedValue>* items = v.GetArrayElements();
    return items != nullptr ? items->size() : std::size_t{0};
  });
}

PD_EXPORT PDResult PDTypedValueGetArrayItems(PDTypedValueRef value, size_t capacity, PDTypedValueRef items[],
                                             size_t* count) {
  return Run([&] {
    CheckSubject(value);
    CheckOutput(items);
    CheckOutput(count);
    const CTypedValue& stored = *ValueOf(value);
    RequireKind(stored, PDTypedValueType_Array);
    std::size_t written = 0;
    if (stored.GetArrayElements() != nullptr) {
      // Held while the references are written, given back on return: the array's count is as it was.
      const kestor::utils::CArrayRef array = stored.GetArray();
      const std::vector<CTypedValue>& elements = array->GetData();
      written = std::min(capacity, elements.size());
      for (std::size_t i = 0; i < written; ++i) items[i].ptr = const_cast<CTypedValue*>(&elements[i]);
    }
    *count = written;
  });
}

// --- setters ----------------------------------------------------------------------------------------

PD_EXPORT PDResult PDTypedValueSetBool(PDTypedValueRef value, bool in) {
  return Set(value, [in](CTypedValue& v) { v.SetBool(in); });
}

PD_EXPORT PDResult PDTypedValueSetByte(PDTypedValueRef value, char in) {
  return Set(value, [in](CTypedValue& v) { v.SetByte(static_cast<uint8_t>(in)); });
}

PD_EXPORT PDResult PDTypedValueSetInt16(PDTypedValueRef value, int16_t in) {
  return Set(value, [in](CTypedValue& v) { v.SetShort(in); });
}

PD_EXPORT PDResult PDTypedValueSetInt32(PDTypedValueRef value, int32_t in) {
  return Set(value, [in](CTypedValue& v) { v.SetInt(in); });
}

PD_EXPORT PDResult PDTypedValueSetFloat(PDTypedValueRef value, float in) {
  return Set(value, [in](CTypedValue& v) { v.SetFloat(in); });
}

PD_EXPORT PDResult PDTypedValueSetDouble(PDTypedValueRef value, double in) {
  return Set(value, [in](CTypedValue& v) { v.SetDouble(in); });
}

PD_EXPORT PDResult PDTypedValueSetTime(PDTypedValueRef value, int64_t in) {
  return Set(value, [in](CTypedValue& v) { v.SetTime(in); });
}

PD_EXPORT PDResult PDTypedValueSetColor(PDTypedValueRef value, const PDColor* in) {
  return SetFrom(value, in, [](CTypedValue& v, const PDColor& c) { v.SetColor(ToCore(c)); });
}

PD_EXPORT PDResult PDTypedValueSetString(PDTypedValueRef value, const char* in) {
  return Run([&] {
    CheckSubject(value);
    CheckInput(in);
    ValueOf(value)->SetString(TextFromUtf8(in));
  });
}

PD_EXPORT PDResult PDTypedValueSetVector3d(PDTypedValueRef value, const PDVector3D* in) {
  return SetFrom(value, in, [](CTypedValue& v, const PDVector3D& vector) { v.SetVector3d(ToCore(vector)); });
}

PD_EXPORT PDResult PDTypedValueSetUnitVector3d(PDTypedValueRef value, const PDVector3D* in) {
  return SetFrom(value, in, [](CTypedValue& v, const PDVector3D& vector) { v.SetUnitVector3d(ToDirection(vector)); });
}

PD_EXPORT PDResult PDTypedValueSetArrayItems(PDTypedValueRef value, size_t count, const PDTypedValueRef values[]) {
  return Run([&] {
    CheckSubject(value);
    CheckInput(values);
    // Copies made before the value lets go of its old content, which an entry may share or be.
    std::vector<CTypedValue> items;
    for (std::size_t i = 0; i < count; ++i) {
      if (values[i].ptr != nullptr) items.push_back(*ValueOf(values[i]));
    }
    ValueOf(value)->SetArray(std::move(items));
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::typed_values_detail
