#include "ClassificationTestSupport.h"

#include "Attribute.h"
#include "ClassificationValues.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ComponentNotification.h"
#include "NotificationCenter.h"
#include "SchemaManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace classification_values_test {

using namespace classification_test;

std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

CAttributeNamed* Child(const CEntity& entity, const std::string& name) {
  return dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, U(name)));
}

std::string Text(const CAttributeNamed& dictionary, const char16_t* key) { return S(dictionary.GetValue(key).ToText()); }

bool Flag(const CAttributeNamed& dictionary, const char16_t* key) {
  bool flag = false;
  EXPECT_TRUE(dictionary.GetValue(key).GetBool(flag)) << S(key);
  return flag;
}

std::vector<std::string> Options(const CAttributeNamed& dictionary) {
  std::vector<std::string> texts;
  const CTypedValue options = dictionary.GetValue(u"options");
  if (const std::vector<CTypedValue>* elements = options.GetArrayElements()) {
    for (const CTypedValue& element : *elements) texts.push_back(S(element.ToText()));
  }
  return texts;
}

std::vector<std::string> Keys(const CAttributeNamed* dictionary) {
  std::vector<std::string> keys;
  if (dictionary != nullptr) {
    for (const auto& entry : dictionary->GetDictionary()) keys.push_back(S(entry.first));
  }
  return keys;
}

// Hears "Classification Changed" and the component change.
class Posts final : public kestor::IObserver {
 public:
  Posts() {
    CNotificationCenter::Instance().AddObserver(kClassificationChangedNotification, this);
    CNotificationCenter::Instance().AddObserver(kComponentNotification, this);
  }
  ~Posts() override { CNotificationCenter::Instance().RemoveObserver(this); }
  Posts(const Posts&) = delete;
  Posts& operator=(const Posts&) = delete;
  void OnNotification(const char* name, void* data) override {
    if (std::string(name) == kClassificationChangedNotification) {
      seen.push_back("classification " + std::to_string(*static_cast<const int32_t*>(data)));
    } else {
      seen.push_back("component " + std::to_string(static_cast<const ComponentNotificationInfo*>(data)->code));
    }
  }
  std::vector<std::string> seen;
};

// The model the by-name operations find: active, with a schema manager and a root.
class ActiveSchemaModel final : public entity_test::TestModel, public ISchemaManagerModel {
 public:
  ActiveSchemaModel() { SetActiveModel(static_cast<CModelContext*>(this)); }
  ~ActiveSchemaModel() override { SetActiveModel(static_cast<CModelContext*>(nullptr)); }
  ActiveSchemaModel(const ActiveSchemaModel&) = delete;
  ActiveSchemaModel& operator=(const ActiveSchemaModel&) = delete;
  void GetDefinitionsForSchemas(std::vector<CEntity*>&) const override {}
  CUndoHistory* GetUndoHistoryForSchemas() const override { return nullptr; }
  CSchemaManager* GetSchemaManager() const override { return manager.get(); }
  Owned<CSchemaManager> manager{new CSchemaManager(this)};
};

