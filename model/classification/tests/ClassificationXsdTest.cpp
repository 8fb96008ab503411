// A schema read from an XSD document, a type with nested types applied to a definition, and its
// values read and set by path: the reader, the resolution of nested types and the value rules
// working together.
#include "ClassificationTestSupport.h"

#include "Attribute.h"
#include "ClassificationInfo.h"
#include "ClassificationValues.h"
#include "ComponentDefinition.h"
#include "SchemaManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace classification_xsd_test {

using namespace classification_test;

// Wall holds an enumeration, a text and a Frame, which holds a double and a Glass (an integer
// and a boolean): nested two deep.
constexpr const char* kBuildXsd =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:b=\"urn:b\" targetNamespace=\"urn:b\">"
    "<xs:simpleType name=\"Colour\"><xs:restriction base=\"xs:string\">"
    "<xs:enumeration value=\"red\"/><xs:enumeration value=\"blue\"/></xs:restriction></xs:simpleType>"
    "<xs:complexType name=\"Glass\"><xs:sequence><xs:element name=\"panes\" type=\"xs:int\"/>"
    "<xs:element name=\"coated\" type=\"xs:boolean\"/></xs:sequence></xs:complexType>"
    "<xs:complexType name=\"Frame\"><xs:sequence><xs:element name=\"depth\" type=\"xs:double\"/>"
    "<xs:element name=\"glass\" type=\"b:Glass\"/></xs:sequence></xs:complexType>"
    "<xs:complexType name=\"Wall\"><xs:sequence><xs:element name=\"colour\" type=\"b:Colour\"/>"
    "<xs:element name=\"label\" type=\"xs:string\"/><xs:element name=\"frame\" type=\"b:Frame\"/>"
    "</xs:sequence></xs:complexType>"
    "<xs:element name=\"Wall\" type=\"b:Wall\"/>"
    "</xs:schema>";

// Gives the schema manager the model it requires while offering nothing: no definitions to update,
// no undo history and no manager. The test therefore hands the loaded schema on directly and
// doesn't look it up by name through an active model.
class NoModel final : public ISchemaManagerModel {
 public:
  void GetDefinitionsForSchemas(std::vector<CEntity*>&) const override {}
  CUndoHistory* GetUndoHistoryForSchemas() const override { return nullptr; }
  CSchemaManager* GetSchemaManager() const override { return nullptr; }
};

// A null entity or one without a container gives an empty list, so a failed lookup can be passed
// straight in and shows as a difference in the comparison. Attributes of other classes are
// skipped, and the rest keep their container order.
std::vector<std::string> ChildNames(const CEntity* entity) {
  std::vector<std::string> names;
  if (entity == nullptr || entity->GetAttributeContainer() == nullptr) return names;
  for (CAttribute* attribute : *entity->GetAttributeContainer()) {
    if (const auto* named = dynamic_cast<const CAttributeNamed*>(attribute)) names.push_back(named->GetName().ToUtf8());
  }
  return names;
}

using Path = std::vector<kestor_ustring>;

// The manager is built with the address of the model, so the model has to be declared first: it
// then exists before the manager and is destroyed after it.
class ClassificationXsdTest : public ClassificationTest {
 protected:
  NoModel model;
  Owned<CSchemaManager> manager{new CSchemaManager(&model)};
  Owned<CComponentDefinition> definition{new CComponentDefinition()};
};

