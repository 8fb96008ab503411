/*
 * Builds one process-wide map from older schema namespace URIs to canonical ones, filled from a
 * constant list. Instance creates the map on demand and hands out a reference into it, and Release
 * destroys it. The filling step is a free function, so another table can apply its own list in the
 * same way.
 */
#include "KestorNamespaceConversionMap.h"

#include "XmlNamespaces.h"

namespace kestor {

namespace {

// Constant-initialised, so any static initialiser may ask for the table.
KestorNamespaceConversionMap* g_instance = nullptr;

// Canonical URIs map to themselves too, so looking one up finds a non-empty conversion and not an
// unknown key.
constexpr NamespaceConversion kConversions[] = {
    {KESTOR_XML_SECOND_HOST "/schemas/1.0/references", xmlns::kReferences},
    {KESTOR_XML_SECOND_HOST "/schemas/1.0/documentproperties", xmlns::kDocumentProperties},
    {KESTOR_XML_SECOND_HOST "/schemas/1.0/preferences", xmlns::kPreferences},
    {KESTOR_XML_SECOND_HOST "/schemas/1.0/types", xmlns::kTypes},
    {KESTOR_XML_THIRD_HOST "/schemas/plandrix/1.0/references", xmlns::kReferences},
    {KESTOR_XML_THIRD_HOST "/schemas/plandrix/1.0/documentproperties", xmlns::kDocumentProperties},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/preferences", xmlns::kPreferences},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/types", xmlns::kTypes},
    {KESTOR_XML_THIRD_HOST "/schemas/plandrix/preferences", xmlns::kPreferences},
    {xmlns::kReferences, xmlns::kReferences},
    {xmlns::kDocumentProperties, xmlns::kDocumentProperties},
    {xmlns::kPreferences, xmlns::kPreferences},
    {xmlns::kTypes, xmlns::kTypes},
    {xmlns::kXmlSchemaInstance, xmlns::kXmlSchemaInstance},
};

}  // namespace

void AssignNamespaceConversions(NamespaceConversionTable& table, std::span<const NamespaceConversion> conversions) {
  for (const NamespaceConversion& conversion : conversions) {
    table[conversion.oldUri] = conversion.canonicalUri;
  }
}

KestorNamespaceConversionMap::KestorNamespaceConversionMap() { AssignNamespaceConversions(map_, kConversions); }

// No lock guards the pointer, so the first call and Release must not overlap with other calls.
const NamespaceConversionTable& KestorNamespaceConversionMap::Instance() {
  if (g_instance == nullptr) {
    g_instance = new KestorNamespaceConversionMap();
  }
  return g_instance->map_;
}

// References handed out by Instance are invalid afterwards; a second call in a row does nothing.
void KestorNamespaceConversionMap::Release() {
  delete g_instance;
  g_instance = nullptr;
}

}  // namespace kestor