class ClassificationValuesTest : public ClassificationTest {
 protected:
  // Schema "S" of namespace "urn:t": Wall (the default type) with an enumeration, a choice, a
  // double, an untyped hidden attribute and a self-nesting Node; Door with one text.
  CSchema* MakeSchema(const std::string& name) {
    auto* schema = new CSchema(new CSchemaZipFile);
    schema->SetTargetNamespace(u"urn:t");
    schema->SetNamespacePrefix(u"t");
    schema->SetTitle(U(name));
    auto* colours = new CSchemaEnum(u"urn:t:Colours");
    colours->AddValue(u"red");
    colours->AddValue(u"blue");
    EXPECT_TRUE(schema->AddEnum(colours));
    CSchemaType* wall = AddType(*schema, "urn:t:Wall");
    AddAttribute(*wall, "urn:t:colour")->SetEnum(colours);
    AddAttribute(*wall, "urn:t:finish")->AddValue(u"rough");
    AddAttribute(*wall, "urn:t:height", Xsd("double"));
    AddAttribute(*wall, "urn:t:note")->SetHidden(true);
    AddAttribute(*wall, "urn:t:node", "urn:t:Node");
    CSchemaType* node = AddType(*schema, "urn:t:Node");
    AddAttribute(*node, "urn:t:node", "urn:t:Node");
    AddAttribute(*node, "urn:t:label", Xsd("string"));
    CSchemaType* door = AddType(*schema, "urn:t:Door");
    AddAttribute(*door, "urn:t:width", Xsd("long"));
    EXPECT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
    EXPECT_TRUE(schema->SetDefaultType(wall));
    return schema;
  }

  OwnedSchema schema{MakeSchema("S")};
  Owned<CComponentDefinition> definition{new CComponentDefinition()};
};

TEST_F(ClassificationValuesTest, ApplyingATypeBuildsTheDictionariesOfEveryShape) {
  Posts posts;
  ApplySchemaTypeToElement(definition.get(), schema.get(), nullptr, true);
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"classification 0", "component 2"}));
  EXPECT_TRUE(definition->IsClassified());
  CAttributeNamed* applied = GetAppliedSchemaTypes(definition.get());
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(Keys(applied), (std::vector<std::string>{"S"}));
  EXPECT_EQ(Text(*applied, u"S"), "Wall");

  CAttributeNamed* top = Child(*definition, "S");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Text(*top, u"SchemaType"), "urn:t:Wall");
  std::vector<std::string> names;
  for (CAttribute* attribute : *top->GetAttributeContainer()) {
    names.push_back(S(static_cast<CAttributeNamed*>(attribute)->GetName()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"colour", "finish", "height", "note", "node"}));

  const CAttributeNamed* colour = Child(*top, "colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(Options(*colour), (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(Text(*colour, u"value"), "red");
  EXPECT_EQ(Text(*colour, u"attribute_type"), "enumeration");
  const CAttributeNamed* finish = Child(*top, "finish");
  EXPECT_EQ(Options(*finish), (std::vector<std::string>{"rough"}));
  EXPECT_EQ(finish->GetValue(u"value").GetType(), CTypedValue::kString);
  EXPECT_EQ(Text(*finish, u"attribute_type"), "choice");
  const CAttributeNamed* height = Child(*top, "height");
  EXPECT_EQ(height->GetValue(u"value").GetType(), CTypedValue::kDouble);
  EXPECT_EQ(Text(*height, u"attribute_type"), "double");
  EXPECT_EQ(Keys(height), (std::vector<std::string>{"attribute_type", "is_hidden", "value"}));
  const CAttributeNamed* note = Child(*top, "note");
  EXPECT_EQ(note->GetValue(u"value").GetType(), 0);
  EXPECT_EQ(Text(*note, u"attribute_type"), "unknownType");
  EXPECT_TRUE(Flag(*note, u"is_hidden"));
  EXPECT_FALSE(Flag(*height, u"is_hidden"));

  // A type nesting itself stops after four levels: depth 4 offers the type's name as a choice.
  const CAttributeNamed* level = Child(*top, "node");
  for (int depth = 0; depth < 4; ++depth) {
    ASSERT_NE(level, nullptr) << depth;
    EXPECT_EQ(Keys(level), (std::vector<std::string>{"is_hidden"})) << depth;
    ASSERT_NE(Child(*level, "label"), nullptr) << depth;
    EXPECT_EQ(Text(*Child(*level, "label"), u"attribute_type"), "string");
    level = Child(*level, "node");
  }
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(Options(*level), (std::vector<std::string>{"Node"}));
  EXPECT_EQ(Text(*level, u"value"), "");
  EXPECT_EQ(Text(*level, u"attribute_type"), "choice");
  EXPECT_EQ(level->GetAttributeContainer() == nullptr || level->GetAttributeContainer()->GetCount() == 0, true);
}

