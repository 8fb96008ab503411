/*
 * Checks the classification queries: which entities can be classified, the texts for a model or a
 * selection, the definitions that carry schemas, and the installation of shipped packages. The
 * fixture sets up a model with two schemas, S and T, that differ in title alone, and three
 * definitions. The tests place instances of those definitions, apply types and compare the
 * resulting texts. Several tests change the model as they go, so the order of their checks
 * matters.
 */
#include "ClassificationTestSupport.h"

#include "Attribute.h"
#include "ClassificationQueries.h"
#include "ClassificationValues.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "EntitySet.h"
#include "Image.h"
#include "SchemaManager.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace classification_queries_test {

using namespace classification_test;

std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

// The selection as the clean-up sees it: its entities and a removal that clears the flag.
class StandInSelection {
 public:
  using Storage = std::unordered_set<CEntity*>;
  const Storage& GetEntities() const { return entities; }
  bool Remove(CEntity* entity, bool clearFlag) {
    // The cast is unchecked, so tests must put only drawing elements into the set.
    if (clearFlag) static_cast<CDrawingElement*>(entity)->SetSelected(false);
    return entities.erase(entity) != 0;
  }
  Storage entities;
};

// A test model that also offers a schema manager. A plain TestModel lacks that part, which one
// test uses to get the undefined text.
class SchemaModel final : public entity_test::TestModel, public ISchemaManagerModel {
 public:
  void GetDefinitionsForSchemas(std::vector<CEntity*>&) const override {}
  CUndoHistory* GetUndoHistoryForSchemas() const override { return nullptr; }
  CSchemaManager* GetSchemaManager() const override { return manager.get(); }
  // Built with a pointer to the model while the model is still being constructed; its bases are
  // complete by then.
  Owned<CSchemaManager> manager{new CSchemaManager(this)};
};

// Makes a loaded schema with the types Wall, which has a height, and Door. Wall is the default
// type, which is why applying a null type in the tests gives Wall. The caller takes over the raw
// pointer: the fixture passes it to the manager, and one test keeps it in an OwnedSchema.
CSchema* MakeSchema(const std::string& name) {
  auto* schema = new CSchema(new CSchemaZipFile);
  schema->SetTargetNamespace(u"urn:t");
  schema->SetTitle(U(name));
  CSchemaType* wall = AddType(*schema, "urn:t:Wall");
  AddAttribute(*wall, "urn:t:height", Xsd("double"));
  AddType(*schema, "urn:t:Door");
  EXPECT_EQ(schema->FinishLoad(nullptr), kSchemaLoaded);
  EXPECT_TRUE(schema->SetDefaultType(wall));
  return schema;
}

class ClassificationQueriesTest : public ClassificationTest {
 protected:
  ClassificationQueriesTest() {
    model.root = root.get();
    for (CComponentDefinition*& definition : definitions) {
      definition = new CComponentDefinition();
      root->GetDefinitionList()->Add(definition);
    }
    model.manager->AddSchema(s);
    model.manager->AddSchema(t);
  }
  // Members are destroyed in reverse order, so root goes before model. Clearing the pointer keeps
  // the model from referring to a component that is gone.
  ~ClassificationQueriesTest() override { model.root = nullptr; }

  // Gives the instance its definition and keeps it in placed until the test ends; the returned
  // pointer is for use alone.
  CComponentInstance* Place(CComponentInstance* instance, CComponentDefinition* definition) {
    instance->SetDefinition(definition);
    placed.emplace_back(instance);
    return instance;
  }
  CEntitySet Set(std::initializer_list<CEntity*> entities) {
    CEntitySet set;
    for (CEntity* entity : entities) set.Insert(entity);
    return set;
  }

  SchemaModel model;
  CSchema* s = MakeSchema("S");
  CSchema* t = MakeSchema("T");
  Owned<CComponent> root{new CComponent};
  CComponentDefinition* definitions[3] = {};
  // Declared last, so the instances are released before root and the definitions they refer to.
  std::vector<Owned<CComponentInstance>> placed;
};

