/*
 * Keeps one value of varying kind as a kind number and eight bytes, and converts it to the type a
 * caller asks for. Numbers, colours and times sit in those bytes directly; text, arrays and
 * geometry sit in a reference-counted object that several values may share. Setters drop the old
 * content and store the new, while getters report an unsuitable kind with false, which most of the
 * throwing forms turn into a CConversionError. Transform is the one operation that alters a shared
 * object's content, and it does so in place only when this value is the sole holder.
 */
#include "TypedValue.h"

#include "DateTime.h"
#include "Matrix4x4.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace kestor::utils {
namespace {

using geometry::CMatrix4x4;
using geometry::CPoint3d;
using geometry::CTransformation3d;
using geometry::CUnitVector3d;
using geometry::CVector3d;

using GeometryData = CRefCountedArrayData<double>;

// A transformation is stored as the 16 numbers of its matrix, in the order of CMatrix4x4::m.
constexpr size_t kMatrixSize = 16;
// The last second the C runtime's time text covers: 3000-12-31 23:59:59 UTC.
constexpr int64_t kLastTextTime = 32535215999;
// GetFloat accepts doubles strictly between minus and plus this number; the bounds themselves are
// refused.
constexpr double kFloatLimit = 3.4028234663852886e38;

// Truncation toward zero as the processor's conversion does it: a value outside the target
// range (or NaN) gives the integer-indefinite value, the lowest integer.
constexpr int32_t TruncateToInt32(double x) noexcept {
  // The lower bound is one below the lowest integer because -2147483648.9 still truncates to
  // -2147483648. NaN fails both comparisons and so reaches the second return.
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return std::numeric_limits<int32_t>::min();
}
constexpr int64_t TruncateToInt64(double x) noexcept {
  // Here the lower bound is included: doubles of this size are too coarse to hold a fraction, so
  // nothing just below it could truncate into range. The upper bound, 2 to the power 63, is itself
  // out of range.
  if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
  return std::numeric_limits<int64_t>::min();
}

constexpr uint8_t ClampToByte(int32_t x) noexcept { return static_cast<uint8_t>(std::clamp(x, 0, 255)); }

// The getter is a template argument, so each To function is one instantiation of this. The
// exception carries the kind that was wanted, not the kind the value has.
template <typename T, bool (CTypedValue::*Get)(T&) const noexcept>
T ConvertOrThrow(const CTypedValue& value, int32_t wantedKind) {
  T result{};
  if (!(value.*Get)(result)) throw CConversionError(wantedKind);
  return result;
}

}  // namespace

// A value is a kind number and eight bytes, cheap to copy and to keep in vectors.
static_assert(sizeof(CTypedValue) == 16);

// The numeric content of the plain kinds: byte, short, int and bool as an integer, the float and
// the double kinds as they are.
struct CTypedValue::Number {
  // Tells which of the three fields below is valid. It starts as kInteger, which is why the
  // integer cases of ReadNumber set only the number.
  enum Form { kInteger, kSingle, kReal } form = kInteger;
  int32_t integer = 0;
  float single = 0.0f;
  double real = 0.0;
};

// The common first step of the numeric getters: it reduces the stored kinds to three forms, so
// each getter handles three cases instead of one per kind. A kind that is neither listed nor a
// double kind gives false and leaves the number at its defaults.
bool CTypedValue::ReadNumber(Number& number) const noexcept {
  switch (m_type) {
    case kByte: number.integer = m_payload.byteValue; return true;
    case kShort: number.integer = m_payload.shortValue; return true;
    case kInt: number.integer = m_payload.intValue; return true;
    case kBool: number.integer = m_payload.boolValue != 0 ? 1 : 0; return true;
    case kFloat:
      number.form = Number::kSingle;
      number.single = m_payload.floatValue;
      return true;
    default:
      // Several kind numbers can share doubleValue, so they are recognised by a test instead of by
      // case labels.
      if (!IsDoubleKind(m_type)) return false;
      number.form = Number::kReal;
      number.real = m_payload.doubleValue;
      return true;
  }
}

// --- construction --------------------------------------------------------------------------------

CTypedValue CTypedValue::FromColor(CColor color) noexcept {
  // The factories start from an empty value and call the matching setter, so a rule changed in a
  // setter holds for construction as well.
  CTypedValue value;
  value.SetColor(color);
  return value;
}

