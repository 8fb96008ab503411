/*
 * Implements a tagged 64-bit value: a kind number and a payload word holding either a number's
 * bits or the address of a text, geometric value or object. Every Set overload ends with the old
 * payload released through Clear and the new one put in by Store, which itself frees nothing; a
 * Store without a Clear before it would leak. Conversions and comparison decode the word according
 * to the kind. Write emits the kind number ahead of the value, and Read uses that number to choose
 * the matching reader, leaving the variant empty on failure.
 */
#include "XmlVariant.h"

#include "Point3d.h"
#include "Tolerance.h"
#include "Transformation3d.h"
#include "TypedTextForms.h"
#include "UnitVector3d.h"
#include "Vector3d.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <bit>
#include <memory>

KESTOR_REGISTER_XML_CLASS(kestor::XmlVariant, "XmlVariant", "variant", kestor::xmlns::kTypes);

namespace kestor {

namespace {

using geometry::CPoint3d;
using geometry::CTransformation3d;
using geometry::CUnitVector3d;
using geometry::CVector3d;
using utils::kestor_ustring;

// Upper bound for the kinds that operator== compares and Read accepts; a kind added after kInt64
// must move it, or it would never compare equal and would read as empty.
constexpr int32_t kLastType = XmlVariant::kInt64;

// Truncation toward zero; NaN and values beyond 64 bits give the lowest number, as the
// processor's conversion does.
int64_t TruncateToInt64(double value) noexcept {
  // -2^63 and 2^63 are exact as doubles.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
  // Only values that fit reach the cast, which is undefined for others: 2.9 gives 2 and -2.9 gives
  // -2.
  return static_cast<int64_t>(value);
}

// A copy made through the column-major matrix: both flags false, whatever the source promised.
CTransformation3d* CopyTransformation(const CTransformation3d& transformation) {
  return new CTransformation3d(CTransformation3d::FromMatrix4x4(transformation.ToMatrix4x4()));
}

// Value picks both the ReadText overload and the Set overload, and through the latter the kind
// stored: short ends as kShort. The variant is touched only after a successful read.
template <class Value>
bool ReadTextInto(IXMLInput& input, XmlVariant& variant) {
  Value value{};
  if (!input.ReadText(value)) return false;
  variant.Set(value);
  return true;
}

}  // namespace

// --- XmlVariantString --------------------------------------------------------------------------

int32_t XmlVariantString::Release() noexcept {
  if (count_ > 0) --count_;
  // Copied out because count_ no longer exists once the record has deleted itself.
  const int32_t count = count_;
  if (count == 0) delete this;
  return count;
}

// --- construction and assignment ---------------------------------------------------------------

XmlVariant::XmlVariant(const XmlVariant& other) : XMLSerializableObjectBase(other) { Set(other); }

// The members start as kEmpty and 0, so the swap hands exactly that state to the source and no
// count or allocation changes.
XmlVariant::XmlVariant(XmlVariant&& other) noexcept : XMLSerializableObjectBase(other) { Swap(other); }

XmlVariant::~XmlVariant() { Clear(); }

// Self-assignment is caught inside Set.
XmlVariant& XmlVariant::operator=(const XmlVariant& other) {
  Set(other);
  return *this;
}

XmlVariant& XmlVariant::operator=(XmlVariant&& other) noexcept {
  if (this != &other) {
    // Released before the swap, so that the source receives the empty state and not this variant's
    // old payload.
    Clear();
    Swap(other);
  }
  return *this;
}

void XmlVariant::Swap(XmlVariant& other) noexcept {
  std::swap(type_, other.type_);
  std::swap(bits_, other.bits_);
}

// Shared payloads lose one reference, geometry is deleted outright, and plain numbers need
// nothing. The getters answer only while type_ still names their kind, so the tag is reset last.
// Clearing twice is harmless, since the second call finds kEmpty.
void XmlVariant::Clear() noexcept {
  switch (type_) {
    case kString:
      Pointer<XmlVariantString>(kString)->Release();
      break;
    case kPoint3d:
      delete GetPoint3d();
      break;
    case kVector3d:
      delete GetVector3d();
      break;
    case kUnitVector3d:
      delete GetUnitVector3d();
      break;
    case kTransform:
      delete GetTransform();
      break;
    case kObject:
      GetObject()->Release();
      break;
    default:
      break;
  }
  type_ = kEmpty;
  bits_ = 0;
}

// Numbers are stored zero-extended, so that the payload compares and reads back bit for bit.
void XmlVariant::Set(bool value) {
  Clear();
  Store(kBool, uint64_t{value ? 1u : 0u});
}
void XmlVariant::Set(char value) {
  Clear();
  // The step through unsigned char stops sign extension: char -1 is stored as 0xFF, the same
  // payload as unsigned char 255, so the two compare equal.
  Store(kChar, uint64_t{static_cast<unsigned char>(value)});
}
void XmlVariant::Set(unsigned char value) {
  Clear();
  Store(kChar, uint64_t{value});
}
void XmlVariant::Set(short value) {
  Clear();
  // As for char: -2 is stored as 0xFFFE, with the upper 48 bits zero.
  Store(kShort, uint64_t{static_cast<unsigned short>(value)});
}
void XmlVariant::Set(unsigned short value) {
  Clear();
  Store(kShort, uint64_t{value});
}
void XmlVariant::Set(int value) {
  Clear();
  Store(kInt, uint64_t{static_cast<uint32_t>(value)});
}
void XmlVariant::Set(unsigned int value) {
  Clear();
  Store(kInt, uint64_t{value});
}
void XmlVariant::Set(Long value) {
  Clear();
  // Same bits as an int of that value, but under its own kind, so Long{5} and int 5 do not compare
  // equal.
  Store(kLong, uint64_t{static_cast<uint32_t>(value.value)});
}
void XmlVariant::Set(ULong value) {
  Clear();
  Store(kLong, uint64_t{value.value});
}
void XmlVariant::Set(long value) {
  Clear();
  Store(kInt64, static_cast<uint64_t>(value));
}
void XmlVariant::Set(unsigned long value) {
  Clear();
  Store(kInt64, uint64_t{value});
}
void XmlVariant::Set(long long value) {
  Clear();
  Store(kInt64, static_cast<uint64_t>(value));
}
void XmlVariant::Set(unsigned long long value) {
  Clear();
  Store(kInt64, uint64_t{value});
}
void XmlVariant::Set(float value) {
  Clear();
  // The bit pattern, not the numeric value: 1.0f is stored as 0x3F800000.
  Store(kFloat, uint64_t{std::bit_cast<uint32_t>(value)});
}
void XmlVariant::Set(double value) {
  Clear();
  Store(kDouble, std::bit_cast<uint64_t>(value));
}
void XmlVariant::Set(const utils::CColor& color) {
  Clear();
  // Shares the kind of int, so a colour compares equal to an int with the same packed bits and is
  // written to XML as that number.
  Store(kInt, uint64_t{color.GetPacked()});
}
void XmlVariant::Set(Time time) {
  Clear();
  Store(kTime, static_cast<uint64_t>(time.seconds));
}

// The new payload is made before the old one goes, so that a value taken from this very
// variant stays valid while it is copied.
void XmlVariant::Set(const kestor_ustring& text) {
  // The kind is tested first because GetString gives the shared empty text for other kinds.
  // Passing that text to a variant holding a number must still turn it into an empty kString.
  if (type_ == kString && &text == &GetString()) return;
  XmlVariantString* record = XmlVariantString::Make(text);
  Clear();
  Store(kString, record);
}
void XmlVariant::Set(const char16_t* text) {
  if (text == nullptr) {
    Clear();
    return;
  }
  // The conversion produces a separate text before anything is released, so the pointer may lead
  // into the text held here.
  Set(kestor_ustring::FromWide(text));
}
void XmlVariant::Set(const char* utf8Text) {
  if (utf8Text == nullptr) {
    Clear();
    return;
  }
  Set(kestor_ustring::FromUtf8(utf8Text));
}
void XmlVariant::Set(const CPoint3d& point) {
  auto* copy = new CPoint3d(point);
  Clear();
  Store(kPoint3d, copy);
}
void XmlVariant::Set(const CVector3d& vector) {
  auto* copy = new CVector3d(vector);
  Clear();
  Store(kVector3d, copy);
}
void XmlVariant::Set(const CUnitVector3d& vector) {
  auto* copy = new CUnitVector3d(vector.x, vector.y, vector.z);
  Clear();
  Store(kUnitVector3d, copy);
}
void XmlVariant::Set(const CTransformation3d& transformation) {
  CTransformation3d* copy = CopyTransformation(transformation);
  Clear();
  Store(kTransform, copy);
}
void XmlVariant::Set(XMLSerializableObjectBase* object) {
  if (object == nullptr) {
    Clear();
    return;
  }
  // Also avoids a needless pair of count changes on the object already held.
  if (type_ == kObject && GetObject() == object) return;
  // Counted before Clear: if the old payload held the last reference to this object, releasing
  // first would destroy it.
  object->AddRef();
  Clear();
  Store(kObject, object);
}

void XmlVariant::Set(const XmlVariant& other) {
  if (&other == this) return;
  switch (other.type_) {
    case kEmpty:
      Clear();
      break;
    case kString: {
      XmlVariantString* record = other.Pointer<XmlVariantString>(kString);
      // Both variants already share this record, so its count is right as it stands.
      if (type_ == kString && Pointer<XmlVariantString>(kString) == record) return;
      // The new reference is taken while the source's own still keeps the record alive, and is the
      // one Clear will later give back.
      record->AddRef();
      Clear();
      Store(kString, record);
      break;
    }
    case kPoint3d:
      // The geometry overloads allocate their own copy, so the two variants never delete the same
      // address.
      Set(*other.GetPoint3d());
      break;
    case kVector3d:
      Set(*other.GetVector3d());
      break;
    case kUnitVector3d:
      Set(*other.GetUnitVector3d());
      break;
    case kTransform:
      Set(*other.GetTransform());
      break;
    case kObject:
      Set(other.GetObject());
      break;
    default:  // the numbers and the time
      Clear();
      // These kinds own nothing, so copying the word is a complete copy.
      Store(other.type_, other.bits_);
      break;
  }
}

// --- queries -----------------------------------------------------------------------------------

const kestor_ustring& XmlVariant::GetString() const noexcept {
  // Lives until the program ends, so the returned reference stays valid for a variant of any other
  // kind, whereas a kString's reference lasts only as long as its record.
  static const kestor_ustring empty;
  const XmlVariantString* record = Pointer<XmlVariantString>(kString);
  return record != nullptr ? record->GetText() : empty;
}

bool XmlVariant::GetString(kestor_ustring& text) const {
  if (type_ != kString) return false;
  text = GetString();
  return true;
}

// --- conversions -------------------------------------------------------------------------------

bool XmlVariant::IntegerValue(int64_t& value) const noexcept {
  switch (type_) {
    case kChar:
      // Narrowing to a signed type restores the sign whatever the platform's plain char is: a
      // stored 0xC8 gives -56, so unsigned char 200 reads back as -56 from ToInt but as 200 from
      // ToUChar.
      value = static_cast<int8_t>(bits_);
      return true;
    case kShort:
      value = static_cast<int16_t>(bits_);
      return true;
    case kInt:
    case kLong:
      // An unsigned int is widened as signed too: 4294967295 gives -1 from ToInt64, while ToUInt
      // returns the original number.
      value = static_cast<int32_t>(bits_);
      return true;
    case kInt64:
      value = static_cast<int64_t>(bits_);
      return true;
    // kBool and kTime end here as well, which is why the integer conversions give 0 for them.
    default:
      return false;
  }
}

bool XmlVariant::FloatingValue(double& value) const noexcept {
  switch (type_) {
    case kFloat:
      value = std::bit_cast<float>(static_cast<uint32_t>(bits_));
      return true;
    case kDouble:
      value = std::bit_cast<double>(bits_);
      return true;
    default:
      return false;
  }
}

// Integers sign-extend and keep their low bits; floating values truncate through 64 bits.
template <class Integer>
Integer XmlVariant::ToIntegral() const noexcept {
  int64_t integer = 0;
  if (IntegerValue(integer)) return static_cast<Integer>(integer);
  double floating = 0.0;
  // Two steps, so an oversized value wraps instead of saturating: 300.7 becomes 300 and then 44 as
  // unsigned char. NaN becomes INT64_MIN, whose low 32 bits are zero, so ToInt gives 0.
  if (FloatingValue(floating)) return static_cast<Integer>(TruncateToInt64(floating));
  return 0;
}

char XmlVariant::ToChar() const noexcept { return ToIntegral<char>(); }
unsigned char XmlVariant::ToUChar() const noexcept { return ToIntegral<unsigned char>(); }
short XmlVariant::ToShort() const noexcept { return ToIntegral<short>(); }
unsigned short XmlVariant::ToUShort() const noexcept { return ToIntegral<unsigned short>(); }
int32_t XmlVariant::ToInt() const noexcept { return ToIntegral<int32_t>(); }
uint32_t XmlVariant::ToUInt() const noexcept { return ToIntegral<uint32_t>(); }
int32_t XmlVariant::ToLong() const noexcept { return ToIntegral<int32_t>(); }
uint32_t XmlVariant::ToULong() const noexcept { return ToIntegral<uint32_t>(); }
int64_t XmlVariant::ToInt64() const noexcept { return ToIntegral<int64_t>(); }

uint64_t XmlVariant::ToUInt64() const noexcept {
  double floating = 0.0;
  constexpr double kTopBit = 9223372036854775808.0;  // 2^63
  // Values from 2^63 up do not fit the signed conversion, so 2^63 is taken off first and added
  // back as an integer: 2^63 + 2048 converts 2048 and restores the top bit. From 2^64 up the inner
  // conversion gives INT64_MIN and the sum wraps to 0. NaN fails the test and goes the ordinary
  // way.
  if (FloatingValue(floating) && floating >= kTopBit) {
    return static_cast<uint64_t>(TruncateToInt64(floating - kTopBit)) + (uint64_t{1} << 63);
  }
  return ToIntegral<uint64_t>();
}

float XmlVariant::ToFloat() const noexcept {
  if (type_ == kFloat) return std::bit_cast<float>(static_cast<uint32_t>(bits_));
  // Straight from the integer: going through a double would round 64-bit values twice.
  int64_t integer = 0;
  if (IntegerValue(integer)) return static_cast<float>(integer);
  if (type_ == kDouble) return static_cast<float>(std::bit_cast<double>(bits_));
  return 0.0f;
}

double XmlVariant::ToDouble() const noexcept {
  int64_t integer = 0;
  // Exact up to 2^53 in magnitude; larger kInt64 values may be rounded.
  if (IntegerValue(integer)) return static_cast<double>(integer);
  double floating = 0.0;
  if (FloatingValue(floating)) return floating;
  return 0.0;
}

bool XmlVariant::ToBool() const noexcept {
  // Needs its own test, because IntegerValue refuses kBool.
  if (type_ == kBool) return bits_ != 0;
  int64_t integer = 0;
  if (IntegerValue(integer)) return integer != 0;
  double floating = 0.0;
  if (FloatingValue(floating)) return floating != 0.0;  // NaN included
  return false;
}

// --- comparison --------------------------------------------------------------------------------

bool XmlVariant::operator==(const XmlVariant& other) const {
  // Past this test both sides have the same kind, so the getters dereferenced below cannot return
  // null for the other side.
  if (type_ != other.type_ || type_ == kEmpty || type_ > kLastType) return false;
  switch (type_) {
    // Floating kinds are decoded, since their bits do not decide equality: 0.0 and -0.0 are equal
    // with different bits, and a NaN differs from itself with the same bits.
    case kFloat:
      return std::bit_cast<float>(static_cast<uint32_t>(bits_)) ==
             std::bit_cast<float>(static_cast<uint32_t>(other.bits_));
    case kDouble:
      return std::bit_cast<double>(bits_) == std::bit_cast<double>(other.bits_);
    case kString:
      return GetString().Compare(other.GetString()) == 0;
    case kPoint3d:
      return GetPoint3d()->IsEqual(*other.GetPoint3d(), geometry::LengthTolerance);
    case kVector3d:
      return *GetVector3d() == *other.GetVector3d();
    case kUnitVector3d:
      return *GetUnitVector3d() == *other.GetUnitVector3d();
    case kTransform:
      return *GetTransform() == *other.GetTransform();
    default:  // bool, integers, time and object: the zero-extended payload
      return bits_ == other.bits_;
  }
}

// --- XML ---------------------------------------------------------------------------------------

bool XmlVariant::Write(IXMLOutput& output) {
  // Written for every kind, since Read cannot choose a reader without it; an empty variant
  // consists of this attribute alone.
  output.WriteAttribute("type", static_cast<int>(type_));
  switch (type_) {
    case kBool:
      output.WriteText(bits_ != 0);
      break;
    case kChar:
      output.WriteText(static_cast<char>(bits_));
      break;
    case kShort:
      output.WriteText(static_cast<short>(bits_));
      break;
    case kInt:
    case kLong:
      // Unsigned values come out signed: 4000000000 is written as -294967296, and reading that
      // back through int restores the same 32 bits.
      output.WriteText(static_cast<int>(static_cast<int32_t>(bits_)));
      break;
    case kFloat:
      output.WriteText(std::bit_cast<float>(static_cast<uint32_t>(bits_)));
      break;
    case kDouble:
      output.WriteText(std::bit_cast<double>(bits_));
      break;
    case kString:
      output.WriteText(GetString());
      break;
    case kTime:  // the whole 64-bit number, which the reader takes back as it is
    case kInt64:
      output.WriteText(static_cast<long long>(bits_));
      break;
    case kPoint3d:
      // The child names here and in the three cases below must match those in Read, or saved
      // values no longer load.
      WritePoint3dElement(output, "point3d", *GetPoint3d());
      break;
    case kVector3d:
      WriteVector3dElement(output, "vector3d", *GetVector3d());
      break;
    case kUnitVector3d:
      WriteUnitVector3dElement(output, "unitVector3d", *GetUnitVector3d());
      break;
    case kTransform:
      WriteTransformElement(output, "transform", *GetTransform());
      break;
    case kObject:
      output.WriteObject(GetObject());
      break;
    default:
      break;
  }
  return true;
}

bool XmlVariant::Read(IXMLInput& input) {
  // Beyond dropping the old value, this lets the geometry cases below call Store directly without
  // leaking a payload.
  Clear();
  int type = kEmpty;
  if (!input.ReadAttribute("type", type)) return false;
  // Checked before the cast to Type, so the switch sees only known kinds. A number such as 16 or
  // -1 counts as a successful read of nothing.
  if (type <= kEmpty || type > kLastType) return true;

  bool read = false;
  switch (static_cast<Type>(type)) {
    case kBool:
      read = ReadTextInto<bool>(input, *this);
      break;
    case kChar:
      read = ReadTextInto<char>(input, *this);
      break;
    case kShort:
      read = ReadTextInto<short>(input, *this);
      break;
    case kInt:
      read = ReadTextInto<int>(input, *this);
      break;
    // Read as an int but wrapped in Long, because the plain int overload of Set would change the
    // kind to kInt; kTime below needs its wrapper for the same reason.
    case kLong: {
      int value = 0;
      read = input.ReadText(value);
      if (read) Set(Long{value});
      break;
    }
    case kFloat:
      read = ReadTextInto<float>(input, *this);
      break;
    case kDouble:
      read = ReadTextInto<double>(input, *this);
      break;
    case kString:
      read = ReadTextInto<kestor_ustring>(input, *this);
      break;
    case kInt64:
      read = ReadTextInto<long long>(input, *this);
      break;
    case kTime: {
      long long seconds = 0;
      read = input.ReadText(seconds);
      if (read) Set(Time{seconds});
      break;
    }
    case kPoint3d: {
      // Owned by the smart pointer until the read succeeds, so a failed read frees it; release
      // then passes ownership to the variant. The other geometry cases work the same way.
      auto point = std::make_unique<CPoint3d>();
      read = ReadPoint3dElement(input, "point3d", *point);
      if (read) Store(kPoint3d, point.release());
      break;
    }
    case kVector3d: {
      auto vector = std::make_unique<CVector3d>();
      read = ReadVector3dElement(input, "vector3d", *vector);
      if (read) Store(kVector3d, vector.release());
      break;
    }
    case kUnitVector3d: {
      auto vector = std::make_unique<CUnitVector3d>(0.0, 0.0, 1.0);
      read = ReadUnitVector3dElement(input, "unitVector3d", *vector);
      if (read) Store(kUnitVector3d, vector.release());
      break;
    }
    case kTransform: {
      auto transformation = std::make_unique<CTransformation3d>();
      read = ReadTransformElement(input, "transform", *transformation);
      // Stored as the reader filled it, without the matrix copy that Set makes.
      if (read) Store(kTransform, transformation.release());
      break;
    }
    case kObject: {
      IXMLSerializableObject* created = nullptr;
      const bool objectRead = input.ReadObject(&created);
      // Only counted objects can be held; anything else read is not ours to keep.
      auto* counted = dynamic_cast<XMLSerializableObjectBase*>(created);
      if (objectRead && counted != nullptr) {
        // Goes through Set and not Store, so that the variant takes the reference that Clear later
        // releases.
        Set(counted);
        read = true;
      } else {
        // Reached also when nothing was created, where deleting null does nothing.
        delete created;
      }
      break;
    }
    case kEmpty:
      break;
  }
  if (!read) Clear();
  return read;
}

}  // namespace kestor
