// The passes after reading a model, each on a model built here: persistent ids, section-plane
// numbering, the secondary image, the version map, style thumbnails, geo-location defaults,
// dimension styles, bounds and the persistent ids of the managers' items.
#include "ModelTestSupport.h"

#include "Attribute.h"
#include "BackgroundImage.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "DimensionLinear.h"
#include "DimensionStyle.h"
#include "ImageRep.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PageList.h"
#include "PIDManager.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "SectionPlane.h"
#include "ShadowInfo.h"
#include "VersionMap.h"
#include "ViewPage.h"

#include <set>
#include <string>
#include <vector>

namespace load_passes_test {

using entity_test::Bytes;
using kestor::geometry::CPoint3d;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// A plane as a file of 17000 leaves it: without name and symbol, waiting for a number.
CSectionPlane* PendingPlane() {
  // A default plane goes through Serialize at 17000 and back, so the pending state comes from the
  // reading code itself and not from a setter. The plane is written and read under the same
  // version; a mismatch would make the record's layout disagree with the reader.
  CSectionPlane stored;
  const Bytes record = entity_test::StoreFor(17000, [&](kestor::mfc::CArchive& ar) { stored.Serialize(ar); });
  auto* plane = new CSectionPlane;
  entity_test::LoadWith(entity_test::RegisteredMapCopy(17000), record,
                        [&](kestor::mfc::CArchive& ar) { plane->Serialize(ar); });
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns a pointer. A plane that is not pending marks the test as failed, but the
  // caller still gets it.
  EXPECT_TRUE(plane->IsNamePending());
  return plane;
}

class LoadPassesTest : public model_test::ModelTest {
 protected:
  // Hands back the pointer it was given with its concrete type, so a test can build an element,
  // place it and keep hold of it in one statement.
  template <class T>
  static T* AddToRoot(CPlandrixModel* model, T* element) {
    // The scope suspends undo recording until the helper returns, so building the model is not
    // recorded while the code under test runs with recording as it was before.
    UndoRecordingSuspendScope quiet;
    model->GetRoot()->AddEntity(element);
    return element;
  }
  static CComponentDefinition* AddDefinition(CPlandrixModel* model, const char16_t* name) {
    UndoRecordingSuspendScope quiet;
    return model->CreateDefinitionNamed(name);
  }
};

// Two inputs decide whether ids are renewed: a class version below 26, or a manager that was not
// fresh. The cases put 25 and 26 on either side of the version limit, then hold 29 fixed and
// change only the freshness.
TEST_F(LoadPassesTest, PersistentIdsAreMadeUniqueForOldFilesAndForAManagerThatWasNotFresh) {
  struct Case {
    int32_t classVersion;
    bool fresh;
    bool pass;
  };
  for (const Case& c : {Case{25, true, true}, Case{26, true, false}, Case{29, true, false}, Case{29, false, true}}) {
    SCOPED_TRACE(std::to_string(c.classVersion) + (c.fresh ? " fresh" : ""));
    CPlandrixModel* model = NewModel();
    auto* a = AddToRoot(model, new CConstructionPoint(CPoint3d(0, 0, 0)));
    auto* b = AddToRoot(model, new CConstructionPoint(CPoint3d(1, 0, 0)));
    CComponentDefinition* unplaced = AddDefinition(model, u"Unplaced");
    CComponentDefinition* placed = AddDefinition(model, u"Placed");
    // One definition stays without a placement, so its point can be found only by going through
    // the definitions and not by walking the root.
    auto* inUnplaced = new CConstructionPoint(CPoint3d(2, 0, 0));
    auto* inPlaced = new CConstructionPoint(CPoint3d(3, 0, 0));
    {
      UndoRecordingSuspendScope quiet;
      unplaced->AddEntity(inUnplaced);
      placed->AddEntity(inPlaced);
      model->GetRoot()->AddEntity(placed->CreateInstance());
    }
    // Four entities share the id 7, so a pass that misses one of them leaves a 7 behind.
    for (CEntity* entity : std::vector<CEntity*>{a, b, inUnplaced, inPlaced}) entity->SetPersistentId(7);
    // Starting the manager at 100 sets new ids apart from the old 7: whatever it hands out from
    // here is at least 100.
    model->GetPIDManager()->SetNextId(100);

    model->RunPassesAfterReading(c.classVersion, c.fresh);
    if (c.pass) {
      // A placed definition's content is reached through its placement in the root.
      const std::set<uint64_t> ids{a->GetPersistentId(), b->GetPersistentId(), inUnplaced->GetPersistentId(),
                                   inPlaced->GetPersistentId()};
      EXPECT_EQ(ids.size(), 4u) << "duplicates replaced";
      // A std::set is ordered, so its first element is the smallest id. At least 100 means that
      // even the first holder of 7 got a new id, not just the later duplicates.
      EXPECT_GE(*ids.begin(), 100u);
    } else {
      // Without the pass even shared ids stay: 7 remains on a point in the root and on one in the
      // unplaced definition.
      EXPECT_EQ(a->GetPersistentId(), 7u);
      EXPECT_EQ(inUnplaced->GetPersistentId(), 7u);
    }
  }
}

TEST_F(LoadPassesTest, PendingSectionPlanesAreNumberedForFilesBefore28) {
  struct Case {
    int32_t classVersion;
    bool imported;
    const char* first;
    const char* nested;
    int32_t counter;
    bool stale;
  };
  // With the counter at 5, a file of 27 gives 5 to the plane in the root and 6 to the nested one,
  // which leaves the counter at 7. At 28 nothing is numbered. An imported model also numbers
  // nothing at 27, but its counter is marked stale.
  const Case cases[] = {
      {27, false, "Section 5", "Section 6", 7, false},
      {28, false, "", "", 5, false},
      {27, true, "", "", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.classVersion) + (c.imported ? " imported" : ""));
    CPlandrixModel* model = NewModel(c.imported);
    model->SetSectionPlaneCounter(5);
    CSectionPlane* first = AddToRoot(model, PendingPlane());
    CSectionPlane* named = AddToRoot(model, new CSectionPlane);
    // This plane has a name already and stands between the two pending ones. That the nested plane
    // gets 6 and not 7 shows that a named plane uses up no number.
    named->SetName(u"Kept");
    CComponentDefinition* definition = AddDefinition(model, u"Inner");
    CSectionPlane* nested = PendingPlane();
    {
      UndoRecordingSuspendScope quiet;
      definition->AddEntity(nested);
    }
    // The manager is passed as fresh and the versions are above 25, so the renewal of persistent
    // ids stays out of this test.
    model->RunPassesAfterReading(c.classVersion, true);
    EXPECT_EQ(first->GetName().ToUtf8(), c.first);
    EXPECT_EQ(nested->GetName().ToUtf8(), c.nested);
    EXPECT_EQ(named->GetName().ToUtf8(), "Kept");
    EXPECT_EQ(model->GetSectionPlaneCounter(), c.counter);
    EXPECT_EQ(model->IsSectionPlaneCounterStale(), c.stale);
    // The symbol is the bare number without the word Section. It is checked only in the case that
    // numbers planes, where the expected name is not empty.
    if (c.first[0] != '\0') {
      EXPECT_EQ(first->GetSymbol().ToUtf8(), "5");
    }
  }

