/*
 * Applies schema types to a component definition and checks the attribute dictionaries this
 * leaves, the notifications posted and the values later read or set by path. The fixture makes a
 * schema and a bare definition for each test, and a test then applies, changes or removes types on
 * that definition. Applied state sits in two places that have to agree: a dictionary from schema
 * name to type name, and a tree of named dictionaries for each schema. Small helpers turn both
 * into strings and lists so that whole shapes can be compared at once. Two plain tests at the end
 * check type names and path text without a model.
 */
#include "ClassificationTestSupport.h"

#include "Attribute.h"
#include "ClassificationInfo.h"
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

// Dictionaries are entities too, so the same lookup goes from the definition to a schema and from
// there down through nested attributes. A missing name, or an attribute of another class, gives
// null, which a caller has to check before it goes on.
CAttributeNamed* Child(const CEntity& entity, const std::string& name) {
  return dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, U(name)));
}

std::string Text(const CAttributeNamed& dictionary, const char16_t* key) { return S(dictionary.GetValue(key).ToText()); }

// A key that holds no boolean records a failure but doesn't stop the test, and false is returned.
// An expectation of false is therefore still reported when the key is missing.
bool Flag(const CAttributeNamed& dictionary, const char16_t* key) {
  bool flag = false;
  EXPECT_TRUE(dictionary.GetValue(key).GetBool(flag)) << S(key);
  return flag;
}

std::vector<std::string> Options(const CAttributeNamed& dictionary) {
  std::vector<std::string> texts;
  // The value stays in a local for the whole loop, because the element pointer taken from it must
  // not outlive it. A value that isn't an array gives no elements and so an empty list.
  const CTypedValue options = dictionary.GetValue(u"options");
  if (const std::vector<CTypedValue>* elements = options.GetArrayElements()) {
    for (const CTypedValue& element : *elements) texts.push_back(S(element.ToText()));
  }
  return texts;
}

// Keys come in the dictionary's own iteration order, which the expectations take to be sorted:
// "attribute_type", "is_hidden", "value". Null gives an empty list, so a missing dictionary shows
// up as a difference and not as a crash.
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
  // The notification centre is given this object's address, so copying is off and the destructor
  // withdraws it. Tests keep the observer in a narrow scope to hear just the calls made there.
  Posts() {
    CNotificationCenter::Instance().AddObserver(kClassificationChangedNotification, this);
    CNotificationCenter::Instance().AddObserver(kComponentNotification, this);
  }
  ~Posts() override { CNotificationCenter::Instance().RemoveObserver(this); }
  Posts(const Posts&) = delete;
  Posts& operator=(const Posts&) = delete;
  // The name decides what the data pointer means: a plain int32_t for the classification change, a
  // ComponentNotificationInfo for the other name registered. Both go into one list in order of
  // arrival, so a test also checks how the two kinds interleave: applying gives "classification
  // 0", "component 2", and removing gives "classification 1", "component 2".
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
  // The manager member is built before this body runs and destroyed after the destructor's body,
  // so the model is never active without its manager. The typed null in the destructor passes the
  // same pointer type as the call here.
  ActiveSchemaModel() { SetActiveModel(static_cast<CModelContext*>(this)); }
  ~ActiveSchemaModel() override { SetActiveModel(static_cast<CModelContext*>(nullptr)); }
  ActiveSchemaModel(const ActiveSchemaModel&) = delete;
  ActiveSchemaModel& operator=(const ActiveSchemaModel&) = delete;
  void GetDefinitionsForSchemas(std::vector<CEntity*>&) const override {}
  CUndoHistory* GetUndoHistoryForSchemas() const override { return nullptr; }
  CSchemaManager* GetSchemaManager() const override { return manager.get(); }
  Owned<CSchemaManager> manager{new CSchemaManager(this)};
};

