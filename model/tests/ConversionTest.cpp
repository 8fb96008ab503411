// Conversions as a user makes them: a model built through the classes is saved, loaded and saved
// again with the validity check on. A file the library writes passes the library's own check; a
// file loaded and saved again at its version keeps its bytes from the first re-save on; a chain
// of conversions through every version keeps what each version can hold.
#include "../document/model/tests/EveryClassModel.h"

#include "Camera.h"
#include "ClassificationInfo.h"
#include "ClassificationValues.h"
#include "DimensionStyle.h"
#include "Entity.h"
#include "FontManager.h"
#include "Layer.h"
#include "LayerManager.h"
#include "ModelValidity.h"
#include "PdFont.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "Text.h"
#include "Validity.h"
#include "ViewPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace conversion_test {

using namespace model_file_support;
using kestor::geometry::CPlane3d;

constexpr double kPi = 3.14159265358979323846;

// --- fixtures ------------------------------------------------------------------------------------

// A triangulated sphere, turned so that no face lies in an axis plane: its face planes are what a
// read must not normalise again.
void AddSphere(CComponent& holder, const CPoint3d& centre, double radius) {
  const UndoRecordingSuspendScope quiet;
  constexpr int kRings = 6;
  constexpr int kSegments = 10;
  const auto turned = [&](double theta, double phi) {
    const CVector3d p(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
    // Tipped by 0.3 about x and by 0.2 about y.
    const double y = p.y * std::cos(0.3) - p.z * std::sin(0.3);
    const double z1 = p.y * std::sin(0.3) + p.z * std::cos(0.3);
    const double x = p.x * std::cos(0.2) + z1 * std::sin(0.2);
    const double z = -p.x * std::sin(0.2) + z1 * std::cos(0.2);
    return CPoint3d(centre.x + radius * x, centre.y + radius * y, centre.z + radius * z);
  };
  std::vector<CVertex*> vertices;
  vertices.push_back(new CVertex(turned(0, 0)));
  for (int ring = 1; ring < kRings; ++ring) {
    for (int s = 0; s < kSegments; ++s) vertices.push_back(new CVertex(turned(kPi * ring / kRings, 2 * kPi * s / kSegments)));
  }
  vertices.push_back(new CVertex(turned(kPi, 0)));
  const auto at = [&](int ring, int s) -> CVertex* {
    if (ring == 0) return vertices.front();
    if (ring == kRings) return vertices.back();
    return vertices[static_cast<std::size_t>(1 + (ring - 1) * kSegments + (s % kSegments))];
  };
  std::map<std::pair<CVertex*, CVertex*>, CEdge*> edges;
  const auto edge = [&](CVertex* a, CVertex* b) {
    const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    auto found = edges.find(key);
    if (found != edges.end()) return found->second;
    auto* made = new CEdge(a, b, false);
    holder.Add(made);
    edges.emplace(key, made);
    return made;
  };
  const auto triangle = [&](CVertex* a, CVertex* b, CVertex* c) {
    const CVector3d n = (b->GetPosition() - a->GetPosition()).CrossProduct(c->GetPosition() - a->GetPosition());
    const CPoint3d& p = a->GetPosition();
    CEdge* ring[3] = {edge(a, b), edge(b, c), edge(c, a)};
    holder.Add(new CFace(3, ring, CPlane3d(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z))));
  };
  for (int ring = 0; ring < kRings; ++ring) {
    for (int s = 0; s < kSegments; ++s) {
      if (ring > 0) triangle(at(ring, s), at(ring + 1, s), at(ring, s + 1));
      if (ring + 1 < kRings) triangle(at(ring, s + 1), at(ring + 1, s), at(ring + 1, s + 1));
    }
  }
}

