/*
 * Drives the schema manager through loading, listing, removal, import and undo against a small
 * model built here. The tests put definitions and an optional undo manager into that model, act on
 * its manager, and then compare the schemas held, the attributes left on the definitions and the
 * notifications heard. Notifications are turned into short strings in the order they arrive, so
 * one comparison checks their kind, code and sequence. An observer hears only what is posted while
 * it lives, which is why each test creates it just before the steps it wants to record.
 */
#include "ClassificationTestSupport.h"

#include "Attribute.h"
#include "ComponentNotification.h"
#include "NotificationCenter.h"
#include "SchemaManager.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace schema_manager_test {

using namespace classification_test;

std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

// The model as the manager sees it: definitions, an undo manager and a manager of its own.
class StandInModel final : public ISchemaManagerModel {
 public:
  StandInModel() = default;
  StandInModel(const StandInModel&) = delete;
  StandInModel& operator=(const StandInModel&) = delete;
  // Replaces whatever the caller's vector held instead of adding to it.
  void GetDefinitionsForSchemas(std::vector<CEntity*>& out) const override {
    out.assign(definitions.begin(), definitions.end());
  }
  CUndoHistory* GetUndoHistoryForSchemas() const override { return undo; }
  CSchemaManager* GetSchemaManager() const override { return manager.get(); }

  // Plain pointers that the model does not own; the tests keep the entities alive through their
  // own holders.
  std::vector<CEntity*> definitions;
  // Null in the tests that run without undo; the undo test sets it and clears it again.
  CUndoHistory* undo = nullptr;
  // Declared last on purpose of order: the manager is built when the other fields are ready and
  // destroyed while they still exist, so it can call back into the model at both ends.
  Owned<CSchemaManager> manager{new CSchemaManager(this)};
};

// Hears the manager's three notifications in order.
class Posts final : public kestor::IObserver {
 public:
  Posts() {
    CNotificationCenter::Instance().AddObserver(kSchemaChangedNotification, this);
    CNotificationCenter::Instance().AddObserver(kClassificationChangedNotification, this);
    CNotificationCenter::Instance().AddObserver(kComponentNotification, this);
  }
  // One call withdraws the observer from all three notifications. It has to happen before the
  // object goes, or a later post would reach a dead observer.
  ~Posts() override { CNotificationCenter::Instance().RemoveObserver(this); }
  Posts(const Posts&) = delete;
  Posts& operator=(const Posts&) = delete;
  // The name decides what the data pointer means, so each cast is valid only in its own branch.
  // The last branch needs no test of the name because just one other notification was subscribed
  // to.
  void OnNotification(const char* name, void* data) override {
    const std::string posted = name;
    if (posted == kSchemaChangedNotification) {
      const auto* record = static_cast<const SchemaChangeRecord*>(data);
      // The schema's name is copied into the text at once, so the record stays readable after the
      // schema is gone. A load of "walls" reads "schema 0 walls" and later "schema 2 walls".
      seen.push_back("schema " + std::to_string(record->code) + " " + S(record->schema->GetName()));
    } else if (posted == kClassificationChangedNotification) {
      seen.push_back("classification " + std::to_string(*static_cast<const int32_t*>(data)));
    } else {
      const auto* info = static_cast<const ComponentNotificationInfo*>(data);
      seen.push_back("component " + std::to_string(info->code));
    }
  }
  std::vector<std::string> seen;
};

// Makes a schema without a document or package, acting as its own root; the title is what GetName
// later gives back. The caller owns the result until it hands it to a manager.
CSchema* Named(const std::string& name) {
  auto* schema = new CSchema();
  schema->SetRootSchema(schema);
  schema->SetTitle(U(name));
  return schema;
}

// Gives null both when there is no such attribute and when it is of another class.
CAttributeNamed* Dictionary(const CEntity& entity, const char16_t* name) {
  return dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, name));
}

// Classifies the definition by a type of the named schema, as applying a classification does.
void Classify(CEntity& definition, const std::string& schema, const std::string& type) {
  // The first classification of a definition creates the dictionary of applied types; later ones
  // add their key to the same dictionary.
  CAttributeNamed* applied = Dictionary(definition, u"AppliedSchemaTypes");
  if (applied == nullptr) {
    applied = new CAttributeNamed(u"AppliedSchemaTypes");
    definition.AddAttribute(applied);
  }
  applied->SetValue(U(schema), CTypedValue::FromString(U(type)));
  // The second half of a classification is a dictionary named after the schema itself. With "S1"
  // and "Wall" the definition ends up with the applied entry S1 = Wall and a dictionary "S1"
  // holding SchemaType = "urn:Wall"; removing the schema has to take away both.
  auto* dictionary = new CAttributeNamed(U(schema));
  dictionary->SetValue(u"SchemaType", CTypedValue::FromString(U("urn:" + type)));
  definition.AddAttribute(dictionary);
}

