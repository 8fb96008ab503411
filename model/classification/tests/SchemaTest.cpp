/*
 * Loads schemas from XSD files and packages through a fake document reader and checks names,
 * imports, failures, copies and undo. A test registers with Document what reading a file yields,
 * and Load then runs the loader on that path: the reader in docs fills the schema, imports are
 * followed and the root is packaged. docs records the paths asked for, which the tests compare
 * with the files left in the folder. The fixtures build on each other, from plain documents to a
 * circle of imports to a live undo manager.
 */
#include "ClassificationTestSupport.h"

#include "Exception.h"
#include "NotificationCenter.h"
#include "Path.h"
#include "TinyXmlInput.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace schema_test {

using namespace classification_test;

// Hears "Schema Changed" and keeps the codes with their schemas.
class SchemaChanges final : public kestor::IObserver {
 public:
  SchemaChanges() { CNotificationCenter::Instance().AddObserver(kSchemaChangedNotification, this); }
  ~SchemaChanges() override { CNotificationCenter::Instance().RemoveObserver(this); }
  SchemaChanges(const SchemaChanges&) = delete;
  SchemaChanges& operator=(const SchemaChanges&) = delete;
  void OnNotification(const char*, void* data) override {
    // The cast is unchecked and rests on the constructor registering for a single notification
    // name. Code and schema are copied out, so the record is not needed after the call.
    const auto* record = static_cast<const SchemaChangeRecord*>(data);
    posts.emplace_back(record->code, record->schema);
  }
  std::vector<std::pair<int32_t, CSchema*>> posts;
};

// Schemas read by the fake XSD reader from files of the test folder.
class SchemaTest : public ClassificationTest {
 protected:
  // An XSD file (empty: the fake reader fills the schema) and what reading it gives.
  void Document(const std::string& relative, std::function<void(CSchema&)> fill) {
    // The file has to exist on disk, otherwise the load ends as not fetched, as with missing.xsd
    // below. Its answer is kept by stem alone: dir/root.xsd is stored under root, and a later
    // document of that stem replaces it.
    MakeFile(relative);
    docs.xsds[std::filesystem::path(relative).stem().string()] = std::move(fill);
  }
  static std::function<void(CSchema&)> Declares(const std::string& target, const std::string& prefix,
                                                std::vector<std::string> types, std::vector<std::string> imports) {
    // Captured by value, because the function runs during a later load, when the arguments of
    // Declares are gone.
    return [=](CSchema& schema) {
      schema.SetTargetNamespace(U(target));
      schema.SetNamespacePrefix(U(prefix));
      for (const std::string& type : types) AddType(schema, type);
      for (const std::string& import : imports) schema.AddImport(U(import));
    };
  }
  OwnedSchema Load(const std::string& relative, int32_t expected = kSchemaLoaded) {
    int32_t result = -1;
    OwnedSchema schema(LoadSchemaFromXsd(U(Folder() + "/" + relative), nullptr, nullptr, &result));
    EXPECT_EQ(result, expected);
    EXPECT_EQ(schema == nullptr, expected != kSchemaLoaded);
    return schema;
  }

  // Declared before scope, which refers to it: members are destroyed in reverse order, so the
  // scope ends while docs still exists.
  FakeDocuments docs;
  FakeDocumentScope scope{docs};
};