CTypedValue CTypedValue::FromTime(int64_t time) noexcept {
  CTypedValue value;
  value.SetTime(time);
  return value;
}

CTypedValue CTypedValue::FromString(const kestor_ustring& text) {
  CTypedValue value;
  value.SetString(text);
  return value;
}

CTypedValue CTypedValue::FromString(kestor_ustring&& text) {
  CTypedValue value;
  value.SetString(std::move(text));
  return value;
}

CTypedValue CTypedValue::FromUtf8(const char* utf8) {
  CTypedValue value;
  value.SetUtf8(utf8);
  return value;
}

CTypedValue CTypedValue::FromWide(const char16_t* units) {
  CTypedValue value;
  value.SetWide(units);
  return value;
}

CTypedValue CTypedValue::FromArray(const std::vector<CTypedValue>& elements) {
  CTypedValue value;
  value.SetArray(elements);
  return value;
}

CTypedValue CTypedValue::FromArray(std::vector<CTypedValue>&& elements) {
  CTypedValue value;
  value.SetArray(std::move(elements));
  return value;
}

CTypedValue CTypedValue::FromPoint3d(const CPoint3d& point) {
  CTypedValue value;
  value.SetPoint3d(point);
  return value;
}

CTypedValue CTypedValue::FromVector3d(const CVector3d& vector) {
  CTypedValue value;
  value.SetVector3d(vector);
  return value;
}

CTypedValue CTypedValue::FromUnitVector3d(const CUnitVector3d& direction) {
  CTypedValue value;
  value.SetUnitVector3d(direction);
  return value;
}

CTypedValue CTypedValue::FromTransform(const CTransformation3d& transformation) {
  CTypedValue value;
  value.SetTransform(transformation);
  return value;
}

// --- setters -------------------------------------------------------------------------------------

void CTypedValue::SetByte(uint8_t value) noexcept {
  // The old content has to go before the new number is stored, because a pointer to a shared
  // object occupies the same eight bytes. The other setters of plain numbers keep this order too.
  Clear();
  m_type = kByte;
  m_payload.byteValue = value;
}

void CTypedValue::SetShort(int16_t value) noexcept {
  Clear();
  m_type = kShort;
  m_payload.shortValue = value;
}

void CTypedValue::SetInt(int32_t value) noexcept {
  Clear();
  m_type = kInt;
  m_payload.intValue = value;
}

void CTypedValue::SetFloat(float value) noexcept {
  Clear();
  m_type = kFloat;
  m_payload.floatValue = value;
}

void CTypedValue::SetDouble(double value) noexcept { SetDoubleKind(kDouble, value); }

void CTypedValue::SetDoubleKind(int32_t kind, double value) noexcept {
  Clear();
  // A kind that is not a double kind is replaced by kDouble, so the payload is never labelled with
  // a kind that would read it as something else.
  m_type = IsDoubleKind(kind) ? kind : kDouble;
  m_payload.doubleValue = value;
}

void CTypedValue::SetBool(bool value) noexcept {
  Clear();
  m_type = kBool;
  m_payload.boolValue = value ? 1 : 0;
}

void CTypedValue::SetColor(CColor color) noexcept {
  Clear();
  m_type = kColor;
  m_payload.colorValue = color.GetPacked();
}

void CTypedValue::SetTime(int64_t time) noexcept {
  Clear();
  m_type = kTime;
  m_payload.timeValue = time;
}

// A value can get a text, array or geometry kind this way with no object behind it. That is why
// the readers test the shared pointer for null as well as the kind.
void CTypedValue::SetKindWithoutPayload(int32_t kind) noexcept {
  Clear();
  m_type = kind;
}

// Takes over the caller's reference without adding one, so a newly made object has this value as
// its only holder, the state Transform looks for with GetRefCount() == 1. As the old content is
// dropped first, the object passed must not depend on it to stay alive.
void CTypedValue::Adopt(int32_t kind, CRefCountBase* payload) noexcept {
  Clear();
  m_type = kind;
  m_payload.shared = payload;
}

// Every new payload is complete before the old one goes, so the text or elements given may be
// the value's own.
void CTypedValue::SetString(const kestor_ustring& text) { Adopt(kString, new CRefCountedString(text)); }

void CTypedValue::SetString(kestor_ustring&& text) { Adopt(kString, new CRefCountedString(std::move(text))); }

void CTypedValue::SetUtf8(const char* utf8) { SetString(kestor_ustring::FromUtf8(utf8)); }