// Placements of a definition turned about skew axes, one of them mirrored: a read orthonormalises
// a rigid placement, and must leave the bits of one already orthonormal as they are.
void AddTurnedPlacements(CComponent& root) {
  const UndoRecordingSuspendScope quiet;
  auto* post = new CComponentDefinition;
  post->SetName(kestor_ustring(u"Post"));
  root.GetDefinitionList()->Add(post);
  AddSquare(*post, 0, nullptr);
  for (int i = 0; i < 3; ++i) {
    kestor::geometry::CTransformation3d turn = kestor::geometry::CTransformation3d::Rotation(
        CPoint3d(i, 2, 3), kestor::geometry::CUnitVector3d(1.0 + i, -2.0, 3.0), 0.4 + 0.9 * i);
    if (i == 2) {
      for (auto& row : turn.m) row[0] = -row[0];
    }
    auto* placement = new CComponentInstance;
    placement->SetTransform(turn);
    post->AddInstance(placement);
    root.Add(placement);
  }
}

class ConversionTest : public model_test::ModelTest {
 protected:
  // The model's check in report mode, as text: the result and the problems it found.
  static std::string Check(CPlandrixModel& model) {
    ClearValidityProblems();
    const int32_t result = model.CheckModelValidity(kValidityReport, true);
    std::string text = std::to_string(result) + " " + GetValidityProblems().ToUtf8();
    ClearValidityProblems();
    return text;
  }

  // The bytes loaded into a new model, which the test keeps.
  CPlandrixModel* Load(const Bytes& bytes) {
    CPlandrixModel* model = NewModel();
    EXPECT_TRUE(LoadBytes(*model, bytes));
    EXPECT_EQ(model->GetLoadStatus(), CPlandrixModel::kLoaded);
    return model;
  }

  // The text style's font and its face name, and how many fonts the manager holds.
  static std::size_t FontCount(CPlandrixModel& model) { return model.GetFonts()->GetFonts().size(); }
};

// --- a file of the library passes the library's check --------------------------------------------

// The model of every class passes its own check before the save, the save's check passes it (the
// file says it is valid), and the file loaded again passes the check with nothing to report and
// nothing to repair, at each of the thirteen versions.
TEST_F(ConversionTest, AFileOfEveryClassPassesItsOwnCheckAtEveryVersion) {
  CPlandrixModel* model = NewModel();
  FillEverything(*model);
  AddSphere(*model->GetRoot(), CPoint3d(40, 40, 5), 3.0);
  ASSERT_EQ(Check(*model), "0 ");
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    const Bytes file = SaveToBytes(*model, version);
    EXPECT_TRUE(model->IsValid()) << "the save's check passed the model";
    EXPECT_EQ(Check(*model), "0 ") << "the save changed nothing the check sees";
    CPlandrixModel* loaded = Load(file);
    EXPECT_TRUE(loaded->IsValid());
    EXPECT_EQ(Check(*loaded), "0 ");
    // The same file read with the load's own check forced: nothing to repair either.
    {
      SetValiditySkipped(true);
      CPlandrixModel* unchecked = Load(file);
      SetValiditySkipped(false);
      EXPECT_EQ(Check(*unchecked), "0 ");
      EXPECT_TRUE(unchecked->CheckValidityOnLoad(true));
      EXPECT_EQ(Check(*unchecked), "0 ");
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(SaveToBytes(*unchecked, version), *unchecked),
                                WithoutGuidAndTime(SaveToBytes(*loaded, version), *loaded)),
                "none")
          << "the load's check repaired nothing";
    }
  }
}

// A report changes nothing: the check of a model whose dimension style has no font makes none.
TEST_F(ConversionTest, AReportModeCheckMakesNoFont) {
  CPlandrixModel* model = NewModel();
  ASSERT_NE(model->GetDimensionStyle()->PeekFont(), nullptr) << "a new model holds its dimension style's font";
  EXPECT_EQ(Check(*model), "0 ");
  {
    const UndoRecordingSuspendScope quiet;
    model->GetDimensionStyle()->SetFont(nullptr, false);
  }
  const std::size_t before = FontCount(*model);
  Check(*model);
  EXPECT_EQ(FontCount(*model), before);
  EXPECT_EQ(model->GetDimensionStyle()->PeekFont(), nullptr);
}

