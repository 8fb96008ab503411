#pragma once
// Shared pieces of the classification tests: the entity fixture with a temporary folder of its
// own (also $TMPDIR, so that what the loaders leave behind shows), a document table whose XSD
// reader builds schemas from functions the test names per file, and small builders.

#include "../../entities/tests/EntityTestSupport.h"
#include "FileSystem.h"
#include "Path.h"
#include "Schema.h"
#include "SchemaDocumentIO.h"
#include "SchemaFilter.h"
#include "SchemaTypes.h"
#include "SchemaZipFile.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace classification_test {

using namespace entity_test;
using kestor::utils::CTypedValue;

inline std::string Xsd(const char* local) { return std::string("http://www.w3.org/2001/XMLSchema:") + local; }
inline kestor_ustring U(const std::string& utf8) { return kestor_ustring::FromUtf8String(utf8); }

// What the fake documents were asked, and what they answer.
struct FakeDocuments {
  // By file name without extension: fills the schema as the XSD reader would.
  std::map<std::string, std::function<void(CSchema&)>> xsds;
  std::vector<std::string> xsdPaths;       // local paths the reader was given
  std::vector<std::string> packagePaths;   // package files read or saved
  std::function<bool(CSchema&, const std::string&)> readPackage;
  bool saveFails = false;

  static FakeDocuments*& Current() {
    static FakeDocuments* current = nullptr;
    return current;
  }
  static bool ReadXsd(CSchema& schema, const kestor_ustring& path, ISchemaLoadProgress*) {
    FakeDocuments& fake = *Current();
    fake.xsdPaths.push_back(path.ToUtf8());
    auto found = fake.xsds.find(kestor::utils::GetPathFileName(path, false).ToUtf8());
    if (found == fake.xsds.end()) return false;
    found->second(schema);
    return true;
  }
  static bool ReadPackage(CSchema& schema, const kestor_ustring& path) {
    FakeDocuments& fake = *Current();
    fake.packagePaths.push_back(path.ToUtf8());
    return fake.readPackage ? fake.readPackage(schema, path.ToUtf8()) : false;
  }
  // A stand-in package: the schema's name as bytes.
  static bool SavePackage(CSchema& schema, const kestor_ustring& path) {
    FakeDocuments& fake = *Current();
    fake.packagePaths.push_back(path.ToUtf8());
    if (fake.saveFails) return false;
    const std::string bytes = "package of " + schema.GetName().ToUtf8();
    return kestor::utils::WriteFileBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), path);
  }
};

// Installs the fake documents for its lifetime.
class FakeDocumentScope {
 public:
  explicit FakeDocumentScope(FakeDocuments& fake) {
    FakeDocuments::Current() = &fake;
    SchemaDocumentIO io;
    io.readXsd = &FakeDocuments::ReadXsd;
    io.readPackage = &FakeDocuments::ReadPackage;
    io.savePackage = &FakeDocuments::SavePackage;
    m_previous = SetSchemaDocumentIO(io);
  }
  ~FakeDocumentScope() {
    SetSchemaDocumentIO(m_previous);
    FakeDocuments::Current() = nullptr;
  }
  FakeDocumentScope(const FakeDocumentScope&) = delete;
  FakeDocumentScope& operator=(const FakeDocumentScope&) = delete;

 private:
  SchemaDocumentIO m_previous;
};

// Records what the loaders ask to fetch, and fetches nothing.
class RecordingDownloader final : public SchemaDownloadHelper::Impl {
 public:
  RecordingDownloader() { SchemaDownloadHelper::SetImpl(this); }
  ~RecordingDownloader() override { SchemaDownloadHelper::SetImpl(nullptr); }
  RecordingDownloader(const RecordingDownloader&) = delete;
  RecordingDownloader& operator=(const RecordingDownloader&) = delete;
  bool Download(const kestor_ustring& source, const kestor_ustring& localPath) override {
    sources.push_back(source.ToUtf8());
    locals.push_back(localPath.ToUtf8());
    return false;
  }
  std::vector<std::string> sources;
  std::vector<std::string> locals;
};

// Entities are deleted at once (recording off); a folder of the test's own is also $TMPDIR.
class ClassificationTest : public EntityTest {
 protected:
  ClassificationTest() {
    DisableUndoRecording();
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd_cls_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
    m_tmpdir.emplace("TMPDIR", m_folder.c_str());
  }
  ~ClassificationTest() override {
    m_tmpdir.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  const std::string& Folder() const { return m_folder; }
  // Creates the file (and its folders) under the test folder; its full path.
  std::string MakeFile(const std::string& relative, const std::string& content = "") const {
    const std::filesystem::path path = std::filesystem::path(m_folder) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.lexically_normal().string();
  }
  std::string FileContent(const std::string& relative) const {
    std::ifstream in(std::filesystem::path(m_folder) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Everything under the test folder, relative to it.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder)) {
      entries.push_back(std::filesystem::relative(entry.path(), m_folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

 private:
  std::string m_folder;
  std::optional<kestor::testing::ScopedVariable> m_tmpdir;
};

// A schema whose content the test adds; erased with recording off when the test lets go.
using OwnedSchema = Owned<CSchema>;

inline CSchemaType* AddType(CSchema& schema, const std::string& name, const std::string& base = "") {
  auto* type = new CSchemaType(U(name));
  type->SetBaseTypeName(U(base));
  EXPECT_TRUE(schema.AddType(type)) << name;
  return type;
}

inline CSchemaAttribute* AddAttribute(CSchemaType& type, const std::string& name, const std::string& typeName = "") {
  auto* attribute = new CSchemaAttribute(U(name));
  if (!typeName.empty()) attribute->SetType(U(typeName));
  EXPECT_TRUE(type.AddAttribute(attribute)) << name;
  return attribute;
}

inline std::vector<std::string> AttributeNames(const CSchemaType& type) {
  std::vector<std::string> names;
  for (const CSchemaAttribute* attribute : type.GetAttributes()) names.push_back(attribute->GetName().ToUtf8());
  return names;
}

inline std::string Content(const CSchemaZipFile& package) {
  return package.GetData() == nullptr ? std::string()
                                      : std::string(reinterpret_cast<const char*>(package.GetData()),
                                                    static_cast<std::size_t>(package.GetSize()));
}

inline std::vector<std::string> Names(const CSchema::SchemaList& schemas) {
  std::vector<std::string> names;
  for (const CSchema* schema : schemas) names.push_back(schema->GetName().ToUtf8());
  return names;
}

}  // namespace classification_test
