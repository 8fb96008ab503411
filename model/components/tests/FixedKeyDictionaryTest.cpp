/*
 * Checks the registry that makes ready-filled named dictionaries for a class id, and what becomes
 * of them when a model is stored. One test asks the registry directly for its templates, labels
 * and values; the other builds a model with an ordinary definition and a group, stores it for
 * several targets and searches the bytes for the dictionary names. The set names and keys are
 * written out here, so a changed template needs a matching change in these tests.
 */
#include "Attribute.h"
#include "ComponentTestSupport.h"
#include "FixedKeyDictionaryRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace fixed_key_dictionary_test {

using namespace entity_test;
using namespace component_test;
using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;

class FixedDictionaryTest : public EntityTest {
 protected:
  FixedDictionaryTest() { DisableUndoRecording(); }
};

kestor_ustring U(const char* text) { return kestor_ustring::FromUtf8(text); }

TEST_F(FixedDictionaryTest, RegistryTemplatesLabelsAndQueries) {
  FixedKeyDictionaryRegistry& registry = FixedKeyDictionaryRegistry::Get();
  EXPECT_TRUE(FixedKeyDictionaryRegistry::Exists());
  EXPECT_EQ(registry.CreateDictionaries(kClassGroup), nullptr) << "groups have no templates";
  struct Case {
    int32_t classId;
    const char* name;
    std::vector<const char*> keys;
  };
  for (const Case& c : {Case{kClassComponentDefinition, "PD_DefinitionSet", {"Price", "Size", "Url"}},
                        Case{kClassComponentInstance, "PD_InstanceSet", {"Owner", "Status"}}}) {
    SCOPED_TRACE(c.name);
    auto made = registry.CreateDictionaries(c.classId);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->size(), 1u);
    // The list hands out plain pointers, so the test takes over the dictionary and deletes it at
    // the end of the pass.
    std::unique_ptr<CAttributeNamed> dictionary(made->front());
    EXPECT_EQ(Utf8(dictionary->GetName()), c.name);
    std::vector<std::string> keys;
    for (const auto& [key, value] : dictionary->GetDictionary()) {
      keys.push_back(Utf8(key));
      EXPECT_EQ(value.GetType(), CTypedValue::kString);
    }
    // Comparing vectors checks the order of iteration too: a dictionary walking Size before Price
    // would fail although its keys are right.
    EXPECT_EQ(keys, std::vector<std::string>(c.keys.begin(), c.keys.end()));
    auto again = registry.CreateDictionaries(c.classId);
    // The first dictionary is still alive, so a different address proves a separate object and not
    // reused memory.
    std::unique_ptr<CAttributeNamed> second(again->front());
    EXPECT_NE(second.get(), dictionary.get()) << "every call makes new copies";
    EXPECT_TRUE(registry.IsTemplateName(U(c.name)));
    EXPECT_TRUE(registry.TemplateHasKey(U(c.name), U(c.keys[0])));
    EXPECT_FALSE(registry.TemplateHasKey(U(c.name), U("Colour")));
  }
  EXPECT_FALSE(registry.IsTemplateName(U("pd_definitionset"))) << "names are exact";
  EXPECT_EQ(registry.GetTemplateValue(U("pd_definitionset"), U("Price")).GetType(), CTypedValue::kString)
      << "the value lookup ignores case";
  EXPECT_EQ(registry.GetTemplateValue(U("Nothing"), U("Price")).GetType(), CTypedValue::kEmpty);
  EXPECT_EQ(Utf8(registry.GetLabel(U("Url"))), "URL");
  EXPECT_EQ(Utf8(registry.GetLabel(U("Owner"))), "Owner");
  EXPECT_TRUE(registry.GetLabel(U("Colour")).empty());
  // A string value with no characters does not count as text; one filled value, here XL, is enough
  // to turn the answer.
  FixedKeyDictionaryRegistry::Values values{{U("Price"), CTypedValue::FromString(U(""))}};
  EXPECT_FALSE(FixedKeyDictionaryRegistry::HasNonEmptyText(values));
  values[U("Size")] = CTypedValue::FromString(U("XL"));
  EXPECT_TRUE(FixedKeyDictionaryRegistry::HasNonEmptyText(values));
}

// Saved for 17000 a model holds neither dictionary; saved again for 19000 it holds both.
TEST_F(FixedDictionaryTest, OlderTargetsLeaveBothOutAndTheNextSaveWritesThem) {
  ComponentPtr root(new CComponent);
  CComponentDefinition* definition = MakeDefinition("Chair");
  root->GetDefinitionList()->Add(definition);
  CComponentInstance* placement = definition->CreateInstance();
  root->Add(placement);
  CComponentDefinition* group = MakeDefinition("Group", CComponentDefinitionBase::kGroupDefinition);
  root->GetDefinitionList()->Add(group);
  root->Add(group->CreateInstance());
  // Writes the bare name through an archive for the same target and looks for those bytes in the
  // stored model, so both sides use the same string encoding.
  auto holds = [&](int32_t target, const char* name) {
    const Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(root.get()); });
    return Holds(bytes, StoreFor(target, [&](CArchive& ar) { ar.WriteString(U(name)); }));
  };
  // The order matters: 17000 comes again after 19000 to show that a full save does not carry over
  // into an older one, and 18000 is the lowest of these targets expected to hold the names.
  for (int32_t target : {3000, 13000, 17000, 19000, 17000, 18000}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(holds(target, "PD_DefinitionSet"), target >= 18000);
    EXPECT_EQ(holds(target, "PD_InstanceSet"), target >= 18000);
    // Leaving a dictionary out must not mark the live model: after each pass both attributes are
    // still there with their save flag on, or the next save would lose them.
    EXPECT_TRUE(placement->FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName))->GetSaveFlag());
    EXPECT_TRUE(definition->FindAttribute(kClassAttributeNamed, kestor_ustring(kDefinitionSetName))->GetSaveFlag());
  }
  // Read back from 19000, both are there.
  const Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(root.get()); });
  CComponent* read = nullptr;
  LoadWith(RegisteredMapCopy(19000), bytes,
           [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
  std::unique_ptr<CComponent, Erased> owned(read);
  auto* readDefinition = static_cast<CComponentDefinition*>(read->GetDefinitionList()->FindByName(U("Chair")));
  ASSERT_NE(readDefinition, nullptr);
  EXPECT_NE(readDefinition->FindAttribute(kClassAttributeNamed, kestor_ustring(kDefinitionSetName)), nullptr);
  EXPECT_NE(readDefinition->GetInstanceAt(0)->FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName)),
            nullptr);
  auto* readGroup = static_cast<CComponentDefinition*>(read->GetDefinitionList()->FindByName(U("Group")));
  EXPECT_EQ(readGroup->GetAttributeContainer(), nullptr) << "groups get neither";
  EXPECT_EQ(readGroup->GetInstanceAt(0)->GetAttributeContainer(), nullptr);
}

}  // namespace fixed_key_dictionary_test
