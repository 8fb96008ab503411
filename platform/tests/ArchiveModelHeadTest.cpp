// The head of a model file as the model document writes and reads it, with a small stand-in
// for the model: head text, version record, GUID, saved path, save time, class-version map,
// then contents whose form depends on the file-format version.
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "FileFormatVersion.h"
#include "GuidArchive.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using namespace archive_test;
using namespace kestor::mfc;
using kestor::utils::GUID;
using kestor::utils::kestor_ustring;

// The reader compares the whole text, and any difference makes the file a foreign one.
constexpr char kHead[] = "Plandrix Model (test head)";

// Contents: a number, and from file-format version 14000 on (class version 1) a second one.
class CSchemaFile : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CSchemaFile)
 public:
  int32_t value = 0;
  // Stays -1 when the file has no second number, which is how the tests tell the two forms apart.
  int32_t extra = -1;
  bool failWhileStoring = false;

  // The writer chooses the form by the target format version, the reader by the class version in
  // the file's map. The two agree only because the map is written for that same target.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      if (failWhileStoring) throw std::runtime_error("disk gone");
      ar.WriteInt32(static_cast<uint32_t>(value));
      if (IsFileFormatAtLeast14000(GetFileFormatVersion())) ar.WriteInt32(static_cast<uint32_t>(extra));
      return;
    }
    ar.ReadInt32(value);
    // Looks in the current version map, so the contents have to be read while the model's
    // CurrentVersionMapScope is alive.
    if (GetFileClassVersion(GetRuntimeClass()) >= 1) ar.ReadInt32(extra);
  }
};

class CPlandrixModel : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(CPlandrixModel)
 public:
  enum Status { kLoaded, kNotAModel, kNewerFile };
  CVersionInfo version{0, 0, 0};
  GUID guid{};
  kestor_ustring path;
  int64_t saveTime = 0;
  std::unique_ptr<CSchemaFile> contents;
  Status status = kLoaded;

  // Fields carry no names or lengths of their own, so both branches must keep the same order. A
  // refused file returns early, with status set and contents untouched.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteString(kHead);
      // A default CVersionInfo takes its numbers from the current target format, so it is made
      // anew for each save, inside the FileFormatVersionScope.
      version = CVersionInfo();
      version.Serialize(ar);
      GuidArchive(guid, ar);
      ar.WriteString(path).WriteTime(saveTime);
      WriteVersionMap(ar, GetFileFormatVersion());
      ar.WriteObject(contents.get());
      return;
    }
    kestor_ustring head;
    ar.ReadString(head);
    if (head != kHead) {
      status = kNotAModel;
      return;
    }
    version.Serialize(ar);
    const uint32_t number = version.GetVersionNumber();
    // Older files go straight from the version record to the save time, and reading a GUID there
    // would take bytes of the fields that follow.
    if (number >= kFirstVersionNumberWithGuid) {
      GuidArchive(guid, ar);
      ar.ReadString(path);
    }
    ar.ReadTime(saveTime);
    CVersionMap* map = ReadFileVersionMap(ar, number);
    // Checked before the contents, since a newer class may have a form this program cannot read.
    if (CVersionMap::HasNewerClasses(map)) {
      // This path returns before any scope is given the map, so it is deleted here.
      delete map;
      status = kNewerFile;
      return;
    }
    CurrentVersionMapScope current(map);
    // The archive hands out a plain pointer, and contents becomes its owner only after the read
    // has succeeded.
    CSchemaFile* read = nullptr;
    ar >> read;
    contents.reset(read);
  }
};

PD_IMPLEMENT_PERSISTENT_CLASS(CSchemaFile, CObject, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CPlandrixModel, CObject, VersionableSchema(29))

// What the saver does around the model's Serialize.
Bytes Save(CPlandrixModel& model, int32_t fileFormatVersion) {
  return Store([&](CArchive& ar) {
    // Being a scope object, it sets the target back also when Serialize throws.
    FileFormatVersionScope target(fileFormatVersion);
    model.Serialize(ar);
  });
}

CPlandrixModel MakeModel() {
  CPlandrixModel model;
  model.guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  model.path = u"/models/house.pdx";
  model.saveTime = 1'600'000'000;
  model.contents = std::make_unique<CSchemaFile>();
  model.contents->value = 42;
  model.contents->extra = 7;
  return model;
}