TEST_F(ClassificationXsdTest, NestedTypesFromAnXsdAreAppliedAndTheirValuesSetByPath) {
  // The result starts at -1 so that the 0 checked below must have been written by the load itself.
  int32_t result = -1;
  CSchema* schema = manager->LoadSchema(U(MakeFile("Build.xsd", kBuildXsd)), &result, nullptr);
  ASSERT_EQ(result, 0);
  ASSERT_NE(schema, nullptr);
  // The type is looked up by its short name here, yet the dictionary below stores the full
  // "urn:b:Wall". The document sets no title, and the schema is known as "Build", like the file
  // without its extension. That name starts each path in this test.
  ApplySchemaTypeToElement(definition.get(), schema, schema->GetSchemaType(u"Wall"), false);

  // The dictionaries follow the types, in document order, nested as the types nest.
  const CAttributeNamed* build = FindSchemaDictionary(definition.get(), u"Build");
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->GetValue(u"SchemaType").ToText().ToUtf8(), "urn:b:Wall");
  EXPECT_EQ(ChildNames(build), (std::vector<std::string>{"colour", "label", "frame"}));
  // A path names the schema, then the applied type, then one attribute for each level. The types
  // Frame and Glass don't appear in it, just the attributes "frame" and "glass" that hold them.
  const Path frame{u"Build", u"Wall", u"frame"};
  EXPECT_EQ(ChildNames(FindClassificationDictionary(definition.get(), frame)),
            (std::vector<std::string>{"depth", "glass"}));
  const Path glass{u"Build", u"Wall", u"frame", u"glass"};
  EXPECT_EQ(ChildNames(FindClassificationDictionary(definition.get(), glass)),
            (std::vector<std::string>{"panes", "coated"}));

  // Choices and damaged attributes have no outcome here because this document produces neither.
  // Should such an exception come up, it isn't caught below and fails the test.
  enum Outcome { kSet, kRefused, kWrongType, kNotOption };
  struct Case {
    const char* path;  // the path's text form
    CTypedValue value;
    Outcome outcome;
  };
  // Order matters, since the cases write to one definition: 3 is stored before 3.0 is refused, and
  // "blue" before "green". The refused paths cover three reasons: "frame" holds nested attributes
  // and no value, "tint" doesn't exist, and Door isn't the applied type even though "label" is an
  // attribute of Wall.
  const Case cases[] = {
      {"Build:Wall/frame/glass/panes", CTypedValue(int32_t{3}), kSet},
      {"Build:Wall/frame/glass/panes", CTypedValue(3.0), kWrongType},
      {"Build:Wall/frame/glass/coated", CTypedValue(true), kSet},
      {"Build:Wall/frame/glass/coated", CTypedValue::FromString(u"yes"), kWrongType},
      {"Build:Wall/frame/depth", CTypedValue(0.25), kSet},
      {"Build:Wall/colour", CTypedValue::FromString(u"blue"), kSet},
      {"Build:Wall/colour", CTypedValue::FromString(u"green"), kNotOption},
      {"Build:Wall/label", CTypedValue::FromString(u"north"), kSet},
      {"Build:Wall/frame", CTypedValue::FromString(u"x"), kRefused},
      {"Build:Wall/frame/glass/tint", CTypedValue::FromString(u"x"), kRefused},
      {"Build:Door/label", CTypedValue::FromString(u"x"), kRefused},
  };
  for (const Case& c : cases) {
    Path path;
    ParseClassificationAttributePath(kestor_ustring(c.path), path);
    // Formatting the parsed path must give the same text back, which shows that the path was split
    // as intended before it is used. Without this check, a badly split path could pass as an
    // expected refusal.
    EXPECT_EQ(FormatClassificationAttributePath(path).ToUtf8(), c.path);
    Outcome got = kRefused;
    try {
      got = SetClassificationValue(definition.get(), path, c.value) ? kSet : kRefused;
    } catch (const apihelpers::InvalidClassificationValueType&) {
      got = kWrongType;
    } catch (const apihelpers::InvalidClassificationValueOption&) {
      got = kNotOption;
    }
    EXPECT_EQ(got, c.outcome) << c.path;
    CTypedValue read;
    // A value that was set is read back through the same path and compared by kind as well as by
    // text, since values of different kinds can have the same text.
    if (got == kSet) {
      ASSERT_TRUE(GetClassificationValue(definition.get(), path, read)) << c.path;
      EXPECT_EQ(read.GetType(), c.value.GetType()) << c.path;
      EXPECT_EQ(read.ToText().ToUtf8(), c.value.ToText().ToUtf8()) << c.path;
    }
  }
  // A refused value left the earlier one.
  CTypedValue panes;
  // The path is given as separate components this time, so the check on the stored value doesn't
  // depend on the parser used in the loop.
  ASSERT_TRUE(GetClassificationValue(definition.get(), {u"Build", u"Wall", u"frame", u"glass", u"panes"}, panes));
  EXPECT_EQ(panes.ToText().ToUtf8(), "3");
  CTypedValue colour;
  ASSERT_TRUE(GetClassificationValue(definition.get(), {u"Build", u"Wall", u"colour"}, colour));
  EXPECT_EQ(colour.ToText().ToUtf8(), "blue");
}

}  // namespace classification_xsd_test
