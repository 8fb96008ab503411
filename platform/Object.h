#pragma once
// The object root of kestor::mfc and its run-time class records.
//
// Every class with a record declares it with one macro in its body and defines it with one macro
// in its source file:
//
//   class CEdge : public CDrawingElement {
//     PD_DECLARE_PERSISTENT_CLASS(CEdge)
//     ...
//   };
//   PD_IMPLEMENT_PERSISTENT_CLASS(CEdge, CDrawingElement, kestor::mfc::VersionableSchema(2))
//
// A persistent class's record is constant-initialised and links itself into the registry from
// a static initialiser; the registry head is constant-initialised too, so registration works in
// any order of translation-unit initialisation. The object layer's own classes use
// PD_DECLARE_RUNTIME_CLASS / PD_IMPLEMENT_RUNTIME_CLASS: constant records, never registered.

#include <cstdint>
#include <type_traits>
#include <typeinfo>

namespace kestor::mfc {

class CArchive;
class CObject;

// Schema word: 0xFFFF marks a class that is not serialisable; bit 31 a versionable class whose
// current class version sits in bits 0-30; anything else is the one schema the class uses.
inline constexpr uint32_t kSchemaNotSerializable = 0xFFFF;
inline constexpr uint32_t kSchemaVersionable = 0x80000000u;
constexpr uint32_t VersionableSchema(uint32_t version) { return kSchemaVersionable | version; }

struct CRuntimeClass {
  const char* m_lpszClassName;
  int32_t m_nObjectSize;
  uint32_t m_wSchema;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;
  const CRuntimeClass* m_pNextClass;  // registry link, written once by RegisterRuntimeClass
  // The class's version in the current class-version map, valid while m_versionStamp is the
  // map's stamp (see GetFileClassVersion): every record read asks it for its class and bases.
  mutable uint64_t m_versionStamp = 0;
  mutable int32_t m_fileClassVersion = 0;

  // Null without a create function, or when it throws an object-layer exception (which is
  // released); any other exception passes on.
  CObject* CreateObject() const;

  // The record itself or one on its base chain is `base`.
  bool IsDerivedFrom(const CRuntimeClass* base) const noexcept {
    for (const CRuntimeClass* r = this; r != nullptr; r = r->m_pBaseClass) {
      if (r == base) return true;
    }
    return false;
  }
};

// Links the record at the head of the process-wide list. A record already in the list is left
// where it is, so a start-up routine may register classes explicitly as well.
void RegisterRuntimeClass(CRuntimeClass* record) noexcept;
// Byte-for-byte (case-sensitive) match of a registered class name; null when none.
const CRuntimeClass* FindRuntimeClass(const char* className) noexcept;
// Head of the registered list (the most recently registered record); follow m_pNextClass.
const CRuntimeClass* FirstRuntimeClass() noexcept;

// Calls RegisterRuntimeClass from a static initialiser.
struct RuntimeClassRegistrar {
  explicit RuntimeClassRegistrar(CRuntimeClass* record) noexcept { RegisterRuntimeClass(record); }
};

class CObject {
 public:
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  // Does nothing at the root; persistent classes write or read their fields here.
  virtual void Serialize(CArchive& archive);
  // Where a storing archive may keep this object's index: classes made by the million give a field
  // of their own, so that storing them takes no table entry per object. Null at the root. The
  // archive checks what it reads there against its own record, so any value is safe.
  virtual uint32_t* GetArchiveIndexSlot() const noexcept { return nullptr; }

  bool IsKindOf(const CRuntimeClass* record) const noexcept {
    return GetRuntimeClass()->IsDerivedFrom(record);
  }
  // The same for class T, and whether the object's record is T's own: an object of exactly T is
  // answered from its type without a virtual call (the checks ask this of millions of neighbours).
  template <class T>
  bool IsKindOf() const noexcept {
    return &typeid(*this) == &typeid(T) || IsKindOf(&T::s_runtimeClass);
  }
  template <class T>
  bool HasRecordOf() const noexcept {
    return &typeid(*this) == &typeid(T) || GetRuntimeClass() == &T::s_runtimeClass;
  }
  bool IsSerializable() const noexcept { return GetRuntimeClass()->m_wSchema != kSchemaNotSerializable; }