void CTypedValue::SetWide(const char16_t* units) { SetString(kestor_ustring::FromWide(units)); }

void CTypedValue::SetArray(const std::vector<CTypedValue>& elements) {
  Adopt(kArray, new CTypedValueArray(elements));
}

void CTypedValue::SetArray(std::vector<CTypedValue>&& elements) {
  Adopt(kArray, new CTypedValueArray(std::move(elements)));
}

// The caller must supply the count that belongs to the kind: 3 numbers for a point, vector or unit
// vector, kMatrixSize for a transformation. The getters index the numbers by kind and do not look
// at the length.
void CTypedValue::SetGeometry(int32_t kind, std::vector<double> numbers) {
  Adopt(kind, new GeometryData(std::move(numbers)));
}

void CTypedValue::SetPoint3d(const CPoint3d& point) { SetGeometry(kPoint, {point.x, point.y, point.z}); }

void CTypedValue::SetVector3d(const CVector3d& vector) { SetGeometry(kVector, {vector.x, vector.y, vector.z}); }

void CTypedValue::SetUnitVector3d(const CUnitVector3d& direction) {
  SetGeometry(kUnitVector, {direction.x, direction.y, direction.z});
}

void CTypedValue::SetTransform(const CTransformation3d& transformation) {
  const CMatrix4x4 matrix = transformation.ToMatrix4x4();
  SetGeometry(kTransform, std::vector<double>(std::begin(matrix.m), std::end(matrix.m)));
}

// --- numeric conversions -------------------------------------------------------------------------

bool CTypedValue::GetByte(uint8_t& out) const noexcept {
  // Set first, so a failed conversion leaves zero and not the caller's old number. The other
  // numeric getters do the same with their own zero or false.
  out = 0;
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    // Keeps the low eight bits instead of clamping: 300 gives 44 and -1 gives 255.
    case Number::kInteger: out = static_cast<uint8_t>(number.integer); break;
    case Number::kSingle: out = static_cast<uint8_t>(TruncateToInt64(number.single)); break;
    // The way through 64 bits preserves the low byte of numbers beyond the int range: 4294967297.0
    // gives 1, where a 32-bit truncation would give 0.
    case Number::kReal: out = static_cast<uint8_t>(TruncateToInt64(number.real)); break;
  }
  return true;
}

bool CTypedValue::GetShort(int16_t& out) const noexcept {
  out = 0;
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    case Number::kInteger: out = static_cast<int16_t>(number.integer); break;
    case Number::kSingle: out = static_cast<int16_t>(TruncateToInt32(number.single)); break;
    // Truncated to 32 bits, then cut to 16: 70000.0 gives 4464. Beyond the int range the lowest
    // integer results, whose low 16 bits are 0.
    case Number::kReal: out = static_cast<int16_t>(TruncateToInt32(number.real)); break;
  }
  return true;
}

bool CTypedValue::GetInt(int32_t& out) const noexcept {
  out = 0;
  // A colour's 32 bits are reread as a signed number, so a packed value with its top bit set comes
  // out negative. GetColor accepts an int in the same packed form.
  if (m_type == kColor) {
    out = std::bit_cast<int32_t>(m_payload.colorValue);
    return true;
  }
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    case Number::kInteger: out = number.integer; break;
    case Number::kSingle: out = TruncateToInt32(number.single); break;
    case Number::kReal: out = TruncateToInt32(number.real); break;
  }
  return true;
}

bool CTypedValue::GetFloat(float& out) const noexcept {
  out = 0.0f;
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    // A float has 24 significant bits, so larger integers may be rounded: 16777217 becomes
    // 16777216.
    case Number::kInteger: out = static_cast<float>(number.integer); break;
    case Number::kSingle: out = number.single; break;
    case Number::kReal:
      // Written as a negated range test so that NaN, which fails every comparison, is refused
      // along with the infinities; out then stays 0.
      if (!(number.real > -kFloatLimit && number.real < kFloatLimit)) return false;
      out = static_cast<float>(number.real);
      break;
  }
  return true;
}

bool CTypedValue::GetDouble(double& out) const noexcept {
  out = 0.0;
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    case Number::kInteger: out = number.integer; break;
    case Number::kSingle: out = number.single; break;
    case Number::kReal: out = number.real; break;
  }
  return true;
}