TEST_F(ClassificationQueriesTest, InstancesAndUnlockedGroupsAreClassifiable) {
  CComponentInstance* instance = Place(new CComponentInstance(), definitions[0]);
  CComponentInstance* group = Place(new CGroup(), definitions[1]);
  CComponentInstance* image = Place(new CImage(), definitions[2]);
  CComponentInstance* locked = Place(new CComponentInstance(), definitions[0]);
  locked->SetLocked(true);
  EXPECT_TRUE(IsClassifiableEntity(instance));
  EXPECT_TRUE(IsClassifiableEntity(group));
  EXPECT_FALSE(IsClassifiableEntity(image));
  EXPECT_FALSE(IsClassifiableEntity(locked));
  // A definition is no instance of itself, and null is accepted as not classifiable.
  EXPECT_FALSE(IsClassifiableEntity(definitions[0]));
  EXPECT_FALSE(IsClassifiableEntity(nullptr));

  const CEntitySet one = Set({group});
  EXPECT_TRUE(AnyClassifiable(&one));
  EXPECT_TRUE(AllClassifiable(&one));
  const CEntitySet mixed = Set({group, image});
  EXPECT_TRUE(AnyClassifiable(&mixed));
  EXPECT_FALSE(AllClassifiable(&mixed));
  const CEntitySet empty;
  EXPECT_FALSE(AnyClassifiable(&empty));
  // An empty set gives false here too, not the true that "all of none" would suggest.
  EXPECT_FALSE(AllClassifiable(&empty));
  EXPECT_FALSE(AllClassifiable(nullptr));

  StandInSelection selection;
  for (CComponentInstance* entity : {instance, group, image, locked}) {
    entity->SetSelected(true);
    selection.entities.insert(entity);
  }
  RemoveUnclassifiableFromSelection(&selection);
  // The image and the locked instance must leave the set and lose their selected flag as well.
  EXPECT_EQ(selection.entities, (StandInSelection::Storage{instance, group}));
  EXPECT_FALSE(image->IsSelected());
  EXPECT_FALSE(locked->IsSelected());
  EXPECT_TRUE(group->IsSelected());
  // The cast gives the null pointer a selection type for the call. The check is that it returns.
  RemoveUnclassifiableFromSelection(static_cast<StandInSelection*>(nullptr));
}

TEST_F(ClassificationQueriesTest, TextsListTheTypesEverySelectedInstanceCarries) {
  const std::string undefined = "Type: <undefined>";
  // The first flag puts the schema title before each type, the second breaks the line after the
  // comma. No selection is involved: the types are the schemas' defaults.
  EXPECT_EQ(S(GetClassificationTypesText(&model, true, false)), "S: Wall, T: Wall");
  EXPECT_EQ(S(GetClassificationTypesText(&model, false, true)), "Wall,\nWall");
  entity_test::TestModel bare;
  EXPECT_EQ(S(GetClassificationTypesText(&bare, true, false)), undefined);
  EXPECT_EQ(S(GetClassificationTypesText(nullptr, true, false)), undefined);
  model.manager->DeactivateSchema(t);
  // A deactivated schema drops out of the text, the count and the lookup by name until it is
  // activated again.
  EXPECT_EQ(S(GetClassificationTypesText(&model, false, false)), "Wall");
  EXPECT_EQ(GetSchemaCount(&model), 1);
  EXPECT_FALSE(IsSchemaInUseByName(&model, u"T"));
  model.manager->ActivateSchema(t);
  EXPECT_EQ(GetSchemaCount(&model), 2);
  EXPECT_EQ(GetSchemaCount(nullptr), 0);
  EXPECT_TRUE(IsSchemaInUseByName(&model, u"T"));
  // Here the case of the title matters, unlike in IsSchemaApplied, which finds "Lost" under
  // "lost".
  EXPECT_FALSE(IsSchemaInUseByName(&model, u"t"));

  CComponentInstance* a = Place(new CComponentInstance(), definitions[0]);
  CComponentInstance* b = Place(new CGroup(), definitions[1]);
  const CEntitySet both = Set({a, b});
  // Neither instance carries a type yet, which gives the undefined text rather than an empty one.
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &both, true, false)), undefined);

  CSchemaType* door = s->GetSchemaType(u"urn:t:Door");
  ApplySchemaTypeToElement(definitions[0], s, door, false);
  ApplySchemaTypeToElement(definitions[1], s, door, false);
  // The null type stands for T's default, Wall. Definition 0 now has Door from S and Wall from T,
  // definition 1 just Door, so Door is what both share.
  ApplySchemaTypeToElement(definitions[0], t, nullptr, false);
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &both, false, false)), "Door");
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &both, true, false)), "S: Door");
  const CEntitySet onlyA = Set({a});
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &onlyA, true, true)), "S: Door,\nT: Wall");
  EXPECT_TRUE(SelectionHasSchemaType(s, door, &both));
  // Just one of the two instances carries T's type, so the pair does not count as having it, while
  // that instance alone does.
  EXPECT_FALSE(SelectionHasSchemaType(t, t->GetDefaultType(), &both));
  EXPECT_TRUE(SelectionHasSchemaType(t, t->GetDefaultType(), &onlyA));
  EXPECT_FALSE(SelectionHasSchemaType(s, nullptr, &both));

  // Carried by one of the two only: nothing in common, no undefined text either.
  RemoveSchemaFromElement(definitions[1], s, nullptr);
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &both, true, false)), "");
  // The set holds a definition next to the instance. That leaves nothing in common, although the
  // instance still has its types.
  const CEntitySet withDefinition = Set({a, definitions[2]});
  EXPECT_EQ(S(GetSelectionClassificationText(&model, &withDefinition, true, false)), "");
  EXPECT_FALSE(SelectionHasSchemaType(s, door, &withDefinition));
}