// A text without a font of its own draws with the text style's font after a load: a font the
// loaded model's font manager holds, so the check finds no missing font and no conversion adds one.
TEST_F(ConversionTest, ATextWithoutItsOwnFontTakesTheLoadedStylesFont) {
  CPlandrixModel* model = NewModel();
  {
    const UndoRecordingSuspendScope quiet;
    model->GetRoot()->Add(new CText(u"plain", 0.5, 0.5));
  }
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    SetValiditySkipped(true);
    CPlandrixModel* loaded = Load(SaveToBytes(*model, version));
    SetValiditySkipped(false);
    EXPECT_EQ(Check(*loaded), "0 ");
    CText* text = nullptr;
    for (int32_t i = 0; i < loaded->GetRoot()->GetCount() && text == nullptr; ++i) {
      text = dynamic_cast<CText*>(loaded->GetRoot()->GetAt(static_cast<uint32_t>(i)));
    }
    ASSERT_NE(text, nullptr);
    const std::vector<CPdFont*>& fonts = loaded->GetFonts()->GetFonts();
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), text->GetEffectiveFont()), fonts.end());
    EXPECT_EQ(text->GetEffectiveFont(), loaded->GetTextStyle()->PeekFont());
  }
}

// At 3000 a scene's layers are written as the layers it hides (the readers of 3000 take every
// listed layer as hidden): a listed layer that scenes show by default is hidden, a listed one that
// they hide by default is shown, and an unlisted one that they hide by default stays hidden.
TEST_F(ConversionTest, TheLayersAScenesHidesComeBackHiddenFromEveryVersion) {
  CPlandrixModel* model = NewModel();
  {
    const UndoRecordingSuspendScope quiet;
    auto& layers = *static_cast<CLayerManager*>(model->GetRoot()->GetLayerManager());
    CLayer* listedPlain = layers.AddLayer(u"ListedPlain");
    CLayer* listedHiddenByDefault = layers.AddLayer(u"ListedHiddenByDefault");
    listedHiddenByDefault->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
    layers.AddLayer(u"HiddenByDefault")->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
    layers.AddLayer(u"Plain");
    auto* scene = new CViewPage(u"Scene", u"", CViewPage::kUseCamera | CViewPage::kUseHiddenLayers);
    model->GetPages()->AddPage(scene, -1);
    scene->SetHiddenLayers({listedPlain, listedHiddenByDefault});
  }
  const auto hiddenInScene = [](CPlandrixModel& m) {
    std::vector<std::string> hidden;
    const auto* scene = dynamic_cast<const CViewPage*>(m.GetPages()->GetPages().at(0));
    const auto& listed = scene->GetHiddenLayers();
    const auto& layers = *static_cast<CLayerManager*>(m.GetRoot()->GetLayerManager());
    for (int32_t i = 0; i < layers.GetCount(); ++i) {
      const CLayer* layer = layers.GetLayer(static_cast<uint32_t>(i));
      const bool isListed = std::find(listed.begin(), listed.end(), layer) != listed.end();
      const bool byDefault = (layer->GetBehavior() & LAYER_HIDDEN_BY_DEFAULT_IN_SCENES) != 0;
      if (isListed != byDefault) hidden.push_back(layer->GetName().ToUtf8());
    }
    return hidden;
  };
  const std::vector<std::string> expected{"ListedPlain", "HiddenByDefault"};
  ASSERT_EQ(hiddenInScene(*model), expected);
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(version);
    CPlandrixModel* loaded = Load(SaveToBytes(*model, version));
    EXPECT_EQ(hiddenInScene(*loaded), expected);
    EXPECT_EQ(hiddenInScene(*Load(SaveToBytes(*loaded, version))), expected);
  }
}

// --- stable re-saves ----------------------------------------------------------------------------

