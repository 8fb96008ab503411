// ModelFileRoundTrip: a model holding every persistent class the model file writes goes through
// all thirteen versions and keeps its content; every class of the class table that a file names
// by its record is named. Read and written again, a file keeps its bytes (outside the GUID, the
// path and the save time).
#include "EveryClassModel.h"

#include "RuntimeClassTable.h"
#include "SchemaZipFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace model_file_round_trip_test {

using namespace model_file_support;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

// Saves and loads run with the validity driver on: the model of every class passes its own check,
// and so does every file written from it.
using ModelFileRoundTrip = model_test::ModelTest;

TEST_F(ModelFileRoundTrip, EveryPersistentClassThroughEveryVersion) {
  CPlandrixModel* model = NewModel();
  FillEverything(*model);
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    const Bytes original = SaveToBytes(*model, version);
    CPlandrixModel* first = NewModel();
    ASSERT_TRUE(LoadBytes(*first, original));
    ASSERT_EQ(first->GetLoadStatus(), CPlandrixModel::kLoaded);
    const Bytes once = SaveToBytes(*first, version);
    CPlandrixModel* second = NewModel();
    ASSERT_TRUE(LoadBytes(*second, once));
    EXPECT_EQ(second->GetRoot()->GetCount(), model->GetRoot()->GetCount());
    EXPECT_EQ(second->GetRoot()->GetDefinitionList()->GetCount(), model->GetRoot()->GetDefinitionList()->GetCount());
    // Files that keep no style per dimension (below 6000) give every dimension the model's style,
    // whose colour comes as a plain colour material named "*".
    EXPECT_EQ(NamedMaterialCount(*second), NamedMaterialCount(*model));
    EXPECT_EQ(second->GetDescription(), kestor_ustring(u"Every class"));
    EXPECT_EQ(second->GetPages()->GetCount(), 2);
    if (version == 19000) {
      EXPECT_EQ(second->GetStyleManager()->GetCount(), model->GetStyleManager()->GetCount());
      EXPECT_EQ(second->GetLineStyleManager()->GetCount(), model->GetLineStyleManager()->GetCount());
      EXPECT_NE(second->PeekThumbnail(), nullptr);
      EXPECT_NE(second->GetBackgroundImage(), nullptr);

      // Written by the model as its own records, or read only from old files.
      const std::set<std::string> notTagged = {
          "CPlandrixModel", "CVersionInfo", "CComponent", "CComponentBehavior", "CRenderingOptions", "CShadowInfo",
          "CPageList", "CSketchCS", "CDimensionStyle", "CTextStyle", "CFontManager", "CLineStyleManager",
          "CPlmStyleManager", "CWatermarkManager", "CMaterialManager", "CLayerManager", "CDefinitionList",
          "CRelationshipMap", "CSchemaFile", "CSchemaFilterFile",
          // inside their holders' records, in the head, or in a test of their own (a kept package)
          "CTexture", "CVersionMap", "CSchemaZipFile",
          // bases that no object is an instance of
          "CEntity", "CDrawingElement", "CAttribute", "CConstructionGeometry", "CDimension", "CPlandrixPage"};
      const Bytes mapEnd = StringBytes("End-Of-Version-Map");
      const std::ptrdiff_t body = Find(original, mapEnd);
      ASSERT_GT(body, 0);
      for (const kestor::mfc::PersistentClassEntry& entry : kestor::mfc::PersistentClassTable()) {
        const kestor::mfc::CRuntimeClass* record = kestor::mfc::FindRuntimeClass(entry.className);
        ASSERT_NE(record, nullptr) << entry.className << " is registered";
        EXPECT_NE(kestor::mfc::GetRegisteredVersionMap(19000)->GetVersion(record), -1) << entry.className;
        if (notTagged.contains(entry.className)) continue;
        const Bytes tag = archive_test::Store([&](kestor::mfc::CArchive& ar) { ar.StoreClassRecord(record); });
        EXPECT_GE(Find(original, tag, static_cast<std::size_t>(body)), 0) << entry.className << " is in the file";
      }
    }
  }
}