  // The receiving model of an import counts the planes of its definitions only.
  CPlandrixModel* model = NewModel();
  CSectionPlane* inRoot = AddToRoot(model, PendingPlane());
  CComponentDefinition* definition = AddDefinition(model, u"Imported");
  CSectionPlane* inDefinition = PendingPlane();
  {
    UndoRecordingSuspendScope quiet;
    definition->AddEntity(inDefinition);
  }
  // The plane in the root stays pending and takes no number, so the one in the definition becomes
  // 1 and the counter moves on to 2.
  model->RecomputeSectionPlaneCounter();
  EXPECT_TRUE(inRoot->IsNamePending());
  EXPECT_EQ(inDefinition->GetName().ToUtf8(), "Section 1");
  EXPECT_EQ(model->GetSectionPlaneCounter(), 2);
}

TEST_F(LoadPassesTest, TheSecondaryImageWithoutDataGoesAndTheVersionMapEnds) {
  for (bool withData : {false, true}) {
    CPlandrixModel* model = NewModel();
    auto* image = new CDib;
    if (withData) {
      // Two by two pixels of 32 bits need 2 * 2 * 4 = 16 bytes. All of them are zero, yet the
      // image counts as having data: what matters is that pixels were set, not their values.
      const uint8_t pixels[4 * 4] = {};
      ASSERT_TRUE(image->SetPixels(2, 2, 32, pixels, 1.0));
    }
    model->SetSecondaryImage(image);
    // A map is made current first; otherwise the null check after the passes could hold without
    // their having done anything.
    kestor::mfc::SetCurrentVersionMap(entity_test::RegisteredMapCopy(19000));
    model->RunPassesAfterReading(29, true);
    EXPECT_EQ(kestor::mfc::GetCurrentVersionMap(), nullptr);
    CDib* kept = model->GetSecondaryImage();
    EXPECT_EQ(kept, withData ? image : nullptr);
    delete kept;
  }
}

TEST_F(LoadPassesTest, StylesDropThumbnailsThatAreNotValid) {
  CPlandrixModel* model = NewModel();
  CPlmStyleManager* styles = model->GetStyleManager();
  auto* broken = new CPlmStyle;
  broken->GetContent().SetName(u"Broken");
  // An ImageRep on which Create was never called has no picture, which is what makes this
  // thumbnail invalid; the other style's thumbnail gets 2 by 2 pixels.
  broken->GetContent().SetThumbnail(new kestor::imageutils::ImageRep);
  auto* sound = new CPlmStyle;
  sound->GetContent().SetName(u"Sound");
  auto* picture = new kestor::imageutils::ImageRep;
  picture->Create(2, 2, kestor::imageutils::kPixelRGB);
  sound->GetContent().SetThumbnail(picture);
  {
    UndoRecordingSuspendScope quiet;
    styles->AddStyle(broken);
    styles->AddStyle(sound);
  }
  model->FixStyles();
  EXPECT_EQ(broken->GetContent().GetThumbnail(false), nullptr);
  // Comparing pointers shows that the valid thumbnail is the same object as before and not a copy
  // made anew.
  EXPECT_EQ(sound->GetContent().GetThumbnail(false), picture);
}

