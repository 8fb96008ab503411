/*
 * Checks how a schema package keeps its folder, name and bytes through archive records, files,
 * swaps and clones, and how two legacy record classes are read. Expected records are put together
 * byte by byte from helpers; StoreFor writes an object for a target version to compare with them,
 * and LoadWith reads bytes back under a version map. Damaged sizes, counts and classes are judged
 * by the cause of the archive exception. The legacy classes are covered for reading, since storing
 * them writes nothing.
 */
#include "ClassificationTestSupport.h"

#include "Archive.h"
#include "Exception.h"
#include "Path.h"
#include "RuntimeClassTable.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace schema_zip_file_test {

using namespace classification_test;
using archive_test::ArchiveCause;
using archive_test::ClassRecordBytes;
using archive_test::Concat;
using archive_test::Int16Bytes;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;

Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Folder and name are set before the bytes are read, which works because ReadFromFile leaves both
// alone. Empty bytes skip the file, so the package keeps null data. TMPDIR has to be set, and the
// caller owns the result.
CSchemaZipFile* MakePackage(const char* folder, const char* name, const std::string& bytes) {
  auto* package = new CSchemaZipFile;
  package->SetFolder(U(folder));
  package->SetName(U(name));
  if (!bytes.empty()) {
    // Through a file, as packages get their bytes.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/bytes.plc";
    kestor::utils::WriteFileBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), U(path));
    EXPECT_TRUE(package->ReadFromFile(U(path)));
    kestor::utils::DeleteFileAtPath(U(path));
  }
  return package;
}

using SchemaZipFileTest = ClassificationTest;

TEST_F(SchemaZipFileTest, RecordIsTheSameFrom14000OnAndReadsBackByteForByte) {
  // The length is given because the text holds a zero byte, at which a plain literal would end: 14
  // characters, the zero and 0xFF make 16. The empty string covers a record of size 0.
  for (const std::string& content : {std::string("PK\x03\x04 zip bytes\x00\xff", 16), std::string()}) {
    Owned<CSchemaZipFile> package(MakePackage("/home/u/schemas", "Walls", content));
    const Bytes body = Concat({StringBytes("/home/u/schemas"), StringBytes("Walls"),
                               Int32Bytes(static_cast<uint32_t>(content.size())), Raw(content)});
    for (int32_t target : {14000, 19000}) {
      SCOPED_TRACE(target);
      const Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(package.get()); });
      // The first object of a class is written as the new-class tag 0xFFFF, the class record with
      // its schema number and name, and then the body.
      EXPECT_EQ(bytes, Concat({Int16Bytes(0xFFFF), ClassRecordBytes(1, "CSchemaZipFile"), body}));
      CSchemaZipFile* back = nullptr;
      LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> back; });
      ASSERT_NE(back, nullptr);
      Owned<CSchemaZipFile> owned(back);
      EXPECT_EQ(Utf8(back->GetFolder()), "/home/u/schemas");
      EXPECT_EQ(Utf8(back->GetName()), "Walls");
      EXPECT_EQ(back->GetSize(), static_cast<int64_t>(content.size()));
      EXPECT_EQ(Content(*back), content);
      EXPECT_EQ(back->GetData() == nullptr, content.empty());
    }
  }
}

TEST_F(SchemaZipFileTest, HostileSizesEndTheLoadBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    int32_t size;
    std::size_t bytesAfter;
    int32_t cause;
  };
  const Case cases[] = {
      {"negative", -1, 8, CArchiveException::kGeneric},
      {"most negative", INT32_MIN, 8, CArchiveException::kGeneric},
      {"beyond the file", 0x7FFFFFFF, 8, CArchiveException::kEndOfFile},
      {"one byte short", 9, 8, CArchiveException::kEndOfFile},
  };
  // The size is signed: a negative one fails as a generic error, and one larger than what is left,
  // such as 9 with 8 bytes remaining, as end of file. A buffer of the claimed size would take
  // about 2 GB for 0x7FFFFFFF.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes head = Concat({StringBytes("f"), StringBytes("n"), Int32Bytes(static_cast<uint32_t>(c.size))});
    const Bytes tail(c.bytesAfter, 0xAB);
    CSchemaZipFile zip;
    EXPECT_EQ(ArchiveCause([&] { LoadWith(nullptr, Concat({head, tail}), [&](CArchive& ar) { zip.Serialize(ar); }); }),
              c.cause);
    EXPECT_EQ(zip.GetSize(), 0);
    EXPECT_EQ(zip.GetData(), nullptr);
    // The name n stands before the size in the record, yet the object still has none: a refused
    // record leaves the fields as they were.
    EXPECT_TRUE(zip.GetName().empty());
    // The legacy records refuse the same sizes.
    CSchemaFilterFile filter;
    const Bytes filterBytes = Concat({StringBytes("t"), Int32Bytes(static_cast<uint32_t>(c.size)), tail});
    EXPECT_EQ(ArchiveCause([&] { LoadWith(nullptr, filterBytes, [&](CArchive& ar) { filter.Serialize(ar); }); }),
              c.cause);
    EXPECT_EQ(filter.GetSize(), 0);
    CSchemaFile file;
    const Bytes fileBytes =
        Concat({StringBytes("a"), StringBytes("b"), Int32Bytes(static_cast<uint32_t>(c.size)), tail});
    EXPECT_EQ(ArchiveCause([&] { LoadWith(nullptr, fileBytes, [&](CArchive& ar) { file.Serialize(ar); }); }),
              c.cause);
    EXPECT_EQ(file.GetSize(), 0);
  }
}

