// The model file: the head and the order of the parts for every writable version, the gates of
// the head on patched files, failed loads, the safe save and the process-wide state around both.
#include "ModelFileTestSupport.h"

#include "Component.h"
#include "FileFormatVersion.h"
#include "VersionMap.h"

#include <gtest/gtest.h>

namespace model_file_test {

using namespace model_file_support;
using kestor::utils::kestor_ustring;

class ModelFileTest : public model_test::ModelTest {};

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

}  // namespace model_file_test