// The members are set up after the base class constructor, so undo recording is already off when
// the schema is made. They are destroyed in reverse order, the definition before the schema that
// was applied to it.
class ClassificationValuesTest : public ClassificationTest {
 protected:
  // Schema "S" of namespace "urn:t": Wall (the default type) with an enumeration, a choice, a
  // double, an untyped hidden attribute and a self-nesting Node; Door with one text.
  CSchema* MakeSchema(const std::string& name) {
    // The schema is returned as a bare pointer. Callers wrap it in an OwnedSchema or add it to a
    // schema manager.
    auto* schema = new CSchema(new CSchemaZipFile);
    schema->SetTargetNamespace(u"urn:t");
    schema->SetNamespacePrefix(u"t");
    // The title is the one place where the name is given, and it becomes the key the schema is
    // applied under. Two schemas with equal types can so sit side by side on one definition, as
    // "S" and "Other" do.
    schema->SetTitle(U(name));
    auto* colours = new CSchemaEnum(u"urn:t:Colours");
    colours->AddValue(u"red");
    colours->AddValue(u"blue");
    EXPECT_TRUE(schema->AddEnum(colours));
    CSchemaType* wall = AddType(*schema, "urn:t:Wall");
    // An attribute with a shared enumeration is later marked "enumeration", while one with values
    // of its own, like the next, is marked "choice". The two differ when set: an enumeration
    // accepts its options, a choice refuses even a listed one.
    AddAttribute(*wall, "urn:t:colour")->SetEnum(colours);
    AddAttribute(*wall, "urn:t:finish")->AddValue(u"rough");
    AddAttribute(*wall, "urn:t:height", Xsd("double"));
    AddAttribute(*wall, "urn:t:note")->SetHidden(true);
    // The type is given by name, so it can be mentioned before it is added. Node also names itself
    // below, which makes the endless nesting that the depth limit has to cut.
    AddAttribute(*wall, "urn:t:node", "urn:t:Node");
    CSchemaType* node = AddType(*schema, "urn:t:Node");
    AddAttribute(*node, "urn:t:node", "urn:t:Node");
    AddAttribute(*node, "urn:t:label", Xsd("string"));
    CSchemaType* door = AddType(*schema, "urn:t:Door");
    AddAttribute(*door, "urn:t:width", Xsd("long"));
    // Loading is finished after the last type is in, since attributes refer to types by name. The
    // default type set next is what a null type argument stands for when the schema is applied.
    EXPECT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
    EXPECT_TRUE(schema->SetDefaultType(wall));
    return schema;
  }

  OwnedSchema schema{MakeSchema("S")};
  Owned<CComponentDefinition> definition{new CComponentDefinition()};
};