// An absent dictionary and an empty one both give an empty list, so tests that care about the
// difference look the dictionary up as well.
std::vector<std::string> AppliedKeys(const CEntity& definition) {
  std::vector<std::string> keys;
  if (const CAttributeNamed* applied = Dictionary(definition, u"AppliedSchemaTypes")) {
    for (const auto& [key, value] : applied->GetDictionary()) keys.push_back(S(key));
  }
  return keys;
}

class SchemaManagerTest : public ClassificationTest {
 protected:
  // The file name becomes the schema's name ("walls.xsd" gives "walls"), while the target
  // namespace is fixed, so an element "Wall" is found as "urn:w:Wall".
  std::string WriteXsd(const std::string& relative, const std::string& element) {
    return MakeFile(relative, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:w\">"
                              "<xs:element name=\"" + element + "\"/></xs:schema>");
  }
  std::vector<std::string> Listed(const CSchemaManager& manager) {
    // The vector starts with a null entry to prove that GetSchemas discards old content: if it
    // merely appended, the loop below would dereference that null.
    std::vector<CSchema*> schemas{nullptr};
    manager.GetSchemas(schemas);
    std::vector<std::string> names;
    for (const CSchema* schema : schemas) names.push_back(S(schema->GetName()));
    return names;
  }

  StandInModel model;
  // Refers into the model, so it must stay declared after it.
  CSchemaManager& manager = *model.manager;
};

TEST_F(SchemaManagerTest, LoadsXsdsAndPackagesAndRefusesANameHeld) {
  const std::string xsd = WriteXsd("walls.xsd", "Wall");
  const std::vector<std::string> before = FolderEntries();
  Posts posts;
  // Starts at a value of its own so that the check below shows the load wrote the result.
  int32_t result = -1;
  CSchema* walls = manager.LoadSchema(U(xsd), &result, nullptr);
  ASSERT_NE(walls, nullptr);
  EXPECT_EQ(result, kSchemaLoaded);
  EXPECT_TRUE(manager.Contains(walls));
  EXPECT_EQ(walls->GetParent(), &manager);
  EXPECT_TRUE(walls->IsInUse());
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"schema 0 walls", "schema 2 walls"}));
  // The folder listing is unchanged, so building the package left no working files beside the
  // document.
  EXPECT_EQ(FolderEntries(), before);

  // The second load builds a whole schema, then gives way to the one held.
  EXPECT_EQ(manager.LoadSchema(U(xsd), &result, nullptr), nullptr);
  EXPECT_EQ(result, kSchemaNameHeld);
  EXPECT_EQ(manager.GetCount(), 1);

  // A ".plc" goes the package road into another model.
  const std::string plc = Folder() + "/walls.plc";
  ASSERT_TRUE(walls->GetPackage()->WriteToFile(U(plc), false));
  // Names are held per manager, so a second model can take "walls" although the first one still
  // has it.
  StandInModel other;
  CSchema* loaded = other.manager->LoadSchema(U(plc), &result, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(result, kSchemaLoaded);
  EXPECT_EQ(S(loaded->GetName()), "walls");
  EXPECT_NE(loaded->GetSchemaType(u"urn:w:Wall"), nullptr);

  // The extension test is case-sensitive: an "XSD" is read as a package and fails; so do a
  // missing file and a file that is no package.
  std::filesystem::copy_file(xsd, Folder() + "/upper.XSD");
  for (const std::string& path : {Folder() + "/upper.XSD", Folder() + "/none.plc", xsd + ".plc"}) {
    // This file is written just before its turn. It ends in ".plc" and so is read as a package,
    // but its bytes are not a zip.
    if (path == xsd + ".plc") MakeFile("walls.xsd.plc", "not a zip");
    result = 0;
    EXPECT_EQ(other.manager->LoadSchema(U(path), &result, nullptr), nullptr) << path;
    EXPECT_NE(result, kSchemaLoaded) << path;
  }
  // Three failed loads later the other manager still holds just the schema it loaded from the
  // package.
  EXPECT_EQ(other.manager->GetCount(), 1);
  // A load that fails reports no result when none is asked for.
  EXPECT_EQ(manager.LoadSchema(U(Folder() + "/none.xsd"), nullptr, nullptr), nullptr);
}

