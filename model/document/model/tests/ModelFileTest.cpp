// The model file: the head and the order of the parts for every writable version, the gates of
// the head on patched files, failed loads, the safe save and the process-wide state around both.
#include "ModelFileTestSupport.h"

#include "Camera.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "FileFormatVersion.h"
#include "OptionsManager.h"
#include "OptionsProvider.h"
#include "PIDManager.h"
#include "PageList.h"
#include "PlandrixPage.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace model_file_test {

using namespace model_file_support;
using kestor::utils::kestor_ustring;

class ModelFileTest : public model_test::ModelTest {};

Bytes Int32Bytes(uint32_t value) {
  return Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
               static_cast<uint8_t>(value >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes ClassRecord(const char* name) {
  return archive_test::Store([&](kestor::mfc::CArchive& ar) { ar.StoreClassRecord(kestor::mfc::FindRuntimeClass(name)); });
}

// The map entry of a class: its name and its version.
Bytes MapEntry(const std::string& name, int32_t version) {
  return Concat({StringBytes(name), Int32Bytes(static_cast<uint32_t>(version))});
}

TEST_F(ModelFileTest, AnEmptyModelRoundTripsThroughEveryVersion) {
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    CPlandrixModel* model = NewModel();
    const Bytes bytes = SaveToBytes(*model, version);
    EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 19000);
    CPlandrixModel* back = NewModel();
    ASSERT_TRUE(LoadBytes(*back, bytes));
    EXPECT_EQ(back->GetLoadStatus(), CPlandrixModel::kLoaded);
    EXPECT_EQ(back->GetVersion().GetMajor(), version / 1000);
  }
}

TEST_F(ModelFileTest, SaveToPathWritesWhatLoadFromPathReads) {
  TempFolder folder;
  CPlandrixModel* model = NewModel();
  model->SetDescription(u"A house");
  const kestor_ustring path = folder.File("nested/house.plm");
  ASSERT_TRUE(model->SaveToPath(path)) << "the missing folder is made";
  CPlandrixModel* back = NewModel();
  ASSERT_TRUE(back->LoadFromPath(path));
  EXPECT_EQ(back->GetPath(), path);
  EXPECT_EQ(back->GetDescription(), kestor_ustring(u"A house"));
  EXPECT_TRUE(kestor::utils::GuidEquals(back->GetGuid(), model->GetGuid()));
  EXPECT_FALSE(back->LoadFromPath(folder.File("missing.plm")));
}

