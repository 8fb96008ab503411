/*
 * Takes schema documents through the whole cycle of loading, packaging, unpacking, altering,
 * zipping again and reloading, all on real files below the test folder. The fixture's helpers each
 * cover one leg of that cycle, so a test usually loads a document, unpacks its package, changes
 * something and checks what a reload makes of it. Listings of the folder taken before and after a
 * step show whether it left files behind; helpers therefore remove their own working files.
 */
#include "ClassificationTestSupport.h"

#include "ImageRep.h"
#include "XMLInput.h"
#include "XmlNamespaces.h"
#include "ZipPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace schema_package_test {

using namespace classification_test;
namespace fs = std::filesystem;

// Spliced into the root element of the documents below, which use the "xs" prefix throughout.
constexpr const char* kXs = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";

std::string S(const kestor_ustring& text) { return text.ToUtf8(); }

// Lets a unique_ptr hold an XML input, which has to be given back through its own release function
// and not deleted.
struct InputCloser {
  void operator()(kestor::IXMLInput* input) const { kestor::ReleaseXMLInput(input); }
};

// Schemas read from real XSD documents and packaged through the real package document.
class SchemaPackageTest : public ClassificationTest {
 protected:
  // Takes a path relative to the test folder and checks the result code itself, so callers that
  // expect a failure pass the code and look at the schema alone.
  OwnedSchema LoadXsd(const std::string& relative, int32_t expected = kSchemaLoaded) {
    int32_t result = -1;
    OwnedSchema schema(LoadSchemaFromXsd(U(Folder() + "/" + relative), nullptr, nullptr, &result));
    EXPECT_EQ(result, expected);
    return schema;
  }
  // Unlike the loader above, this one takes a full path.
  OwnedSchema LoadPackageFile(const std::string& path, int32_t expected = kSchemaLoaded) {
    auto* package = new CSchemaZipFile(U(path));
    int32_t result = -1;
    OwnedSchema schema(LoadSchemaFromPackage(package, nullptr, &result));
    EXPECT_EQ(result, expected);
    // On success the schema keeps the package. On failure it is still the caller's, so it is
    // erased here; erasing it in both cases would take it from a living schema.
    if (schema == nullptr) EraseNow(package);
    return schema;
  }
  // A round trip: the source's package is written out and read back as a new schema. The file is
  // removed afterwards, so folder listings compared by the callers are not disturbed, and the
  // schema must be able to live without it.
  OwnedSchema Rebuild(const CSchema& source, int32_t expected = kSchemaLoaded) {
    const std::string path = Folder() + "/rebuilt.plc";
    EXPECT_TRUE(source.GetPackage()->WriteToFile(U(path), false));
    OwnedSchema schema = LoadPackageFile(path, expected);
    fs::remove(path);
    return schema;
  }
  // The package's entries extracted below the test folder; their names, sorted.
  std::vector<std::string> Unpack(CSchemaZipFile& package, const std::string& relative) {
    // The suffix keeps this working file apart from the "<name>.plc" that repacking the same
    // folder writes.
    const std::string zip = Folder() + "/" + relative + "-in.plc";
    EXPECT_TRUE(package.WriteToFile(U(zip), false));
    const std::string folder = Folder() + "/" + relative;
    fs::create_directories(folder);
    kestor::zip::Unzipper unzipper(U(zip), U(folder));
    EXPECT_GT(unzipper.ExtractAll(), 0);
    fs::remove(zip);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Folders are skipped and names use forward slashes, so the expected lists read the same on
      // every platform.
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Zips a folder of the test into a package file, with extra entries of the bytes given.
  std::string Repack(const std::string& relative,
                     const std::vector<std::pair<std::string, std::vector<unsigned char>>>& extra = {}) {
    const std::string folder = Folder() + "/" + relative;
    const std::string zip = Folder() + "/" + relative + ".plc";
    kestor::zip::Zipper zipper(U(zip), U(folder), false);
    EXPECT_TRUE(zipper.AddFolder(U(folder), true));
    // Buffers are added under the name exactly as given, which allows entries such as "../x" that
    // zipping a folder could not produce.
    for (const auto& [name, bytes] : extra) EXPECT_TRUE(zipper.AddBuffer(U(name), bytes, 3));
    EXPECT_TRUE(zipper.Close());
    // The folder is removed so that unpacking under the same name later starts from nothing; the
    // loop over "hostile" depends on it.
    fs::remove_all(folder);
    return zip;
  }
  // The "xsdFile" of a package's main part and the title of its properties.
  std::pair<std::string, std::string> MainPart(const std::string& folder) {
    const std::string cls = std::string(kestor::xmlns::kClassification) + ":";
    const std::string dp = std::string(kestor::xmlns::kDocumentProperties) + ":";
    std::pair<std::string, std::string> found;
    std::unique_ptr<kestor::IXMLInput, InputCloser> main(kestor::CreateXMLInput(U(folder + "/document.xml")));
    // The two searches are nested steps: the second looks for its element below the one found by
    // the first, and the attribute is then read from there.
    if (main == nullptr || !main->FindChildElement(U(cls + "classificationDocument")) ||
        !main->FindChildElement(U(cls + "Classification"))) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and the empty pair returned.
      ADD_FAILURE() << "no Classification element";
      return found;
    }
    kestor_ustring text;
    EXPECT_TRUE(main->ReadAttribute(u"xsdFile", text));
    found.first = S(text);
    std::unique_ptr<kestor::IXMLInput, InputCloser> properties(
        kestor::CreateXMLInput(U(folder + "/documentProperties.xml")));
    // A missing or unreadable properties part leaves the title empty, which the caller's
    // comparison then reports.
    if (properties != nullptr && properties->FindChildElement(U(dp + "documentProperties")) &&
        properties->ReadElement(U(dp + "title"), text)) {
      found.second = S(text);
    }
    return found;
  }
  // Writes a root document in "data" whose element takes its type from a document one folder down,
  // in another namespace. The type can be resolved just when the import is followed.
  void WriteIfcDocuments() {
    MakeFile("data/ifc.xsd", std::string("<xs:schema ") + kXs +
                                 " xmlns:i=\"urn:i\" xmlns:c=\"urn:c\" targetNamespace=\"urn:i\">"
                                 "<xs:import namespace=\"urn:c\" schemaLocation=\"sub/common.xsd\"/>"
                                 "<xs:element name=\"Wall\" type=\"c:Common\"/></xs:schema>");
    MakeFile("data/sub/common.xsd", std::string("<xs:schema ") + kXs +
                                        " targetNamespace=\"urn:c\"><xs:complexType name=\"Common\">"
                                        "<xs:attribute name=\"tag\" type=\"xs:string\"/></xs:complexType>"
                                        "</xs:schema>");
    // A filter belongs to a document by name: the document's full file name with ".filter" added.
    MakeFile("data/sub/common.xsd.filter", "Common\n");
  }
};

