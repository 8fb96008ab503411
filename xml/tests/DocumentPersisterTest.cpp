/*
 * Saves and loads small packages through a DocumentPersister subclass and checks three things:
 * what is in the zip, what comes back, and what is left on disk. A save calls the subclass's Write
 * hooks to put its text, images, optional thumbnail and optional extra property into the package.
 * A load calls the matching Read hooks, which rely on the same element order and file names. The
 * fixture points TMPDIR at a folder of its own, so each test can tell whether the unpacked package
 * folder was removed. Hand-made zips built from the same three parts cover missing properties,
 * damaged data and names that point outside the package.
 */
#include "DocumentPersister.h"

#include "FileSystem.h"
#include "Path.h"
#include "ScopedEnvironment.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"
#include "XmlTestSupport.h"
#include "ZipPackage.h"
#include "ZipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <optional>
#include <string>
#include <vector>

namespace document_persister_test {

using kestor::DocumentPartInfo;
using kestor::DocumentPersister;
using kestor::IXMLInput;
using kestor::IXMLOutput;
using kestor::utils::kestor_ustring;
using ziptest::CraftedEntry;

kestor_ustring U(const std::string& utf8) { return kestor_ustring::FromUtf8String(utf8); }

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names directly in the folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator promises no order, so the names are sorted before they are compared with
  // literal lists.
  return Sorted(names);
}

// Element names are passed to the XML classes as this URI, a colon and the local name. The
// expected root elements in the tests are built from the same constant.
const std::string kTestUri = "http://example.test/schemas/1.0/testdocument";
const std::string kExtraUri = kestor::xmlns::kStyleDocumentProperties;
const std::string kDp = std::string(kestor::xmlns::kDocumentProperties) + ":";

// Gives a distinct, stable address for each index from 0 to 7. The tests use the pointer purely as
// an identity, so it must never be dereferenced. The array is static, so the same index yields the
// same pointer in later calls, which the registration test depends on.
CDib* Image(int index) {
  static char images[8];
  return reinterpret_cast<CDib*>(&images[index]);
}

// A persister whose content is one text element and whose images are byte strings stored as
// binary parts in the "ref" folder.
class TestPersister : public DocumentPersister {
 public:
  // The four values show up again in the saved package: testDocument is the root element, test.xml
  // the entry name, and td the prefix bound to the URI.
  TestPersister() : DocumentPersister(DocumentPartInfo(u"testDocument", u"test.xml", u"td", U(kTestUri))) {}

  std::string content;
  std::vector<std::string> images;  // saved as parts; loaded back into `loaded`
  std::vector<std::string> loaded;
  // Makes WriteExtraParts report failure, so that a save breaks off partway.
  bool failExtraParts = false;
  // Must have the same setting when a package is saved and when it is loaded, because the reading
  // hook demands the extra element only while this is true.
  bool withExtraProperties = false;
  std::string extraValue;
  // Filled in by WriteContent, because the current persister is set only while a save is running
  // and is null again afterwards.
  DocumentPersister* currentDuringWrite = nullptr;
  std::vector<ziptest::OpenDescriptor> descriptorsDuringWrite;  // those open on the package folder
  std::string thumbnailBytes;  // written as the thumbnail part when not empty
  kestor_ustring folderSeenOnRead;

  // Call this before SaveToFile or LoadFromFile. The flag and the part belong together: the part
  // supplies the dp_style prefix and its URI, and the flag makes the reading hook look for the
  // element. The name and file are empty because the element goes into documentProperties.xml and
  // not into an entry of its own.
  void UseExtraProperties() {
    withExtraProperties = true;
    SetExtraPropertiesPart(DocumentPartInfo(kestor_ustring(), kestor_ustring(), u"dp_style", U(kExtraUri)));
  }