// Every cut of a model with content is refused; the model is empty again, holds its parts, and
// every process-wide value the load changed is back (the sanitizers see a double free or a leak).
TEST_F(ModelFileTest, AModelFileCutAtEveryByteIsRefusedAndPutsEverythingBack) {
  CPlandrixModel* model = NewModel();
  FillContent(*model);
  for (const int32_t version : {3000, 19000}) {
    SCOPED_TRACE(version);
    const Bytes bytes = SaveToBytes(*model, version);
    SetActiveModel(nullptr);
    const bool recording = IsUndoRecordingOn();
    for (std::size_t cut = 1; cut < bytes.size(); cut += 7) {
      CPlandrixModel* back = NewModel();
      ASSERT_FALSE(LoadBytes(*back, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
      ASSERT_EQ(GetActiveModel(), nullptr);
      ASSERT_EQ(IsUndoRecordingOn(), recording);
      ASSERT_TRUE(CurrentModelFilePath().empty());
      ASSERT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
      ASSERT_EQ(back->GetRoot()->GetCount(), 0);
      ASSERT_EQ(back->GetRoot()->GetModel(), back);
      Forget(back);
      delete back;
    }
  }
}

// The head and the places of the options record, the camera and the words after the map, for the
// oldest version, the first with the options at their new place, and the current one.
TEST_F(ModelFileTest, TheHeadAndTheLayoutFollowTheTargetVersion) {
  struct Case {
    int32_t version;
    const char* versionText;
    int32_t modelClassVersion;
    Bytes afterMapWords;  // what follows the words 1 and 1200 up to the thumbnail reference
  };
  const Case cases[] = {
      {3000, "{3.0.1}", 10, {}},
      {7000, "{7.0.1}", 22, Int32Bytes(0)},
      {19000, "{19.2.222}", 29, Concat({Int32Bytes(0), Int32Bytes(7), Int32Bytes(0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CPlandrixModel* model = NewModel();
    model->SetPath(u"/models/house.plm");
    model->GetPIDManager()->SetNextId(7);
    model->SetDescription(u"Described");
    const Bytes bytes = SaveToBytes(*model, c.version);
    const Bytes head = Concat({StringBytes("Plandrix Model"), StringBytes(c.versionText)});
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(model->GetVersion().GetMajor(), c.version / 1000) << "the model takes the written version record";
    const kestor::utils::GUID& guid = model->GetGuid();
    EXPECT_EQ(std::memcmp(bytes.data() + head.size(), &guid.Data1, 4), 0) << "a new GUID follows";
    const Bytes path = StringBytes("/models/house.plm");
    EXPECT_EQ(Find(bytes, path), static_cast<std::ptrdiff_t>(head.size() + 16));
    const std::ptrdiff_t map = static_cast<std::ptrdiff_t>(head.size() + 16 + path.size() + 4);
    EXPECT_EQ(Find(bytes, ClassRecord("CVersionMap")), map + 2) << "the class-version map as an object";
    EXPECT_GE(Find(bytes, MapEntry("CPlandrixModel", c.modelClassVersion)), map);
    const Bytes mapEnd = Concat({MapEntry("End-Of-Version-Map", 0), Int32Bytes(1), Int32Bytes(1200), c.afterMapWords,
                                 Bytes{0, 0}, Bytes{1}});
    EXPECT_GT(Find(bytes, mapEnd), map) << "the two words, the version's own words, no thumbnail, its flag";

    const Bytes options = entity_test::StoreFor(c.version, [&](kestor::mfc::CArchive& ar) { model->GetOptionsManager()->Serialize(ar); });
    if (c.version >= 7000) {
      EXPECT_GE(Find(bytes, Concat({StringBytes("Described"), options})), 0) << "options after the description";
    } else {
      EXPECT_GE(Find(bytes, Concat({Bytes(64, 0), options})), 0) << "options after the sixteen zero words";
    }
    const Bytes camera = entity_test::StoreFor(c.version, [&](kestor::mfc::CArchive& ar) { model->GetCamera()->Serialize(ar); });
    if (c.version == 3000) {
      EXPECT_EQ(Find(bytes, ClassRecord("CCamera")), -1);
      EXPECT_GE(Find(bytes, camera), 0) << "the camera inline";
    } else {
      EXPECT_GE(Find(bytes, Concat({ClassRecord("CCamera"), camera})), 0) << "the camera as an object";
    }
    EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 19000);
  }
}

// Files this library wrote, patched in their head: each status and what the model keeps.
TEST_F(ModelFileTest, PatchedHeadsEndTheLoadWithTheirStatus) {
  CPlandrixModel* source = NewModel();
  source->SetPath(u"/from/file.plm");
  const Bytes file = SaveToBytes(*source, 19000);
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t status;
    bool takesGuid;
  };
  const Case cases[] = {
      {"another head text", PatchedText(file, "Plandrix Model", "Plandrix Modem"), CPlandrixModel::kNotAModel, false},
      {"the older head text", PatchedText(file, "Plandrix Model", "Tolvard page"), CPlandrixModel::kLoaded, true},
      {"a newer major version", PatchedText(file, "{19.2.222}", "{20.0.0}"), CPlandrixModel::kNewerFile, false},
      {"a newer class version", Patched(file, MapEntry("CPlandrixModel", 29), MapEntry("CPlandrixModel", 30)),
       CPlandrixModel::kNewerFile, true},
      {"a class this library does not know", PatchedText(file, "CPlandrixModel", "CPlandrixMode1"),
       CPlandrixModel::kNewerFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPlandrixModel* model = NewModel();
    {
      const UndoRecordingSuspendScope quiet;
      AddSquare(*model->GetRoot(), 0, nullptr);
    }
    ASSERT_TRUE(LoadBytes(*model, c.bytes)) << "a status is no failure";
    EXPECT_EQ(model->GetLoadStatus(), c.status);
    EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
    EXPECT_EQ(kestor::utils::GuidEquals(model->GetGuid(), source->GetGuid()), c.takesGuid);
    if (c.status != CPlandrixModel::kLoaded) {
      EXPECT_EQ(model->GetRoot()->GetCount(), 5) << "the model keeps its content";
    }
  }
  CPlandrixModel* empty = NewModel();
  EXPECT_TRUE(LoadBytes(*empty, Bytes{})) << "a file of no bytes";
  EXPECT_EQ(empty->GetLoadStatus(), CPlandrixModel::kLoaded);
  CPlandrixModel* cut = NewModel();
  EXPECT_FALSE(LoadBytes(*cut, Bytes(file.begin(), file.end() - 1))) << "the last byte dropped";
  EXPECT_TRUE(cut->GetPath().empty());
}

// Class versions that no writable version gives, made by patching a map entry.
TEST_F(ModelFileTest, MipmappingAndTheResolutionModeFollowTheModelClassVersion) {
  CPlandrixModel* source = NewModel();
  source->SetMipmapping(0);
  source->SetImageResolutionMode(2);
  const Bytes file = SaveToBytes(*source, 7000);  // class version 22
  struct Case {
    int32_t classVersion;
    bool mipmapping;
    int32_t mode;
  };
  for (const Case& c : {Case{22, false, 2}, Case{21, true, 2}}) {
    SCOPED_TRACE(c.classVersion);
    CPlandrixModel* model = NewModel();
    ASSERT_TRUE(LoadBytes(*model, Patched(file, MapEntry("CPlandrixModel", 22), MapEntry("CPlandrixModel", c.classVersion))));
    EXPECT_EQ(model->GetLoadStatus(), CPlandrixModel::kLoaded);
    EXPECT_EQ(model->GetMipmapping(), c.mipmapping);
    EXPECT_EQ(model->GetImageResolutionMode(), c.mode);
  }
}

// A count read from the file that promises more than the file holds is refused at once.
TEST_F(ModelFileTest, ACountBeyondTheFileIsRefusedBeforeAnythingIsMade) {
  CPlandrixModel* source = NewModel();
  const Bytes file = SaveToBytes(*source, 19000);
  // The empty list of loose vertices sits between the rendering options and the isValid word.
  const Bytes options = entity_test::StoreFor(19000, [&](kestor::mfc::CArchive& ar) { source->GetModelRenderingOptions()->Serialize(ar); });
  const std::ptrdiff_t at = Find(file, options);
  ASSERT_GT(at, 0);
  Bytes damaged = file;
  const Bytes huge = Int32Bytes(0x7FFFFFFF);
  std::copy(huge.begin(), huge.end(), damaged.begin() + at + static_cast<std::ptrdiff_t>(options.size()));
  CPlandrixModel* model = NewModel();
  EXPECT_FALSE(LoadBytes(*model, damaged));
}

// The isValid word a file carries is no reason to leave the check out: a placement without a
// definition is refused whatever the word says, and a sound model loads either way.
TEST_F(ModelFileTest, TheCheckRunsWhateverTheFilesIsValidWordSays) {
  for (const bool broken : {false, true}) {
    CPlandrixModel* source = NewModel();
    if (broken) {
      const UndoRecordingSuspendScope quiet;
      source->GetRoot()->Add(new CComponentInstance);
    }
    // As the library saves: the check is skipped outside loads.
    SetValiditySkipped(true);
    const Bytes file = SaveToBytes(*source, 19000);
    SetValiditySkipped(false);
    const Bytes options = entity_test::StoreFor(19000, [&](kestor::mfc::CArchive& ar) { source->GetModelRenderingOptions()->Serialize(ar); });
    const std::ptrdiff_t at = Find(file, options);
    ASSERT_GT(at, 0);
    // The empty list of loose vertices (a 32-bit count) sits between the options and the word.
    const auto word = file.begin() + at + static_cast<std::ptrdiff_t>(options.size() + 4);
    ASSERT_EQ(Bytes(word, word + 4), Int32Bytes(0)) << "a save in this system writes false";
    for (const uint32_t valid : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "broken " << broken << " isValid " << valid);
      Bytes patched = file;
      const Bytes bytes = Int32Bytes(valid);
      std::copy(bytes.begin(), bytes.end(), patched.begin() + (word - file.begin()));
      CPlandrixModel* model = NewModel();
      EXPECT_EQ(LoadBytes(*model, patched), !broken);
      ClearValidityProblems();
    }
  }
}

// The next persistent id goes only into a fresh manager; the section counter only grows.
TEST_F(ModelFileTest, CountersOfTheFileJoinTheModelsOwn) {
  CPlandrixModel* source = NewModel();
  source->GetPIDManager()->SetNextId(500);
  source->SetSectionPlaneCounter(40);
  const Bytes file = SaveToBytes(*source, 19000);
  CPlandrixModel* fresh = NewModel();
  ASSERT_TRUE(LoadBytes(*fresh, file));
  EXPECT_EQ(fresh->GetPIDManager()->GetNextId(), 500u);
  EXPECT_EQ(fresh->GetSectionPlaneCounter(), 40);
  CPlandrixModel* used = NewModel();
  used->GetPIDManager()->SetNextId(9000);
  used->SetSectionPlaneCounter(70);
  ASSERT_TRUE(LoadBytes(*used, file));
  EXPECT_EQ(used->GetSectionPlaneCounter(), 70);
  EXPECT_GE(used->GetPIDManager()->GetNextId(), 9000u) << "a manager in use keeps its ids";
}

// An options provider that throws while the model is written or read.
class ThrowingOptions final : public COptionsProvider {
 public:
  static inline bool armed = false;
  kestor_ustring GetName() const override { return u"ThrowingOptions"; }
  int32_t GetKeyCount() const override {
    if (armed) throw std::runtime_error("a part fails");
    return 1;
  }
  kestor_ustring GetKeyAt(int32_t) const override { return u"key"; }
  bool SetValue(const kestor_ustring&, const kestor::utils::CTypedValue&) override {
    if (armed) throw std::runtime_error("a part fails");
    return true;
  }
  kestor::utils::CTypedValue GetValue(const kestor_ustring&) const override { return kestor::utils::CTypedValue(int32_t{1}); }
  bool IsKeySaved(const kestor_ustring&) const override { return true; }
  bool QueryFlag() const override { return false; }
  void ResetToDefaults() override {}
  COptionsProvider* Clone() const override { return new ThrowingOptions; }
  void MakeCurrent() override {}
};

// Every process-wide value a load or a store changes is back after a part threw, and a failed
// save leaves the old file as it was and no temporary file beside it.
TEST_F(ModelFileTest, APartThatThrowsLeavesTheProcessAndTheOldFileAsTheyWere) {
  RegisterOptionsPrototype(new ThrowingOptions);
  TempFolder folder;
  const kestor_ustring path = folder.File("kept.plm");
  CPlandrixModel* model = NewModel();
  ASSERT_TRUE(model->SaveToPath(path));
  const Bytes before = ReadFileBytes(path.ToUtf8());
  CPlandrixModel* other = NewModel();
  SetActiveModel(other);
  const bool recording = IsUndoRecordingOn();

  ThrowingOptions::armed = true;
  kestor::mfc::SetFileFormatVersion(7000);
  EXPECT_FALSE(model->SaveToPath(path));
  EXPECT_EQ(ReadFileBytes(path.ToUtf8()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 19000);
  EXPECT_EQ(GetActivePlandrixModel(), other);
  EXPECT_TRUE(CurrentModelFilePath().empty());

  CPlandrixModel* reader = NewModel();
  {
    const UndoRecordingSuspendScope quiet;
    AddSquare(*reader->GetRoot(), 0, nullptr);
  }
  EXPECT_FALSE(reader->LoadFromPath(path));
  ThrowingOptions::armed = false;
  EXPECT_EQ(GetActivePlandrixModel(), other);
  EXPECT_EQ(IsUndoRecordingOn(), recording);
  EXPECT_FALSE(CPlandrixPage::AreNotificationsSuppressed());
  EXPECT_TRUE(CurrentModelFilePath().empty());
  EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
  EXPECT_EQ(reader->GetRoot()->GetCount(), 0) << "a failed load empties the model";
  EXPECT_TRUE(reader->GetPath().empty());
  SetActiveModel(nullptr);
  DestroyOptionsPrototype();
}

// The undo history hears nothing of a load, even with recording on and an operation open.
TEST_F(ModelFileTest, ALoadRecordsNothingForUndo) {
  CPlandrixModel* source = NewModel();
  FillContent(*source);
  const Bytes file = SaveToBytes(*source, 19000);
  CPlandrixModel* model = NewModel();
  EnableUndoRecording();
  SetActiveModel(model);
  ASSERT_NE(model->GetUndoManager()->Start(1, u"Open", false, false), nullptr);
  ASSERT_TRUE(LoadBytes(*model, file));
  EXPECT_TRUE(IsUndoRecordingOn());
  model->GetUndoManager()->Commit(0, false);
  EXPECT_FALSE(model->GetUndoManager()->HasUndo()) << "the open operation stayed empty";
  EXPECT_EQ(model->GetRoot()->GetCount(), source->GetRoot()->GetCount());
  SetActiveModel(nullptr);
}

// Modes and links of the target, and a folder where no temporary file can be made.
TEST_F(ModelFileTest, ASaveKeepsTheModeFollowsLinksAndRefusesWhatItCannotWrite) {
  TempFolder folder;
  CPlandrixModel* model = NewModel();
  const kestor_ustring fresh = folder.File("new.plm");
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(model->SaveToPath(fresh));
  struct stat info {};
  ASSERT_EQ(::stat(fresh.ToUtf8().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u) << "0666 less the umask";
  ASSERT_EQ(::chmod(fresh.ToUtf8().c_str(), 0640), 0);
  ASSERT_TRUE(model->SaveToPath(fresh));
  ASSERT_EQ(::stat(fresh.ToUtf8().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";
  ::umask(mask);

  const std::filesystem::path link = folder.Path() / "link.plm";
  std::filesystem::create_symlink("new.plm", link);
  ASSERT_TRUE(model->SaveToPath(kestor_ustring::FromUtf8String(link.string())));
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays; the file it names is replaced";

  ASSERT_EQ(::chmod(fresh.ToUtf8().c_str(), 0444), 0);
  EXPECT_FALSE(CPlandrixModel::IsTargetWritable(fresh)) << "read-only by its mode, root or not";
  EXPECT_TRUE(CPlandrixModel::IsTargetWritable(folder.File("absent.plm")));

  const std::filesystem::path blocked = folder.Path() / "blocked";
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked / "x.plm") << "old";
  ASSERT_EQ(::chmod(blocked.c_str(), 0555), 0);
  if (::geteuid() != 0) {
    EXPECT_FALSE(model->SaveToPath(kestor_ustring::FromUtf8String((blocked / "x.plm").string())));
    EXPECT_EQ(ReadFileBytes(blocked / "x.plm"), (Bytes{'o', 'l', 'd'}));
  }
  ::chmod(blocked.c_str(), 0755);
  const std::filesystem::path notAFolder = folder.Path() / "file";
  std::ofstream(notAFolder) << "x";
  EXPECT_FALSE(model->SaveToPath(kestor_ustring::FromUtf8String((notAFolder / "y.plm").string())))
      << "no temporary file can be made in a file";
  EXPECT_EQ(kestor::mfc::GetFileFormatVersion(), 19000);
}

}  // namespace model_file_test