TEST_F(SchemaPackageTest, AnXsdTreeIsPackagedWithItsPartsAndRebuiltFromThem) {
  WriteIfcDocuments();
  // Taken after the documents are written, so it holds them and nothing from the packaging.
  const std::vector<std::string> before = FolderEntries();
  OwnedSchema root = LoadXsd("data/ifc.xsd");
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->GetPackage(), nullptr);
  EXPECT_EQ(S(root->GetPackage()->GetName()), "ifc");
  // Nothing of the packaging is left in the temporary folder.
  EXPECT_EQ(FolderEntries(), before);

  // The folder shared by both documents, "data", is dropped and replaced by "Schemas", while "sub"
  // below it is kept. The filter travels beside its document.
  EXPECT_EQ(Unpack(*root->GetPackage(), "out"),
            (std::vector<std::string>{"Schemas/ifc.xsd", "Schemas/sub/common.xsd", "Schemas/sub/common.xsd.filter",
                                      "document.xml", "documentProperties.xml", "references.xml"}));
  EXPECT_EQ(MainPart(Folder() + "/out"), std::make_pair(std::string("Schemas/ifc.xsd"), std::string("ifc")));
  fs::remove_all(Folder() + "/out");

  OwnedSchema rebuilt = Rebuild(*root);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(S(rebuilt->GetName()), "ifc");
  EXPECT_EQ(S(rebuilt->GetTitle()), "ifc");
  ASSERT_EQ(Names(rebuilt->GetImports()), (std::vector<std::string>{"common"}));
  // Shows that the filter was found again inside the package, since the rebuilt schema has no link
  // to the original files.
  EXPECT_TRUE(rebuilt->GetImports()[0]->HasFilter());
  const CSchemaType* wall = rebuilt->GetSchemaType(u"urn:i:Wall");
  ASSERT_NE(wall, nullptr);
  // Resolved through the import read from the unpacked package: the base's attribute inherited.
  EXPECT_NE(wall->FindAttribute(u"urn:c:tag"), nullptr);
  // The rebuilt root keeps the package it came from.
  EXPECT_EQ(Content(*rebuilt->GetPackage()), Content(*root->GetPackage()));
  // Both schemas are released before the last listing, which thereby covers anything they held on
  // disk while alive.
  rebuilt.reset();
  root.reset();
  EXPECT_EQ(FolderEntries(), before);
}