// Both imports declare the namespace urn:i, under the prefixes a and i, and both have a Door,
// while Window, Colour and Kinds exist in Zeta alone. That shows which schema answered a name.
TEST_F(SchemaTest, NamesFindTheSameTypeHereAndTheFirstImportThatDeclaresIt) {
  Document("root.xsd", Declares("urn:r", "r", {"urn:r:Wall"}, {"Zeta.xsd", "alpha.xsd"}));
  Document("Zeta.xsd", [](CSchema& s) {
    Declares("urn:i", "i", {"urn:i:Door", "urn:i:Window"}, {})(s);
    ASSERT_TRUE(s.AddAttribute(new CSchemaAttribute(u"urn:i:Colour")));
    ASSERT_TRUE(s.AddEnum(new CSchemaEnum(u"urn:i:Kinds")));
  });
  Document("alpha.xsd", Declares("urn:i", "a", {"urn:i:Door"}, {}));
  Document("plain.xsd", Declares("", "", {":Local"}, {}));
  OwnedSchema root = Load("root.xsd");
  ASSERT_NE(root, nullptr);
  // Imports in name order without case: alpha before Zeta.
  ASSERT_EQ(Names(root->GetImports()), (std::vector<std::string>{"alpha", "Zeta"}));
  const CSchema* alpha = root->GetImports()[0];
  const CSchema* zeta = root->GetImports()[1];
  // A bare name is tried in the root's namespace and then in that of the imports: there is no
  // urn:r:Door, so alpha, the first import, answers with urn:i:Door. A prefix picks the schema
  // that uses it, so i:Door passes over alpha and comes from Zeta. r:Door becomes urn:r:Door,
  // which is declared nowhere, and wall fails because case counts in lookups, unlike in the order
  // of imports.
  const struct {
    const char* name;
    const CSchema* owner;  // null: not found
    const char* type;
  } cases[] = {
      {"Wall", root.get(), "urn:r:Wall"},    {"r:Wall", root.get(), "urn:r:Wall"},
      {"urn:r:Wall", root.get(), "urn:r:Wall"}, {"urn:i:Door", alpha, "urn:i:Door"},
      {"Door", alpha, "urn:i:Door"},          {"a:Door", alpha, "urn:i:Door"},
      {"i:Door", zeta, "urn:i:Door"},         {"Window", zeta, "urn:i:Window"},
      {"urn:x:Door", nullptr, ""},            {"r:Door", nullptr, ""},
      {"wall", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CSchemaType* type = root->GetSchemaType(U(c.name));
    if (c.owner == nullptr) {
      EXPECT_EQ(type, nullptr);
      continue;
    }
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(Utf8(type->GetName()), c.type);
    // Both Door types have the same name, so the owner is proved by finding this very pointer in
    // its list.
    EXPECT_NE(std::find(c.owner->GetTypes().begin(), c.owner->GetTypes().end(), type), c.owner->GetTypes().end());
  }
  EXPECT_NE(root->FindAttribute(u"i:Colour"), nullptr);
  EXPECT_NE(root->FindEnum(u"urn:i:Kinds"), nullptr);
  // Each import reads a bare name in its own target namespace.
  EXPECT_EQ(root->FindEnum(u"Kinds"), zeta->GetEnums()[0]);
  EXPECT_EQ(root->FindSchemaByNamespace(u"urn:i"), root->GetLoadedSchemas()[0]);
  EXPECT_EQ(root->FindImportByName(u"Zeta"), zeta);
  EXPECT_EQ(root->FindLoadedSchemaByName(u"root"), root.get());

  // A schema without target namespace keeps ":" + local name.
  OwnedSchema plain = Load("plain.xsd");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetSchemaType(u"Local"), plain->GetTypes()[0]);
  EXPECT_EQ(plain->GetSchemaType(u":Local"), plain->GetTypes()[0]);
  EXPECT_EQ(Utf8(plain->QualifyName(u"Other")), ":Other");
  EXPECT_EQ(Utf8(plain->QualifyName(u"x:Other")), "x:Other");
  EXPECT_EQ(Utf8(plain->ResolveQualifiedName(nullptr, u"Other")), ":Other");

  // Adding refuses a name found here or in an import.
  auto* again = new CSchemaType(u"urn:i:Door");
  // Door is declared in the imports and not in the root, which is enough to refuse it. A refused
  // type stays with the caller, who has to erase it.
  EXPECT_FALSE(root->AddType(again));
  EraseNow(again);

  // One default type in the tree; a type of no schema here is refused.
  SchemaChanges changes;
  CSchemaType* door = alpha->GetTypes()[0];
  EXPECT_TRUE(root->SetDefaultType(door));
  EXPECT_EQ(root->GetDefaultType(), door);
  CSchemaType stranger(u"urn:r:Stranger");
  EXPECT_FALSE(root->SetDefaultType(&stranger));
  // Null clears the default and posts once. Setting door gave two posts and the refused stranger
  // none, which makes the three expected below.
  EXPECT_TRUE(root->SetDefaultType(nullptr));
  EXPECT_EQ(root->GetDefaultType(), nullptr);
  // Setting a default in an import first clears the tree's: the root posts both.
  EXPECT_EQ(changes.posts,
            (std::vector<std::pair<int32_t, CSchema*>>{{4, root.get()}, {4, root.get()}, {4, root.get()}}));
}