TEST(ArchiveModelHead, EveryFileFormatVersionWritesItsHeadInOrder) {
  for (int32_t version : WritableFileFormatVersions()) {
    CPlandrixModel model = MakeModel();
    const Bytes bytes = Save(model, version);
    EXPECT_EQ(GetFileFormatVersion(), 19000);

    // Target 14000 gives "{14.0.1}", while the current format 19000 carries the full "{19.2.222}".
    const std::string versionText = version == 19000 ? "{19.2.222}" : "{" + std::to_string(version / 1000) + ".0.1}";
    const bool extra = version >= 14000;
    // The GUID's first three fields are little-endian (0x01020304 becomes 4, 3, 2, 1) and its last
    // eight bytes keep their order. The map's bytes come from WriteVersionMap itself, so only its
    // place in the file is tested here.
    const Bytes expected = Concat({StringBytes(kHead), StringBytes(versionText.c_str()),
                                   {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16},
                                   StringBytes("/models/house.pdx"), Int32Bytes(1'600'000'000),
                                   Store([&](CArchive& ar) { WriteVersionMap(ar, version); }),
                                   {0xFF, 0xFF}, ClassRecordBytes(1, "CSchemaFile"), Int32Bytes(42),
                                   extra ? Int32Bytes(7) : Bytes{}});
    EXPECT_EQ(bytes, expected) << version;

    CPlandrixModel back;
    Load(bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_EQ(back.status, CPlandrixModel::kLoaded);
    EXPECT_EQ(back.version.GetMajor(), version / 1000);
    EXPECT_EQ(std::memcmp(&back.guid, &model.guid, sizeof(GUID)), 0);
    EXPECT_EQ(back.path, model.path);
    EXPECT_EQ(back.saveTime, model.saveTime);
    ASSERT_NE(back.contents, nullptr);
    EXPECT_EQ(back.contents->value, 42);
    EXPECT_EQ(back.contents->extra, extra ? 7 : -1) << version;
    EXPECT_EQ(GetCurrentVersionMap(), nullptr) << "cleared after the contents";
  }
}

TEST(ArchiveModelHead, AFailedSaveSetsTheTargetBackTo19000) {
  CPlandrixModel model = MakeModel();
  model.contents->failWhileStoring = true;
  EXPECT_THROW(Save(model, 6000), std::runtime_error);
  EXPECT_EQ(GetFileFormatVersion(), 19000);
  // A default version record follows the target, so major 19 confirms the reset by a second route.
  EXPECT_EQ(CVersionInfo().GetMajor(), 19);
}

TEST(ArchiveModelHead, OldNewerAndForeignFiles) {
  // Before 0.1.46 no GUID and path; before 0.1.22 no map: every class reads as version 0.
  const Bytes old = Concat({StringBytes(kHead), StringBytes("{0.1.21}"), Int32Bytes(5), {0xFF, 0xFF},
                            ClassRecordBytes(1, "CSchemaFile"), Int32Bytes(42), Int32Bytes(99)});
  // The class record gives schema 1, yet extra is not read: the class version comes from the map,
  // which this file lacks, and not from the schema.
  CPlandrixModel oldModel;
  Load(old, [&](CArchive& ar) {
    oldModel.Serialize(ar);
    int32_t after = 0;
    ar.ReadInt32(after);
    EXPECT_EQ(after, 99) << "version 0 of the contents has no second number";
  });
  ASSERT_NE(oldModel.contents, nullptr);
  EXPECT_EQ(oldModel.contents->extra, -1);
  EXPECT_EQ(oldModel.saveTime, 5);

  // The map gives CPlandrixModel version 30 where this program has 29. The bytes end after the
  // map, so an attempt to read contents would fail.
  const Bytes newer = Concat({StringBytes(kHead), StringBytes("{20.0.1}"), Bytes(16, 0), StringBytes(""),
                              Int32Bytes(0), {0xFF, 0xFF}, ClassRecordBytes(0, "CVersionMap"),
                              StringBytes("CPlandrixModel"), Int32Bytes(30), StringBytes("End-Of-Version-Map"),
                              Int32Bytes(0)});
  CPlandrixModel newerModel;
  Load(newer, [&](CArchive& ar) { newerModel.Serialize(ar); });
  EXPECT_EQ(newerModel.status, CPlandrixModel::kNewerFile);
  EXPECT_EQ(GetCurrentVersionMap(), nullptr);

  CPlandrixModel foreign;
  Load(StringBytes("something else"), [&](CArchive& ar) { foreign.Serialize(ar); });
  EXPECT_EQ(foreign.status, CPlandrixModel::kNotAModel);

  testing::internal::CaptureStderr();
  // A GUID needs 16 bytes and only 3 are there.
  EXPECT_EQ(ArchiveCause([] { Load(Bytes{0x01, 0x02, 0x03}, [](CArchive& ar) {
              GUID guid{};
              GuidArchive(guid, ar);
            }); }),
            CArchiveException::kEndOfFile);
  testing::internal::GetCapturedStderr();
}

}  // namespace