bool CTypedValue::GetBool(bool& out) const noexcept {
  out = false;
  if (m_type == kString) {
    // Any string payload is true, whatever its text.
    out = m_payload.shared != nullptr;
    // A string kind without an object also counts as converted: out is false while the result is
    // true.
    return true;
  }
  Number number;
  if (!ReadNumber(number)) return false;
  switch (number.form) {
    case Number::kInteger: out = number.integer != 0; break;
    case Number::kSingle: out = number.single != 0.0f; break;  // NaN is true
    case Number::kReal: out = number.real != 0.0; break;
  }
  return true;
}

uint8_t CTypedValue::ToByte() const { return ConvertOrThrow<uint8_t, &CTypedValue::GetByte>(*this, kByte); }
int16_t CTypedValue::ToShort() const { return ConvertOrThrow<int16_t, &CTypedValue::GetShort>(*this, kShort); }
int32_t CTypedValue::ToInt() const { return ConvertOrThrow<int32_t, &CTypedValue::GetInt>(*this, kInt); }
float CTypedValue::ToFloat() const { return ConvertOrThrow<float, &CTypedValue::GetFloat>(*this, kFloat); }
double CTypedValue::ToDouble() const { return ConvertOrThrow<double, &CTypedValue::GetDouble>(*this, kDouble); }
bool CTypedValue::ToBool() const { return ConvertOrThrow<bool, &CTypedValue::GetBool>(*this, kBool); }
CColor CTypedValue::ToColor() const { return ConvertOrThrow<CColor, &CTypedValue::GetColor>(*this, kColor); }

// --- colours -------------------------------------------------------------------------------------

namespace {

// One channel of a colour array. Only byte, short, int, float and kind 6 qualify.
bool ChannelFromElement(const CTypedValue& element, uint8_t& channel) noexcept {
  int32_t integer = 0;
  double fraction = 0.0;
  switch (element.GetType()) {
    case CTypedValue::kByte: return element.GetByte(channel);
    case CTypedValue::kShort:
    case CTypedValue::kInt:
      element.GetInt(integer);
      // Out-of-range integers are clamped here, unlike in GetByte: 300 gives 255 and -5 gives 0.
      channel = ClampToByte(integer);
      return true;
    case CTypedValue::kFloat:
    case CTypedValue::kDouble:
      element.GetDouble(fraction);
      // Floating-point elements take a different route from integers: an int 1 becomes channel
      // value 1, while 1.0 goes through FractionToByte.
      channel = FractionToByte(fraction);
      return true;
    default: return false;
  }
}

}  // namespace

bool CTypedValue::GetColor(CColor& out) const noexcept {
  out = CColor();
  switch (m_type) {
    // An int is taken as the packed colour itself, the counterpart of the colour case in GetInt.
    case kInt: out.SetPacked(static_cast<uint32_t>(m_payload.intValue)); return true;
    case kColor: out.SetPacked(m_payload.colorValue); return true;
    case kString: {
      const kestor_ustring* text = GetStringPayload();
      return text != nullptr && out.FromName(*text);
    }
    case kArray: {
      const std::vector<CTypedValue>* elements = GetArrayElements();
      if (elements == nullptr || (elements->size() != 3 && elements->size() != 4)) return false;
      // The last entry is the alpha default: an array of three ints {255, 0, 0} yields the
      // channels 255, 0, 0, 255, and a fourth element replaces the 255.
      uint8_t channels[4] = {0, 0, 0, 255};
      for (size_t i = 0; i < elements->size(); ++i) {
        // One unsuitable element fails the whole array. As out is assigned only after the loop, it
        // still holds the default colour then, not a half-read one.
        if (!ChannelFromElement((*elements)[i], channels[i])) return false;
      }
      out = CColor::FromRGBA(channels[0], channels[1], channels[2], channels[3]);
      return true;
    }
    default: return false;
  }
}

bool CTypedValue::GetColorExact(CColor& out) const noexcept {
  out = CColor();
  // Accepts the colour kind alone, so a caller can tell a real colour from an int, name or array
  // that GetColor would convert.
  if (m_type != kColor) return false;
  out.SetPacked(m_payload.colorValue);
  return true;
}

// --- text ----------------------------------------------------------------------------------------