  static const CRuntimeClass s_runtimeClass;

 protected:
  constexpr CObject() noexcept = default;
  constexpr CObject(const CObject&) noexcept = default;
  constexpr CObject& operator=(const CObject&) noexcept = default;
};

template <class T>
constexpr const CRuntimeClass* RuntimeClassOf() noexcept {
  return &T::s_runtimeClass;
}

// The object when its class is `record` or derives from it; null otherwise (and for null).
inline CObject* DynamicDowncast(const CRuntimeClass* record, CObject* object) noexcept {
  return object != nullptr && object->IsKindOf(record) ? object : nullptr;
}
inline const CObject* DynamicDowncast(const CRuntimeClass* record, const CObject* object) noexcept {
  return object != nullptr && object->IsKindOf(record) ? object : nullptr;
}

// Typed forms: DynamicDowncast<CFace>(object).
template <class T>
T* DynamicDowncast(CObject* object) noexcept {
  static_assert(std::is_base_of_v<CObject, T>);
  return static_cast<T*>(DynamicDowncast(RuntimeClassOf<T>(), object));
}
template <class T>
const T* DynamicDowncast(const CObject* object) noexcept {
  static_assert(std::is_base_of_v<CObject, T>);
  return static_cast<const T*>(DynamicDowncast(RuntimeClassOf<T>(), object));
}

template <class T>
bool IsKindOf(const CObject* object) noexcept {
  return object != nullptr && object->IsKindOf(RuntimeClassOf<T>());
}

}  // namespace kestor::mfc

// --- declaration and definition of records -------------------------------------------------------
// The declaration macros leave the class body in public access.

// A constant, unregistered record (the object layer's own classes).
#define PD_DECLARE_RUNTIME_CLASS(Class)                                      \
 public:                                                                     \
  static const ::kestor::mfc::CRuntimeClass s_runtimeClass;                  \
  const ::kestor::mfc::CRuntimeClass* GetRuntimeClass() const override;

#define PD_IMPLEMENT_RUNTIME_CLASS(Class, Base, schema)                                             \
  constinit const ::kestor::mfc::CRuntimeClass Class::s_runtimeClass{                               \
      #Class, static_cast<int32_t>(sizeof(Class)), (schema), nullptr, &Base::s_runtimeClass, nullptr}; \
  const ::kestor::mfc::CRuntimeClass* Class::GetRuntimeClass() const { return &Class::s_runtimeClass; }

// A registered record with a create function; `Class` must be default-constructible and named
// without namespace qualification in the implementation macro's translation unit (the name is
// what the archive stores).
#define PD_DECLARE_PERSISTENT_CLASS(Class)                                   \
 public:                                                                     \
  static ::kestor::mfc::CRuntimeClass s_runtimeClass;                        \
  const ::kestor::mfc::CRuntimeClass* GetRuntimeClass() const override;      \
                                                                             \
 private:                                                                    \
  static const ::kestor::mfc::RuntimeClassRegistrar s_runtimeClassRegistrar; \
                                                                             \
 public:

#define PD_IMPLEMENT_PERSISTENT_CLASS(Class, Base, schema)                                            \
  constinit ::kestor::mfc::CRuntimeClass Class::s_runtimeClass{                                       \
      #Class, static_cast<int32_t>(sizeof(Class)), (schema),                                          \
      +[]() -> ::kestor::mfc::CObject* { return new Class; }, &Base::s_runtimeClass, nullptr};        \
  const ::kestor::mfc::CRuntimeClass* Class::GetRuntimeClass() const { return &Class::s_runtimeClass; } \
  const ::kestor::mfc::RuntimeClassRegistrar Class::s_runtimeClassRegistrar{&Class::s_runtimeClass};
