/*
 * Checks the two tables that map older namespace URIs to the canonical ones, first by their
 * entries and then by reading documents through them. The model table holds the platform entries
 * plus its own, and both are reached through a shared Instance. The last test hands the model
 * table to a reader and looks elements up by canonical names only.
 */
#include "KestorNamespaceConversionMap.h"
#include "PlandrixNamespaceConversionMap.h"
#include "XMLInput.h"
#include "XmlNamespaces.h"

#include <gtest/gtest.h>

#include <memory>

namespace xml_namespace_test {

using kestor::KestorNamespaceConversionMap;
using kestor::utils::kestor_ustring;
using plandrix::PlandrixNamespaceConversionMap;
namespace xmlns = kestor::xmlns;

TEST(XmlNamespace, PlatformTableMapsOlderUrisToCanonicalOnes) {
  const kestor::NamespaceConversionTable& table = KestorNamespaceConversionMap::Instance();
  // The exact size has to be updated whenever an entry is added or removed.
  EXPECT_EQ(table.size(), 14u);
  EXPECT_EQ(&table, &KestorNamespaceConversionMap::Instance());
  // Canonical URIs also appear as keys and map to themselves, as the last two rows show.
  const std::pair<const char*, const char*> expected[] = {
      {KESTOR_XML_SECOND_HOST "/schemas/1.0/types", xmlns::kTypes},
      {KESTOR_XML_THIRD_HOST "/schemas/plandrix/1.0/references", xmlns::kReferences},
      {KESTOR_XML_THIRD_HOST "/schemas/plandrix/preferences", xmlns::kPreferences},
      {xmlns::kDocumentProperties, xmlns::kDocumentProperties},
      {xmlns::kXmlSchemaInstance, xmlns::kXmlSchemaInstance},
  };
  for (const auto& [old, canonical] : expected) {
    const auto found = table.find(old);
    ASSERT_NE(found, table.end()) << old;
    EXPECT_EQ(found->second, canonical);
  }
  // Targets must begin with the canonical host, hence position 0. The XML Schema instance
  // namespace is a public standard one and is exempt.
  for (const auto& [old, canonical] : table) {
    if (canonical != xmlns::kXmlSchemaInstance) {
      EXPECT_EQ(canonical.Find(KESTOR_XML_CANONICAL_HOST), 0) << canonical;
    }
  }
}

TEST(XmlNamespace, ModelTableAddsTheModelSchemas) {
  const kestor::NamespaceConversionTable& table = PlandrixNamespaceConversionMap::Instance();
  EXPECT_EQ(table.size(), 29u);
  // Platform entries must appear unchanged in the larger table; with 14 of them, 15 of the 29
  // belong to the model.
  for (const auto& [old, canonical] : KestorNamespaceConversionMap::Instance()) {
    ASSERT_TRUE(table.contains(old));
    EXPECT_EQ(table.at(old), canonical);
  }
  EXPECT_EQ(table.at(KESTOR_XML_THIRD_HOST "/schemas/kestor/wmlist"), xmlns::kWmlist);
  EXPECT_EQ(table.at(KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/classification"), xmlns::kClassification);
  EXPECT_EQ(table.at(xmlns::kMetadata), xmlns::kMetadata);
  EXPECT_FALSE(table.contains(xmlns::kStyleDocumentProperties));
}

TEST(XmlNamespace, ReleaseTwiceIsHarmlessAndInstanceRebuilds) {
  // No reference from Instance is held across these calls; both tables are asked for afresh and
  // must be complete again.
  PlandrixNamespaceConversionMap::Release();
  PlandrixNamespaceConversionMap::Release();
  EXPECT_EQ(PlandrixNamespaceConversionMap::Instance().size(), 29u);
  EXPECT_EQ(KestorNamespaceConversionMap::Instance().size(), 14u);
}

struct InputDeleter {
  void operator()(kestor::IXMLInput* input) const { kestor::ReleaseXMLInput(input); }
};

// Reads the item of a style document declaring `uri` with the canonical style names.
bool ReadsWithCanonicalNames(const std::string& uri, const char* canonical) {
  const std::string text = "<s:style xmlns:s='" + uri + "'><s:item id='4'/></s:style>";
  std::unique_ptr<kestor::IXMLInput, InputDeleter> in(kestor::CreateXMLInputFromText(text.c_str()));
  // Must come before the first FindChildElement, because names already met are not converted.
  in->AddNamespaceConversions(PlandrixNamespaceConversionMap::Instance());
  const std::string ns = canonical;
  int id = 0;
  // The order matters: the item is looked up inside the style element, and the attribute is read
  // from the item. Comparing with 4 proves that the value was really read.
  return in->FindChildElement((ns + ":style").c_str()) && in->FindChildElement((ns + ":item").c_str()) &&
         in->ReadAttribute("id", id) && id == 4;
}

TEST(XmlNamespace, OlderDocumentsReadWithCanonicalNames) {
  EXPECT_TRUE(ReadsWithCanonicalNames(KESTOR_XML_THIRD_HOST "/schemas/kestor/style", xmlns::kStyle));
  EXPECT_TRUE(ReadsWithCanonicalNames(KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/style", xmlns::kStyle));
  EXPECT_TRUE(ReadsWithCanonicalNames(xmlns::kStyle, xmlns::kStyle));
  // The style document properties have no older form.
  EXPECT_TRUE(ReadsWithCanonicalNames(xmlns::kStyleDocumentProperties, xmlns::kStyleDocumentProperties));
  // With no table entry the older URI stays as it is, so the lookup by canonical name finds
  // nothing.
  EXPECT_FALSE(ReadsWithCanonicalNames(KESTOR_XML_SECOND_HOST "/schemas/plandrix/1.0/style_document_properties",
                                       xmlns::kStyleDocumentProperties));
}

}  // namespace xml_namespace_test