// A legacy record as the archive holds it: a reference to a new CSchemaFile object (class
// index 1, object index 2) with the given fields.
Bytes LegacyBody(const char* first, const char* second, const std::string& data) {
  // Two texts, then the size in four bytes and the data. The tag in front and the two lists behind
  // are left to the caller.
  return Concat({StringBytes(first), StringBytes(second), Int32Bytes(static_cast<uint32_t>(data.size())), Raw(data)});
}

// Reads a legacy list as a model record does; a failed read frees what it made.
void ReadList(CArchive& ar) {
  try {
    ReadLegacySchemaFileList(ar);
  } catch (...) {
    // Objects made before the failure have no other owner yet, so they are deleted through the
    // archive; the rethrow lets the caller see the cause.
    ar.DeleteUntakenObjects();
    throw;
  }
}

TEST_F(SchemaZipFileTest, LegacyRecordsOfBothClassVersionsAreReadPastEachObjectFreedOnce) {
  // Classes and objects share one numbering in an archive: CSchemaFile is 1, A 2, B 3,
  // CSchemaFilterFile 4 and F 5. 0x8001 announces a new object of class 1, and a bare 2, 3 or 5
  // refers back to an object.
  const Bytes newFile = Concat({Int16Bytes(0xFFFF), ClassRecordBytes(1, "CSchemaFile")});
  const Bytes newFilter = Concat({Int16Bytes(0xFFFF), ClassRecordBytes(0, "CSchemaFilterFile")});
  const Bytes filterBody = Concat({StringBytes("filter"), Int32Bytes(1), Raw("F")});
  // Top-level A (index 2) holds B (index 3) in its first list, then B again and A itself by back
  // reference; B (version 1) holds the filter F (class 4, object 5), which A names again.
  const Bytes versionOne = Concat({
      Int32Bytes(2),                                              // the model's count
      newFile, LegacyBody("a1", "a2", "xy"),                      // A
      Int32Bytes(2), Int16Bytes(0x8001),                          //   first list: new B
      LegacyBody("b1", "b2", ""), Int32Bytes(0), Int32Bytes(0),   //     B's lists
      Bytes{1}, newFilter, filterBody,                            //     B has F
      Int16Bytes(3),                                              //   B again
      Int32Bytes(1), Int16Bytes(2),                               //   second list: A itself
      Bytes{1}, Int16Bytes(5),                                    //   A names F too
      Int16Bytes(2),                                              // the model's second: A again
  });
  // A holds B in its first list and names it again in the second. The class record still says 1,
  // as in the other stream; the version that counts is the one in the map given to LoadWith.
  const Bytes versionZero = Concat({
      Int32Bytes(1),
      newFile, LegacyBody("a1", "a2", "xy"),
      Int32Bytes(1), Int16Bytes(0x8001), LegacyBody("b1", "b2", ""), Int32Bytes(0), Int32Bytes(0),
      Int32Bytes(1), Int16Bytes(3),                               // no has-filter byte
  });
  for (const auto& [version, bytes] : {std::pair{1, versionOne}, std::pair{0, versionZero}}) {
    SCOPED_TRACE(version);
    LoadWith(VersionMapOf({{"CSchemaFile", version}, {"CSchemaFilterFile", 0}}), bytes, [&](CArchive& ar) {
      ReadList(ar);
      // No byte left over shows that the fields were read at their full width, including the
      // has-filter byte that one version has and the other lacks.
      EXPECT_EQ(ar.GetBytesLeft(), 0u);
      const auto* a = dynamic_cast<const CSchemaFile*>(ar.GetLoadedObject(2));
      const auto* b = dynamic_cast<const CSchemaFile*>(ar.GetLoadedObject(3));
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(Utf8(a->GetFirstText()), "a1");
      EXPECT_EQ(a->GetSize(), 2);
      // B is read first and keeps F. A refers to F again and gets none, so F has one owner and is
      // freed once.
      EXPECT_EQ(a->GetFilterFile(), nullptr);  // F is B's
      if (version == 1) {
        ASSERT_NE(b->GetFilterFile(), nullptr);
        EXPECT_EQ(Utf8(b->GetFilterFile()->GetText()), "filter");
      } else {
        EXPECT_EQ(b->GetFilterFile(), nullptr);
      }
    });
  }
}