// Relative locations are joined to dir, the folder of the importing document, and not to the test
// folder: sub/common.xsd is asked for as dir/sub/common.xsd. A leading slash, a URL scheme or a
// drive letter leaves the location as written.
TEST_F(SchemaTest, ImportLocationsAreJoinedToTheFolderOnlyWhenRelative) {
  const std::string dir = Folder() + "/dir";
  const struct {
    std::string location;
    std::string asked;
  } cases[] = {
      {"sub/common.xsd", dir + "/sub/common.xsd"},
      {"x.xsd", dir + "/x.xsd"},
      {dir + "/already/joined.xsd", dir + "/already/joined.xsd"},
      {"/elsewhere/c.xsd", "/elsewhere/c.xsd"},
      {"http://example.invalid/c.xsd", "http://example.invalid/c.xsd"},
      {"C:/schemas/c.xsd", "C:/schemas/c.xsd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    Document("dir/root.xsd", Declares("urn:r", "r", {}, {c.location}));
    RecordingDownloader downloads;
    // None of the imports exists: each goes to the fetcher, which fetches nothing.
    EXPECT_EQ(Load("dir/root.xsd", kSchemaNotFetched), nullptr);
    ASSERT_EQ(downloads.sources.size(), 1u);
    EXPECT_EQ(downloads.sources[0], c.asked);
    // The fetched copy would go to a folder of our own, gone by now.
    EXPECT_NE(std::filesystem::path(downloads.locals[0]).parent_path(), std::filesystem::path(Folder()));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"dir", "dir/root.xsd"}));
  }
}

// a names b and b names a. The link from b back to a is kept and the one from a to b is left out,
// so the imports form no ring through the root; b stays reachable as a loaded schema of a.
TEST_F(SchemaTest, SchemasImportingEachOtherAreLinkedOneWayAndTheRootIsPackaged) {
  Document("a.xsd", Declares("urn:a", "a", {"urn:a:A"}, {"b.xsd"}));
  Document("b.xsd", Declares("urn:b", "b", {"urn:b:B"}, {"a.xsd"}));
  OwnedSchema a = Load("a.xsd");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetImports().empty());
  ASSERT_EQ(Names(a->GetLoadedSchemas()), (std::vector<std::string>{"b"}));
  const CSchema* b = a->GetLoadedSchemas()[0];
  EXPECT_EQ(b->GetImports(), (CSchema::SchemaList{a.get()}));
  EXPECT_EQ(b->GetRootSchema(), a.get());
  // Two reads for two files: b's import of a is met by the root being loaded, not by reading a.xsd
  // again.
  EXPECT_EQ(docs.xsdPaths, (std::vector<std::string>{Folder() + "/a.xsd", Folder() + "/b.xsd"}));
  // b finds a's types through its import.
  EXPECT_NE(b->GetSchemaType(u"urn:a:A"), nullptr);

  // The root ends with a package whose file is gone; it names the temporary folder and the schema.
  ASSERT_NE(a->GetPackage(), nullptr);
  EXPECT_EQ(b->GetPackage(), nullptr);
  EXPECT_EQ(Content(*a->GetPackage()), "package of a");
  EXPECT_EQ(Utf8(a->GetPackage()->GetFolder()), Utf8(kestor::utils::NormalizePath(U(Folder()))));
  EXPECT_EQ(Utf8(a->GetPackage()->GetName()), "a");
  ASSERT_EQ(docs.packagePaths.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(docs.packagePaths[0]));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"a.xsd", "b.xsd"}));
}

// The result tells two failures apart: a document that is there but cannot be read or packaged
// gives kSchemaLoadFailed, one that cannot be obtained gives kSchemaNotFetched. A bad import fails
// the whole tree, even with good.xsd beside it.
TEST_F(SchemaTest, FailedLoadsEraseWhatTheyBuiltAndLeaveNoFiles) {
  Document("root.xsd", Declares("urn:r", "r", {"urn:r:T"}, {"good.xsd", "bad.xsd"}));
  Document("good.xsd", Declares("urn:g", "g", {"urn:g:G"}, {}));
  MakeFile("bad.xsd");  // no reader answer: not an XSD
  EXPECT_EQ(Load("root.xsd", kSchemaLoadFailed), nullptr);
  EXPECT_EQ(Load("missing.xsd", kSchemaNotFetched), nullptr);
  Document("single.xsd", Declares("urn:s", "s", {}, {}));
  docs.saveFails = true;
  EXPECT_EQ(Load("single.xsd", kSchemaLoadFailed), nullptr);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"bad.xsd", "good.xsd", "root.xsd", "single.xsd"}));
  // Without a reader no XSD can be read.
  SetSchemaDocumentIO(SchemaDocumentIO{});
  EXPECT_EQ(Load("single.xsd", kSchemaLoadFailed), nullptr);
}