bool CTypedValue::GetText(kestor_ustring& out) const {
  // Unlike the numeric getters, this one does not reset out first: on failure the caller's text
  // stays as it was.
  switch (m_type) {
    case kByte: out.FormatMessage(u"%d", static_cast<int>(m_payload.byteValue)); return true;
    case kShort: out.FormatMessage(u"%d", static_cast<int>(m_payload.shortValue)); return true;
    case kInt: out.FormatMessage(u"%d", m_payload.intValue); return true;
    case kFloat: out.FormatMessage(u"%g", static_cast<double>(m_payload.floatValue)); return true;
    case kBool: out = m_payload.boolValue != 0 ? u"true" : u"false"; return true;
    case kTime: {
      // The C runtime's 24 characters and newline; times it cannot show leave the text alone.
      const int64_t time = m_payload.timeValue;
      if (time < 0 || time > kLastTextTime) return false;
      std::string text = FormatCTime(time);
      if (text.empty()) return false;
      text += '\n';
      out = kestor_ustring::FromUtf8String(text);
      return true;
    }
    case kString: {
      const kestor_ustring* text = GetStringPayload();
      // A missing text object reads as the word "NULL" and still counts as success, so callers
      // cannot tell it from a string with that text.
      out = text != nullptr ? *text : kestor_ustring(u"NULL");
      return true;
    }
    default:
      if (!IsDoubleKind(m_type)) return false;
      // The %g form keeps six significant digits, so 0.1234567 reads as "0.123457" and the text
      // may not convert back to the same number.
      out.FormatMessage(u"%g", m_payload.doubleValue);
      return true;
  }
}

kestor_ustring CTypedValue::ToText() const {
  kestor_ustring text;
  if (!GetText(text)) throw CConversionError(kString);
  return text;
}

// --- arrays, times and geometry ------------------------------------------------------------------

CArrayRef CTypedValue::GetArray() const {
  if (m_type != kArray || m_payload.shared == nullptr) throw CConversionError(kArray);
  // This reference is for the CArrayRef being returned. While it is held the count is above 1, so
  // Transform copies the array instead of changing it under the reader.
  m_payload.shared->AddRef();
  return CArrayRef(static_cast<const CTypedValueArray*>(m_payload.shared));
}

bool CTypedValue::GetTime(int64_t& out) const noexcept {
  out = 0;
  if (m_type != kTime) return false;
  out = m_payload.timeValue;
  return true;
}

const kestor_ustring* CTypedValue::GetStringPayload() const noexcept {
  // The pointer returned leads into the shared object and is valid only as long as some value
  // holds that object; setting this value anew may end it. The same goes for GetArrayElements.
  if (m_type != kString || m_payload.shared == nullptr) return nullptr;
  return &static_cast<const CRefCountedString*>(m_payload.shared)->GetText();
}

const std::vector<CTypedValue>* CTypedValue::GetArrayElements() const noexcept {
  if (m_type != kArray || m_payload.shared == nullptr) return nullptr;
  return &static_cast<const CTypedValueArray*>(m_payload.shared)->GetData();
}

const GeometryData* CTypedValue::GeometryPayload(int32_t kind) const noexcept {
  // The kind must match exactly: a vector is not handed out as a point, although both hold three
  // numbers.
  if (m_type != kind || m_payload.shared == nullptr) return nullptr;
  return static_cast<const GeometryData*>(m_payload.shared);
}

std::span<const double> CTypedValue::GetGeometryData() const noexcept {
  // Relies on the geometry kinds being numbered consecutively from kPoint to kTransform, as do
  // IsGeometric and Transform; a new geometry kind has to fall inside that range.
  if (m_type < kPoint || m_type > kTransform || m_payload.shared == nullptr) return {};
  return static_cast<const GeometryData*>(m_payload.shared)->GetData();
}

bool CTypedValue::GetPoint3d(CPoint3d& out) const noexcept {
  out = CPoint3d();
  const GeometryData* payload = GeometryPayload(kPoint);
  if (payload == nullptr) return false;
  const std::vector<double>& d = payload->GetData();
  out = CPoint3d(d[0], d[1], d[2]);
  return true;
}

bool CTypedValue::GetVector3d(CVector3d& out) const noexcept {
  out = CVector3d();
  const GeometryData* payload = GeometryPayload(kVector);
  if (payload == nullptr) return false;
  const std::vector<double>& d = payload->GetData();
  out = CVector3d(d[0], d[1], d[2]);
  return true;
}

bool CTypedValue::GetUnitVector3d(CUnitVector3d& out) const noexcept {
  out = CUnitVector3d();
  const GeometryData* payload = GeometryPayload(kUnitVector);
  if (payload == nullptr) return false;
  const std::vector<double>& d = payload->GetData();
  out.Set(d[0], d[1], d[2]);
  return true;
}

