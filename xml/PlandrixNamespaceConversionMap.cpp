/*
 * Extends the platform's namespace conversions with those of the model-level schemas, in a second
 * process-wide map. The first Instance call fetches the platform table, copies it and assigns the
 * local entries over the copy. Release drops both tables, and the destructor of a static object
 * calls it at unload.
 */
#include "PlandrixNamespaceConversionMap.h"

#include "XmlNamespaces.h"

namespace plandrix {

namespace {

namespace xmlns = kestor::xmlns;

PlandrixNamespaceConversionMap* g_instance = nullptr;

// Both tables go when the library is unloaded.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() { PlandrixNamespaceConversionMap::Release(); }
} g_releaseAtUnload;

// kXmlSchemaInstance is in the platform list as well; both lists map it to itself, so assigning it
// again changes nothing.
constexpr kestor::NamespaceConversion kConversions[] = {
    {KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/material", xmlns::kMaterial},
    {KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/npr", xmlns::kNpr},
    {KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/style", xmlns::kStyle},
    {KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/wmlist", xmlns::kWmlist},
    {KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/classification", xmlns::kClassification},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/material", xmlns::kMaterial},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/npr", xmlns::kNpr},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/style", xmlns::kStyle},
    {KESTOR_XML_THIRD_HOST "/schemas/kestor/wmlist", xmlns::kWmlist},
    {xmlns::kMaterial, xmlns::kMaterial},
    {xmlns::kNpr, xmlns::kNpr},
    {xmlns::kStyle, xmlns::kStyle},
    {xmlns::kWmlist, xmlns::kWmlist},
    {xmlns::kMetadata, xmlns::kMetadata},
    {xmlns::kClassification, xmlns::kClassification},
    {xmlns::kXmlSchemaInstance, xmlns::kXmlSchemaInstance},
};

}  // namespace

PlandrixNamespaceConversionMap::PlandrixNamespaceConversionMap()
    : map_(kestor::KestorNamespaceConversionMap::Instance()) {
  // Runs after the copy, so for a key in both lists the entry given here wins.
  kestor::AssignNamespaceConversions(map_, kConversions);
}

const kestor::NamespaceConversionTable& PlandrixNamespaceConversionMap::Instance() {
  if (g_instance == nullptr) {
    g_instance = new PlandrixNamespaceConversionMap();
  }
  return g_instance->map_;
}

// References taken from the platform's own Instance end here as well, not just those from this
// class.
void PlandrixNamespaceConversionMap::Release() {
  delete g_instance;
  g_instance = nullptr;
  kestor::KestorNamespaceConversionMap::Release();
}

}  // namespace plandrix