// A file this library wrote, read and written again, gives its own bytes in every version, and so
// does the re-save of the re-save.
TEST_F(ModelFileRoundTrip, AFileReadAndWrittenAgainKeepsItsBytes) {
  for (const bool everything : {false, true}) {
    CPlandrixModel* model = NewModel();
    FillEverything(*model, everything);
    for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
      SCOPED_TRACE(testing::Message() << version << (everything ? " every class" : " geometry"));
      const Bytes original = SaveToBytes(*model, version);
      CPlandrixModel* first = NewModel();
      ASSERT_TRUE(LoadBytes(*first, original));
      const Bytes once = SaveToBytes(*first, version);
      CPlandrixModel* second = NewModel();
      ASSERT_TRUE(LoadBytes(*second, once));
      const Bytes twice = SaveToBytes(*second, version);
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(once, *first), WithoutGuidAndTime(twice, *second)), "none");
    }
  }
}

// At 19000 a file holding every class (textures, texts, groups, images, glue, scenes among them),
// loaded from its path and saved under another, is the same file outside the GUID, the path and
// the save time; its re-save as well.
TEST_F(ModelFileRoundTrip, AFileOfEveryClassIsItsOwnReSaveAt19000) {
  TempFolder folder;
  CPlandrixModel* model = NewModel();
  FillEverything(*model);
  kestor::mfc::SetFileFormatVersion(19000);
  ASSERT_TRUE(model->SaveToPath(folder.File("written.plm")));
  const Bytes written = ReadFileBytes(folder.Path() / "written.plm");

  CPlandrixModel* first = NewModel();
  ASSERT_TRUE(first->LoadFromPath(folder.File("written.plm")));
  ASSERT_TRUE(first->SaveToPath(folder.File("once.plm")));
  const Bytes once = ReadFileBytes(folder.Path() / "once.plm");
  CPlandrixModel* second = NewModel();
  ASSERT_TRUE(second->LoadFromPath(folder.File("once.plm")));
  ASSERT_TRUE(second->SaveToPath(folder.File("twice.plm")));
  const Bytes twice = ReadFileBytes(folder.Path() / "twice.plm");

  ASSERT_NE(Find(once, StringBytes(folder.File("written.plm").ToUtf8())), -1) << "the path is the loaded file's";
  EXPECT_EQ(FirstDifference(WithoutGuidPathAndTime(written, *model), WithoutGuidPathAndTime(once, *first)), "none");
  EXPECT_EQ(FirstDifference(WithoutGuidPathAndTime(once, *first), WithoutGuidPathAndTime(twice, *second)), "none");
}

// A stored package whose schema cannot be rebuilt is kept as it was and written back from 14000.
TEST_F(ModelFileRoundTrip, APackageWithoutASchemaIsKeptAndWrittenBack) {
  CPlandrixModel* source = NewModel();
  Bytes file = SaveToBytes(*source, 19000);
  auto* package = new CSchemaZipFile;
  package->SetFolder(u"/schemas");
  package->SetName(u"Unreadable");
  const Bytes packageBytes = entity_test::StoreFor(19000, [&](kestor::mfc::CArchive& ar) { ar.WriteObject(package); });
  {
    const UndoRecordingSuspendScope quiet;
    package->Erase();
  }
  // The file ends with the package count (0) and the section counter.
  const Bytes counter(file.end() - 4, file.end());
  file.resize(file.size() - 8);
  const Bytes one{1, 0, 0, 0};
  file.insert(file.end(), one.begin(), one.end());
  file.insert(file.end(), packageBytes.begin(), packageBytes.end());
  file.insert(file.end(), counter.begin(), counter.end());

  CPlandrixModel* model = NewModel();
  ASSERT_TRUE(LoadBytes(*model, file));
  ASSERT_EQ(model->GetKeptPackages().size(), 1u);
  EXPECT_EQ(model->GetKeptPackages()[0]->GetName(), kestor_ustring(u"Unreadable"));
  EXPECT_GE(Find(SaveToBytes(*model, 14000), packageBytes), 0);
  EXPECT_EQ(Find(SaveToBytes(*model, 13000), StringBytes("Unreadable")), -1) << "no packages before 14000";
}

}  // namespace model_file_round_trip_test
