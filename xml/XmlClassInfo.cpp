#include "XmlClassInfo.h"

#include <map>
#include <string_view>

namespace kestor {

namespace {

using Registry = std::map<std::string, XmlClassInfo*, std::less<>>;

// Constant-initialised: registrations from any static initialiser find it in a defined state.
// Created by the first registration, deleted when the last record leaves.
Registry* g_registry = nullptr;

}  // namespace

XmlClassInfo::XmlClassInfo(const char* className, const char* localName, const char* namespaceUri,
                           XmlObjectFactory factory) {
  RegisterXmlClass(*this, className, localName, namespaceUri, 0, 0, factory);
}

XmlClassInfo::~XmlClassInfo() {
  if (g_registry == nullptr) {
    return;
  }
  // Only our own entry: a later registration under the same key stays registered.
  const auto entry = g_registry->find(key);
  if (entry != g_registry->end() && entry->second == this) {
    g_registry->erase(entry);
  }
  if (g_registry->empty()) {
    delete g_registry;
    g_registry = nullptr;
  }
}

IXMLSerializableObject* XmlClassInfo::CreateObject() const { return factory != nullptr ? factory() : nullptr; }

void RegisterXmlClass(XmlClassInfo& record, const char* className, const char* localName,
                      const char* namespaceUri, uint64_t reservedValue, int32_t reservedNumber,
                      XmlObjectFactory factory) {
  if (g_registry != nullptr && !record.key.empty()) {
    // Registered again under another key: the old entry must not outlive the record.
    const auto old = g_registry->find(record.key);
    if (old != g_registry->end() && old->second == &record) {
      g_registry->erase(old);
    }
  }
  record.className = className != nullptr ? className : "";
  record.localName = localName != nullptr ? localName : "";
  record.namespaceUri = namespaceUri != nullptr ? namespaceUri : "";
  record.key = record.namespaceUri + ":" + record.localName;
  record.reservedValue = reservedValue;
  record.reservedNumber = reservedNumber;
  record.factory = factory;
  if (g_registry == nullptr) {
    g_registry = new Registry();
  }
  (*g_registry)[record.key] = &record;
}

const XmlClassInfo* FindXmlClass(const char* key) {
  if (g_registry == nullptr || key == nullptr) {
    return nullptr;
  }
  const auto entry = g_registry->find(std::string_view(key));
  return entry != g_registry->end() ? entry->second : nullptr;
}

}  // namespace kestor