TEST_F(LoadPassesTest, GeoLocationDefaultsCompleteOnlyAnExistingDictionary) {
  CPlandrixModel* model = NewModel();
  // The first run has no dictionary to complete and must not create one.
  model->RunPassesAfterReading(29, true);
  EXPECT_EQ(model->GetGeoReference(), nullptr);

  auto* geo = new CAttributeNamed(u"GeoReference");
  geo->SetValue(u"Longitude", CTypedValue(7.5));
  {
    UndoRecordingSuspendScope quiet;
    model->GetRoot()->AddAttribute(geo);
  }
  // The dictionary has a longitude but no latitude. The run below fills the gap from the shadow
  // settings with 47.25 and leaves the stored 7.5 alone.
  model->GetShadowInfo()->SetLatitude(47.25);
  model->RunPassesAfterReading(29, true);
  ASSERT_EQ(model->GetGeoReference(), geo);
  bool uses = false;
  // GetBool returns whether the value could be read and puts the value itself into its argument,
  // so both have to be true.
  EXPECT_TRUE(geo->GetValue(u"UsesGeoReferencing").GetBool(uses) && uses);
  kestor_ustring source;
  EXPECT_TRUE(geo->GetValue(u"LocationSource").GetText(source));
  EXPECT_EQ(source.ToUtf8(), "Globexa");
  double value = 0;
  EXPECT_TRUE(geo->GetValue(u"Longitude").GetDouble(value));
  EXPECT_EQ(value, 7.5);
  EXPECT_TRUE(geo->GetValue(u"Latitude").GetDouble(value));
  EXPECT_EQ(value, 47.25);
  EXPECT_FALSE(model->IsLocationManual());
}

TEST_F(LoadPassesTest, DimensionsOfTheRootAndOfDefinitionsTakeTheModelsStyle) {
  CPlandrixModel* model = NewModel();
  auto* top = AddToRoot(model, new CDimensionLinear);
  CComponentDefinition* definition = AddDefinition(model, u"Dimensioned");
  auto* inner = new CDimensionLinear;
  {
    UndoRecordingSuspendScope quiet;
    definition->AddEntity(inner);
    model->GetDimensionStyle()->SetArrowType(3);
  }
  // Guards the test: if a new dimension had arrow type 3 already, the checks below would pass
  // without any update.
  ASSERT_NE(top->GetArrowType(), 3);
  model->UpdateDimensionStyles();
  EXPECT_EQ(top->GetArrowType(), 3);
  EXPECT_EQ(inner->GetArrowType(), 3);
  EXPECT_EQ(inner->GetFont(), model->GetDimensionStyle()->GetFont());
}

TEST_F(LoadPassesTest, BoundsOfTheRootAndDefinitionsAreComputedAnew) {
  CPlandrixModel* model = NewModel();
  AddToRoot(model, new CConstructionPoint(CPoint3d(4, 5, 6)));
  CComponentDefinition* definition = AddDefinition(model, u"Boxed");
  {
    UndoRecordingSuspendScope quiet;
    // This definition has no placement, so its bounds become valid only if the definitions are
    // visited in their own right.
    definition->AddEntity(new CConstructionPoint(CPoint3d(-1, -2, -3)));
  }
  model->UpdateBoundsAndAxes();
  EXPECT_TRUE(model->GetRoot()->AreBoundsValid());
  EXPECT_TRUE(definition->AreBoundsValid());
}

TEST_F(LoadPassesTest, AssigningPersistentIdsGivesTheModelsItemsTheirMissingIds) {
  CPlandrixModel* model = NewModel();
  CComponentDefinition* definition = AddDefinition(model, u"Later");
  auto* scene = new CViewPage(u"Photo", u"", CViewPage::kUseCamera);
  auto* image = new CBackgroundImage;
  {
    UndoRecordingSuspendScope quiet;
    scene->SetBackgroundImage(image);
    model->GetSceneList()->AddPage(scene, -1);
    // Zero stands for no id. Setting it takes away whatever id the definition may have received
    // when it was created.
    definition->SetPersistentId(0);
  }
  model->AssignPersistentIds();
  EXPECT_NE(definition->GetPersistentId(), 0u);
  // The image hangs on a scene, not on the root, so it gets an id only if the pass goes through
  // the scenes to their images.
  EXPECT_NE(image->GetPersistentId(), 0u);
  EXPECT_NE(image->GetPersistentId(), definition->GetPersistentId());
  const uint64_t kept = definition->GetPersistentId();
  // The second run finds the ids in place and must leave them, since only a zero is to be filled.
  model->AssignPersistentIds();
  EXPECT_EQ(definition->GetPersistentId(), kept) << "an id once given stays";
}

}  // namespace load_passes_test