// Loaded and saved again at its version, a file gives the same bytes (outside the GUID and the
// save time) from the first re-save on: a new model, the model of every class, faces whose
// planes are not axis-aligned, and turned placements.
TEST_F(ConversionTest, ReSavesSettleFromTheFirstOnAtEveryVersion) {
  struct Fixture {
    const char* name;
    void (*fill)(CPlandrixModel&);
  };
  const Fixture fixtures[] = {
      {"new model", [](CPlandrixModel&) {}},
      {"every class", [](CPlandrixModel& m) { FillEverything(m); }},
      {"sphere", [](CPlandrixModel& m) { AddSphere(*m.GetRoot(), CPoint3d(1, 2, 3), 7.5); }},
      {"turned placements", [](CPlandrixModel& m) { AddTurnedPlacements(*m.GetRoot()); }},
  };
  for (const Fixture& fixture : fixtures) {
    CPlandrixModel* model = NewModel();
    fixture.fill(*model);
    for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
      SCOPED_TRACE(testing::Message() << fixture.name << " at " << version);
      CPlandrixModel* first = Load(SaveToBytes(*model, version));
      const Bytes once = SaveToBytes(*first, version);
      CPlandrixModel* second = Load(once);
      const Bytes twice = SaveToBytes(*second, version);
      CPlandrixModel* third = Load(twice);
      const Bytes thrice = SaveToBytes(*third, version);
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(once, *first), WithoutGuidAndTime(twice, *second)), "none");
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(twice, *second), WithoutGuidAndTime(thrice, *third)), "none");
      EXPECT_EQ(Check(*third), "0 ");
    }
  }
}

// A 3000 file keeps the camera's view direction, not its distance: the camera read from it is
// placed as every camera is, so that the current form written from it reads back as written.
TEST_F(ConversionTest, ACameraReadFromA3000FileReadsBackAsWrittenAtEveryLaterVersion) {
  const struct {
    CPoint3d eye, target;
  } views[] = {
      {CPoint3d(0, 0, 500), CPoint3d(0, 0, 0)},
      {CPoint3d(123.456, -78.9, 33.3), CPoint3d(1, 2, 3)},
      {CPoint3d(-4e4, 2.5e4, 1.75e3), CPoint3d(-3.9e4, 2.4e4, 1e3)},
  };
  for (const auto& view : views) {
    CPlandrixModel* model = NewModel();
    model->GetCamera()->Set(view.eye, view.target, CVector3d(0, 0, 1), 1, 1000, true, 35, 10);
    CPlandrixModel* old = Load(SaveToBytes(*model, 3000));
    for (const int32_t version : {4000, 8000, 19000}) {
      SCOPED_TRACE(testing::Message() << view.eye.x << " at " << version);
      const Bytes once = SaveToBytes(*old, version);
      CPlandrixModel* first = Load(once);
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(once, *old), WithoutGuidAndTime(SaveToBytes(*first, version), *first)),
                "none");
    }
  }
}

// A camera is written as read: an up that a placement normalised is not normalised again by
// every read, coordinates near the largest double do not overflow into a target of no number, and
// a target that the placement moves out from close to the eye is not moved again by the next read.
TEST_F(ConversionTest, ACameraReadsBackAsWritten) {
  const struct {
    CPoint3d eye, target;
    CVector3d up;
  } views[] = {
      {CPoint3d(0, 0, 500), CPoint3d(0, 0, 0), CVector3d(2, 1, 0)},
      {CPoint3d(3, -7, 11), CPoint3d(0.5, 0.25, -2), CVector3d(0.3, -0.7, 1.9)},
      {CPoint3d(-6.8e214, -5.4e303, 5.8e-310), CPoint3d(-6.8e214, -5.4e303, -1.0), CVector3d(0, 1, 0)},
      {CPoint3d(1000, 0, 0), CPoint3d(1000, 1, 0), CVector3d(0, 0, 1)},
  };
  for (const auto& view : views) {
    CPlandrixModel* model = NewModel();
    model->GetCamera()->Set(view.eye, view.target, view.up, 1, 1000, true, 35, 10);
    for (const int32_t version : {3000, 8000, 19000}) {
      SCOPED_TRACE(testing::Message() << view.eye.x << " at " << version);
      CPlandrixModel* first = Load(SaveToBytes(*model, version));
      const Bytes once = SaveToBytes(*first, version);
      CPlandrixModel* second = Load(once);
      EXPECT_TRUE(second->GetCamera()->GetTarget().IsValid());
      EXPECT_EQ(FirstDifference(WithoutGuidAndTime(once, *first), WithoutGuidAndTime(SaveToBytes(*second, version), *second)),
                "none");
    }
  }
}