 protected:
  // Besides writing, this takes its snapshots in the middle of the save, while the main part's
  // stream is still open. The text comes first and the image count second, the order in which
  // ReadContent asks for them.
  void WriteContent(IXMLOutput& output) override {
    currentDuringWrite = GetCurrentPersister();
    descriptorsDuringWrite = ziptest::DescriptorsBelow(GetPackageFolder().ToUtf8());
    output.WriteElement(U(kTestUri + ":text"), U(content));
    output.WriteElement(U(kTestUri + ":images"), static_cast<unsigned int>(images.size()));
  }
  // Both values are read into locals first, so a failed read leaves content and loaded unchanged.
  bool ReadContent(IXMLInput& input) override {
    kestor_ustring text;
    unsigned int count = 0;
    if (!input.ReadElement(U(kTestUri + ":text"), text) || !input.ReadElement(U(kTestUri + ":images"), count)) {
      return false;
    }
    content = text.ToUtf8();
    // Only the number of images is known at this point. The empty strings give ReadExtraParts its
    // loop count and the places to fill.
    loaded.assign(count, std::string());
    return true;
  }
  // Stores each image under the name that its registration yields. Index 0 gets id 1 and goes to
  // ref/wood%1_1.jpg, index 1 gets id 2 and goes to ref/wood%1_2.jpg. The %1 in the source name
  // checks that such a sequence is kept as plain text and not replaced as a placeholder.
  bool WriteExtraParts(const kestor_ustring& folder) override {
    EXPECT_EQ(folder, GetPackageFolder());
    for (std::size_t index = 0; index < images.size(); ++index) {
      bool isNew = false;
      const int32_t id = RegisterBinaryPart(Image(static_cast<int>(index)), isNew, u"C:/img/wood%1.jpg");
      // Holds because each index has its own address. An image registered before in the same run
      // would come back with its old id and isNew false.
      EXPECT_TRUE(isNew);
      const kestor_ustring path = kestor::utils::AppendPath(GetRefFolder(), GetBinaryPartFileName(id));
      if (!kestor::utils::WriteFileBytes(images[index].data(), static_cast<uint32_t>(images[index].size()), path)) {
        return false;
      }
    }
    // The flag is looked at after the loop, so a forced failure comes once the image files have
    // been written.
    return !failExtraParts;
  }
  // With no bytes set, this succeeds without creating a file. That is why most packages here name
  // a thumbnail in their properties but have no such entry.
  bool WriteThumbnail(const kestor_ustring& path) override {
    return thumbnailBytes.empty() ||
           kestor::utils::WriteFileBytes(thumbnailBytes.data(), static_cast<uint32_t>(thumbnailBytes.size()), path);
  }
  // Rebuilds the file names from the position, as ids start at 1: loaded[0] comes from
  // ref/wood%1_1.jpg and is registered as object 1. The registered pointers point into the vector,
  // so it must not be resized while they are in use. ReadContent has already given it its final
  // size.
  bool ReadExtraParts(const kestor_ustring& folder) override {
    for (std::size_t index = 0; index < loaded.size(); ++index) {
      const std::string name = "wood%1_" + std::to_string(index + 1) + ".jpg";
      loaded[index] = ziptest::ReadWholeFile(folder.ToUtf8() + "/ref/" + name);
      SetLoadedObject(static_cast<uint32_t>(index + 1), &loaded[index]);
    }
    return true;
  }
  void BeforeRead(const kestor_ustring& folder) override { folderSeenOnRead = folder; }
  void WriteExtraDocumentProperties(IXMLOutput& output) override {
    output.WriteElement(U(kExtraUri + ":extra"), U(extraValue));
  }
  bool ReadExtraDocumentProperties(IXMLInput& input) override {
    // Without the flag the input is not touched, so packages that lack the element still load.
    if (!withExtraProperties) return true;
    kestor_ustring value;
    const bool read = input.ReadElement(U(kExtraUri + ":extra"), value);
    // Assigned whether or not the element was found; the return value alone tells the two cases
    // apart.
    extraValue = value.ToUtf8();
    return read;
  }
};

