// Placing a model on the earth: the dictionary and the shadow settings written together, the
// centred and ocean-floor heights, the imported view's keys, the manual and UTM forms, the
// readers, and the origin moved onto the terrain in one undoable operation.
#include "ModelTestSupport.h"

#include "../../../components/tests/RingsTestSupport.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Layer.h"
#include "LayerManager.h"
#include "ModelGeoLocation.h"
#include "ShadowInfo.h"
#include "TypedValue.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "host/HostTime.h"

#include <gtest/gtest.h>

namespace model_geo_location_test {

using kestor::geoutils::UTMReference;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Two tests place a model on the earth and read the result back from its geo-reference dictionary,
// its shadow settings and the free getter functions, with DoubleAt and Has looking up single keys.
// A key that DoubleAt cannot read as a double fails the test and is named in the message. The
// third test lays terrain under the origin and measures its height before and after the origin
// moves. Setup there runs with undo recording suspended, so the undo count reflects the move
// alone.
double DoubleAt(const CAttributeNamed& dictionary, const char16_t* key) {
  double value = 0.0;
  EXPECT_TRUE(dictionary.GetValue(key).GetDouble(value)) << kestor_ustring(key).ToUtf8();
  return value;
}

bool Has(const CAttributeNamed& dictionary, const char16_t* key) {
  return dictionary.GetDictionary().count(kestor_ustring(key)) != 0;
}

class ModelGeoLocationTest : public model_test::ModelTest {
 protected:
  // The member initializer runs before this body although it is declared below, so the model
  // exists when it is activated. NewModel keeps it in the base fixture's list, which deletes it
  // after the test.
  ModelGeoLocationTest() { model->Activate(); }
  CPlandrixModel* model = NewModel();
};

TEST_F(ModelGeoLocationTest, ALocationWriteFillsTheDictionaryAndTheShadowSettings) {
  ASSERT_EQ(model->GetGeoReference(), nullptr);
  const UTMReference r(40.0, 10.0, true);
  {
    UndoRecordingSuspendScope quiet;
    // The dictionary exists before the placement and already holds keys of an imported view. The
    // later checks for their absence therefore show that SetGeoReference removes them, not merely
    // that it never writes them.
    CAttributeNamed* early = GetOrCreateGeoReference(model);
    early->SetValue(u"ModelHereZoom", CTypedValue(int32_t{12}));
    early->SetValue(u"ModelHereState", CTypedValue::FromString(u"state"));
    model->SetGeoReference(r, 100.0, true, true);
  }
  CAttributeNamed* geo = model->GetGeoReference();
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(GetGeoReferenceOf(model->GetRoot()), geo);
  EXPECT_TRUE(model->UsesGeoReferencing());
  EXPECT_FALSE(model->IsLocationManual());
  EXPECT_DOUBLE_EQ(DoubleAt(*geo, u"Latitude"), r.latitude);
  EXPECT_DOUBLE_EQ(DoubleAt(*geo, u"Longitude"), r.longitude);
  EXPECT_DOUBLE_EQ(DoubleAt(*geo, u"GeoReferenceNorthAngle"), r.northAngle);
  // Eastings and northings are in metres, while the translation is stored in inches with the sign
  // reversed: an easting of 1000 m becomes about -39370.08. The height of 100 is negated without
  // this factor.
  EXPECT_DOUBLE_EQ(DoubleAt(*geo, u"ModelTranslationX"), -r.easting * 39.3700787401575);
  EXPECT_DOUBLE_EQ(DoubleAt(*geo, u"ModelTranslationY"), -r.northing * 39.3700787401575);
  EXPECT_EQ(DoubleAt(*geo, u"ModelTranslationZ"), -100.0);
  EXPECT_EQ(DoubleAt(*geo, u"ZValueCentered"), -100.0);
  EXPECT_FALSE(Has(*geo, u"onOceanFloor")) << "a centred placement";
  EXPECT_FALSE(Has(*geo, u"ModelHereZoom"));
  EXPECT_FALSE(Has(*geo, u"ModelHereState"));
  int32_t stamp = 0;
  EXPECT_TRUE(geo->GetValue(u"TimeStamp").GetInt(stamp));
  EXPECT_NEAR(stamp, static_cast<double>(kestor::host::CurrentTime()), 5.0);
  CShadowInfo* shadow = model->GetShadowInfo();
  EXPECT_EQ(shadow->GetCity().ToUtf8(), "N/A");
  EXPECT_EQ(shadow->GetCountry().ToUtf8(), "N/A");
  // A nominal zone spans 15 degrees: 10 / 15 is about 0.67, which rounds to 1.
  EXPECT_EQ(shadow->GetTZOffset(), 1.0) << "the nominal zone of longitude 10";
  double height = 0.0;
  EXPECT_TRUE(GetGeoZValueCentered(model, height));
  EXPECT_EQ(height, 100.0);
  kestor::geoutils::GeoPoint2d point;
  ASSERT_TRUE(GetGeoPoint(*geo, point));
  EXPECT_EQ(point.x, r.longitude);
  EXPECT_EQ(point.y, r.latitude);

  // Not centred, on the ocean floor.
  CPlandrixModel* ocean = NewModel();
  {
    UndoRecordingSuspendScope quiet;
    // Only the third argument differs from the first placement. With true the height went to
    // ZValueCentered, with false it goes to onOceanFloor; each call leaves the other key out, so
    // the centred getter returns false here.
    ocean->SetGeoReference(r, 100.0, false, true);
  }
  CAttributeNamed* floor = ocean->GetGeoReference();
  EXPECT_EQ(DoubleAt(*floor, u"onOceanFloor"), -100.0);
  EXPECT_FALSE(Has(*floor, u"ZValueCentered"));
  EXPECT_FALSE(GetGeoZValueCentered(ocean, height));
}

TEST_F(ModelGeoLocationTest, TheImportedViewAndTheManualAndGridForms) {
  EXPECT_FALSE(SetModelHereState(model, u"x")) << "not geo-referenced";
  EXPECT_TRUE(GetModelHereState(model).empty());
  UndoRecordingSuspendScope quiet;
  model->SetGeoReferenceWithView(UTMReference(47.0, 8.0, true), 0.0, false, false, 15, u"Town", u"Land");
  // This pointer serves the rest of the test, so the manual and grid writes have to change this
  // dictionary in place; if they replaced it, the later reads would look at the wrong object.
  CAttributeNamed* geo = model->GetGeoReference();
  int32_t zoom = 0;
  EXPECT_TRUE(geo->GetValue(u"ModelHereZoom").GetInt(zoom));
  EXPECT_EQ(zoom, 15);
  EXPECT_EQ(model->GetShadowInfo()->GetCity().ToUtf8(), "Town");
  EXPECT_TRUE(SetModelHereState(model, u"view"));
  EXPECT_EQ(GetModelHereState(model).ToUtf8(), "view");

  // The manual form keeps whether the model is geo-referenced and drops the imported view.
  WriteManualGeoReference(*geo, UTMReference(47.5, 8.5, true), 3.0);
  kestor_ustring source;
  EXPECT_TRUE(geo->GetValue(u"LocationSource").GetText(source));
  EXPECT_EQ(source.ToUtf8(), "Manual");
  EXPECT_TRUE(model->UsesGeoReferencing());
  EXPECT_FALSE(Has(*geo, u"ModelHereState"));
  EXPECT_FALSE(Has(*geo, u"ZValueCentered")) << "only a centred height is rewritten";

  // From a grid zone and offsets: the place and a "Globexa" source.
  SetLocationFromUtm(model, "32T", 500000.0, 5200000.0);
  CShadowInfo* shadow = model->GetShadowInfo();
  // Zone 32 is centred on 32 * 6 - 183 = 9 degrees east, and UTM gives its central meridian an
  // easting of 500000 m, so the longitude is exact apart from rounding. The northing counts metres
  // from the equator.
  EXPECT_NEAR(shadow->GetLongitude(), 9.0, 1e-6) << "the zone's central meridian";
  EXPECT_NEAR(shadow->GetLatitude(), 46.95, 0.05);
  EXPECT_EQ(shadow->GetCountry().ToUtf8(), "N/A");
  EXPECT_TRUE(geo->GetValue(u"LocationSource").GetText(source));
  EXPECT_EQ(source.ToUtf8(), "Globexa");
  EXPECT_NEAR(DoubleAt(*geo, u"Longitude"), 9.0, 1e-6);
}

TEST_F(ModelGeoLocationTest, TheOriginMovesOntoTheTerrainInOneOperation) {
  EXPECT_FALSE(MakeModelOrigin(nullptr, nullptr));
  EXPECT_EQ(TerrainHeightAtOrigin(model), 0.0) << "no terrain layer";
  // A model without terrain is refused, unlike one whose terrain is already close enough, which
  // gives true further down.
  EXPECT_FALSE(MakeModelOrigin(model, nullptr));

  // A terrain snapshot: a group on the terrain layer whose face lies at height h under the origin.
  auto terrainAt = [&](double h) {
    UndoRecordingSuspendScope quiet;
    auto* layers = dynamic_cast<CLayerManager*>(model->GetLayerManager());
    CLayer* layer = layers->FindLayerByName(u"Location Terrain");
    if (layer == nullptr) layer = layers->AddLayer(u"Location Terrain");
    CComponentDefinition* definition = model->CreateDefinition(u"Terrain", CComponentDefinitionBase::kGroupDefinition);
    component_test::Rings rings(definition);
    using component_test::V;
    // The square reaches 10 to each side, so the origin lies well inside it. Its plane is z - h =
    // 0, hence the last coefficient: -30 for h = 30.
    rings.Face({V(-10, -10, h), V(10, -10, h), V(10, 10, h), V(-10, 10, h)}, kestor::geometry::CPlane3d(0, 0, 1, -h));
    CComponentInstance* group = definition->CreateInstance();
    model->GetRoot()->AddEntity(group);
    group->SetLayer(layer);
    auto* source = new CAttributeNamed(u"Source");
    group->AddAttribute(source);
    source->SetValue(u"Location Snapshot", CTypedValue(true));
    return group;
  };
  CComponentInstance* near = terrainAt(0.5);
  ASSERT_EQ(near->GetClassId(), kClassGroup);
  EXPECT_DOUBLE_EQ(TerrainHeightAtOrigin(model), 0.5);
  CUndoManager* undo = model->GetUndoManager();
  const int32_t before = undo->GetUndoCount();
  // At 0.5 the call returns true yet records no operation, so a true result does not mean that
  // there is a step to undo.
  EXPECT_TRUE(MakeModelOrigin(model, nullptr)) << "within an inch: nothing moves";
  EXPECT_EQ(undo->GetUndoCount(), before);

  {
    UndoRecordingSuspendScope quiet;
    // This snapshot also covers the origin. Left in place, it would put a second terrain face
    // under the same point, at 0.5 beside the one at 30.
    model->GetRoot()->RemoveAndEraseEntity(near);
  }
  terrainAt(30.0);
  model_test::ModelNotices ignored;
  EXPECT_TRUE(MakeModelOrigin(model, nullptr));
  EXPECT_DOUBLE_EQ(TerrainHeightAtOrigin(model), 0.0) << "the terrain now passes through the origin";
  ASSERT_EQ(undo->GetUndoCount(), before + 1);
  EXPECT_EQ(undo->GetLastOperationId(), kMakeModelOriginOperation);
  EXPECT_EQ(undo->GetLastOperation()->GetName().ToUtf8(), "Make Model Origin");
}

}  // namespace model_geo_location_test
