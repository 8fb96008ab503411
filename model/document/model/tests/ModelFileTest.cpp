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

}  // namespace model_file_test