std::string EntryText(const std::string& package, const char16_t* name) {
  kestor::zip::Unzipper unzipper(U(package));
  std::vector<unsigned char> bytes;
  // EXPECT is used because the ASSERT macros need a function that returns void. After a failed
  // read the failure is recorded and the caller still gets a string to compare.
  EXPECT_TRUE(unzipper.ReadEntry(name, bytes)) << package;
  return std::string(bytes.begin(), bytes.end());
}

// Returns what lies between the first open and the next close after it. For
// "<dp:revision>0</dp:revision>" with open "<dp:revision>" and close "<" that is "0". If close
// never follows, end is npos, the count stays huge and substr returns the rest of the text.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  // A marker that no expected value equals, so a missing element cannot pass for an empty one.
  if (start == std::string::npos) return "<missing>";
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

// Working folders go to a temporary folder of the test's own, so that a test can see everything
// a load or save leaves behind.
class XmlPackageTest : public TempFolderTest {
 protected:
  // The order matters: the base class provides Folder(), and the directory must exist before
  // TMPDIR names it.
  void SetUp() override {
    TempFolderTest::SetUp();
    work_ = Folder() + "/work";
    std::filesystem::create_directory(work_);
    tmpdir_.emplace("TMPDIR", work_.c_str());
  }
  // Undoes SetUp in reverse, so the override of TMPDIR has ended before the base fixture tears
  // down its folder.
  void TearDown() override {
    tmpdir_.reset();
    TempFolderTest::TearDown();
  }

  std::string Package() const { return Folder() + "/doc.pkg"; }
  // What the working folder holds.
  std::vector<std::string> Work() const { return ziptest::TreeOf(work_); }

  std::string work_;
  std::optional<kestor::testing::ScopedVariable> tmpdir_;
};

TEST_F(XmlPackageTest, SavedPackageLoadsBack) {
  TestPersister saved;
  // The angle brackets would break the XML if they were written unescaped.
  saved.content = "Hello <package>";
  // One short and one long image. The sizes differ, so swapped parts would show as well.
  saved.images = {"first image bytes", std::string(50000, 'x')};
  kestor::DocumentProperties& properties = saved.GetDocumentProperties();
  properties.title = u"Title";
  properties.description = u"Beschreibung \u00e4";
  properties.creator = u"Creator";
  properties.lastModifiedBy = u"Editor";
  properties.keywords = u"one two";
  properties.generatorName = u"Test generator";
  // 7.25 is exact in binary, so the float can be compared with == after its trip through text.
  properties.generatorVersion = 7.25f;
  properties.created = 1433152800;  // 2015-06-01T10:00:00Z
  ASSERT_TRUE(saved.SaveToFile(U(Package())));
  EXPECT_EQ(saved.currentDuringWrite, &saved);
  EXPECT_EQ(DocumentPersister::GetCurrentPersister(), nullptr);
  EXPECT_TRUE(Work().empty());  // the package folder is gone

  EXPECT_EQ(Sorted(ziptest::UnzipNames(Package())),
            (std::vector<std::string>{"documentProperties.xml", "ref/wood%1_1.jpg", "ref/wood%1_2.jpg",
                                      "references.xml", "test.xml"}));
  // Lets the unzip tool test the archive as an independent judge. The code starts at -1 so that it
  // cannot be mistaken for a successful run.
  int exitCode = -1;
  ziptest::RunUnzip("-t", Package(), exitCode);
  EXPECT_EQ(exitCode, 0);

  // A second object is used, so the values below can come only from the file.
  TestPersister loaded;
  ASSERT_TRUE(loaded.LoadFromFile(U(Package()), false));
  EXPECT_EQ(loaded.GetPackagePath(), U(Package()));
  EXPECT_EQ(loaded.content, "Hello <package>");
  EXPECT_EQ(loaded.loaded, saved.images);
  EXPECT_EQ(loaded.GetLoadedObject(2), nullptr);  // forgotten with the folder
  const kestor::DocumentProperties& read = loaded.GetDocumentProperties();
  EXPECT_EQ(read.title, u"Title");
  EXPECT_EQ(read.description, u"Beschreibung \u00e4");
  EXPECT_EQ(read.creator, u"Creator");
  EXPECT_EQ(read.lastModifiedBy, u"Editor");
  EXPECT_EQ(read.keywords, u"one two");
  // Nobody set this name. It is the default, and it is written even though this package has no
  // thumbnail entry.
  EXPECT_EQ(read.thumbnail, u"doc_thumbnail.png");
  EXPECT_EQ(read.generatorName, u"Test generator");
  EXPECT_EQ(read.generatorVersion, 7.25f);
  // The file holds the revision from before the save raised it.
  EXPECT_EQ(read.revision, 0u);
  EXPECT_EQ(read.created, 1433152800);
  // The save stamps the modification time into the object as well as the file, so the two must
  // agree.
  EXPECT_EQ(read.modified, saved.GetDocumentProperties().modified);
  EXPECT_FALSE(loaded.folderSeenOnRead.empty());
  EXPECT_TRUE(Work().empty());
}

