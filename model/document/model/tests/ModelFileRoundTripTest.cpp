// ModelFileRoundTrip: a model holding every persistent class the model file writes goes through
// all thirteen versions and keeps its content; every class of the class table that a file names
// by its record is named. Read and written again, a file keeps its bytes (outside the GUID, the
// path and the save time).
#include "ModelFileTestSupport.h"

#include "AnchorPoint.h"
#include "ArcCurve.h"
#include "ComponentDefinitionBase.h"
#include "FaceTextureCoords.h"
#include "Image.h"
#include "LineStipple.h"
#include "Attribute.h"
#include "BackgroundImage.h"
#include "ConstructionGeometry.h"
#include "CustomLineStyle.h"
#include "Curve.h"
#include "Dib.h"
#include "DimensionLinear.h"
#include "DimensionRadial.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "LineStyleManager.h"
#include "PageList.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "Polyline3d.h"
#include "Relationship.h"
#include "RuntimeClassTable.h"
#include "SchemaZipFile.h"
#include "SectionPlane.h"
#include "Text.h"
#include "TextStyle.h"
#include "Texture.h"
#include "Thumbnail.h"
#include "ViewPage.h"
#include "Watermark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace model_file_round_trip_test {

using namespace model_file_support;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

// A 2 x 2 picture as a PNG file's bytes; pictures of different seeds differ (a load shares equal
// pictures).
CDib* Picture(int32_t seed = 0) {
  kestor::imageutils::ImageRep image;
  image.Create(2, 2, kestor::imageutils::kPixelRGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < 6; ++x) row[x] = static_cast<uint8_t>(40 * x + 90 * y + 7 * seed);
  }
  kestor::imageutils::ImageFileData data;
  auto* dib = new CDib;
  if (data.EncodeFrom(image, kestor::imageutils::kImageTypePng, 70)) {
    dib->SetBytes(static_cast<uint32_t>(data.length), data.bytes, false);
  }
  return dib;
}

