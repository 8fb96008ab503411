#pragma once
// The XML class registry: qualified element name (namespace URI ":" local name) to the record of
// the class that persists as that element, with a factory for the reader.
//
// A class registers itself in its own source file, at global scope:
//
//   class CMaterial : public kestor::IXMLSerializableObject {
//     KESTOR_DECLARE_XML_CLASS()
//     ...
//   };
//   KESTOR_REGISTER_XML_CLASS(CMaterial, "CMaterial", "material", kestor::xmlns::kMaterial);
//
// The record is built on first use and the registration runs while the library loads, so
// neither depends on the order in which translation units initialise.

#include "XMLSerializableObject.h"

#include <cstdint>
#include <string>

namespace kestor {

using XmlObjectFactory = IXMLSerializableObject* (*)();

struct XmlClassInfo {
  XmlClassInfo() = default;
  // Fills the record and registers it (RegisterXmlClass with zero reserved fields).
  XmlClassInfo(const char* className, const char* localName, const char* namespaceUri, XmlObjectFactory factory);
  // Takes the record's key out of the registry.
  ~XmlClassInfo();
  // The registry keeps the record's address.
  XmlClassInfo(const XmlClassInfo&) = delete;
  XmlClassInfo& operator=(const XmlClassInfo&) = delete;

  // A new object of the class (count 0 for counted classes), or null without a factory.
  IXMLSerializableObject* CreateObject() const;

  std::string className;
  std::string localName;
  std::string namespaceUri;
  std::string key;  // namespaceUri + ":" + localName
  int32_t reservedNumber = 0;
  uint64_t reservedValue = 0;
  XmlObjectFactory factory = nullptr;
};

// Fills `record` and makes it the registry's entry for its key (replacing an earlier one).
void RegisterXmlClass(XmlClassInfo& record, const char* className, const char* localName,
                      const char* namespaceUri, uint64_t reservedValue, int32_t reservedNumber,
                      XmlObjectFactory factory);

// The record registered under exactly `key` (namespace URI ":" local name), or null.
const XmlClassInfo* FindXmlClass(const char* key);

template <class T>
IXMLSerializableObject* CreateXmlObject() {
  return new T();
}

// Touches a class's record while the library loads (instantiated by KESTOR_REGISTER_XML_CLASS).
template <class T>
struct XmlClassLoader {
  static inline const XmlClassInfo& record = T::GetXmlClass();
};

}  // namespace kestor

// In the class body: the static record accessor and GetXmlName returning it.
#define KESTOR_DECLARE_XML_CLASS()                                   \
 public:                                                             \
  static const ::kestor::XmlClassInfo& GetXmlClass();                \
  const ::kestor::XmlClassInfo& GetXmlName() const override { return GetXmlClass(); }

// At global scope of the class's source file: defines GetXmlClass and registers the class.
#define KESTOR_REGISTER_XML_CLASS(Class, className, localName, namespaceUri)                        \
  const ::kestor::XmlClassInfo& Class::GetXmlClass() {                                              \
    static const ::kestor::XmlClassInfo record(className, localName, namespaceUri,                  \
                                               &::kestor::CreateXmlObject<Class>);                  \
    return record;                                                                                  \
  }                                                                                                 \
  template struct ::kestor::XmlClassLoader<Class>