TEST_F(XmlPackageTest, DocumentPropertiesAreWrittenInTheirOrder) {
  TestPersister persister;
  // A fixed time makes the created element predictable. The modified element is set by the save,
  // so the pattern below checks just its shape.
  persister.GetDocumentProperties().created = 1433152800;
  ASSERT_TRUE(persister.SaveToFile(U(Package())));
  const std::string text = EntryText(Package(), u"documentProperties.xml");
  const std::string uri = kestor::xmlns::kDocumentProperties;
  const std::string xsi = kestor::xmlns::kXmlSchemaInstance;
  EXPECT_NE(text.find("<documentProperties xmlns=\"" + uri + "\" xmlns:dp=\"" + uri + "\" xmlns:xsi=\"" + xsi +
                      "\" xsi:schemaLocation=\"" + uri + " " + uri + ".xsd\">"),
            std::string::npos)
      << text;
  // The pattern enforces the sequence: each element must follow the one before it. " ?/?>" accepts
  // an opening tag as well as an empty element with or without a blank. In this regex grammar a
  // dot does not match a line break, so the elements must also share one line.
  const std::regex order(
      "<dp:title ?/?>.*<dp:description ?/?>.*<dp:creator ?/?>.*<dp:keywords ?/?>.*<dp:lastModifiedBy ?/?>.*"
      "<dp:revision>0</dp:revision>.*<dp:created>2015-06-01T10:00:00Z</dp:created>.*"
      "<dp:modified>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</dp:modified>.*"
      "<dp:thumbnail>doc_thumbnail.png</dp:thumbnail>.*<dp:generator dp:name=\"unknown\" dp:version=\"0\" ?/>");
  EXPECT_TRUE(std::regex_search(text, order)) << text;

  const std::string main = EntryText(Package(), u"test.xml");
  // The URI is bound twice, as the default namespace and to the prefix td. The references prefix r
  // follows on the same root.
  EXPECT_NE(main.find("<testDocument xmlns=\"" + kTestUri + "\" xmlns:td=\"" + kTestUri + "\" xmlns:r=\"" +
                      kestor::xmlns::kReferences + "\""),
            std::string::npos)
      << main;
  EXPECT_NE(EntryText(Package(), u"references.xml").find("<references xmlns="), std::string::npos);
}