TEST_F(SchemaManagerTest, ListsTheSchemasInUseByNameAndFindsThemCaseSensitively) {
  EXPECT_EQ(Listed(manager), std::vector<std::string>{});
  CSchema* b = Named("b");
  CSchema* upper = Named("A");
  CSchema* a = Named("a");
  // Added as b, A, a and expected back as A, a, b, so the listing does not follow the order of
  // adding.
  for (CSchema* schema : {b, upper, a}) EXPECT_EQ(manager.AddSchema(schema), kSchemaLoaded);
  EXPECT_EQ(Listed(manager), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(manager.FindSchemaByName(u"a"), a);
  EXPECT_EQ(manager.FindSchemaByName(u"B"), nullptr);
  // Access by position gives null even though three schemas are held; the iterator below is the
  // way to walk them.
  EXPECT_EQ(manager.GetAt(0), nullptr);

  std::unique_ptr<IEntityIterator> walk(manager.NewIterator());
  int count = 0;
  for (CEntity* entity = nullptr; walk->Next(entity);) {
    EXPECT_TRUE(manager.Contains(entity));
    ++count;
  }
  EXPECT_EQ(count, 3);
  // Starts out non-null to show that an exhausted iterator clears the caller's pointer as well as
  // returning false.
  CEntity* end = b;
  EXPECT_FALSE(walk->Next(end));
  EXPECT_EQ(end, nullptr);

  Posts posts;
  manager.DeactivateSchema(a);
  // The repeat changes nothing and must stay silent: a single "schema 1 a" is expected at the end.
  manager.DeactivateSchema(a);
  // Disabling hides a schema from the listing just as deactivating does, but posts nothing here.
  b->SetEnabled(false);
  EXPECT_EQ(Listed(manager), (std::vector<std::string>{"A"}));
  // A newcomer of a held name puts the held one back in use, silently, and is erased.
  EXPECT_EQ(manager.AddSchema(Named("a")), kSchemaNameHeld);
  EXPECT_TRUE(a->IsInUse());
  // The refused addition has already put this schema back in use, so activating it is a change of
  // nothing and posts nothing.
  manager.ActivateSchema(a);
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"schema 1 a"}));
  EXPECT_EQ(manager.GetCount(), 3);
}

TEST_F(SchemaManagerTest, RemovingASchemaStripsItsClassificationsOnly) {
  Owned<ProbeEntity> both(new ProbeEntity());
  Owned<ProbeEntity> one(new ProbeEntity());
  Owned<ProbeEntity> none(new ProbeEntity());
  Classify(*both, "S1", "Wall");
  Classify(*both, "S2", "Door");
  Classify(*one, "S1", "Slab");
  // A dictionary of the schema's name that the applied types do not list stays.
  none->AddAttribute(new CAttributeNamed(u"S1"));
  // The order matters for the posts expected below: "both" is stripped before "one", and "none"
  // causes no post.
  model.definitions = {both.get(), one.get(), none.get()};
  CSchema* s1 = Named("S1");
  ASSERT_EQ(manager.AddSchema(s1), kSchemaLoaded);
  ASSERT_EQ(manager.AddSchema(Named("S2")), kSchemaLoaded);

  Posts posts;
  EXPECT_TRUE(manager.RemoveSchema(u"S1"));
  EXPECT_EQ(AppliedKeys(*both), (std::vector<std::string>{"S2"}));
  EXPECT_EQ(Dictionary(*both, u"S1"), nullptr);
  EXPECT_NE(Dictionary(*both, u"S2"), nullptr);
  // The applied dictionary goes with its last entry. On "both" it survives because S2 is still
  // listed there.
  EXPECT_EQ(Dictionary(*one, u"AppliedSchemaTypes"), nullptr);
  EXPECT_EQ(Dictionary(*one, u"S1"), nullptr);
  EXPECT_NE(Dictionary(*none, u"S1"), nullptr);
  // Each stripped definition gives a classification post followed by a component post, and the
  // schema's own removal is announced after all of them.
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"classification 1", "component 2", "classification 1",
                                                  "component 2", "schema 3 S1"}));
  EXPECT_EQ(manager.FindSchemaByName(u"S1"), nullptr);
  EXPECT_FALSE(manager.RemoveSchema(u"S1"));

  // Removal goes by the object and not by its name: a schema called "S2" that the manager does not
  // hold is refused, and the classifications of the real S2 stay.
  Owned<CSchema> stranger(Named("S2"));
  EXPECT_FALSE(manager.Remove(stranger.get()));
  EXPECT_EQ(AppliedKeys(*both), (std::vector<std::string>{"S2"}));
}