TEST_F(ClassificationValuesTest, ApplyReplacesRemoveChecksTheTypeAndTheLastRemovalClears) {
  CSchemaType* door = schema->GetSchemaType(u"urn:t:Door");
  ASSERT_NE(door, nullptr);
  OwnedSchema other(MakeSchema("Other"));
  ApplySchemaTypeToElement(definition.get(), schema.get(), nullptr, false);
  ApplySchemaTypeToElement(definition.get(), other.get(), nullptr, false);
  {
    Posts posts;
    ApplySchemaTypeToElement(definition.get(), schema.get(), door, true);
    EXPECT_EQ(posts.seen,
              (std::vector<std::string>{"classification 1", "component 2", "classification 0", "component 2"}));
  }
  EXPECT_EQ(Keys(GetAppliedSchemaTypes(definition.get())), (std::vector<std::string>{"Other", "S"}));
  EXPECT_EQ(Text(*GetAppliedSchemaTypes(definition.get()), u"S"), "Door");
  EXPECT_EQ(Text(*Child(*definition, "S"), u"SchemaType"), "urn:t:Door");
  EXPECT_NE(Child(*Child(*definition, "S"), "width"), nullptr);
  EXPECT_NE(Child(*definition, "Other"), nullptr);

  {
    Posts posts;
    EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), schema.get(), schema->GetSchemaType(u"urn:t:Wall")));
    EXPECT_TRUE(posts.seen.empty());
    EXPECT_FALSE(RemoveSchemaFromElement(nullptr, schema.get(), nullptr));
    EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), nullptr, nullptr));
  }
  EXPECT_TRUE(RemoveSchemaFromElement(definition.get(), schema.get(), door));
  EXPECT_EQ(Child(*definition, "S"), nullptr);
  EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), schema.get(), nullptr));
  EXPECT_TRUE(RemoveSchemaFromElement(definition.get(), other.get(), nullptr));
  EXPECT_EQ(GetAppliedSchemaTypes(definition.get()), nullptr);
  EXPECT_FALSE(definition->IsClassified());

  // Null element or schema: nothing; a schema without default type removes and adds nothing.
  ApplySchemaTypeToElement(nullptr, schema.get(), nullptr, true);
  ApplySchemaTypeToElement(definition.get(), nullptr, nullptr, true);
  EXPECT_FALSE(definition->IsClassified());
}

TEST_F(ClassificationValuesTest, ByNameOperationsUseTheActiveModelsManager) {
  // Without an active model nothing happens.
  ApplySchemaTypeByName(definition.get(), u"S", u"", true);
  ApplyAllSchemasToElement(definition.get());
  EXPECT_FALSE(definition->IsClassified());

  ActiveSchemaModel model;
  CSchema* held = MakeSchema("S");
  model.manager->AddSchema(held);
  CSchema* second = MakeSchema("T");
  model.manager->AddSchema(second);

  ApplySchemaTypeByName(definition.get(), u"S", u"urn:t:Missing", true);
  ApplySchemaTypeByName(definition.get(), u"Nobody", u"", true);
  EXPECT_FALSE(definition->IsClassified());
  ApplySchemaTypeByName(definition.get(), u"S", u"urn:t:Door", true);
  EXPECT_EQ(Text(*GetAppliedSchemaTypes(definition.get()), u"S"), "Door");
  EXPECT_FALSE(RemoveSchemaFromElementByName(definition.get(), u"S", u"urn:t:Wall"));
  EXPECT_FALSE(RemoveSchemaFromElementByName(definition.get(), u"S", u"urn:t:Missing"));
  EXPECT_TRUE(RemoveSchemaFromElementByName(definition.get(), u"S", u"urn:t:Door"));

  ApplyAllSchemasToElement(definition.get());
  EXPECT_EQ(Keys(GetAppliedSchemaTypes(definition.get())), (std::vector<std::string>{"S", "T"}));
  {
    Posts posts;
    RemoveAllClassifications(definition.get());
    EXPECT_EQ(posts.seen, (std::vector<std::string>{"classification 1", "component 2", "classification 1",
                                                    "component 2"}));
  }
  EXPECT_FALSE(definition->IsClassified());
  EXPECT_EQ(Child(*definition, "T"), nullptr);

  // Instances in the root lose the schema on their definition.
  Owned<CComponentDefinition> root(new CComponentDefinition());
  auto* instance = new CComponentInstance();
  instance->SetDefinition(definition.get());
  root->AddEntity(instance);
  model.root = root.get();
  ApplySchemaTypeByName(definition.get(), u"T", u"", false);
  ApplySchemaTypeByName(definition.get(), u"S", u"", false);
  RemoveSchemaFromInstances(u"T", &model);
  EXPECT_EQ(Keys(GetAppliedSchemaTypes(definition.get())), (std::vector<std::string>{"S"}));
  model.root = nullptr;
}