TEST_F(ClassificationValuesTest, ApplyingATypeBuildsTheDictionariesOfEveryShape) {
  Posts posts;
  // The null type selects the default, Wall, and the last argument asks for notifications. Calls
  // that pass false are used where a test needs the state but not the posts.
  ApplySchemaTypeToElement(definition.get(), schema.get(), nullptr, true);
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"classification 0", "component 2"}));
  EXPECT_TRUE(definition->IsClassified());
  CAttributeNamed* applied = GetAppliedSchemaTypes(definition.get());
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(Keys(applied), (std::vector<std::string>{"S"}));
  // The applied list holds the short type name, whereas the schema's own dictionary keeps the full
  // one, "urn:t:Wall", under SchemaType. Code that compares types has to know which of the two it
  // reads.
  EXPECT_EQ(Text(*applied, u"S"), "Wall");

  CAttributeNamed* top = Child(*definition, "S");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(Text(*top, u"SchemaType"), "urn:t:Wall");
  // Children are listed in container order, which follows the order in which the type declares its
  // attributes. That differs from the sorted keys inside one dictionary.
  std::vector<std::string> names;
  for (CAttribute* attribute : *top->GetAttributeContainer()) {
    names.push_back(S(static_cast<CAttributeNamed*>(attribute)->GetName()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"colour", "finish", "height", "note", "node"}));

  const CAttributeNamed* colour = Child(*top, "colour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(Options(*colour), (std::vector<std::string>{"red", "blue"}));
  // An enumeration starts with its first option as value, here "red" out of red and blue. The
  // typed attributes below start with a value of their kind, and the untyped one holds no value at
  // all, kind 0.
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
  // Wall's own node is depth 0, so four passes check depths 0 to 3 and leave the pointer on depth
  // 4. A nested level carries just is_hidden, with neither a value nor an attribute_type, because
  // its content is in its children.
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
  // The cut level must have no children, and a container that was never made counts the same as an
  // empty one.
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
    // Applying a schema that is already there first removes the old type and then adds the new
    // one, hence two pairs of posts: code 1 for the removal of Wall, code 0 for Door. The other
    // schema is left alone.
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
    // A type passed to the removal is a condition: S is applied with Door, so naming Wall returns
    // false, changes nothing and posts nothing. A null type skips that check, as the removal of
    // Other below shows.
    EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), schema.get(), schema->GetSchemaType(u"urn:t:Wall")));
    EXPECT_TRUE(posts.seen.empty());
    EXPECT_FALSE(RemoveSchemaFromElement(nullptr, schema.get(), nullptr));
    EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), nullptr, nullptr));
  }
  EXPECT_TRUE(RemoveSchemaFromElement(definition.get(), schema.get(), door));
  EXPECT_EQ(Child(*definition, "S"), nullptr);
  EXPECT_FALSE(RemoveSchemaFromElement(definition.get(), schema.get(), nullptr));
  EXPECT_TRUE(RemoveSchemaFromElement(definition.get(), other.get(), nullptr));
  // When the last schema goes, the applied list itself is deleted and not left empty. Callers must
  // therefore expect null from an unclassified definition.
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
  // This schema shares its name with the fixture's own, which the manager doesn't hold. The lookup
  // by name goes through the active model's manager and so finds this one.
  CSchema* held = MakeSchema("S");
  model.manager->AddSchema(held);
  CSchema* second = MakeSchema("T");
  model.manager->AddSchema(second);

  // An unknown type name isn't replaced by the default type, and an unknown schema name is
  // ignored. An empty type name is different: it still applies the schema, as the calls near the
  // end of this test rely on.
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
    // Each of the two schemas, S and T, is removed with its own pair of posts, so an observer sees
    // two removals and not one summary.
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
  // The removal reaches the definition through the instance placed in the model's root. T goes and
  // S stays, so it takes off the named schema and not the whole classification.
  RemoveSchemaFromInstances(u"T", &model);
  EXPECT_EQ(Keys(GetAppliedSchemaTypes(definition.get())), (std::vector<std::string>{"S"}));
  // The root is destroyed before the model, which was declared earlier, so the pointer is cleared
  // while both still exist.
  model.root = nullptr;
}

std::vector<std::string> ChildNames(const ClassificationAttribute& record) {
  std::vector<std::string> names;
  for (const auto& child : record.children) names.push_back(S(child->name));
  return names;
}