bool CTypedValue::GetTransform(CTransformation3d& out) const noexcept {
  out = CTransformation3d();
  const GeometryData* payload = GeometryPayload(kTransform);
  if (payload == nullptr) return false;
  CMatrix4x4 matrix;
  std::copy_n(payload->GetData().begin(), kMatrixSize, matrix.m);
  out.SetMatrix4x4(matrix);
  return true;
}

// --- inspection and transformation ---------------------------------------------------------------

bool CTypedValue::IsGeometric() const noexcept {
  if (m_type >= kPoint && m_type <= kTransform) return true;
  const std::vector<CTypedValue>* elements = GetArrayElements();
  if (elements == nullptr) return false;
  // Descends into nested arrays, so one point at any depth is enough. An empty array gives false.
  return std::any_of(elements->begin(), elements->end(), [](const CTypedValue& e) { return e.IsGeometric(); });
}

bool CTypedValue::IsFinite() const noexcept {
  if (m_type == kFloat) return std::isfinite(m_payload.floatValue);
  if (IsDoubleKind(m_type)) return std::isfinite(m_payload.doubleValue);
  // Beyond the float and double kinds the kind number alone decides; the numbers inside arrays and
  // geometry are not examined.
  return m_type <= kTransform;
}

bool CTypedValue::Transform(const CTransformation3d& transformation) {
  if (m_type == kArray) {
    // An array without geometry keeps its payload: nothing in it would change.
    if (m_payload.shared == nullptr || !IsGeometric()) return false;
    auto* array = static_cast<CTypedValueArray*>(m_payload.shared);
    // The count is taken before any element is touched, since changing a shared array would change
    // it for its other holders too.
    if (array->GetRefCount() != 1) {
      // Shared: the copies of the elements reference their own payloads, which the elements'
      // transformations replace in turn.
      array = new CTypedValueArray(array->GetData());
      // The copy above is complete before this drops the value's hold on the old array, which its
      // other holders keep untransformed.
      Adopt(kArray, array);
    }
    bool transformed = false;
    // The call stands left of || so that it runs for each element. The other way round, the first
    // success would short-circuit the rest and leave them untransformed.
    for (CTypedValue& element : array->GetMutableData()) transformed = element.Transform(transformation) || transformed;
    return transformed;
  }
  if (m_type < kPoint || m_type > kTransform || m_payload.shared == nullptr) return false;

  auto* payload = static_cast<GeometryData*>(m_payload.shared);
  const std::vector<double>& d = payload->GetData();
  // The result is collected apart because d refers to the payload's own numbers, which must stay
  // intact until the calculation is done.
  double result[kMatrixSize];
  size_t count = 3;
  switch (m_type) {
    case kPoint: {
      CPoint3d point(d[0], d[1], d[2]);
      transformation.TransformPoint(point);
      result[0] = point.x, result[1] = point.y, result[2] = point.z;
      break;
    }
    case kVector: {
      CVector3d vector(d[0], d[1], d[2]);
      transformation.TransformVector(vector);
      result[0] = vector.x, result[1] = vector.y, result[2] = vector.z;
      break;
    }
    case kUnitVector: {
      CUnitVector3d direction;
      direction.Set(d[0], d[1], d[2]);
      transformation.TransformUnitVector(direction);
      result[0] = direction.x, result[1] = direction.y, result[2] = direction.z;
      break;
    }
    default: {
      CTransformation3d stored;
      // The result can be ignored: the range test above and the earlier cases leave only
      // kTransform here, with an object present.
      GetTransform(stored);
      // The given transformation stands on the left of the stored one; swapping the factors would
      // generally give a different matrix.
      const CMatrix4x4 matrix = (transformation * stored).ToMatrix4x4();
      std::copy_n(matrix.m, kMatrixSize, result);
      count = kMatrixSize;
      break;
    }
  }
  // Other holders keep the old numbers; a payload nobody else holds is simply overwritten.
  if (payload->GetRefCount() == 1) {
    std::copy_n(result, count, payload->GetMutableData().begin());
  } else {
    // The numbers are copied into a new vector and the kind is passed by value, so both survive
    // when Adopt clears the old content.
    SetGeometry(m_type, std::vector<double>(result, result + count));
  }
  return true;
}

}  // namespace kestor::utils