// --- the conversion chain ------------------------------------------------------------------------

// What a model holds, as named facts: counts, then materials, layers, scenes and texts by name.
using Facts = std::map<std::string, std::string>;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string PointText(const CPoint3d& p) { return Number(p.x) + " " + Number(p.y) + " " + Number(p.z); }

Facts FactsOf(CPlandrixModel& model) {
  Facts facts;
  CComponent& root = *model.GetRoot();
  std::map<int32_t, int32_t> counts;
  std::vector<CText*> texts;
  for (int32_t i = 0; i < root.GetCount(); ++i) {
    CEntity* entity = root.GetAt(static_cast<uint32_t>(i));
    ++counts[entity->GetClassId()];
    if (auto* text = dynamic_cast<CText*>(entity)) texts.push_back(text);
  }
  facts["count faces"] = std::to_string(counts[kClassFace]);
  facts["count edges"] = std::to_string(counts[kClassEdge]);
  facts["count instances"] = std::to_string(counts[kClassComponentInstance]);
  facts["count groups"] = std::to_string(counts[kClassGroup]);
  facts["count images"] = std::to_string(counts[kClassImage]);
  facts["count texts"] = std::to_string(counts[kClassText]);
  facts["count dimensions"] = std::to_string(counts[kClassDimensionLinear] + counts[kClassDimensionRadial]);
  facts["count definitions"] = std::to_string(root.GetDefinitionList()->GetCount());
  facts["count materials"] = std::to_string(NamedMaterialCount(model));
  const auto& layers = *static_cast<CLayerManager*>(root.GetLayerManager());
  facts["count layers"] = std::to_string(layers.GetCount());
  facts["count scenes"] = std::to_string(model.GetPages()->GetCount());
  facts["count styles"] = std::to_string(model.GetStyleManager()->GetCount());

  for (const CMaterial* material : root.GetMaterialManager()->GetMaterials()) {
    if (material->GetName().starts_with(u"*")) continue;
    const std::string name = "material " + material->GetName().ToUtf8();
    facts[name + " colour"] = std::to_string(material->GetColor().GetPacked());
    facts[name + " texture"] = material->GetTexture() != nullptr ? material->GetTexture()->GetFileName().ToUtf8() : "-";
  }
  for (int32_t i = 0; i < layers.GetCount(); ++i) {
    const CLayer* layer = layers.GetLayer(static_cast<uint32_t>(i));
    const std::string name = "layer " + layer->GetName().ToUtf8();
    facts[name + " visible"] = layer->IsHidden() ? "no" : "yes";
    const CMaterial* colour = layer->GetColorMaterial();
    facts[name + " colour"] = colour != nullptr ? std::to_string(colour->GetColor().GetPacked()) : "-";
  }
  for (const CPlandrixPage* page : model.GetPages()->GetPages()) {
    const auto* scene = dynamic_cast<const CViewPage*>(page);
    if (scene == nullptr) continue;
    const std::string name = "scene " + scene->GetName().ToUtf8();
    if (scene->Uses(CViewPage::kUseCamera)) {
      const CCamera& camera = scene->GetCamera();
      const kestor::geometry::CUnitVector3d direction = camera.GetDirection();
      const kestor::geometry::CUnitVector3d& up = camera.GetUp();
      facts[name + " camera"] = PointText(camera.GetEye()) + " looking " + PointText(CPoint3d(direction.x, direction.y, direction.z)) +
                                " up " + PointText(CPoint3d(up.x, up.y, up.z)) + " field " + Number(camera.GetFieldOfView());
      facts[name + " camera target"] = PointText(camera.GetTarget());
    }
    if (scene->Uses(CViewPage::kUseRenderingOptions)) {
      const auto* style = dynamic_cast<const CPlmStyle*>(scene->GetStyle());
      facts[name + " style"] = style != nullptr ? style->GetName().ToUtf8() : "-";
    }
    if (scene->Uses(CViewPage::kUseHiddenLayers)) {
      std::string hidden;
      const auto& listed = scene->GetHiddenLayers();
      for (int32_t i = 0; i < layers.GetCount(); ++i) {
        const CLayer* layer = layers.GetLayer(static_cast<uint32_t>(i));
        const bool isListed = std::find(listed.begin(), listed.end(), layer) != listed.end();
        if (isListed != ((layer->GetBehavior() & LAYER_HIDDEN_BY_DEFAULT_IN_SCENES) != 0)) {
          hidden += " " + layer->GetName().ToUtf8();
        }
      }
      facts[name + " hidden layers"] = hidden;
    }
  }
  // The classification of each definition, by the paths the chain sets.
  for (CComponentDefinitionBase* definition : root.GetListedDefinitions()) {
    for (const char* path : {"Build:Wall/label", "Build:Wall/colour"}) {
      std::vector<kestor_ustring> components;
      ParseClassificationAttributePath(kestor_ustring(path), components);
      kestor::utils::CTypedValue value;
      if (GetClassificationValue(definition, components, value)) {
        facts["classification " + definition->GetName().ToUtf8() + " " + path] = value.ToText().ToUtf8();
      }
    }
  }
  for (const CText* text : texts) {
    // Without a font of its own a text draws with the model's text style font.
    const CPdFont* font = text->GetFont() != nullptr ? text->GetFont() : model.GetTextStyle()->PeekFont();
    facts["text " + text->GetString().ToUtf8() + " font"] = font != nullptr ? font->GetFaceName().ToUtf8() : "-";
  }
  return facts;
}

