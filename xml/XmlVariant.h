#pragma once
// XmlVariant: a small tagged value holding one number, text, geometric value, time or counted
// XML-serialisable object, persisted as the element "variant" of the types namespace: an
// attribute "type" with the kind number, then the value as text, as a geometry child or as the
// object's own element.
//
// Geometric payloads belong to the variant and are copied with it; texts and objects are shared
// and counted. A Windows "long" is 32 bits: such values go in through XmlVariant::Long / ULong,
// while a native long (64 bits here) is a kInt64 like long long. Times go in as XmlVariant::Time
// so that they never pass for 64-bit numbers.

#include "Color.h"
#include "UString.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <cstdint>

namespace kestor {

namespace geometry {
class CPoint3d;
class CVector3d;
class CUnitVector3d;
class CTransformation3d;
}  // namespace geometry

// The text of a string variant, shared by every copy; never changed after creation.
class XmlVariantString {
 public:
  // Count 1.
  static XmlVariantString* Make(const utils::kestor_ustring& text) { return new XmlVariantString(text); }
  static XmlVariantString* MakeEmpty() { return new XmlVariantString(utils::kestor_ustring()); }

  XmlVariantString(const XmlVariantString&) = delete;
  XmlVariantString& operator=(const XmlVariantString&) = delete;

  int32_t AddRef() noexcept { return ++count_; }
  // Count - 1 (not below 0); the record is freed when that leaves 0. Returns the new count.
  int32_t Release() noexcept;
  int32_t GetCount() const noexcept { return count_; }
  const utils::kestor_ustring& GetText() const noexcept { return text_; }

 private:
  explicit XmlVariantString(const utils::kestor_ustring& text) : text_(text) {}
  ~XmlVariantString() = default;

  // Plain integer: a variant and its copies belong to one thread at a time.
  int32_t count_ = 1;
  const utils::kestor_ustring text_;
};

class XmlVariant : public XMLSerializableObjectBase {
  KESTOR_DECLARE_XML_CLASS()

 public:
  // The numbers are written to XML and must stay.
  enum Type : int32_t {
    kEmpty = 0,
    kBool = 1,
    kChar = 2,
    kShort = 3,
    kInt = 4,
    kLong = 5,
    kFloat = 6,
    kDouble = 7,
    kString = 8,
    kPoint3d = 9,
    kVector3d = 10,
    kUnitVector3d = 11,
    kTransform = 12,
    kObject = 13,
    kTime = 14,
    kInt64 = 15,
  };

  // A 32-bit "long" (kLong), a time in seconds since 1970 UTC (kTime).
  struct Long {
    int32_t value;
  };
  struct ULong {
    uint32_t value;
  };
  struct Time {
    int64_t seconds;
  };

  XmlVariant() noexcept = default;
  XmlVariant(const XmlVariant& other);
  // Leaves `other` empty.
  XmlVariant(XmlVariant&& other) noexcept;
  ~XmlVariant() override;

  // From every type that Set takes; implicit, as for the values the variant stands for.
  XmlVariant(bool value) { Set(value); }
  XmlVariant(char value) { Set(value); }
  XmlVariant(unsigned char value) { Set(value); }
  XmlVariant(short value) { Set(value); }
  XmlVariant(unsigned short value) { Set(value); }
  XmlVariant(int value) { Set(value); }
  XmlVariant(unsigned int value) { Set(value); }
  XmlVariant(Long value) { Set(value); }
  XmlVariant(ULong value) { Set(value); }
  XmlVariant(long value) { Set(value); }
  XmlVariant(unsigned long value) { Set(value); }
  XmlVariant(long long value) { Set(value); }
  XmlVariant(unsigned long long value) { Set(value); }
  XmlVariant(float value) { Set(value); }
  XmlVariant(double value) { Set(value); }
  XmlVariant(const utils::CColor& value) { Set(value); }
  XmlVariant(const utils::kestor_ustring& value) { Set(value); }
  XmlVariant(const char16_t* value) { Set(value); }
  XmlVariant(const char* value) { Set(value); }
  XmlVariant(const geometry::CPoint3d& value) { Set(value); }
  XmlVariant(const geometry::CVector3d& value) { Set(value); }
  XmlVariant(const geometry::CUnitVector3d& value) { Set(value); }
  XmlVariant(const geometry::CTransformation3d& value) { Set(value); }
  XmlVariant(Time value) { Set(value); }
  XmlVariant(XMLSerializableObjectBase* value) { Set(value); }

