// Writes the seed corpus of every fuzz target with the library's own writers:
//   pd_fuzz_seeds FOLDER   gives FOLDER/<target>/<seed>.
#include "Archive.h"
#include "Attribute.h"
#include "AttributeDictionariesXml.h"
#include "Component.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "FileSystem.h"
#include "FuzzDocuments.h"
#include "FuzzModel.h"
#include "FuzzTargets.h"
#include "MemFile.h"
#include "PlandrixModel.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "TypedValue.h"
#include "UndoRecording.h"
#include "UnitVector3d.h"
#include "VersionInfo.h"
#include "VersionMap.h"
#include "XMLOutput.h"
#include "XmlVariant.h"
#include "ZipPackage.h"
#include "plandrix/PDModel.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Root of the corpus tree. main sets it from the argument before the seed functions run, since
// Save builds its paths from it.
fs::path g_folder;

// Creates the target's folder on first use and replaces a seed of the same name. Nothing is
// deleted, so a seed that is renamed here leaves its old file behind in a folder written before.
void Save(const char* target, const std::string& name, const std::string& bytes) {
  const fs::path folder = g_folder / target;
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

// Runs write against a storing archive over a memory file and returns the bytes. The version scope
// is opened first and lasts to the return, so the archive is made, filled and closed under the
// requested version.
std::string Stored(int32_t fileFormatVersion, const std::function<void(CArchive&)>& write) {
  kestor::mfc::FileFormatVersionScope target(fileFormatVersion);
  kestor::mfc::CMemFile file;
  {
    CArchive archive(&file, CArchive::kStore);
    write(archive);
    // The archive is closed and gone before the length is taken, so that nothing it still held is
    // missing from the bytes.
    archive.Close();
  }
  const uint64_t length = file.GetLength();
  // Writing left the position at the end; without the seek the read would start behind the last
  // byte.
  file.Seek(0, kestor::mfc::CFile::kBegin);
  std::string bytes(length, '\0');
  file.Read(bytes.data(), static_cast<uint32_t>(length));
  return bytes;
}

// One array with an element of each of twelve kinds, the last an array itself, so that a reader
// has to recurse. The text holds <, > and & to make the XML writers escape, and the direction (0,
// 0.6, 0.8) has length 1, as 0.36 + 0.64 = 1.
CTypedValue SampleValue() {
  return CTypedValue::FromArray({
      CTypedValue(int32_t{-7}),
      CTypedValue(2.5),
      CTypedValue(true),
      CTypedValue(uint8_t{200}),
      CTypedValue(int16_t{-300}),
      CTypedValue(1.25f),
      CTypedValue::FromUtf8("a text <with> & marks"),
      CTypedValue::FromTime(1'600'000'000),
      CTypedValue::FromPoint3d(CPoint3d(1, 2, 3)),
      CTypedValue::FromUnitVector3d(CUnitVector3d(0, 0.6, 0.8)),
      CTypedValue::FromTransform(CTransformation3d::Rotation(CPoint3d(1, 2, 3), CUnitVector3d(0, 0, 1), 0.7)),
      CTypedValue::FromArray({CTypedValue::FromUtf8("nested"), CTypedValue(int32_t{1})}),
  });
}

// The caller takes over the new dictionary: it either hands it to an entity with AddAttribute or
// calls Erase on it once the seeds that use it are written.
CAttributeNamed* SampleDictionary(const char16_t* name) {
  auto* dictionary = new CAttributeNamed(name);
  dictionary->SetValue(u"count", CTypedValue(int32_t{3}));
  dictionary->SetValue(u"label", CTypedValue::FromUtf8("sample"));
  dictionary->SetValue(u"values", SampleValue());
  return dictionary;
}

void ArchiveSeeds() {
  // Held to the end of the function, so that the objects below are made, filled and erased with
  // undo recording suspended.
  const UndoRecordingSuspendScope suspend;
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    auto* entity = new CEntity;
    entity->AddAttribute(SampleDictionary(u"first"));
    entity->AddAttribute(SampleDictionary(u"second"));
    // The head of a model file, then the entity's container and a dictionary.
    const std::string head = Stored(version, [&](CArchive& ar) {
      kestor::mfc::CVersionInfo().Serialize(ar);
      kestor::mfc::WriteVersionMap(ar, version);
      ar.WriteObject(entity->GetAttributeContainer());
      ar.WriteObject(entity);
    });
    // An archive input begins with kArchiveChoiceBytes bytes that steer the target, and the stored
    // data follows. Here they are all zero; the seeds further down spell out three bytes by hand
    // and must change if that constant does.
    Save("archive", "head-" + std::to_string(version), std::string(kestor::fuzz::kArchiveChoiceBytes, '\0') + head);
    entity->Erase();
  }
  // Objects of each class at the current version (mode 1, the map of the last writable version).
  const int32_t current = kestor::mfc::kCurrentFileFormatVersion;
  // The index of the last entry, so a list of five versions would give 4. The list must not be
  // empty.
  const auto mapChoice = static_cast<char>(kestor::mfc::WritableFileFormatVersions().size() - 1);
  // Turns a class record into its position in the target's own list, so the byte stays right when
  // that list is reordered. A record that is not listed gives the list's size, one past the last
  // index.
  const auto classChoice = [](const kestor::mfc::CRuntimeClass* record) {
    const auto& classes = kestor::fuzz::ArchiveExpectedClasses();
    return static_cast<char>(std::find(classes.begin(), classes.end(), record) - classes.begin());
  };
  CAttributeNamed* dictionary = SampleDictionary(u"alone");
  kestor::mfc::CVersionInfo info(19, 2, 222);
  // The bytes are made while this table is initialised, so the loop below only saves them. The
  // first row has no class record and stores two objects in a row.
  const std::pair<const kestor::mfc::CRuntimeClass*, std::string> objects[] = {
      {nullptr, Stored(current, [&](CArchive& ar) { ar.WriteObject(dictionary); ar.WriteObject(&info); })},
      {&CAttributeNamed::s_runtimeClass, Stored(current, [&](CArchive& ar) { ar.WriteObject(dictionary); })},
      {&kestor::mfc::CVersionInfo::s_runtimeClass, Stored(current, [&](CArchive& ar) { ar.WriteObject(&info); })},
      {&kestor::mfc::CVersionMap::s_runtimeClass,
       Stored(current, [&](CArchive& ar) { ar.WriteObject(kestor::mfc::GetRegisteredVersionMap(current)); })},
  };
  for (const auto& [record, bytes] : objects) {
    const std::string name = record != nullptr ? record->m_lpszClassName : "any";
    Save("archive", "objects-" + name, std::string{'\1', mapChoice, classChoice(record)} + bytes);
  }
  // Erased only now, because three of the rows above store it.
  dictionary->Erase();
  // Whole components (faces, materials with a texture and its picture, layers, nested
  // definitions and placements) in files of several versions.
  CComponent* model = kestor::fuzz::MakeSeedComponent();
  // One model is stored once per version, so these seeds differ by format and not by content.
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    Save("archive", "component-" + std::to_string(version),
         std::string{'\x40', '\0', '\0'} + kestor::fuzz::StoreComponentFile(*model, version));
  }
  kestor::fuzz::EraseModel(model);
  // The face is listed in this component but its edges are not, which makes the repair after a
  // load add them.
  Save("archive", "component-unlisted-edges",
       std::string{'\x40', '\0', '\0'} + kestor::fuzz::StoreUnlistedEdgeFile(kestor::mfc::kCurrentFileFormatVersion));
  Save("archive", "typed-values", std::string{'\2', mapChoice, '\0'} + Stored(current, [](CArchive& ar) {
    ar.WriteTypedValue(SampleValue()).WriteTypedValue(CTypedValue::FromUtf8("end"));
  }));
  // An empty string, one of 300 units, whose length does not fit in a single byte, and one outside
  // Latin script.
  Save("archive", "strings", std::string{'\x83', '\0', '\0'} + Stored(current, [](CArchive& ar) {
    ar.WriteString(kestor_ustring()).WriteString(kestor_ustring(300, u'y')).WriteString(u"\u4e2d\u6587");
  }));
}