TEST_F(XmlPackageTest, EachSaveRaisesTheRevision) {
  TestPersister persister;
  // Taken before the first save, to show that saving leaves the creation time alone.
  const int64_t created = persister.GetDocumentProperties().created;
  const std::string second = Folder() + "/second.pkg";
  ASSERT_TRUE(persister.SaveToFile(U(Package())));
  ASSERT_TRUE(persister.SaveToFile(U(second)));
  // The number is written first and raised afterwards: the first file gets 0, the second gets 1,
  // and the object ends at 2.
  EXPECT_EQ(Between(EntryText(Package(), u"documentProperties.xml"), "<dp:revision>", "<"), "0");
  EXPECT_EQ(Between(EntryText(second, u"documentProperties.xml"), "<dp:revision>", "<"), "1");
  EXPECT_EQ(persister.GetDocumentProperties().revision, 2u);

  TestPersister loaded;
  ASSERT_TRUE(loaded.LoadFromFile(U(second), false));
  EXPECT_EQ(loaded.GetDocumentProperties().revision, 1u);
  EXPECT_EQ(loaded.GetDocumentProperties().created, created);
  EXPECT_GE(loaded.GetDocumentProperties().modified, created);
}

TEST_F(XmlPackageTest, ExtraPropertiesComeFirst) {
  TestPersister saved;
  saved.UseExtraProperties();
  saved.extraValue = "style data";
  ASSERT_TRUE(saved.SaveToFile(U(Package())));
  const std::string text = EntryText(Package(), u"documentProperties.xml");
  // One unbroken string covers several rules at once: the prefix is declared, the schema location
  // names the extra URI, and the extra element stands before dp:title with no white space between
  // them.
  EXPECT_NE(text.find("xmlns:dp_style=\"" + kExtraUri + "\" xsi:schemaLocation=\"" + kExtraUri + " " + kExtraUri +
                      ".xsd\"><dp_style:extra>style data</dp_style:extra><dp:title"),
            std::string::npos)
      << text;

  TestPersister loaded;
  // The reader needs the same setup as the writer, otherwise extraValue would stay empty.
  loaded.UseExtraProperties();
  ASSERT_TRUE(loaded.LoadFromFile(U(Package()), false));
  EXPECT_EQ(loaded.extraValue, "style data");
}

// documentProperties.xml with the element `name` replaced by `replacement`.
std::string PropertiesWith(const std::string& name, const std::string& replacement) {
  const std::string uri = kestor::xmlns::kDocumentProperties;
  // A complete set of valid properties. The revision, version, thumbnail and times differ from
  // what a new document has, so a test can tell values that were read from defaults.
  std::string elements[][2] = {
      {"title", "<dp:title>T</dp:title>"},
      {"description", "<dp:description/>"},
      {"creator", "<dp:creator/>"},
      {"keywords", "<dp:keywords>k</dp:keywords>"},
      {"lastModifiedBy", "<dp:lastModifiedBy/>"},
      {"revision", "<dp:revision>4</dp:revision>"},
      {"created", "<dp:created>2015-06-01T10:00:00Z</dp:created>"},
      {"modified", "<dp:modified>2016-06-01T10:00:00Z</dp:modified>"},
      {"thumbnail", "<dp:thumbnail>thumb.png</dp:thumbnail>"},
      {"generator", "<dp:generator dp:name=\"g\" dp:version=\"1.5\"/>"},
  };
  std::string text = "<?xml version=\"1.0\"?><documentProperties xmlns:dp=\"" + uri + "\">";
  // The replacement lands where the element stood, and an empty one drops it. A name that is not
  // in the table, such as "none", leaves the whole set intact.
  for (const auto& [element, xml] : elements) text += element == name ? replacement : xml;
  return text + "</documentProperties>";
}

// Writes a package with the three entries a load needs. The image count is 0, so no ref files have
// to exist, and success or failure depends on the properties passed in.
void WritePackage(const std::string& path, const std::string& properties) {
  ziptest::WriteCraftedZip(path, {{"documentProperties.xml", properties},
                                  {"references.xml", "<references/>"},
                                  {"test.xml", "<testDocument xmlns=\"" + kTestUri +
                                                   "\"><text>t</text><images>0</images></testDocument>"}});
}