  XmlVariant& operator=(const XmlVariant& other);
  XmlVariant& operator=(XmlVariant&& other) noexcept;
  XmlVariant& operator=(bool value) { Set(value); return *this; }
  XmlVariant& operator=(char value) { Set(value); return *this; }
  XmlVariant& operator=(unsigned char value) { Set(value); return *this; }
  XmlVariant& operator=(short value) { Set(value); return *this; }
  XmlVariant& operator=(unsigned short value) { Set(value); return *this; }
  XmlVariant& operator=(int value) { Set(value); return *this; }
  XmlVariant& operator=(unsigned int value) { Set(value); return *this; }
  XmlVariant& operator=(Long value) { Set(value); return *this; }
  XmlVariant& operator=(ULong value) { Set(value); return *this; }
  XmlVariant& operator=(long value) { Set(value); return *this; }
  XmlVariant& operator=(unsigned long value) { Set(value); return *this; }
  XmlVariant& operator=(long long value) { Set(value); return *this; }
  XmlVariant& operator=(unsigned long long value) { Set(value); return *this; }
  XmlVariant& operator=(float value) { Set(value); return *this; }
  XmlVariant& operator=(double value) { Set(value); return *this; }
  XmlVariant& operator=(const utils::CColor& value) { Set(value); return *this; }
  XmlVariant& operator=(const utils::kestor_ustring& value) { Set(value); return *this; }
  XmlVariant& operator=(const char16_t* value) { Set(value); return *this; }
  XmlVariant& operator=(const char* value) { Set(value); return *this; }
  XmlVariant& operator=(const geometry::CPoint3d& value) { Set(value); return *this; }
  XmlVariant& operator=(const geometry::CVector3d& value) { Set(value); return *this; }
  XmlVariant& operator=(const geometry::CUnitVector3d& value) { Set(value); return *this; }
  XmlVariant& operator=(const geometry::CTransformation3d& value) { Set(value); return *this; }
  XmlVariant& operator=(Time value) { Set(value); return *this; }
  XmlVariant& operator=(XMLSerializableObjectBase* value) { Set(value); return *this; }

  // Each releases the current payload first. Unsigned values keep their bit pattern.
  void Set(bool value);
  void Set(char value);
  void Set(unsigned char value);
  void Set(short value);
  void Set(unsigned short value);
  void Set(int value);
  void Set(unsigned int value);
  void Set(Long value);
  void Set(ULong value);
  void Set(long value);
  void Set(unsigned long value);
  void Set(long long value);
  void Set(unsigned long long value);
  void Set(float value);
  void Set(double value);
  // kInt holding the packed colour.
  void Set(const utils::CColor& color);
  void Set(const utils::kestor_ustring& text);
  // Texts of UTF-16 units and of UTF-8; a null pointer leaves the variant empty.
  void Set(const char16_t* text);
  void Set(const char* utf8Text);
  void Set(const geometry::CPoint3d& point);
  void Set(const geometry::CVector3d& vector);
  // Rebuilt from x, y and z, which normalises.
  void Set(const geometry::CUnitVector3d& vector);
  // Copied through its column-major matrix, so the copy is flagged neither identity nor rigid.
  void Set(const geometry::CTransformation3d& transformation);
  void Set(Time time);
  // Holds one reference (AddRef); null leaves the variant empty. The object already held changes
  // nothing.
  void Set(XMLSerializableObjectBase* object);
  // By the source's kind: numbers and times by value, texts and objects shared, geometry copied.
  void Set(const XmlVariant& other);

  // Releases the payload: the empty variant.
  void Clear() noexcept;

  Type GetType() const noexcept { return type_; }