// A package of `bytes` that the caller owns.
Owned<CSchemaZipFile> Package(const std::string& folder, const std::string& bytes) {
  const std::string path = folder + "/source.plc";
  kestor::utils::WriteFileBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), U(path));
  // The constructor reads the bytes in, so the file can go at once. It has to go, because the
  // tests then check that the folder is empty.
  Owned<CSchemaZipFile> package(new CSchemaZipFile(U(path)));
  kestor::utils::DeleteFileAtPath(U(path));
  return package;
}

TEST_F(SchemaTest, PackagesRebuildIntoRootsOrGoBackToTheCaller) {
  int32_t result = -1;
  EXPECT_EQ(LoadSchemaFromPackage(nullptr, nullptr, &result), nullptr);
  EXPECT_EQ(result, kSchemaLoadFailed);

  Owned<CSchemaZipFile> package = Package(Folder(), "zip bytes");
  // The first reader refuses the bytes. The second accepts them and names an import that cannot be
  // fetched, so that failure comes after the package was read.
  const struct {
    const char* name;
    std::function<bool(CSchema&, const std::string&)> read;
    int32_t result;
  } failures[] = {
      {"unreadable", [](CSchema&, const std::string&) { return false; }, kSchemaLoadFailed},
      {"import not fetched",
       [](CSchema& s, const std::string&) {
         s.SetSourcePath(u"/nowhere/in/package.xsd");
         s.AddImport(u"http://example.invalid/i.xsd");
         return true;
       },
       kSchemaNotFetched},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    docs.readPackage = c.read;
    docs.packagePaths.clear();
    EXPECT_EQ(LoadSchemaFromPackage(package.get(), nullptr, &result), nullptr);
    EXPECT_EQ(result, c.result);
    // After a failure the caller still owns the package with its bytes unchanged, which lets one
    // object serve both cases and the throwing reader after them.
    EXPECT_EQ(Content(*package), "zip bytes");
    ASSERT_EQ(docs.packagePaths.size(), 1u);
    EXPECT_EQ(std::filesystem::path(docs.packagePaths[0]).filename(), "temp.plc");
    EXPECT_TRUE(FolderEntries().empty());
  }
  // An exception passes to the caller; the temporary file still goes and the package stays.
  docs.readPackage = [](CSchema&, const std::string& path) -> bool {
    EXPECT_TRUE(std::filesystem::exists(path));
    throw std::runtime_error("reader failed");
  };
  EXPECT_THROW(LoadSchemaFromPackage(package.get(), nullptr, &result), std::runtime_error);
  EXPECT_EQ(Content(*package), "zip bytes");
  EXPECT_TRUE(FolderEntries().empty());

  // Rebuilt: the schema owns the package and is its own root; nothing is packaged again.
  docs.readPackage = [](CSchema& s, const std::string& path) {
    EXPECT_TRUE(std::filesystem::exists(path));
    // The title becomes the name of the schema, as checked below, and not the name of the package.
    s.SetTitle(u"Walls");
    Declares("urn:w", "w", {"urn:w:Wall"}, {})(s);
    return true;
  };
  docs.packagePaths.clear();
  OwnedSchema schema(LoadSchemaFromPackage(package.get(), nullptr, &result));
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(result, kSchemaLoaded);
  EXPECT_EQ(schema->GetPackage(), package.get());
  // On success the schema has taken the package over, so the local owner must let go without
  // freeing it. This comes after the check for null, because a failed load leaves the package with
  // the caller.
  static_cast<void>(package.release());
  EXPECT_TRUE(schema->IsRoot());
  EXPECT_EQ(Utf8(schema->GetName()), "Walls");
  EXPECT_EQ(docs.packagePaths.size(), 1u);
  EXPECT_TRUE(FolderEntries().empty());

  // Without a package document the schema's own reader refuses the bytes.
  SetSchemaDocumentIO(SchemaDocumentIO{});
  Owned<CSchemaZipFile> other = Package(Folder(), "not a zip");
  EXPECT_EQ(LoadSchemaFromPackage(other.get(), nullptr, &result), nullptr);
  EXPECT_EQ(result, kSchemaLoadFailed);
  EXPECT_EQ(Content(*other), "not a zip");
  EXPECT_TRUE(FolderEntries().empty());
}