// A schema whose Wall type holds an enumeration and a text.
constexpr char kBuildXsd[] =
    "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:b=\"urn:b\" targetNamespace=\"urn:b\">"
    "<xs:simpleType name=\"Colour\"><xs:restriction base=\"xs:string\">"
    "<xs:enumeration value=\"red\"/><xs:enumeration value=\"blue\"/></xs:restriction></xs:simpleType>"
    "<xs:complexType name=\"Wall\"><xs:sequence><xs:element name=\"colour\" type=\"b:Colour\"/>"
    "<xs:element name=\"label\" type=\"xs:string\"/></xs:sequence></xs:complexType>"
    "<xs:element name=\"Wall\" type=\"b:Wall\"/>"
    "</xs:schema>";

// What a version cannot hold, by the first version that holds it.
struct NotHeld {
  const char* fact;  // a fact, or the start of the names of facts
  int32_t firstVersion;
  const char* why;
};
const NotHeld kNotHeld[] = {
    {"scene Tour camera target", 4000,
     "the inline camera of 3000 keeps the eye and the view direction, not the eye-target distance"},
    {"scene Tour style", 6000, "a scene's style is written from 6000"},
    {"classification", 14000,
     "the schemas that classify are written as packages from 14000; an older file keeps no schema "
     "and its classification is dropped"},
    {"count styles", 6000,
     "the style manager is written from 6000; a file without one gets the styles its scenes make"},
};

bool IsHeldThrough(const std::string& fact, int32_t lowest) {
  for (const NotHeld& entry : kNotHeld) {
    if (fact.starts_with(entry.fact) && lowest < entry.firstVersion) return false;
  }
  return true;
}