TEST_F(XmlPackageTest, PropertiesThatCountMustBePresent) {
  // Each row changes a single element of a valid set, and the "none" row proves that the set
  // itself loads. Comparing rows gives the rules: keywords may be empty but not absent, a
  // generator needs its version, and a thumbnail must not climb out of the package or be absolute.
  // The two times may be missing.
  const struct {
    const char* element;
    const char* replacement;
    bool loads;
  } cases[] = {
      {"none", "", true},
      {"keywords", "", false},
      {"keywords", "<dp:keywords/>", true},
      {"title", "", false},
      {"revision", "", false},
      {"thumbnail", "", false},
      {"thumbnail", "<dp:thumbnail>../../outside.png</dp:thumbnail>", false},
      {"thumbnail", "<dp:thumbnail>/etc/outside.png</dp:thumbnail>", false},
      {"generator", "", false},
      {"generator", "<dp:generator dp:name=\"g\"/>", false},
      {"created", "", true},
      {"modified", "", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.element) + " -> " + test.replacement);
    WritePackage(Package(), PropertiesWith(test.element, test.replacement));
    TestPersister persister;
    // Taken before the load, as a lower bound for a creation time that the load has to make up.
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(persister.LoadFromFile(U(Package()), false), test.loads);
    EXPECT_TRUE(Work().empty());
    // After a refused load there are no values from the file to compare.
    if (!test.loads) continue;
    const kestor::DocumentProperties& read = persister.GetDocumentProperties();
    EXPECT_EQ(read.revision, 4u);
    EXPECT_EQ(read.generatorVersion, 1.5f);
    EXPECT_EQ(read.thumbnail, u"thumb.png");
    if (std::string(test.element) == "created") {
      // The time of loading, and the modification time as read.
      EXPECT_GE(read.created, before);
      EXPECT_EQ(read.modified, 1464775200);
    } else if (std::string(test.element) == "modified") {
      EXPECT_EQ(read.modified, 1433152800);  // the creation time
    } else {
      EXPECT_EQ(read.created, 1433152800);
      // 2016-06-01T10:00:00Z, which is 366 days of 86400 seconds after the creation time because
      // February 2016 had 29 days.
      EXPECT_EQ(read.modified, 1464775200);
    }
  }
}

TEST_F(XmlPackageTest, KeptFolderStaysUntilTheNextSave) {
  TestPersister saved;
  saved.images = {"image"};
  ASSERT_TRUE(saved.SaveToFile(U(Package())));

  TestPersister loaded;
  // The second argument asks to keep the unpacked folder, so it and the loaded objects can still
  // be used after the load.
  ASSERT_TRUE(loaded.LoadFromFile(U(Package()), true));
  const kestor_ustring folder = loaded.GetPackageFolder();
  EXPECT_EQ(folder, loaded.folderSeenOnRead);
  EXPECT_TRUE(Exists(folder.ToUtf8() + "/ref/wood%1_1.jpg"));
  // The cast fits because ReadExtraParts registered the address of a std::string.
  EXPECT_EQ(*static_cast<std::string*>(loaded.GetLoadedObject(1)), "image");

  // The new package goes to another path, so the folder checked below is the one kept from the
  // load.
  ASSERT_TRUE(loaded.SaveToFile(U(Folder() + "/again.pkg")));
  EXPECT_FALSE(Exists(folder.ToUtf8()));
  EXPECT_TRUE(Work().empty());
}