// Everything a model file carries: geometry with curves, arcs and texture placements, a textured
// material, layers, groups, images, annotations, glue, scenes, styles, screen images, dash
// patterns, a thumbnail, a background and dictionaries. What a load settles is settled here as
// the load would: a textured material shows its texture's average colour, an arc ends at its end
// vertex, a text holds the text style's font, a background makes the camera a 2D one of its ratio.
void FillEverything(CPlandrixModel& model, bool withPlacementsAndScenes = true) {
  const UndoRecordingSuspendScope quiet;
  FillContent(model);
  CComponent& root = *model.GetRoot();
  model.SetDescription(u"Every class");
  model.SetName(u"Round trip");

  CMaterial* oak = nullptr;
  if (withPlacementsAndScenes) {
    oak = new CMaterial;
    oak->SetName(kestor_ustring(u"Oak"));
    oak->SetTexture(new CTexture(kestor_ustring(u"oak.png"), Picture(1), 30.0, 20.0));
    oak->SetType(kMaterialTextured);
    oak->SetColor(oak->GetTexture()->GetAverageColor());
    root.GetMaterialManager()->AddMaterial(oak);
  }
  CFace* textured = AddSquare(root, 30, oak);
  auto* coords = new CFaceTextureCoords;
  coords->SetFrontMatrix(kestor::geometry::CMatrix3x3::Scaling(0.5, 0.25));
  coords->SetFrontDirection(kestor::geometry::CUnitVector3d(0, 0, 1), true);
  textured->AddAttribute(coords);
  auto* dictionary = new CAttributeNamed(u"Custom");
  dictionary->SetValue(u"count", kestor::utils::CTypedValue(int32_t{3}));
  textured->AddAttribute(dictionary);

  // A curve of two edges, and an arc edge with a radial dimension on it.
  auto* curve = new CCurve;
  CVertex* c0 = new CVertex(CPoint3d(0, 5, 0));
  CVertex* c1 = new CVertex(CPoint3d(1, 6, 0));
  CVertex* c2 = new CVertex(CPoint3d(2, 5, 0));
  auto* e0 = new CEdge(c0, c1, false);
  auto* e1 = new CEdge(c1, c2, false);
  e0->SetCurve(curve);
  e1->SetCurve(curve);
  curve->SetStartEdge(e0);
  curve->SetEndEdge(e1);
  root.Add(e0);
  root.Add(e1);
  auto* arc = new CArcCurve(CPoint3d(10, 10, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, 1.5);
  const kestor::geometry::CArc3d* geometry = arc->GetArc();
  auto* arcEdge = new CEdge(new CVertex(geometry->StartPoint()), new CVertex(geometry->EndPoint()), false);
  arcEdge->SetCurve(arc);
  arc->SetStartEdge(arcEdge);
  arc->SetEndEdge(arcEdge);
  arc->UpdateGeometry(true, false);
  root.Add(arcEdge);
  root.Add(new CDimensionRadial(arcEdge));
  root.Add(new CDimensionLinear(AnchorPoint(e0), AnchorPoint(e1, CPoint3d(2, 5, 0))));

  if (!withPlacementsAndScenes) return;
  root.Add(new CConstructionLine);
  root.Add(new CConstructionPoint);
  auto* text = new CText(u"note", 0.25, 0.75);
  text->SetFont(model.GetTextStyle()->GetFont(), false);
  root.Add(text);
  auto* polyline = new CPolyline3d(2);
  polyline->AddPoint(CPoint3d(0, 0, 3));
  polyline->AddPoint(CPoint3d(4, 0, 3));
  root.Add(polyline);
  root.Add(new CSectionPlane);

  // A group, an image and glue between the door and a face.
  {
  CComponentDefinition* groupDefinition = model.CreateDefinition(u"Group#1", CComponentDefinitionBase::kGroupDefinition);
  AddSquare(*groupDefinition, 50, nullptr);
  auto* group = new CGroup;
  groupDefinition->AddInstance(group);
  root.Add(group);
  auto* door = dynamic_cast<CComponentDefinition*>(root.GetDefinitionList()->FindByName(u"Door"));
  door->SetThumbnail(new CThumbnail(*model.GetCamera(), Picture(2)));
  auto* image = new CImage;
  root.Add(image);
  for (int32_t i = 0; i < root.GetCount(); ++i) {
    auto* placement = dynamic_cast<CComponentInstance*>(root.GetAt(static_cast<uint32_t>(i)));
    if (placement == nullptr || placement->GetDefinition() != door) continue;
    auto* glue = new CRelationship;
    glue->SetDriving(textured);
    glue->SetDriven(placement);
    root.GetRelationshipMap()->Add(glue);
    break;
  }

  // Scenes, styles, screen images, dash patterns, the thumbnail and the background.
  model.GetPages()->AddPage(new CViewPage(u"Scene 1", u"First", 0), -1);
  model.GetPages()->AddPage(new CViewPage(u"Scene 2", u"Second", 0), -1);
  auto* style = new CPlmStyle;
  model.GetStyleManager()->AddStyle(style);
  auto* watermark = new CWatermark;
  watermark->SetDib(Picture(3));
  model.GetWatermarkManager()->AddWatermark(watermark);
  model.GetLineStyleManager()->Add(new CCustomLineStyle(kestor_ustring(u"Dots"), STIPPLE_DOTTED));
  model.SetThumbnail(Picture(4));
  auto* background = new CBackgroundImage;
  background->SetDib(Picture(5));
  model.SetBackground(background);
  background->StoreAspectRatio(*model.GetCamera());
  }
}

// The GUID and the save time zeroed: they are new with every save.
Bytes WithoutGuidAndTime(Bytes bytes, const CPlandrixModel& model) {
  const std::size_t head = StringBytes("Plandrix Model").size() +
                           StringBytes(model.GetVersion().ToText().ToUtf8() + "{}").size();
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(head), bytes.begin() + static_cast<std::ptrdiff_t>(head + 16), 0);
  const std::size_t time = head + 16 + StringBytes(model.GetPath().ToUtf8()).size();
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(time), bytes.begin() + static_cast<std::ptrdiff_t>(time + 4), 0);
  return bytes;
}

// The GUID, the path and the save time taken out: a re-save under another path writes another path.
Bytes WithoutGuidPathAndTime(Bytes bytes, const CPlandrixModel& model) {
  bytes = WithoutGuidAndTime(std::move(bytes), model);
  const std::size_t path = StringBytes("Plandrix Model").size() +
                           StringBytes(model.GetVersion().ToText().ToUtf8() + "{}").size() + 16;
  const std::size_t length = StringBytes(model.GetPath().ToUtf8()).size();
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(path), bytes.begin() + static_cast<std::ptrdiff_t>(path + length));
  return bytes;
}

// Where two files part, for the failure message.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "none";
  std::string text = "at " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ":";
  for (std::size_t i = at >= 24 ? at - 24 : 0; i < at + 24 && i < a.size(); ++i) {
    const unsigned char c = a[i];
    text += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
  }
  text += " | ";
  for (std::size_t i = at >= 24 ? at - 24 : 0; i < at + 24 && i < b.size(); ++i) {
    const unsigned char c = b[i];
    text += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "\\" + std::to_string(c);
  }
  return text;
}

// Saves run as they do outside a load through the interface: the validity driver stays off (the
// hand-built model is not what a check expects of a loaded file).
std::size_t NamedMaterialCount(CPlandrixModel& model) {
  const auto* manager = dynamic_cast<const CMaterialManager*>(model.GetRoot()->GetMaterialManager());
  return static_cast<std::size_t>(std::count_if(manager->GetMaterials().begin(), manager->GetMaterials().end(),
                                                [](const CMaterial* m) { return !m->GetName().starts_with(u"*"); }));
}

class ModelFileRoundTrip : public model_test::ModelTest {
 protected:
  ModelFileRoundTrip() { SetValiditySkipped(true); }
};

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