  // The text of a kString variant, else one shared empty text.
  const utils::kestor_ustring& GetString() const noexcept;
  // False, and `text` untouched, for other kinds.
  bool GetString(utils::kestor_ustring& text) const;
  // The low 32 bits of the payload (meaningful for kInt).
  void GetColor(utils::CColor& color) const noexcept { color.SetPacked(static_cast<uint32_t>(bits_)); }
  void GetColor(uint32_t& packed) const noexcept { packed = static_cast<uint32_t>(bits_); }
  // The 64-bit payload (meaningful for kTime).
  void GetTime(int64_t& time) const noexcept { time = static_cast<int64_t>(bits_); }
  // The payload of that kind; null for any other kind.
  geometry::CPoint3d* GetPoint3d() const noexcept { return Pointer<geometry::CPoint3d>(kPoint3d); }
  geometry::CVector3d* GetVector3d() const noexcept { return Pointer<geometry::CVector3d>(kVector3d); }
  geometry::CUnitVector3d* GetUnitVector3d() const noexcept { return Pointer<geometry::CUnitVector3d>(kUnitVector3d); }
  geometry::CTransformation3d* GetTransform() const noexcept {
    return Pointer<geometry::CTransformation3d>(kTransform);
  }
  // Not referenced for the caller.
  XMLSerializableObjectBase* GetObject() const noexcept { return Pointer<XMLSerializableObjectBase>(kObject); }
  void GetObject(XMLSerializableObjectBase*& object) const noexcept { object = GetObject(); }

  // Numbers of the numeric kinds (kChar and kShort signed); every other kind, kBool included,
  // gives 0. Integers sign-extend or keep their low bits. Floating values truncate toward zero
  // through a signed 64-bit integer (NaN and values beyond it give INT64_MIN there), then keep
  // the low bits; ToUInt64 also keeps values from 2^63 up.
  char ToChar() const noexcept;
  unsigned char ToUChar() const noexcept;
  short ToShort() const noexcept;
  unsigned short ToUShort() const noexcept;
  int32_t ToInt() const noexcept;
  uint32_t ToUInt() const noexcept;
  // The 32-bit "long" of the same value as ToInt and ToUInt.
  int32_t ToLong() const noexcept;
  uint32_t ToULong() const noexcept;
  int64_t ToInt64() const noexcept;
  uint64_t ToUInt64() const noexcept;
  float ToFloat() const noexcept;
  double ToDouble() const noexcept;
  // kBool its value; the numeric kinds value != 0 (NaN is true); every other kind false.
  bool ToBool() const noexcept;

  // False for different kinds and for kEmpty, so two empty variants differ. Floating values by
  // ==, texts by code unit, points within the length tolerance, vectors and transformations by
  // their own ==, objects by identity.
  bool operator==(const XmlVariant& other) const;

  // The type attribute, then the value as text, a geometry child or the object's element.
  bool Write(IXMLOutput& output) override;
  // False (and empty) without a type number or when the value does not read; an unknown type
  // number reads as the empty variant.
  bool Read(IXMLInput& input) override;

 private:
  template <class Target>
  Target* Pointer(Type type) const noexcept {
    return type_ == type ? reinterpret_cast<Target*>(static_cast<uintptr_t>(bits_)) : nullptr;
  }
  template <class Target>
  void Store(Type type, Target* pointer) noexcept {
    type_ = type;
    bits_ = reinterpret_cast<uintptr_t>(pointer);
  }
  void Store(Type type, uint64_t bits) noexcept {
    type_ = type;
    bits_ = bits;
  }
  void Swap(XmlVariant& other) noexcept;
  // The value of an integer kind, sign-extended; false for the other kinds.
  bool IntegerValue(int64_t& value) const noexcept;
  // The value of a floating kind; false for the other kinds.
  bool FloatingValue(double& value) const noexcept;
  template <class Integer>
  Integer ToIntegral() const noexcept;

  Type type_ = kEmpty;
  // Numbers zero-extended to 64 bits, or the address of the payload of the pointer kinds.
  uint64_t bits_ = 0;
};

}  // namespace kestor