TEST_F(ClassificationQueriesTest, ClassifiedDefinitionsListTheirSchemasAndWhatIsMissing) {
  ApplySchemaTypeToElement(definitions[0], s, nullptr, false);
  ApplySchemaTypeToElement(definitions[0], t, nullptr, false);
  // Never added to the manager, so a definition that carries it refers to a schema the model
  // lacks.
  OwnedSchema lost(MakeSchema("Lost"));
  ApplySchemaTypeToElement(definitions[2], lost.get(), nullptr, false);
  ApplySchemaTypeToElement(definitions[2], s, nullptr, false);

  auto listed = [&](bool onlyMissing) {
    std::vector<std::string> lines;
    for (const ClassifiedDefinition& entry : GetClassifiedDefinitions(&model, onlyMissing)) {
      // Labels the definitions by index to keep the expected lines readable; "?:" would show one
      // that should not be listed.
      std::string line = entry.first == definitions[0] ? "0:" : entry.first == definitions[2] ? "2:" : "?:";
      for (const kestor_ustring& name : entry.second) line += " " + S(name);
      lines.push_back(line);
    }
    return lines;
  };
  // Definition 1 carries no schema and is left out.
  EXPECT_EQ(listed(false), (std::vector<std::string>{"0: S T", "2: Lost S"}));
  // With only missing schemas asked for, definition 0 disappears and S is dropped from the line of
  // definition 2.
  EXPECT_EQ(listed(true), (std::vector<std::string>{"2: Lost"}));
  model.manager->DeactivateSchema(t);
  // A deactivated schema counts as missing although the manager still knows it.
  EXPECT_EQ(listed(true), (std::vector<std::string>{"0: T", "2: Lost"}));
  EXPECT_TRUE(IsSchemaApplied(u"lost", &model));
  EXPECT_FALSE(IsSchemaApplied(u"Other", &model));
  EXPECT_TRUE(GetClassifiedDefinitions(nullptr, false).empty());
}

TEST_F(ClassificationQueriesTest, PackagesShippedBesideTheProgramAreInstalledForTheUser) {
  // Points the user's data folder into the test folder, so that the installation writes there.
  kestor::testing::ScopedVariable data("XDG_DATA_HOME", (Folder() + "/data").c_str());
  const std::string folder = S(GetClassificationsFolder());
  EXPECT_EQ(folder, Folder() + "/data/plandrix/19/Classifications");
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  std::error_code error;
  // Shipped packages are looked for beside the running program, so the test has to find its own
  // executable; the link in /proc is particular to Linux.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  ASSERT_FALSE(error);
  const std::filesystem::path shipped = program / "ShippedClassifications";
  // Remembered so that the clean-up does not remove a folder that was there before the test.
  const bool shippedExisted = std::filesystem::exists(shipped);
  // The process id keeps test runs at the same time apart.
  const std::string unique = "cls_test_" + std::to_string(::getpid());
  std::filesystem::create_directories(shipped / unique / "nested");
  // The temporary stream closes at the end of the statement, so the content is written out before
  // the installation reads it.
  std::ofstream(shipped / unique / "a.plc") << "new";
  std::ofstream(shipped / unique / "nested" / "b.plc") << "b";
  // A link among the shipped files, which must not turn up in the user's folder.
  std::filesystem::create_symlink("/etc/hostname", shipped / unique / "link.plc", error);
  std::filesystem::create_directories(std::filesystem::path(folder) / unique);
  // An older copy at the destination, which the installation has to overwrite.
  std::ofstream(std::filesystem::path(folder) / unique / "a.plc") << "old";

  InstallShippedClassifications();
  EXPECT_EQ(FileContent("data/plandrix/19/Classifications/" + unique + "/a.plc"), "new");
  EXPECT_EQ(FileContent("data/plandrix/19/Classifications/" + unique + "/nested/b.plc"), "b");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / unique / "link.plc"));

  std::filesystem::remove_all(shipped / unique, error);
  // remove deletes a directory only when it is empty, so files of another run stay. The error code
  // keeps a failed clean-up from throwing.
  if (!shippedExisted) std::filesystem::remove(shipped, error);
}

}  // namespace classification_queries_test
