#pragma once
// A model holding every persistent class that a model file writes, built through the classes, and
// what comparing its files needs: the GUID, path and save time taken out, the first difference.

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

#include <algorithm>
#include <cstring>
#include <string>

namespace model_file_support {

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

// A 2 x 2 picture as a PNG file's bytes; pictures of different seeds differ (a load shares equal
// pictures).
inline CDib* Picture(int32_t seed = 0) {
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
// The model passes its own check.
inline void FillEverything(CPlandrixModel& model, bool withPlacementsAndScenes = true) {
  const UndoRecordingSuspendScope quiet;
  // Built as the interface builds, with the model active: curves take their persistent ids and
  // annotations their back references from it.
  const ActiveModelScope active(&model);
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
  // An image as the interface makes one: its definition of type image holds a rectangle painted
  // on both sides with a material of its own that holds the picture.
  {
    auto* picture = new CMaterial;
    picture->SetTexture(new CTexture(kestor_ustring(u"photo.png"), Picture(6), 2.0, 2.0));
    picture->SetEntityOwned(true);
    picture->SetType(kMaterialTextured);
    picture->SetColor(picture->GetTexture()->GetAverageColor());
    picture->SetName(kestor_ustring(u"photo"));
    root.GetMaterialManager()->AddMaterial(picture);
    CComponentDefinition* imageDefinition = model.CreateDefinition(u"photo_image", CComponentDefinitionBase::kImageDefinition);
    CFace* rectangle = AddSquare(*imageDefinition, 0, picture);
    rectangle->SetBackMaterial(picture);
    auto* image = dynamic_cast<CImage*>(imageDefinition->CreateInstance());
    ASSERT_NE(image, nullptr);
    root.Add(image);
  }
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
inline Bytes WithoutGuidAndTime(Bytes bytes, const CPlandrixModel& model) {
  const std::size_t head = StringBytes("Plandrix Model").size() +
                           StringBytes(model.GetVersion().ToText().ToUtf8() + "{}").size();
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(head), bytes.begin() + static_cast<std::ptrdiff_t>(head + 16), 0);
  const std::size_t time = head + 16 + StringBytes(model.GetPath().ToUtf8()).size();
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(time), bytes.begin() + static_cast<std::ptrdiff_t>(time + 4), 0);
  return bytes;
}

// The GUID, the path and the save time taken out: a re-save under another path writes another path.
inline Bytes WithoutGuidPathAndTime(Bytes bytes, const CPlandrixModel& model) {
  bytes = WithoutGuidAndTime(std::move(bytes), model);
  const std::size_t path = StringBytes("Plandrix Model").size() +
                           StringBytes(model.GetVersion().ToText().ToUtf8() + "{}").size() + 16;
  const std::size_t length = StringBytes(model.GetPath().ToUtf8()).size();
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(path), bytes.begin() + static_cast<std::ptrdiff_t>(path + length));
  return bytes;
}

// Where two files part, for the failure message.
inline std::string FirstDifference(const Bytes& a, const Bytes& b) {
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

// The materials of the root that are not the plain colour materials ("*...") a load makes.
inline std::size_t NamedMaterialCount(CPlandrixModel& model) {
  const auto* manager = dynamic_cast<const CMaterialManager*>(model.GetRoot()->GetMaterialManager());
  return static_cast<std::size_t>(std::count_if(manager->GetMaterials().begin(), manager->GetMaterials().end(),
                                                [](const CMaterial* m) { return !m->GetName().starts_with(u"*"); }));
}

}  // namespace model_file_support