TEST_F(SchemaPackageTest, DocumentsAboveTheRootsFolderKeepTheirLayoutInsideThePackage) {
  MakeFile("proj/a/root.xsd", std::string("<xs:schema ") + kXs +
                                  " xmlns:c=\"urn:c\" targetNamespace=\"urn:r\">"
                                  "<xs:import namespace=\"urn:c\" schemaLocation=\"../common/./c.xsd\"/>"
                                  "<xs:element name=\"R\" type=\"c:C\"/></xs:schema>");
  MakeFile("proj/common/c.xsd", std::string("<xs:schema ") + kXs +
                                    " targetNamespace=\"urn:c\"><xs:complexType name=\"C\">"
                                    "<xs:attribute name=\"x\"/></xs:complexType></xs:schema>");
  OwnedSchema root = LoadXsd("proj/a/root.xsd");
  ASSERT_NE(root, nullptr);
  // The documents lie in "proj/a" and "proj/common", so the shared folder is "proj" and each keeps
  // its own part below it. The location "../common/./c.xsd" is reduced to a plain path and cannot
  // climb out of "Schemas".
  EXPECT_EQ(Unpack(*root->GetPackage(), "out"),
            (std::vector<std::string>{"Schemas/a/root.xsd", "Schemas/common/c.xsd", "document.xml",
                                      "documentProperties.xml", "references.xml"}));
  EXPECT_EQ(MainPart(Folder() + "/out").first, "Schemas/a/root.xsd");
  fs::remove_all(Folder() + "/out");
  // The import still says "../common/./c.xsd". It resolves after unpacking because the two folders
  // kept their positions relative to each other.
  OwnedSchema rebuilt = Rebuild(*root);
  ASSERT_NE(rebuilt, nullptr);
  const CSchemaType* type = rebuilt->GetSchemaType(u"urn:r:R");
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->FindAttribute(u"urn:c:x"), nullptr);
}

// Packages made where names ignore case, or written with an older namespace host, still read.
TEST_F(SchemaPackageTest, CaseFreePlacesAndOlderNamespacesReadInsideAPackage) {
  WriteIfcDocuments();
  OwnedSchema root = LoadXsd("data/ifc.xsd");
  ASSERT_NE(root, nullptr);
  Unpack(*root->GetPackage(), "cased");
  // After these two renames neither the import's "sub/common.xsd" nor the main part's
  // "Schemas/ifc.xsd" matches a file letter by letter, so both lookups must ignore case.
  fs::rename(Folder() + "/cased/Schemas/sub", Folder() + "/cased/Schemas/SUB");
  fs::rename(Folder() + "/cased/Schemas/ifc.xsd", Folder() + "/cased/Schemas/IFC.xsd");
  OwnedSchema cased = LoadPackageFile(Repack("cased"));
  ASSERT_NE(cased, nullptr);
  EXPECT_NE(cased->GetSchemaType(u"urn:c:Common"), nullptr);

  Unpack(*root->GetPackage(), "older");
  const std::string main = FileContent("older/document.xml");
  const std::string current = KESTOR_XML_CANONICAL_HOST;
  std::string older = main;
  // Replaces each occurrence of the host, since the main part may declare several namespaces with
  // it.
  for (std::size_t at = older.find(current); at != std::string::npos; at = older.find(current, at + 1)) {
    older.replace(at, current.size(), KESTOR_XML_SECOND_HOST);
  }
  // Without this check a main part that does not contain the host would be repacked unchanged, and
  // the test would pass without trying anything.
  ASSERT_NE(older, main);
  MakeFile("older/document.xml", older);
  OwnedSchema converted = LoadPackageFile(Repack("older"));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(S(converted->GetName()), "ifc");
}