// Returns a document with the given root element, whose content write adds.
std::string Xml(const char* root, const std::function<void(kestor::IXMLOutput&)>& write) {
  std::ostringstream stream;
  kestor::IXMLOutput* output = kestor::CreateXMLOutputToStream(&stream, root, "http://example.test/fuzz", "fz");
  write(*output);
  // The output is released before the text is taken, so that what it writes while finishing is
  // included.
  kestor::ReleaseXMLOutput(output);
  return stream.str();
}

void XmlSeeds() {
  const UndoRecordingSuspendScope suspend;
  Save("xml", "typed-value", Xml("value", [](kestor::IXMLOutput& out) { kestor::WriteTypedValueXml(out, SampleValue(), false); }));
  CAttributeNamed* dictionary = SampleDictionary(u"dictionary");
  Save("xml", "dictionary", Xml("AttributeDictionary", [&](kestor::IXMLOutput& out) {
    kestor::WriteAttributeDictionary(out, *dictionary, true);
  }));
  auto* entity = new CEntity;
  entity->AddAttribute(SampleDictionary(u"one"));
  entity->AddAttribute(SampleDictionary(u"two"));
  Save("xml", "dictionaries", Xml("holder", [&](kestor::IXMLOutput& out) {
    kestor::WriteAttributeDictionaries(out, *entity->GetAttributeContainer(), false);
  }));
  entity->Erase();
  dictionary->Erase();
  kestor::XmlVariant variant(2.5);
  Save("xml", "variant", Xml("variant", [&](kestor::IXMLOutput& out) { variant.Write(out); }));
  // Written by hand to bring in markup of many kinds: a document type, a comment, both quote
  // styles, CDATA and a processing instruction. The value of b reads as <A once its references are
  // resolved.
  Save("xml", "markup", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE d><!-- c --><d a='1' b=\"&lt;&#x41;\">"
                        "<e><![CDATA[x]]></e><?pi x?><f/>text&amp;</d>");
}