// The reader stands on Root, whose xmlns:a is in scope, so a:x becomes urn:a:x although the schema
// was given no prefix a. A bare x takes the target namespace, and zz, declared nowhere, leaves its
// name unchanged.
TEST_F(SchemaTest, NamesQualifiedThroughTheDocumentBeingRead) {
  CSchema schema;
  schema.SetTargetNamespace(u"urn:t");
  kestor::tinyxml_input reader;
  ASSERT_TRUE(reader.LoadText("<Root xmlns:a='urn:a'><a:x/></Root>"));
  ASSERT_TRUE(reader.FindChildElement(u"Root"));
  for (const auto& [name, qualified] : {std::pair{"a:x", "urn:a:x"}, std::pair{"x", "urn:t:x"},
                                        std::pair{"zz:x", "zz:x"}}) {
    EXPECT_EQ(Utf8(schema.ResolveQualifiedName(&reader, U(name))), qualified) << name;
  }
  // Locations are kept once each, in the order named.
  EXPECT_TRUE(schema.AddInclude(u"a.xsd"));
  EXPECT_TRUE(schema.AddInclude(u"b.xsd"));
  EXPECT_FALSE(schema.AddInclude(u"a.xsd"));
  // Imports and includes are separate lists: a.xsd is already an include and is still new as an
  // import.
  EXPECT_TRUE(schema.AddImport(u"a.xsd"));
  EXPECT_EQ(schema.GetIncludeLocations(), (CSchema::LocationList{u"a.xsd", u"b.xsd"}));
}

TEST_F(SchemaTest, TheLibraryFetchesNothing) {
  EXPECT_FALSE(SchemaDownloadHelper::Download(u"http://example.invalid/a.xsd", U(Folder() + "/a.xsd")));
  EXPECT_TRUE(FolderEntries().empty());
}

// root imports x; x imports y, y imports z and z imports x: a circle below the root.
class SchemaCircleTest : public SchemaTest {
 protected:
  SchemaCircleTest() {
    Document("root.xsd", Declares("urn:r", "r", {"urn:r:R"}, {"x.xsd"}));
    Document("x.xsd", Declares("urn:x", "x", {"urn:x:X"}, {"y.xsd"}));
    Document("y.xsd", Declares("urn:y", "y", {"urn:y:Y"}, {"z.xsd"}));
    Document("z.xsd", Declares("urn:z", "z", {"urn:z:Z"}, {"x.xsd"}));
  }
  // Follows the sole import, one step along the circle. EXPECT is used since ASSERT cannot stand
  // in a function that returns a value; without an import the result is null, which must not be
  // passed in again.
  static const CSchema* Import(const CSchema* schema) {
    EXPECT_EQ(schema->GetImports().size(), 1u) << Utf8(schema->GetName());
    return schema->GetImports().empty() ? nullptr : schema->GetImports()[0];
  }
};

TEST_F(SchemaCircleTest, LookupsAndCopiesEndOnACircleOfImports) {
  OwnedSchema root = Load("root.xsd");
  ASSERT_NE(root, nullptr);
  const CSchema* x = Import(root.get());
  const CSchema* z = Import(Import(x));
  // The ring is closed by address, z back to x. A search that did not notice schemas already
  // visited would run round it for ever, and the names missing below force such a full search.
  ASSERT_EQ(Import(z), x);
  EXPECT_EQ(root->GetSchemaType(u"urn:nowhere:N"), nullptr);
  EXPECT_EQ(root->FindAttribute(u"N"), nullptr);
  EXPECT_NE(root->GetSchemaType(u"urn:z:Z"), nullptr);
  EXPECT_EQ(root->GetDefaultType(), nullptr);
  EXPECT_TRUE(root->HasListedTypes(true));
  // Option bits changed on the root reach the schemas below it; z is three imports away.
  root->ClearOptionBits(1);
  EXPECT_FALSE(z->HasOptionBits(1));
  root->SetOptionBits(1);
  EXPECT_TRUE(z->HasOptionBits(3));

  OwnedSchema copy(static_cast<CSchema*>(root->Clone()));
  // x, y and z are copied with the root, and their import links lead to the copies. A link to an
  // original would dangle once that is freed.
  ASSERT_EQ(copy->GetLoadedSchemas().size(), 3u);
  const CSchema* cx = Import(copy.get());
  ASSERT_NE(cx, nullptr);
  EXPECT_NE(cx, x);
  EXPECT_EQ(cx->GetRootSchema(), copy.get());
  const CSchema* cz = Import(Import(cx));
  EXPECT_EQ(Import(cz), cx);
  EXPECT_NE(copy->GetPackage(), root->GetPackage());
  EXPECT_EQ(Content(*copy->GetPackage()), Content(*root->GetPackage()));
  EXPECT_NE(copy->GetSchemaType(u"urn:y:Y"), root->GetSchemaType(u"urn:y:Y"));
}