TEST_F(SchemaZipFileTest, LegacyCountsAreCheckedNeverReserved) {
  const Bytes newFile = Concat({Int16Bytes(0xFFFF), ClassRecordBytes(1, "CSchemaFile")});
  // The nested list claims 0x40000000 entries and the top one 0xFFFFFFFF, with a single null
  // reference behind each. Reading entry by entry soon runs out of bytes, where reserving by the
  // count would ask for gigabytes.
  const Bytes nestedCount = Concat({Int32Bytes(1), newFile, LegacyBody("a", "b", ""), Int32Bytes(0x40000000),
                                    Int16Bytes(0)});
  const Bytes topCount = Concat({Int32Bytes(0xFFFFFFFF), Int16Bytes(0)});
  // A filter record where the list expects a CSchemaFile is refused by its class.
  const Bytes badClass = Concat({Int32Bytes(1), Int16Bytes(0xFFFF), ClassRecordBytes(0, "CSchemaFilterFile"),
                                 StringBytes("f"), Int32Bytes(0)});
  for (const auto& [bytes, cause] : {std::pair{nestedCount, int32_t{CArchiveException::kEndOfFile}},
                                     std::pair{topCount, int32_t{CArchiveException::kEndOfFile}},
                                     std::pair{badClass, int32_t{CArchiveException::kBadClass}}}) {
    EXPECT_EQ(ArchiveCause([&] {
                LoadWith(VersionMapOf({{"CSchemaFile", 1}}), bytes, [&](CArchive& ar) { ReadList(ar); });
              }),
              cause);
  }
}

TEST_F(SchemaZipFileTest, StoringLegacyRecordsWritesNothing) {
  CSchemaFile file;
  CSchemaFilterFile filter;
  // Asked to store, both legacy classes leave the archive empty instead of failing.
  EXPECT_TRUE(StoreFor(19000, [&](CArchive& ar) {
                file.Serialize(ar);
                filter.Serialize(ar);
              }).empty());
}