TEST_F(XmlPackageTest, BinaryPartsAreRegisteredOncePerImage) {
  TestPersister persister;
  bool isNew = false;
  // An image without a path still gets an id, but no file name.
  EXPECT_EQ(persister.RegisterBinaryPart(Image(0), isNew, kestor_ustring()), 1);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(persister.GetBinaryPartFileName(1), kestor_ustring());
  // The pointer identifies the image, so another path for the same one neither makes a new id nor
  // counts as new.
  EXPECT_EQ(persister.RegisterBinaryPart(Image(0), isNew, u"C:/img/other.png"), 1);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(persister.RegisterBinaryPart(Image(1), isNew, u"/img/plain.png"), 2);
  EXPECT_EQ(persister.RegisterBinaryPart(Image(2), isNew, u"C:/img/wood%1.jpg"), 3);
  // The id goes between the stem and the extension: plain.png with id 2 becomes plain_2.png. This
  // keeps images with equal names in different folders apart.
  EXPECT_EQ(persister.GetBinaryPartFileName(2), u"plain_2.png");
  EXPECT_EQ(persister.GetBinaryPartFileName(3), u"wood%1_3.jpg");
  // An id that was never handed out gives an empty name.
  EXPECT_EQ(persister.GetBinaryPartFileName(4), kestor_ustring());

  // Loaded objects are kept apart from the registered parts: 7 is accepted although only ids 1 to
  // 3 were given out.
  persister.SetLoadedObject(7, Image(3));
  EXPECT_EQ(persister.GetLoadedObject(7), Image(3));
  // A reset starts the ids again but keeps the file names.
  persister.Reset();
  EXPECT_EQ(persister.GetLoadedObject(7), nullptr);
  // This image had id 3 before the reset. It now counts as new and gets the first id again.
  EXPECT_EQ(persister.RegisterBinaryPart(Image(2), isNew, kestor_ustring()), 1);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(persister.GetBinaryPartFileName(3), u"wood%1_3.jpg");
}

TEST_F(XmlPackageTest, FailedSavesLeaveTheOldPackage) {
  // Stands for a package from an earlier save. Its bytes must survive the failed one.
  WriteFile(Package(), "old package");
  TestPersister persister;
  persister.failExtraParts = true;
  EXPECT_FALSE(persister.SaveToFile(U(Package())));
  EXPECT_EQ(ReadFile(Package()), "old package");
  EXPECT_EQ(DocumentPersister::GetCurrentPersister(), nullptr);
  EXPECT_EQ(NamesIn(Folder()), (std::vector<std::string>{"doc.pkg", "work"}));  // no partial package
  // The working folder is checked only after this reset, which clears what the broken save still
  // held.
  persister.Reset();
  EXPECT_TRUE(Work().empty());

  // A part that does not reach the disk fails.
  EXPECT_FALSE(persister.WriteMainPart(u"/dev/full"));
  // Here the file cannot even be opened, whereas the device above opens and then refuses the data.
  EXPECT_FALSE(persister.WriteMainPart(U(Folder() + "/missing/test.xml")));
  // No folder for the package: the parts are written, then dropped.
  persister.failExtraParts = false;
  EXPECT_FALSE(persister.SaveToFile(U(Folder() + "/missing/doc.pkg")));
  EXPECT_TRUE(Work().empty());
}

TEST_F(XmlPackageTest, DamagedPackagesFailAndWriteNothingOutside) {
  TestPersister saved;
  saved.content = "content stored as it is";
  ASSERT_TRUE(saved.SaveToFile(U(Package())));
  const std::string good = ziptest::ReadWholeFile(Package());

  // A zip keeps its central directory at the end, so half a file has lost the list of its entries.
  ziptest::TruncateFile(Package(), good.size() / 2);
  // The same object is used for all the bad packages below, so each load also starts from the
  // state that a failed one leaves.
  TestPersister persister;
  EXPECT_FALSE(persister.LoadFromFile(U(Package()), true));
  EXPECT_TRUE(Work().empty());

  // A CRC error in the main part.
  WritePackage(Package(), PropertiesWith("none", ""));
  ziptest::DamageData(Package(), "<text>t</text>");
  // Keeping the folder is asked for here too, yet a failed load must still remove it.
  EXPECT_FALSE(persister.LoadFromFile(U(Package()), true));
  EXPECT_TRUE(Work().empty());

  // Two relative names that climb out and one absolute name.
  for (const char* name : {"../evil.txt", "../../evil.txt", "/tmp/evil.txt"}) {
    ziptest::WriteCraftedZip(Package(), {{"documentProperties.xml", PropertiesWith("none", "")}, {name, "evil"}});
    EXPECT_FALSE(persister.LoadFromFile(U(Package()), true)) << name;
    EXPECT_TRUE(Work().empty()) << name;
  }
  // A file that climbed above the working folder would show up in this listing.
  EXPECT_EQ(NamesIn(Folder()), (std::vector<std::string>{"doc.pkg", "work"}));

  // A directory is given where a package file is expected.
  EXPECT_FALSE(persister.LoadFromFile(U(Folder()), false));
  EXPECT_FALSE(persister.LoadFromFile(U(Folder() + "/missing.pkg"), false));
  // No load succeeded, so no path was ever taken over.
  EXPECT_EQ(persister.GetPackagePath(), kestor_ustring());
}