void PackageSeeds() {
  const UndoRecordingSuspendScope suspend;
  // The process id keeps two runs at the same time out of each other's folder.
  const fs::path temp = fs::temp_directory_path() / ("pd_fuzz_seeds_" + std::to_string(::getpid()));
  fs::create_directories(temp);
  const kestor_ustring zipPath = kestor_ustring::FromUtf8String((temp / "package.zip").string());
  {
    kestor::fuzz::FuzzPersister persister;
    persister.value = SampleValue();
    CAttributeNamed* dictionary = SampleDictionary(u"packaged");
    persister.dictionaries.push_back(dictionary);
    persister.GetDocumentProperties().title = u"Seed";
    persister.SaveToFile(zipPath);
    dictionary->Erase();
  }
  std::string bytes;
  // Read after the block above, when the persister is gone, and before the same path is used for
  // the second package.
  kestor::utils::ReadFileToString(zipPath, bytes);
  Save("package", "packaged-document", bytes);
  {
    kestor::zip::Zipper zipper(zipPath, kestor_ustring::FromUtf8String(temp.string()), false);
    const std::string text = "<a>entry</a>";
    zipper.AddBuffer(u"stored.xml", text.data(), text.size(), 0);
    zipper.AddBuffer(u"folder/deflated.xml", text.data(), text.size(), 2);
    // A zip file keeps its directory at the end, so the package is closed before it is read back.
    zipper.Close();
  }
  kestor::utils::ReadFileToString(zipPath, bytes);
  Save("package", "entries", bytes);
  fs::remove_all(temp);
}

void TextSeeds() {
  // The first byte chooses: 0 format, 1 lengths, 2 dates, 3 paths; 0x80 reads the rest as UTF-16.
  Save("text", "format", std::string("\x00", 1) + "%1$s has %2$d items, %3$.2f%% %4$S %5$c %6$lld %7$x");
  // The length 1 is needed: a string made from the literal alone would end at the zero and lose
  // the choice byte.
  Save("text", "format-sequential", std::string("\x00", 1) + "%s %d %5.1f %-8S %e %#x %lu %I64d %hs");
  Save("text", "message-format", std::string("\x00", 1) + "%1 of %2!d! and %3");
  // The literal is split because a hex escape takes every hex digit that follows: joined, \x05 and
  // the 5 would become the single byte 0x55.
  Save("text", "length-feet", "\x05" "5' 6 1/2\"");
  Save("text", "length-decimal", "\x01" "12.5 cm; ~ -3'; 1,5mm");
  Save("text", "date-iso", "\x02" "2024-06-11T12:30:45Z");
  Save("text", "date-rfc", "\x02" "Tue, 11 Jun 2024 12:30:45 GMT");
  Save("text", "path-windows", "\x03" "C:\\tex\\wood.jpg/..\\x.png");
  Save("text", "path-unix", "\x03" "/models/../house.pdx/[name].ext");
  // 0x80 for UTF-16 plus 3 for paths.
  std::string utf16 = "\x83";
  for (const char16_t unit : std::u16string(u"C:\\d\u00e9j\u00e0\\\u4e2d.txt")) {
    // Low byte first, so the unit 0x4E2D is written as 2D 4E.
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  Save("text", "path-utf16", utf16);
}

void ConverterXmlSeeds() {
  // The first byte chooses the element to edit.
  Save("converter-xml", "settings", std::string("\x01") +
       "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Setting recent=\"/a b/x.plm;/c.plm\" pdversion=\"3\" "
       "version=\"2\">\r\n<Item/>\r\n</Setting>\r\n");
  Save("converter-xml", "nodes", std::string("\xA2") +
       "<!DOCTYPE r [<!ENTITY e \"<>\">]><!--c--><r a='1' b=\"&amp;&#65;&#x42;\" c=1/ d><x/>t<![CDATA[]]>]]>"
       "<?pi y?><e></e></r>");
  // Closes an element that was never opened, then starts several kinds of markup and ends before
  // any of them is complete.
  Save("converter-xml", "damaged", std::string("\x45") + "<r><a><b x=1/></r></q><1 <!x <![y <!-z <c");
}

}  // namespace