TEST_F(SchemaManagerTest, ImportsTheEnabledSchemasOfAnotherModelByTheirPackages) {
  StandInModel other;
  ASSERT_NE(other.manager->LoadSchema(U(WriteXsd("walls.xsd", "Wall")), nullptr, nullptr), nullptr);
  ASSERT_NE(other.manager->LoadSchema(U(WriteXsd("doors.xsd", "Door")), nullptr, nullptr), nullptr);
  CSchema* off = other.manager->LoadSchema(U(WriteXsd("off.xsd", "Off")), nullptr, nullptr);
  ASSERT_NE(off, nullptr);
  off->SetEnabled(false);
  // Takes the name "doors" beforehand, so the import has to pass over the other model's schema of
  // that name and still succeed.
  ASSERT_EQ(manager.AddSchema(Named("doors")), kSchemaLoaded);

  EXPECT_FALSE(manager.ImportSchemasFrom(nullptr));
  // Importing from the manager's own model is refused just like a null model.
  EXPECT_FALSE(manager.ImportSchemasFrom(&model));
  EXPECT_EQ(manager.GetCount(), 1);
  EXPECT_TRUE(manager.ImportSchemasFrom(&other));
  EXPECT_EQ(Listed(manager), (std::vector<std::string>{"doors", "walls"}));
  const CSchema* walls = manager.FindSchemaByName(u"walls");
  EXPECT_NE(walls->GetSchemaType(u"urn:w:Wall"), nullptr);
  // The import builds a new schema from the package, so the two models share no object and the
  // source keeps its own.
  EXPECT_NE(walls, other.manager->FindSchemaByName(u"walls"));
  EXPECT_EQ(Listed(*other.manager), (std::vector<std::string>{"doors", "walls"}));
  // Everything held already: nothing added.
  EXPECT_TRUE(manager.ImportSchemasFrom(&other));
  EXPECT_EQ(manager.GetCount(), 2);
}

// Additions under a real undo manager are undone by removal and redone by adding; a snapshot
// shares the schemas without erasing them.
TEST_F(SchemaManagerTest, AdditionsAreUndoableAndSnapshotsShareTheSchemas) {
  CUndoManager undo{nullptr, 100};
  model.undo = &undo;
  // The same undo manager is set in the model and as the current one. It is a local of this test,
  // so both must be cleared before the end.
  SetCurrentUndoManager(&undo);
  CSchema* schema = Named("S");
  Owned<ProbeEntity> definition(new ProbeEntity());
  Classify(*definition, "S", "Wall");
  model.definitions = {definition.get()};

  // Recording is switched on around the operation alone, so what follows is not recorded by
  // accident.
  EnableUndoRecording();
  ASSERT_NE(undo.Start(7, u"Add schema", false, false), nullptr);
  ASSERT_EQ(manager.AddSchema(schema), kSchemaLoaded);
  undo.Commit(0, true);
  DisableUndoRecording();

  Posts posts;
  undo.Undo(true);
  EXPECT_FALSE(manager.Contains(schema));
  EXPECT_EQ(schema->GetParent(), nullptr);
  undo.Redo();
  EXPECT_TRUE(manager.Contains(schema));
  // Undoing the addition strips the definition like an ordinary removal, hence the first three
  // posts. The redo adds the schema again and posts nothing about classifications.
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"classification 1", "component 2", "schema 3 S", "schema 2 S"}));

  CSchemaManager* snapshot = static_cast<CSchemaManager*>(manager.Clone());
  EXPECT_TRUE(snapshot->Contains(schema));
  // The exchange of an undo swaps the sets.
  Owned<CSchemaManager> empty(new CSchemaManager(&model));
  // After this call "empty" holds the schema and the manager holds none; the same call again swaps
  // them back.
  manager.CopyFrom(*empty);
  EXPECT_TRUE(manager.IsEmpty());
  manager.CopyFrom(*empty);
  EXPECT_TRUE(manager.Contains(schema));
  delete snapshot;
  // The name is read after the snapshot is deleted to show that the shared schema outlived it.
  EXPECT_EQ(S(schema->GetName()), "S");

  // A removal under the operation is kept by it: undone by adding, redone by removing again.
  EnableUndoRecording();
  ASSERT_NE(undo.Start(8, u"Remove schema", false, false), nullptr);
  ASSERT_TRUE(manager.RemoveSchema(u"S"));
  undo.Commit(0, true);
  DisableUndoRecording();
  // The removed schema has to stay alive, because the undo below puts this same object back.
  EXPECT_FALSE(schema->IsDestroyed());
  posts.seen.clear();
  undo.Undo(true);
  EXPECT_TRUE(manager.Contains(schema));
  undo.Redo();
  EXPECT_FALSE(manager.Contains(schema));
  // No classification posts this time: the definition already lost its types when the addition was
  // undone.
  EXPECT_EQ(posts.seen, (std::vector<std::string>{"schema 2 S", "schema 3 S"}));
  // Ends with the schema back in the manager before the history is dropped.
  undo.Undo(true);
  EXPECT_TRUE(manager.Contains(schema));
  // The history goes first, while the objects it may refer to are still alive, and then both
  // pointers to the undo manager are cleared before it leaves scope.
  undo.Reset();
  SetCurrentUndoManager(nullptr);
  model.undo = nullptr;
}

}  // namespace schema_manager_test