// The chain 19000, 3000, 19000, then each older version in turn, then 19000: after each step the
// model holds what every version it went through can hold, and the same facts as it had.
TEST_F(ConversionTest, AChainThroughEveryVersionKeepsWhatEachVersionHolds) {
  CPlandrixModel* model = NewModel();
  FillEverything(*model);
  {
    const UndoRecordingSuspendScope quiet;
    auto& layers = *static_cast<CLayerManager*>(model->GetRoot()->GetLayerManager());
    CLayer* shut = layers.AddLayer(u"Shut");
    shut->SetHiddenFlag(true);
    CLayer* trim = layers.AddLayer(u"Trim");
    CLayer* plans = layers.AddLayer(u"Plans");
    plans->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
    auto* tour = new CViewPage(u"Tour", u"", CViewPage::kUseCamera | CViewPage::kUseRenderingOptions | CViewPage::kUseHiddenLayers);
    model->GetPages()->AddPage(tour, -1);
    tour->GetCamera().Set(CPoint3d(30, -40, 20), CPoint3d(5, 5, 0), kestor::geometry::CVector3d(0, 0, 1), 1.0, 1000.0,
                          true, 35.0, 133.0);
    tour->SetRenderingOptions(new CRenderingOptions);
    tour->SetStyle(model->GetStyleManager()->GetStyles().back());
    tour->SetHiddenLayers({trim});
    auto* loose = new CText(u"loose", 0.1, 0.9);
    model->GetRoot()->Add(loose);
  }
  // The door classified by a schema the model holds, with two values set.
  TempFolder folder;
  WriteFileBytes(folder.Path() / "Build.xsd", Bytes(std::begin(kBuildXsd), std::end(kBuildXsd) - 1));
  {
    const UndoRecordingSuspendScope quiet;
    const ActiveModelScope active(model);
    int32_t result = -1;
    CSchema* schema = model->GetSchemaManager()->LoadSchema(folder.File("Build.xsd"), &result, nullptr);
    ASSERT_EQ(result, 0);
    ASSERT_NE(schema, nullptr);
    auto* door = dynamic_cast<CComponentDefinition*>(model->GetRoot()->GetDefinitionList()->FindByName(u"Door"));
    ApplySchemaTypeToElement(door, schema, schema->GetSchemaType(u"Wall"), false);
    std::vector<kestor_ustring> label;
    ParseClassificationAttributePath(kestor_ustring("Build:Wall/label"), label);
    ASSERT_TRUE(SetClassificationValue(door, label, kestor::utils::CTypedValue::FromString(u"north")));
    std::vector<kestor_ustring> colour;
    ParseClassificationAttributePath(kestor_ustring("Build:Wall/colour"), colour);
    ASSERT_TRUE(SetClassificationValue(door, colour, kestor::utils::CTypedValue::FromString(u"blue")));
  }
  const Facts original = FactsOf(*model);
  ASSERT_EQ(original.count("classification Door Build:Wall/label"), 1u);

  std::vector<int32_t> chain{19000, 3000, 19000};
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    if (version != 3000 && version != 19000) chain.push_back(version);
  }
  chain.push_back(19000);
  const auto expectHeld = [&](CPlandrixModel& converted, int32_t lowest) {
    EXPECT_EQ(Check(converted), "0 ");
    const Facts now = FactsOf(converted);
    for (const auto& [fact, value] : original) {
      if (!IsHeldThrough(fact, lowest)) continue;
      const auto found = now.find(fact);
      EXPECT_EQ(found != now.end() ? found->second : "(none)", value) << fact;
    }
  };
  // Each version straight from the original first: what it holds comes back.
  for (const int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(testing::Message() << "19000 to " << version);
    expectHeld(*Load(SaveToBytes(*model, version)), version);
  }

  CPlandrixModel* current = model;
  int32_t lowest = 19000;
  std::string steps;
  for (const int32_t version : chain) {
    steps += " " + std::to_string(version);
    SCOPED_TRACE(steps);
    lowest = std::min(lowest, version);
    current = Load(SaveToBytes(*current, version));
    expectHeld(*current, lowest);
  }
}

}  // namespace conversion_test