void ModelSeeds() {
  // Does for a whole model what Stored does for a callback, but sets the version directly, so each
  // call has to name its own.
  const auto saved = [](CPlandrixModel& model, int32_t version) {
    kestor::mfc::CMemFile file;
    kestor::mfc::SetFileFormatVersion(version);
    {
      CArchive archive(&file, CArchive::kStore);
      model.Serialize(archive);
      archive.Close();
    }
    const uint64_t length = file.GetLength();
    file.Seek(0, kestor::mfc::CFile::kBegin);
    std::string bytes(length, '\0');
    file.Read(bytes.data(), static_cast<uint32_t>(length));
    return bytes;
  };
  auto* empty = new CPlandrixModel;
  // The name spells out 19000 and has to follow kCurrentFileFormatVersion when that moves on.
  Save("model", "empty-19000", saved(*empty, kestor::mfc::kCurrentFileFormatVersion));
  empty->Release();
  auto* model = new CPlandrixModel;
  kestor::fuzz::FillSeedComponent(*model->GetRoot());
  model->SetDescription(u"Seed model");
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    Save("model", "model-" + std::to_string(version), saved(*model, version));
  }
  model->Release();
}

// Model files written through the C interface: the empty model and the seed model, loaded from
// memory and saved in three versions.
void ModelInterfaceSeeds() {
  // A writable array, because mkdtemp puts the folder's real name over the six X characters.
  char folder[] = "/tmp/pd_fuzz_seeds_XXXXXX";
  if (::mkdtemp(folder) == nullptr) return;
  const std::string path = std::string(folder) + "/seed.plm";
  // Each call writes over the same file and reads it back whole. When the save fails the result is
  // an empty string.
  const auto savedAs = [&](PDModelRef model, PDModelVersion version) {
    std::string bytes;
    if (PDModelSaveToFileWithVersion(model, path.c_str(), version) == PD_ERROR_NONE) {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  };
  PDModelRef empty{nullptr};
  if (PDModelCreate(&empty) == PD_ERROR_NONE) {
    Save("model-interface", "empty-19000", savedAs(empty, PDModelVersion_PD2019));
    PDModelRelease(&empty);
  }
  auto* source = new CPlandrixModel;
  kestor::fuzz::FillSeedComponent(*source->GetRoot());
  const bool written = source->SaveToPath(kestor_ustring::FromUtf8String(path));
  source->Release();
  // The whole file is read into memory before savedAs writes to the same path.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDModelRef model{nullptr};
  // The buffer is loaded only if the file was written, and the model is released only if the load
  // made one.
  if (written && PDModelCreateFromBuffer(&model, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ==
                     PD_ERROR_NONE) {
    for (const auto& [version, name] : {std::pair{PDModelVersion_PD3, "model-3000"},
                                        std::pair{PDModelVersion_PD2013, "model-13000"},
                                        std::pair{PDModelVersion_PD2019, "model-19000"}}) {
      Save("model-interface", name, savedAs(model, version));
    }
    PDModelRelease(&model);
  }
  // The file goes first, as rmdir removes only an empty folder.
  std::remove(path.c_str());
  ::rmdir(folder);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pd_fuzz_seeds FOLDER\n");
    return 2;
  }
  // Must come before the calls below, each of which fills the folder of one target.
  g_folder = argv[1];
  ArchiveSeeds();
  XmlSeeds();
  PackageSeeds();
  TextSeeds();
  ConverterXmlSeeds();
  ModelSeeds();
  ModelInterfaceSeeds();
  return 0;
}