// A package from someone else names its thumbnail outside the package; the failed load must not
// leave that name for the next save.
TEST_F(XmlPackageTest, AFailedLoadLeavesThePropertiesAsTheyWere) {
  TestPersister persister;
  // With bytes set, the save at the end really writes a thumbnail, to whatever name the properties
  // hold by then.
  persister.thumbnailBytes = "png";
  persister.GetDocumentProperties().title = u"mine";
  const std::string outside = Folder() + "/outside.png";
  // The first text fails on the value of a property, the second on a property that is absent. Both
  // contain the title T, so finding "mine" afterwards shows that nothing was taken over halfway.
  for (const std::string& properties :
       {PropertiesWith("thumbnail", "<dp:thumbnail>../../outside.png</dp:thumbnail>"),
        PropertiesWith("keywords", "")}) {
    WritePackage(Package(), properties);
    EXPECT_FALSE(persister.LoadFromFile(U(Package()), true));
    EXPECT_EQ(persister.GetDocumentProperties().thumbnail, u"doc_thumbnail.png");
    EXPECT_EQ(persister.GetDocumentProperties().title, u"mine");
    EXPECT_TRUE(Work().empty());  // a refused package's files are not kept
  }
  // Properties read whole, but the main part is missing.
  ziptest::WriteCraftedZip(Package(), {{"documentProperties.xml", PropertiesWith("none", "")},
                                       {"references.xml", "<references/>"}});
  EXPECT_FALSE(persister.LoadFromFile(U(Package()), false));
  EXPECT_EQ(persister.GetDocumentProperties().title, u"mine");
  // The package says revision 4. The object keeps its own 0, so the properties are taken over only
  // when the whole load succeeds.
  EXPECT_EQ(persister.GetDocumentProperties().revision, 0u);

  const std::string saved = Folder() + "/saved.pkg";
  ASSERT_TRUE(persister.SaveToFile(U(saved)));
  EXPECT_FALSE(Exists(outside));
  // The thumbnail is stored under the default name, not under the one from the refused package.
  EXPECT_EQ(Sorted(ziptest::UnzipNames(saved)),
            (std::vector<std::string>{"doc_thumbnail.png", "documentProperties.xml", "references.xml", "test.xml"}));

  // A name set in code is checked too.
  persister.GetDocumentProperties().thumbnail = u"../../outside.png";
  // The check has to happen on saving too, since this name never went through a load.
  EXPECT_FALSE(persister.SaveToFile(U(saved)));
  EXPECT_FALSE(Exists(outside));
  EXPECT_TRUE(Work().empty());
}

TEST_F(XmlPackageTest, PartFilesAreNotInherited) {
  TestPersister persister;
  ASSERT_TRUE(persister.SaveToFile(U(Package())));
  // Without this check an empty list would let the loop below pass with nothing examined.
  ASSERT_FALSE(persister.descriptorsDuringWrite.empty());  // the main part's stream
  for (const ziptest::OpenDescriptor& descriptor : persister.descriptorsDuringWrite) {
    EXPECT_FALSE(descriptor.inherited) << descriptor.path;
  }
}

}  // namespace document_persister_test