TEST_F(ClassificationValuesTest, InfoCopiesTheSchemasWithoutChoicesAndFindsByPath) {
  OwnedSchema other(MakeSchema("Other"));
  ApplySchemaTypeToElement(definition.get(), schema.get(), nullptr, false);
  ApplySchemaTypeToElement(definition.get(), other.get(), other->GetSchemaType(u"urn:t:Door"), false);
  // A schema dictionary without a text type is left out.
  auto* broken = new CAttributeNamed(u"Broken");
  broken->SetValue(u"SchemaType", CTypedValue(int32_t{3}));
  definition->AddAttribute(broken);
  // The damaged schema is entered in the applied list as well, so that the builder comes to it and
  // has to skip it because its SchemaType is a number.
  GetAppliedSchemaTypes(definition.get())->SetValue(u"Broken", CTypedValue::FromString(u"X"));

  Owned<CComponentInstance> instance(new CComponentInstance());
  instance->SetDefinition(definition.get());
  // This one is made with new because it is handed to ReleaseClassificationInfo at the end. The
  // empty one further down is a plain local and isn't released that way.
  auto* info = new ClassificationInfo();
  BuildClassificationInfo(instance.get(), *info);
  // The applied keys are Broken, Other and S in sorted order. Broken is skipped, so Other is at
  // index 0 and S at index 1, although S was applied first.
  ASSERT_EQ(info->schemas.size(), 2u);
  const ClassificationSchemaAttribute& first = *info->schemas[0];
  EXPECT_EQ(S(first.schemaName), "Other");
  EXPECT_EQ(S(first.schemaType), "Door");
  EXPECT_EQ(S(FormatClassificationAttributePath(first.path)), "Other:Door");
  EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"width"}));
  const ClassificationSchemaAttribute& wall = *info->schemas[1];
  EXPECT_EQ(S(wall.name), "Wall");
  EXPECT_EQ(wall.value.GetType(), 0);
  // The choice "finish" is left out, which moves the later children up by one: note is at index 2
  // and node at index 3. The indexes used below depend on this.
  EXPECT_EQ(ChildNames(wall), (std::vector<std::string>{"colour", "height", "note", "node"}));
  const ClassificationAttribute& colour = *wall.children[0];
  EXPECT_EQ(S(FormatClassificationAttributePath(colour.path)), "S:Wall/colour");
  EXPECT_EQ(S(colour.value.ToText()), "red");
  EXPECT_TRUE(colour.children.empty());
  EXPECT_FALSE(colour.isHidden);
  EXPECT_TRUE(wall.children[2]->isHidden);

  // The node cut at the nesting limit is a choice and missing below depth 3.
  const ClassificationAttribute* node = wall.children[3].get();
  int levels = 0;
  // Depths 0 to 3 each give a record, and the dictionary at depth 4 is a choice, so the fourth
  // record has no child named node and the walk ends with four levels.
  while (node != nullptr) {
    EXPECT_EQ(node->value.GetType(), 0);
    ++levels;
    const ClassificationAttribute* next = nullptr;
    for (const auto& child : node->children) {
      if (child->name == u"node") next = child.get();
    }
    node = next;
  }
  EXPECT_EQ(levels, 4);

  struct Lookup {
    std::vector<kestor_ustring> path;
    const ClassificationAttribute* found;
  };
  // Results are compared by address, so a lookup must return the record inside the info and not an
  // equal one. A path needs at least schema and type, the type must be the applied one, and names
  // match by case. Node declares node before label, so children[0] and then children[1] lead to
  // the label one level down.
  const std::vector<Lookup> lookups = {
      {{u"S", u"Wall"}, &wall},
      {{u"S", u"Wall", u"colour"}, &colour},
      {{u"S", u"Wall", u"node", u"node", u"label"}, wall.children[3]->children[0]->children[1].get()},
      {{u"S"}, nullptr},
      {{u"S", u"Door"}, nullptr},
      {{u"S", u"Wall", u"finish"}, nullptr},
      {{u"S", u"Wall", u"Colour"}, nullptr},
      {{u"Broken", u"X"}, nullptr},
  };
  for (const Lookup& lookup : lookups) {
    EXPECT_EQ(FindClassificationAttributeByPath(*info, lookup.path), lookup.found)
        << S(FormatClassificationAttributePath(lookup.path));
  }
  // A copy: the model may change under it.
  RemoveAllClassifications(definition.get());
  EXPECT_EQ(S(info->schemas[1]->children[0]->value.ToText()), "red");
  ReleaseClassificationInfo(info);

  ClassificationInfo empty;
  BuildClassificationInfo(instance.get(), empty);
  BuildClassificationInfo(nullptr, empty);
  EXPECT_TRUE(empty.schemas.empty());
}