TEST_F(SchemaZipFileTest, FilesWrittenAndReadByPath) {
  Owned<CSchemaZipFile> package(MakePackage("", "", "bytes"));
  struct Case {
    std::string path;      // under the test folder
    std::string written;   // the file that results
    std::string name;
  };
  // The extension is added unless the path already ends in .plc, in whatever case. zipped.zip
  // becomes zipped.zip.plc, and the name drops the package extension alone.
  const Case cases[] = {
      {"out/sub/pack", "out/sub/pack.plc", "pack"},
      {"caps.PLC", "caps.PLC", "caps"},
      {"zipped.zip", "zipped.zip.plc", "zipped.zip"},
      {"deep/er/p.plc", "deep/er/p.plc", "p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Folders missing on the way, such as out/sub, are created. With true the package takes its
    // folder and name from the path.
    ASSERT_TRUE(package->WriteToFile(U(Folder() + "/" + c.path), true));
    EXPECT_EQ(FileContent(c.written), "bytes");
    EXPECT_EQ(Utf8(package->GetName()), c.name);
    EXPECT_EQ(Utf8(package->GetFolder()),
              std::filesystem::path(Folder() + "/" + c.written).parent_path().lexically_normal().string());
    // The path is rebuilt from folder and name with a lower-case extension: cutting four
    // characters from caps.PLC and adding .plc gives caps.plc.
    EXPECT_EQ(Utf8(package->GetFilePath()), Folder() + "/" + c.written.substr(0, c.written.size() - 4) + ".plc");
  }
  // Without the rename flag the package keeps where it came from.
  package->SetFolder(u"/keep");
  ASSERT_TRUE(package->WriteToFile(U(Folder() + "/other"), false));
  EXPECT_EQ(Utf8(package->GetFolder()), "/keep");

  // Missing and empty files give an empty package.
  MakeFile("empty.plc");
  for (const std::string& path : {Folder() + "/missing.plc", Folder() + "/empty.plc", std::string()}) {
    CSchemaZipFile fromPath(U(path));
    EXPECT_EQ(fromPath.GetSize(), 0);
    EXPECT_EQ(fromPath.GetData(), nullptr);
    EXPECT_TRUE(fromPath.GetFolder().empty() && fromPath.GetName().empty());
  }
  CSchemaZipFile fromPath(U(Folder() + "/out/sub/pack.plc"));
  EXPECT_EQ(Content(fromPath), "bytes");
  EXPECT_EQ(Utf8(fromPath.GetName()), "pack");
}

TEST_F(SchemaZipFileTest, CopyFromSwapsAndCopiesOwnTheirBytes) {
  Owned<CSchemaZipFile> a(MakePackage("/a", "first", "AAAA"));
  Owned<CSchemaZipFile> b(MakePackage("/b", "second", ""));
  // Contents are exchanged, so b changes too: it ends with first and AAAA, and a with second and
  // no bytes.
  a->CopyFrom(*b);
  EXPECT_EQ(Utf8(a->GetFolder()), "/b");
  EXPECT_EQ(Utf8(a->GetName()), "second");
  EXPECT_EQ(a->GetSize(), 0);
  EXPECT_EQ(Content(*b), "AAAA");
  EXPECT_EQ(Utf8(b->GetName()), "first");
  Owned<CSchemaZipFile> copy(static_cast<CSchemaZipFile*>(b->Clone()));
  // The clone has a buffer of its own, so either package can be freed without touching the other.
  EXPECT_NE(copy->GetData(), b->GetData());
  EXPECT_EQ(Content(*copy), "AAAA");
  EXPECT_EQ(copy->GetClassId(), 58);
}

TEST_F(SchemaZipFileTest, EnsurePackageExtensionAppendsNeverSubstitutes) {
  // The dot in a.d belongs to the folder, so a.d/b counts as having no extension. The text is
  // changed in place.
  for (const auto& [path, expected] : {std::pair{"a/b", "a/b.plc"}, std::pair{"a/b.PlC", "a/b.PlC"},
                                       std::pair{"a/b.zip", "a/b.zip.plc"}, std::pair{"a.d/b", "a.d/b.plc"}}) {
    kestor_ustring text = U(path);
    EnsurePackageExtension(text);
    EXPECT_EQ(Utf8(text), expected);
  }
}

TEST_F(SchemaZipFileTest, ClassesAreRegisteredFrom14000) {
  for (const auto& [name, version, id] : {std::tuple{"CSchemaZipFile", 1, 58}, std::tuple{"CSchemaFile", 1, 56},
                                          std::tuple{"CSchemaFilterFile", 0, 57}}) {
    SCOPED_TRACE(name);
    const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass(name);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->m_pBaseClass->m_lpszClassName, "CObject");
    EXPECT_EQ(record->m_wSchema, kestor::mfc::VersionableSchema(version));
    ASSERT_NE(record->m_pfnCreateObject, nullptr);
    // The maps of targets below 14000 must not list these classes; 13000 and 14000 test both sides
    // of that border.
    for (int32_t target : {3000, 13000, 14000, 19000}) {
      const kestor::mfc::CVersionMap* map = kestor::mfc::GetRegisteredVersionMap(target);
      EXPECT_EQ(map->Contains(name), target >= 14000) << target;
      if (target >= 14000) {
        EXPECT_EQ(map->GetVersion(name), version) << target;
      }
    }
    kestor::mfc::CObject* made = record->m_pfnCreateObject();
    if (auto* zip = dynamic_cast<CSchemaZipFile*>(made)) {
      EXPECT_EQ(zip->GetClassId(), id);
      // The package is released with EraseNow, while the two legacy classes take a plain delete.
      EraseNow(zip);
    } else if (auto* file = dynamic_cast<CSchemaFile*>(made)) {
      EXPECT_EQ(file->GetClassId(), id);
      delete file;
    } else {
      auto* filter = dynamic_cast<CSchemaFilterFile*>(made);
      ASSERT_NE(filter, nullptr);
      EXPECT_EQ(filter->GetClassId(), id);
      delete filter;
    }
  }
  // The check may report classes from elsewhere, so a problem counts here just when its text names
  // CSchema.
  for (const std::string& problem : kestor::mfc::CheckRuntimeClassRegistry(false)) {
    EXPECT_EQ(problem.find("CSchema"), std::string::npos) << problem;
  }
}

}  // namespace schema_zip_file_test
