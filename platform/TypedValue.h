#pragma once
// CTypedValue: the variant value of the model library, a 32-bit kind number and an 8-byte
// payload. Numbers, bools, colours and times sit in the payload itself; text, arrays and geometry
// live in shared payloads with a plain (not atomic) reference count, so copying a value costs one
// increment at most and never copies them. Shared payloads are never changed while shared: every
// setter gives the value a new payload, and Transform copies a payload that someone else holds.
//
// Kinds 12 to 16 are doubles that only files contain; every operation treats them as kind 6.
// Kind numbers outside the table (1, or above 20) behave like empty.

#include "Color.h"
#include "UString.h"

#include "Point3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kestor::utils {

// The exception of the failing To conversions, thrown by value. Holds the kind asked for.
class CConversionError {
 public:
  explicit constexpr CConversionError(int32_t wantedKind) noexcept : m_wantedKind(wantedKind) {}
  constexpr int32_t GetWantedKind() const noexcept { return m_wantedKind; }

 private:
  int32_t m_wantedKind;
};

// Base of the shared payloads. The count starts at 1 for the creator's reference.
class CRefCountBase {
 public:
  CRefCountBase() noexcept = default;
  CRefCountBase(const CRefCountBase&) = delete;
  CRefCountBase& operator=(const CRefCountBase&) = delete;
  virtual ~CRefCountBase() = default;

  void AddRef() const noexcept { ++m_refCount; }
  // Never goes below 0: a payload already at 0 is deleted as well.
  void Release() const noexcept {
    if (m_refCount > 0) --m_refCount;
    if (m_refCount == 0) delete this;
  }
  int32_t GetRefCount() const noexcept { return m_refCount; }

 private:
  mutable int32_t m_refCount = 1;
};

class CRefCountedString : public CRefCountBase {
 public:
  explicit CRefCountedString(kestor_ustring text) noexcept : m_text(std::move(text)) {}
  const kestor_ustring& GetText() const noexcept { return m_text; }

 private:
  kestor_ustring m_text;
};

template <typename T>
class CRefCountedArrayData : public CRefCountBase {
 public:
  explicit CRefCountedArrayData(std::vector<T> data) noexcept : m_data(std::move(data)) {}
  const std::vector<T>& GetData() const noexcept { return m_data; }
  // Only for the holder of the one reference.
  std::vector<T>& GetMutableData() noexcept { return m_data; }

 private:
  std::vector<T> m_data;
};

// A counted reference to a shared payload; releases it when it goes.
template <typename T>
class CRefCountPtr {
 public:
  CRefCountPtr() noexcept = default;
  // Takes over a reference the caller already holds.
  explicit CRefCountPtr(T* adopted) noexcept : m_payload(adopted) {}
  CRefCountPtr(const CRefCountPtr& other) noexcept : m_payload(other.m_payload) {
    if (m_payload != nullptr) m_payload->AddRef();
  }
  CRefCountPtr(CRefCountPtr&& other) noexcept : m_payload(std::exchange(other.m_payload, nullptr)) {}
  CRefCountPtr& operator=(CRefCountPtr other) noexcept {
    std::swap(m_payload, other.m_payload);
    return *this;
  }
  ~CRefCountPtr() { Reset(); }

  void Reset() noexcept {
    if (m_payload != nullptr) std::exchange(m_payload, nullptr)->Release();
  }
  T* Get() const noexcept { return m_payload; }
  T* operator->() const noexcept { return m_payload; }
  T& operator*() const noexcept { return *m_payload; }
  explicit operator bool() const noexcept { return m_payload != nullptr; }

 private:
  T* m_payload = nullptr;
};

class CTypedValue;
using CTypedValueArray = CRefCountedArrayData<CTypedValue>;
using CArrayRef = CRefCountPtr<const CTypedValueArray>;

class CTypedValue {
 public:
  enum Kind : int32_t {
    kEmpty = 0,
    kByte = 2,
    kShort = 3,
    kInt = 4,
    kFloat = 5,
    kDouble = 6,
    kBool = 7,
    kColor = 8,
    kTime = 9,
    kString = 10,
    kArray = 11,
    kFirstExtraDouble = 12,  // 12 to 16: doubles carried for files
    kLastExtraDouble = 16,
    kPoint = 17,
    kVector = 18,
    kUnitVector = 19,
    kTransform = 20,
  };