TEST_F(SchemaPackageTest, HostilePackagesAreRefusedWithNothingWrittenOutside) {
  WriteIfcDocuments();
  OwnedSchema root = LoadXsd("data/ifc.xsd");
  ASSERT_NE(root, nullptr);
  // Four mebibytes of zeros (4 << 20 = 4,194,304 bytes), which deflate to a tiny fraction of that
  // size.
  const std::vector<unsigned char> zeros(std::size_t{4} << 20, 0);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::vector<unsigned char>>> extra;
    std::string xsdFile;
  } cases[] = {
      {"an entry leaving the folder", {{"../x", {'x'}}}, ""},
      {"an entry inflating far beyond its size", {{"Schemas/bomb.bin", zeros}}, ""},
      {"a main part naming a place outside", {}, "../data/ifc.xsd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Unpacked anew in each pass, because repacking removes the folder and the altered main part
    // must not carry over.
    Unpack(*root->GetPackage(), "hostile");
    if (!c.xsdFile.empty()) {
      std::string main = FileContent("hostile/document.xml");
      // Only the last case changes the main part: "Schemas/ifc.xsd" becomes "../data/ifc.xsd". The
      // test folder does hold a "data/ifc.xsd", so a missing file is not what the case is about.
      const std::size_t at = main.find("Schemas/ifc.xsd");
      ASSERT_NE(at, std::string::npos);
      main.replace(at, std::strlen("Schemas/ifc.xsd"), c.xsdFile);
      MakeFile("hostile/document.xml", main);
    }
    const std::string path = Repack("hostile", c.extra);
    // Taken after repacking, so the package itself counts as present and any other new file shows
    // up as a difference.
    const std::vector<std::string> before = FolderEntries();
    OwnedSchema schema = LoadPackageFile(path, kSchemaLoadFailed);
    EXPECT_EQ(schema, nullptr);
    EXPECT_EQ(FolderEntries(), before);
    fs::remove(path);
  }
}

TEST_F(SchemaPackageTest, ARemoteImportGoesToTheFetcherWhichFails) {
  MakeFile("remote.xsd", std::string("<xs:schema ") + kXs +
                             "><xs:import schemaLocation=\"http://example.org/x.xsd\"/></xs:schema>");
  const std::vector<std::string> before = FolderEntries();
  // The code differs from the general load failure, so a caller can tell a document that could not
  // be fetched from one that could not be read.
  EXPECT_EQ(LoadXsd("remote.xsd", kSchemaNotFetched), nullptr);
  EXPECT_EQ(FolderEntries(), before);
}

TEST_F(SchemaPackageTest, APackageWithoutItsXsdFailsAndASchemaSavesAsAPackage) {
  WriteIfcDocuments();
  OwnedSchema root = LoadXsd("data/ifc.xsd");
  ASSERT_NE(root, nullptr);
  Unpack(*root->GetPackage(), "gone");
  // The main part still names this document, so the package opens properly and the load fails
  // later, when the document is looked up.
  fs::remove(Folder() + "/gone/Schemas/ifc.xsd");
  const std::string path = Repack("gone");
  const std::vector<std::string> before = FolderEntries();
  EXPECT_EQ(LoadPackageFile(path, kSchemaLoadFailed), nullptr);
  EXPECT_EQ(FolderEntries(), before);

  // A null schema saves nothing.
  EXPECT_FALSE(CSchema::SaveAsPackage(nullptr, U(Folder() + "/none.plc")));
  EXPECT_TRUE(CSchema::SaveAsPackage(root.get(), U(Folder() + "/again.plc")));
  OwnedSchema again = LoadPackageFile(Folder() + "/again.plc");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(S(again->GetName()), "ifc");
  // Nothing has set a picture yet, so none may appear; this is the baseline for the thumbnail
  // added below.
  EXPECT_EQ(again->GetThumbnail(), nullptr);

  // The thumbnail travels as its own part, and the description with the properties.
  auto thumbnail = std::make_unique<kestor::imageutils::ImageRep>();
  ASSERT_TRUE(thumbnail->Create(4, 3, kestor::imageutils::kPixelRGB));
  // The image moves into the schema, so the local pointer must not be used after this.
  again->SetThumbnail(std::move(thumbnail));
  again->SetDescription(u"walls and doors");
  ASSERT_TRUE(CSchema::SaveAsPackage(again.get(), U(Folder() + "/pictured.plc")));
  OwnedSchema pictured = LoadPackageFile(Folder() + "/pictured.plc");
  ASSERT_NE(pictured, nullptr);
  // Checked as fatal because the width is read through this pointer next.
  ASSERT_NE(pictured->GetThumbnail(), nullptr);
  EXPECT_EQ(pictured->GetThumbnail()->GetWidth(), 4);
  EXPECT_EQ(S(pictured->GetDescription()), "walls and doors");
  EXPECT_EQ(S(pictured->GetName()), "ifc");
  // A second package object on the same file, used just to look at the entries; no schema takes
  // it, so it can live on the stack.
  CSchemaZipFile package(U(Folder() + "/pictured.plc"));
  const std::vector<std::string> entries = Unpack(package, "pictured");
  EXPECT_NE(std::find(entries.begin(), entries.end(), "doc_thumbnail.png"), entries.end());
}

}  // namespace schema_package_test