TEST(ClassificationKindTest, NamesMapToKindsExactly) {
  const std::vector<std::pair<const char16_t*, int32_t>> kinds = {
      {u"string", CTypedValue::kString}, {u"double", CTypedValue::kDouble}, {u"long", CTypedValue::kInt},
      {u"float", CTypedValue::kFloat},   {u"boolean", CTypedValue::kBool},  {u"byte", CTypedValue::kByte},
      {u"short", CTypedValue::kShort},   {u"dateTime", CTypedValue::kTime}, {u"unknownType", 0}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(ClassificationKindFromName(name), kind);
  for (const char16_t* bad : {u"enumeration", u"choice", u"String", u"string ", u""}) {
    try {
      ClassificationKindFromName(bad);
      ADD_FAILURE() << S(bad);
    } catch (const apihelpers::CorruptClassificationAttribute& error) {
      EXPECT_STREQ(error.what(), "Unexpected attribute type");
    }
  }
}

TEST(ClassificationPathTest, FormatsAndParsesWithEscapes) {
  struct Case {
    std::vector<kestor_ustring> components;
    kestor_ustring text;
  };
  const std::vector<Case> formatted = {
      {{u"A:B", u"C/D", u"E"}, u"A|2B:C|1D/E"},
      {{u"S", u"T"}, u"S:T"},
      {{u"|\\()<>,"}, u"|||0|3|4|5|6|7"},
      {{u"a\tb", u"\u007f\u0085\u00a0"}, u"a|u0009b:|u007F|u0085\u00a0"},
      {{u"a", u"b", u"", u"c"}, u"a:b//c"},
  };
  for (const Case& c : formatted) {
    EXPECT_EQ(S(FormatClassificationAttributePath(c.components)), S(c.text));
    std::vector<kestor_ustring> parsed{u"stale"};
    ParseClassificationAttributePath(c.text, parsed);
    EXPECT_EQ(parsed, c.components) << S(c.text);
  }
  const std::vector<Case> parsed = {
      {{u"A"}, u"|u0041"},
      {{u"x"}, u"|uzz12x"},
      {{u"ab|"}, u"ab|"},
      {{u"x/y", u"z"}, u"x/y:z"},
      {{u"a", u"b:c"}, u"a:b:c"},
      {{u"a"}, u"a:"},
      {{u"", u"b"}, u":b"},
      {{u"xu1"}, u"x|u1"},
      {{u"q"}, u"|q"},
      {{}, u""},
  };
  for (const Case& c : parsed) {
    std::vector<kestor_ustring> out;
    ParseClassificationAttributePath(c.text, out);
    EXPECT_EQ(out, c.components) << S(c.text);
  }
}

}  // namespace classification_values_test