TEST_F(ClassificationValuesTest, ValuesAreReadAndSetByPathWithTheirChecks) {
  ApplySchemaTypeToElement(definition.get(), schema.get(), nullptr, false);
  using Path = std::vector<kestor_ustring>;
  const Path label{u"S", u"Wall", u"node", u"label"};
  const Path colour{u"S", u"Wall", u"colour"};
  CTypedValue read;
  EXPECT_TRUE(GetClassificationValue(definition.get(), {u"S", u"Wall", u"height"}, read));
  EXPECT_EQ(read.GetType(), CTypedValue::kDouble);
  EXPECT_FALSE(GetClassificationValue(definition.get(), {u"S", u"Wall", u"node"}, read));
  EXPECT_FALSE(GetClassificationValue(definition.get(), {u"S", u"Wall"}, read));
  EXPECT_FALSE(GetClassificationValue(definition.get(), {u"S", u"Door", u"height"}, read));

  // False means that the path leads to no value that can be set, while an exception means that the
  // value or the stored attribute was rejected. Each case maps to exactly one of these outcomes.
  enum Outcome { kSet, kRefused, kWrongType, kNotOption, kChoice, kCorrupt };
  struct Case {
    Path path;
    CTypedValue value;
    Outcome outcome;
  };
  // The cases share one definition and run in order, so "brick" is still in place when the number
  // 4 is refused for the same label. Kinds must match exactly: 2.5f isn't widened to a double. The
  // boolean for colour fails on its kind, not as a missing option, and note is refused because it
  // holds no value yet.
  const std::vector<Case> cases = {
      {label, CTypedValue::FromString(u"brick"), kSet},
      {label, CTypedValue(int32_t{4}), kWrongType},
      {{u"S", u"Wall", u"height"}, CTypedValue(2.5), kSet},
      {{u"S", u"Wall", u"height"}, CTypedValue(2.5f), kWrongType},
      {colour, CTypedValue::FromString(u"blue"), kSet},
      {colour, CTypedValue::FromString(u"green"), kNotOption},
      {colour, CTypedValue(true), kWrongType},
      {{u"S", u"Wall", u"finish"}, CTypedValue::FromString(u"rough"), kChoice},
      {{u"S", u"Wall", u"note"}, CTypedValue(int32_t{1}), kRefused},
      {{u"S", u"Wall", u"node"}, CTypedValue::FromString(u"x"), kRefused},
      {{u"S", u"Wall"}, CTypedValue::FromString(u"x"), kRefused},
      {{u"S", u"Wall", u"missing"}, CTypedValue::FromString(u"x"), kRefused},
  };
  for (const Case& c : cases) {
    const std::string where = S(FormatClassificationAttributePath(c.path));
    CAttributeNamed* target = FindClassificationDictionary(definition.get(), c.path);
    // The old value is copied before the attempt, so that a refusal can be shown to have left it
    // alone. A path without a dictionary has nothing to compare and is skipped after the outcome
    // check.
    const CTypedValue before = target != nullptr ? target->GetValue(u"value") : CTypedValue();
    Outcome got = kSet;
    try {
      got = SetClassificationValue(definition.get(), c.path, c.value) ? kSet : kRefused;
    } catch (const apihelpers::InvalidClassificationValueType&) {
      got = kWrongType;
    } catch (const apihelpers::InvalidClassificationValueOption&) {
      got = kNotOption;
    } catch (const apihelpers::ClassificationNotImplemented& error) {
      EXPECT_STREQ(error.what(), "Setting the value of 'choice' type attributes isn't supported yet.");
      got = kChoice;
    } catch (const apihelpers::CorruptClassificationAttribute&) {
      got = kCorrupt;
    }
    EXPECT_EQ(got, c.outcome) << where;
    if (target == nullptr) continue;
    const CTypedValue after = target->GetValue(u"value");
    if (got == kSet) {
      EXPECT_EQ(S(after.ToText()), S(c.value.ToText())) << where;
    } else {
      EXPECT_EQ(after.GetType(), before.GetType()) << where;
      if (before.GetType() == CTypedValue::kString) {
        EXPECT_EQ(S(after.ToText()), S(before.ToText())) << where;
      }
    }
  }

  // An untyped attribute takes the kind of the value it holds; damaged kinds are reported.
  CAttributeNamed* note = FindClassificationDictionary(definition.get(), {u"S", u"Wall", u"note"});
  ASSERT_NE(note, nullptr);
  // Writing straight into the dictionary gives the untyped attribute an integer, which the setter
  // alone had refused to do. From then on 7 is accepted and 7.0 is a wrong type.
  note->SetValue(u"value", CTypedValue(int32_t{1}));
  EXPECT_TRUE(SetClassificationValue(definition.get(), {u"S", u"Wall", u"note"}, CTypedValue(int32_t{7})));
  EXPECT_THROW(SetClassificationValue(definition.get(), {u"S", u"Wall", u"note"}, CTypedValue(7.0)),
               apihelpers::InvalidClassificationValueType);
  // An empty value stands for removing the key, the others are written into it. "Long" fails
  // because kind names match by case. The value set each time is an integer like the one already
  // held, so the failure comes from the damaged kind.
  const std::vector<std::pair<CTypedValue, std::string>> damaged = {
      {CTypedValue(), "Expected 'attribute_type' missing"},
      {CTypedValue(int32_t{10}), "Expected 'attribute_type' to be a string"},
      {CTypedValue::FromString(u"Long"), "Unexpected attribute type"},
  };
  for (const auto& [kind, message] : damaged) {
    if (kind.GetType() == 0) {
      note->RemoveValue(u"attribute_type");
    } else {
      note->SetValue(u"attribute_type", kind);
    }
    try {
      SetClassificationValue(definition.get(), {u"S", u"Wall", u"note"}, CTypedValue(int32_t{8}));
      ADD_FAILURE() << message;
    } catch (const apihelpers::CorruptClassificationAttribute& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
  CAttributeNamed* colourDictionary = FindClassificationDictionary(definition.get(), colour);
  // An option without a text form (an array) is damage; a number compares by its text.
  colourDictionary->SetValue(u"options", CTypedValue::FromArray(std::vector<CTypedValue>{
                                             CTypedValue(int32_t{1}), CTypedValue::FromArray(std::vector<CTypedValue>{})}));
  // The options are searched in order: "1" matches the first, the number 1, before the array is
  // reached, but "red" goes on to the array and throws. A missing options key throws as well and
  // isn't taken as "no restriction".
  EXPECT_TRUE(CheckClassificationValueOption(*colourDictionary, CTypedValue::FromString(u"1")));
  EXPECT_THROW(CheckClassificationValueOption(*colourDictionary, CTypedValue::FromString(u"red")),
               apihelpers::CorruptClassificationAttribute);
  colourDictionary->RemoveValue(u"options");
  EXPECT_THROW(CheckClassificationValueOption(*colourDictionary, CTypedValue::FromString(u"red")),
               apihelpers::CorruptClassificationAttribute);

  // The instance road works on its definition.
  Owned<CComponentInstance> instance(new CComponentInstance());
  instance->SetDefinition(definition.get());
  EXPECT_TRUE(SetInstanceClassificationValue(instance.get(), label, CTypedValue::FromString(u"stone")));
  EXPECT_TRUE(GetInstanceClassificationValue(instance.get(), label, read));
  EXPECT_EQ(S(read.ToText()), "stone");
  EXPECT_FALSE(GetInstanceClassificationValue(nullptr, label, read));
}

// The table covers names that stand for a value kind, with "unknownType" mapped to 0.
// "enumeration" and "choice" do occur as attribute_type in the dictionaries, but they throw here,
// so callers have to handle them before asking for a kind. Case and trailing spaces count.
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
  // The first separator is a colon and later ones are slashes. Those characters inside a component
  // are escaped, so "A:B", "C/D", "E" becomes "A|2B:C|1D/E". Control characters become |u and four
  // hex digits, while U+00A0 is kept, and an empty component survives as two slashes in a row.
  const std::vector<Case> formatted = {
      {{u"A:B", u"C/D", u"E"}, u"A|2B:C|1D/E"},
      {{u"S", u"T"}, u"S:T"},
      {{u"|\\()<>,"}, u"|||0|3|4|5|6|7"},
      {{u"a\tb", u"\u007f\u0085\u00a0"}, u"a|u0009b:|u007F|u0085\u00a0"},
      {{u"a", u"b", u"", u"c"}, u"a:b//c"},
  };
  for (const Case& c : formatted) {
    EXPECT_EQ(S(FormatClassificationAttributePath(c.components)), S(c.text));
    // The output starts with a stale entry to show that parsing replaces the content and doesn't
    // append to it.
    std::vector<kestor_ustring> parsed{u"stale"};
    ParseClassificationAttributePath(c.text, parsed);
    EXPECT_EQ(parsed, c.components) << S(c.text);
  }
  // These texts are just parsed, because formatting wouldn't give them back. Up to the first colon
  // a slash is plain text, and after it a further colon is, so "a:b:c" gives "a" and "b:c". Four
  // characters after |u that aren't hex are dropped, but with fewer than four just the bar goes:
  // "x|u1" gives "xu1". A bar at the very end is kept, and a trailing colon adds no empty
  // component.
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