  static constexpr bool IsDoubleKind(int32_t kind) noexcept {
    return kind == kDouble || (kind >= kFirstExtraDouble && kind <= kLastExtraDouble);
  }
  static constexpr bool IsSharedKind(int32_t kind) noexcept {
    return kind == kString || kind == kArray || (kind >= kPoint && kind <= kTransform);
  }

  // --- construction and assignment ------------------------------------------------------------
  // The copy constructor and assignment are CopyConstruct and Assign; the destructor is Clear.
  CTypedValue() noexcept = default;
  CTypedValue(const CTypedValue& other) noexcept : m_type(other.m_type), m_payload(other.m_payload) { AddPayloadRef(); }
  CTypedValue(CTypedValue&& other) noexcept
      : m_type(std::exchange(other.m_type, kEmpty)), m_payload(std::exchange(other.m_payload, Payload{})) {}
  CTypedValue& operator=(const CTypedValue& other) noexcept {
    // Reference the new payload before releasing the old one: `other` may live inside it, and
    // assigning a value to itself must change nothing.
    const int32_t type = other.m_type;
    const Payload payload = other.m_payload;
    other.AddPayloadRef();
    Clear();
    m_type = type;
    m_payload = payload;
    return *this;
  }
  CTypedValue& operator=(CTypedValue&& other) noexcept {
    if (this != &other) {
      CTypedValue taken(std::move(other));
      Clear();
      m_type = std::exchange(taken.m_type, kEmpty);
      m_payload = std::exchange(taken.m_payload, Payload{});
    }
    return *this;
  }
  ~CTypedValue() { Clear(); }

  static CTypedValue CopyConstruct(const CTypedValue& other) noexcept { return CTypedValue(other); }
  CTypedValue& Assign(const CTypedValue& other) noexcept { return *this = other; }

  // The plain kinds, stored directly. Pointers do not silently become bools.
  explicit CTypedValue(uint8_t value) noexcept { SetByte(value); }
  explicit CTypedValue(int16_t value) noexcept { SetShort(value); }
  explicit CTypedValue(int32_t value) noexcept { SetInt(value); }
  explicit CTypedValue(float value) noexcept { SetFloat(value); }
  explicit CTypedValue(double value) noexcept { SetDouble(value); }
  explicit CTypedValue(bool value) noexcept { SetBool(value); }
  template <typename T>
  CTypedValue(const T*) = delete;

  static CTypedValue FromColor(CColor color) noexcept;
  static CTypedValue FromTime(int64_t time) noexcept;
  static CTypedValue FromString(const kestor_ustring& text);
  static CTypedValue FromString(kestor_ustring&& text);
  static CTypedValue FromUtf8(const char* utf8);       // null gives the empty text
  static CTypedValue FromWide(const char16_t* units);  // null gives the empty text
  // Each element copy adds a reference to its own payload.
  static CTypedValue FromArray(const std::vector<CTypedValue>& elements);
  static CTypedValue FromArray(std::vector<CTypedValue>&& elements);
  static CTypedValue FromPoint3d(const geometry::CPoint3d& point);
  static CTypedValue FromVector3d(const geometry::CVector3d& vector);
  static CTypedValue FromUnitVector3d(const geometry::CUnitVector3d& direction);
  static CTypedValue FromTransform(const geometry::CTransformation3d& transformation);

  // --- setters: the old payload is released (after the new one is made) ----------------------
  void SetByte(uint8_t value) noexcept;
  void SetShort(int16_t value) noexcept;
  void SetInt(int32_t value) noexcept;
  void SetFloat(float value) noexcept;
  void SetDouble(double value) noexcept;
  // Kind 6 or 12-16 as read from a file; any other kind number gives kind 6.
  void SetDoubleKind(int32_t kind, double value) noexcept;
  void SetBool(bool value) noexcept;
  void SetColor(CColor color) noexcept;
  void SetTime(int64_t time) noexcept;
  void SetString(const kestor_ustring& text);
  void SetString(kestor_ustring&& text);
  void SetUtf8(const char* utf8);
  void SetWide(const char16_t* units);
  void SetArray(const std::vector<CTypedValue>& elements);
  void SetArray(std::vector<CTypedValue>&& elements);
  void SetPoint3d(const geometry::CPoint3d& point);
  void SetVector3d(const geometry::CVector3d& vector);
  void SetUnitVector3d(const geometry::CUnitVector3d& direction);
  void SetTransform(const geometry::CTransformation3d& transformation);
  // Any kind number with a zero payload (a null one for the shared kinds), as readers of stored
  // values keep kinds that carry nothing.
  void SetKindWithoutPayload(int32_t kind) noexcept;

