// Damaged but readable files, as the fuzz targets found them: each committed input that the model
// loader reads is saved at its own version and at 19000, loaded and saved again; the first and the
// second re-save are the same bytes outside the GUID, the path and the save time. A model file
// goes through the model's load (with its check on load); an archive input whose first byte asks
// for a whole component goes through the component read of a model file and the check as the
// model loader makes them: a map with newer classes and a severely broken component are refused,
// the rest repaired. The file read back passes the check.
#include "../document/model/tests/EveryClassModel.h"

#include "Archive.h"
#include "DebugOutput.h"
#include "FileFormatVersion.h"
#include "MemFile.h"
#include "Validity.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace damaged_file_resave_test {

using namespace model_file_support;
namespace fs = std::filesystem;

// An archive input starts with three bytes of choices; bit 6 of the first asks for a model file's
// head and root component.
constexpr std::size_t kArchiveChoiceBytes = 3;
constexpr uint8_t kWholeComponent = 0x40;

// A model file's head (version record and class-version map), then the root component: null when
// the bytes are refused (as the model loader refuses a map with classes newer than its own), and
// then what the read made is freed.
CComponent* ReadComponentFile(Bytes bytes, int32_t& version) {
  kestor::mfc::CMemFile file(bytes.data(), bytes.size());
  kestor::mfc::CArchive archive(&file, kestor::mfc::CArchive::kLoad);
  try {
    kestor::mfc::CVersionInfo head(0, 0, 0);
    head.Serialize(archive);
    version = head.GetMajor() * 1000;
    kestor::mfc::CVersionMap* map = kestor::mfc::ReadFileVersionMap(archive, head.GetVersionNumber());
    archive.TakeObject(map);  // the scope below frees it
    const kestor::mfc::CurrentVersionMapScope current(map);
    if (kestor::mfc::CVersionMap::HasNewerClasses(map)) {
      archive.DeleteUntakenObjects();
      return nullptr;
    }
    return static_cast<CComponent*>(archive.ReadObject(&CComponent::s_runtimeClass));
  } catch (kestor::mfc::CException* e) {
    e->Delete();
  }
  archive.DeleteUntakenObjects();
  return nullptr;
}

// The component under a model file's head for the version; empty when a record refuses it.
Bytes WriteComponentFile(const CComponent& component, int32_t version) {
  const kestor::mfc::FileFormatVersionScope target(version);
  kestor::mfc::CMemFile file;
  try {
    kestor::mfc::CArchive archive(&file, kestor::mfc::CArchive::kStore);
    kestor::mfc::CVersionInfo().Serialize(archive);
    kestor::mfc::WriteVersionMap(archive, version);
    archive.WriteObject(&component);
    archive.Close();
  } catch (kestor::mfc::CException* e) {
    e->Delete();
    return {};
  }
  Bytes bytes(file.GetLength());
  file.Seek(0, kestor::mfc::CFile::kBegin);
  file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

void EraseComponent(CComponent* component) {
  const UndoRecordingSuspendScope quiet;
  component->Erase();
}

// Its own version when it is one the library writes, and 19000.
std::vector<int32_t> Targets(int32_t own) {
  std::vector<int32_t> targets{kestor::mfc::kCurrentFileFormatVersion};
  if (own != kestor::mfc::kCurrentFileFormatVersion && kestor::mfc::IsWritableFileFormatVersion(own)) targets.push_back(own);
  return targets;
}

class DamagedFileReSave : public model_test::ModelTest {
 protected:
  DamagedFileReSave() { kestor::utils::SetTraceSilent(true); }
  ~DamagedFileReSave() override { kestor::utils::SetTraceSilent(false); }

  // A loaded model, or null (and nothing kept) when the load refuses the bytes.
  CPlandrixModel* TryLoad(const Bytes& bytes) {
    CPlandrixModel* model = NewModel();
    try {
      if (LoadBytes(*model, bytes) && model->GetLoadStatus() == CPlandrixModel::kLoaded) return model;
    } catch (kestor::mfc::CException* e) {
      e->Delete();
    }
    Forget(model);
    delete model;
    return nullptr;
  }

  // Whether the model loader reads the file; the re-saves at each target then compared.
  bool CompareAsModelFile(const Bytes& input) {
    CPlandrixModel* read = TryLoad(input);
    if (read == nullptr) return false;
    for (const int32_t version : Targets(read->GetVersion().GetMajor() * 1000)) {
      SCOPED_TRACE(version);
      const Bytes once = SaveToBytes(*read, version);
      CPlandrixModel* first = TryLoad(once);
      EXPECT_NE(first, nullptr) << "a file the library wrote does not load";
      if (first == nullptr) continue;
      const Bytes twice = SaveToBytes(*first, version);
      EXPECT_EQ(FirstDifference(WithoutGuidPathAndTime(once, *read), WithoutGuidPathAndTime(twice, *first)), "none");
    }
    return true;
  }

  static bool CompareAsComponentFile(const Bytes& input) {
    if (input.size() <= kArchiveChoiceBytes || (input[0] & kWholeComponent) == 0) return false;
    const UndoRecordingSuspendScope quiet;
    int32_t own = 0;
    CComponent* read = ReadComponentFile(Bytes(input.begin() + kArchiveChoiceBytes, input.end()), own);
    if (read == nullptr) return false;
    // The model loader refuses what the check finds severely broken, and repairs the rest.
    {
      ValidityCache cache;
      const int32_t found = read->CheckValidity(kValidityReport, &cache);
      ClearValidityProblems();
      if (found == kSeverelyBroken) {
        EraseComponent(read);
        return false;
      }
    }
    {
      ValidityCache cache;
      read->CheckValidity(kValidityRepair, &cache);
      ClearValidityProblems();
    }
    for (const int32_t version : Targets(own)) {
      SCOPED_TRACE(version);
      const Bytes once = WriteComponentFile(*read, version);
      if (once.empty()) continue;  // a record refuses the target
      int32_t written = 0;
      CComponent* first = ReadComponentFile(once, written);
      EXPECT_NE(first, nullptr) << "a file the library wrote does not read back";
      if (first == nullptr) continue;
      ValidityCache cache;
      EXPECT_EQ(first->CheckValidity(kValidityReport, &cache), kValid) << GetValidityProblems().ToUtf8();
      ClearValidityProblems();
      EXPECT_EQ(FirstDifference(once, WriteComponentFile(*first, version)), "none");
      EraseComponent(first);
    }
    EraseComponent(read);
    return true;
  }
};

TEST_F(DamagedFileReSave, EveryCommittedInputTheLoaderReadsIsWrittenAsRead) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::recursive_directory_iterator(PD_FUZZ_REGRESSIONS_DIR)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  int32_t compared = 0;
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.parent_path().filename().string() + "/" + path.filename().string());
    const Bytes input = ReadFileBytes(path);
    compared += CompareAsModelFile(input);
    if (path.parent_path().filename() == "archive") compared += CompareAsComponentFile(input);
  }
  // The regressions of the model and archive targets hold files that read whole.
  EXPECT_GE(compared, 2);
}

}  // namespace damaged_file_resave_test