// Under an open undo operation of a real undo manager: what the operation takes it frees once,
// and the exchange of an undo restores the default type.
class SchemaUndoTest : public SchemaCircleTest {
 protected:
  SchemaUndoTest() { SetCurrentUndoManager(&manager); }
  // Reset comes first, so that the stacks drop the schemas they hold while the manager is still
  // the current one. The global pointer is then cleared before the member manager is destroyed.
  ~SchemaUndoTest() override {
    manager.Reset();
    SetCurrentUndoManager(nullptr);
  }
  void Start(const char16_t* name) {
    EnableUndoRecording();
    ASSERT_NE(manager.Start(7, name, false, false), nullptr);
  }
  void Commit() {
    manager.Commit(0, true);
    DisableUndoRecording();
  }

  CUndoManager manager{nullptr, 100};
};

TEST_F(SchemaUndoTest, ErasedAndCopiedSchemasAreHeldByTheOperationAndFreedOnce) {
  OwnedSchema root = Load("root.xsd");
  ASSERT_NE(root, nullptr);
  auto* filter = new CSchemaFilter;
  filter->AddGlobal(u"g");
  root->SetFilter(filter);
  CSchemaType* type = root->GetTypes()[0];
  AddAttribute(*type, "urn:r:a");

  Start(u"Copy and erase");
  auto* copy = static_cast<CSchema*>(root->Clone());
  // An erase inside an open operation marks the object and leaves it to the operation; its memory
  // stays valid, which the reads through held and type rely on.
  ASSERT_TRUE(copy->Erase());
  ASSERT_TRUE(root.get()->Erase());
  // The operation holds the schema now, so the local owner gives it up; otherwise it would be
  // freed a second time.
  CSchema* held = root.release();
  EXPECT_TRUE(held->IsDestroyed());
  EXPECT_TRUE(type->IsDestroyed());
  EXPECT_TRUE(held->GetTypes().empty());
  Commit();
  // Undone and redone, then dropped with the manager's stacks.
  manager.Undo(true);
  manager.Redo();
}

TEST_F(SchemaUndoTest, TheDefaultTypeComesBackThroughTheExchange) {
  OwnedSchema root = Load("root.xsd");
  ASSERT_NE(root, nullptr);
  CSchemaType* own = root->GetTypes()[0];
  SchemaChanges changes;
  Start(u"Default type");
  // The operation keeps a copy of the schema's earlier state. Undo exchanges contents between the
  // two, so root stays the same object while its types are then the copies, and redo brings own
  // back by address.
  ASSERT_TRUE(root->SetDefaultType(own));
  Commit();
  EXPECT_EQ(root->GetDefaultType(), own);

  manager.Undo(true);
  EXPECT_EQ(root->GetDefaultType(), nullptr);
  // The schema holds the copies the operation kept; its imports are its own loaded schemas.
  ASSERT_EQ(root->GetTypes().size(), 1u);
  EXPECT_EQ(Utf8(root->GetTypes()[0]->GetName()), "urn:r:R");
  const CSchema* x = Import(root.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetRootSchema(), root.get());
  EXPECT_EQ(root->GetLoadedSchemas().size(), 3u);
  EXPECT_NE(root->GetSchemaType(u"urn:z:Z"), nullptr);

  manager.Redo();
  EXPECT_EQ(root->GetDefaultType(), own);
  EXPECT_EQ(root->GetTypes()[0], own);
  // One post each for the change, the undo and the redo is the least; the exact number is left
  // open.
  ASSERT_GE(changes.posts.size(), 3u);
  for (const auto& [code, schema] : changes.posts) {
    EXPECT_EQ(code, kSchemaDefaultTypeChanged);
    EXPECT_EQ(schema, root.get());
  }
}

}  // namespace schema_test