  // Releases the payload; the value is then empty.
  void Clear() noexcept {
    if (IsSharedKind(m_type) && m_payload.shared != nullptr) m_payload.shared->Release();
    m_type = kEmpty;
    m_payload = Payload{};
  }

  // --- conversions: Get writes zero (or empty) first and answers whether the kind converts; To
  // throws CConversionError with the wanted kind where Get fails ------------------------------
  bool GetByte(uint8_t& out) const noexcept;
  uint8_t ToByte() const;
  bool GetShort(int16_t& out) const noexcept;
  int16_t ToShort() const;
  bool GetInt(int32_t& out) const noexcept;
  int32_t ToInt() const;
  bool GetFloat(float& out) const noexcept;
  float ToFloat() const;
  bool GetDouble(double& out) const noexcept;
  double ToDouble() const;
  bool GetBool(bool& out) const noexcept;
  bool ToBool() const;
  // Int and colour bits, a colour name or hexadecimal text, or an array of 3 or 4 channels.
  bool GetColor(CColor& out) const noexcept;
  CColor ToColor() const;
  bool GetColorExact(CColor& out) const noexcept;
  // Locale-independent; a failure leaves `out` as it was.
  bool GetText(kestor_ustring& out) const;
  kestor_ustring ToText() const;
  // A counted reference to the shared elements; throws with kind 11 when there is none.
  CArrayRef GetArray() const;
  bool GetTime(int64_t& out) const noexcept;
  bool GetPoint3d(geometry::CPoint3d& out) const noexcept;
  bool GetVector3d(geometry::CVector3d& out) const noexcept;
  // Normalised from the stored numbers.
  bool GetUnitVector3d(geometry::CUnitVector3d& out) const noexcept;
  // Rebuilt from the stored matrix; `out` is the identity when the kind does not match.
  bool GetTransform(geometry::CTransformation3d& out) const noexcept;

  // --- inspection -----------------------------------------------------------------------------
  int32_t GetType() const noexcept { return m_type; }
  // The shared payloads as they are stored, without a reference: null (or an empty span) unless
  // the value is of that kind and has a payload. Valid while the value keeps its payload.
  const kestor_ustring* GetStringPayload() const noexcept;
  const std::vector<CTypedValue>* GetArrayElements() const noexcept;
  // 3 numbers for a point, vector or unit vector, the 16 of the matrix for a transformation.
  std::span<const double> GetGeometryData() const noexcept;

  // Kinds 17-20, and arrays holding such a value at any depth.
  bool IsGeometric() const noexcept;
  // False for a NaN or infinite float or double, and for kinds above 20.
  bool IsFinite() const noexcept;
  // Points, vectors, unit vectors and transformations (T applied after the stored one), element
  // by element in arrays; true when something was transformed. Other copies keep the old value.
  bool Transform(const geometry::CTransformation3d& transformation);

 private:
  union Payload {
    uint64_t bits = 0;
    uint8_t byteValue;
    int16_t shortValue;
    int32_t intValue;
    float floatValue;
    double doubleValue;
    uint8_t boolValue;
    uint32_t colorValue;
    int64_t timeValue;
    CRefCountBase* shared;
  };
  struct Number;

  void AddPayloadRef() const noexcept {
    if (IsSharedKind(m_type) && m_payload.shared != nullptr) m_payload.shared->AddRef();
  }
  bool ReadNumber(Number& number) const noexcept;
  // Releases the old payload and takes the new one, whose reference passes to the value.
  void Adopt(int32_t kind, CRefCountBase* payload) noexcept;
  void SetGeometry(int32_t kind, std::vector<double> numbers);
  const CRefCountedArrayData<double>* GeometryPayload(int32_t kind) const noexcept;

  int32_t m_type = kEmpty;
  Payload m_payload;
};

}  // namespace kestor::utils
