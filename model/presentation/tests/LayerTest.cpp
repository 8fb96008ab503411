/*
 * Checks a single layer first, then the manager that holds layers. The layer tests compare stored
 * bytes with records built by hand for several target formats, then load them back through a
 * version map that tells the reader which layout to expect. The manager tests follow the current
 * layer, the case-insensitive names and the posted notification codes through adding, renaming,
 * hiding, removing and loading. Erasing is done with undo recording suspended, so that layers and
 * styles are really gone when the later checks run. The last groups cover copying from another
 * model and repairing references to dash patterns.
 */
#include "Attribute.h"
#include "CustomLineStyle.h"
#include "Layer.h"
#include "LineStyleManager.h"
#include "LayerManager.h"
#include "Material.h"
#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace layer_test {

using namespace presentation_test;
using entity_test::EraseNow;
using entity_test::LoadWith;
using entity_test::NotificationRecorder;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;

std::string Utf8(const kestor_ustring& text) { return text.ToUtf8(); }

// Serialize serves both directions and so is not const; storing is the only direction used here,
// which is why the const is cast away.
Bytes MaterialRecord(const CMaterial& material, int32_t f) {
  return StoreFor(f, [&](kestor::mfc::CArchive& ar) { const_cast<CMaterial&>(material).Serialize(ar); });
}

Bytes StoreLayer(CLayer& layer, int32_t f) {
  return StoreFor(f, [&](kestor::mfc::CArchive& ar) { layer.Serialize(ar); });
}

using LayerTest = EntityTest;

// The colour material takes its name from the layer: "Layer" while the layer has no name, "Layer_"
// plus the name afterwards.
TEST_F(LayerTest, NewLayerAndItsProperties) {
  ErasedAtEnd owned;
  CLayer* layer = owned(new CLayer);
  EXPECT_TRUE(layer->GetName().empty());
  EXPECT_FALSE(layer->IsHidden());
  EXPECT_EQ(layer->GetBehavior(), 0u);
  EXPECT_EQ(layer->GetLineStyle(), nullptr);
  ASSERT_NE(layer->GetColorMaterial(), nullptr);
  EXPECT_EQ(Utf8(layer->GetColorMaterial()->GetName()), "Layer");
  EXPECT_EQ(layer->GetClassId(), 22);

  // Setting a value the layer already has must not announce a change. The recorder is cleared
  // after the first rename, so only the repeated name and the default colour on a new layer are
  // judged; the later real colour must be announced.
  NotificationRecorder changes;
  layer->AssignName(kestor_ustring("Walls"));
  EXPECT_EQ(Utf8(layer->GetColorMaterial()->GetName()), "Layer_Walls");
  changes.Clear();
  layer->AssignName(kestor_ustring("Walls"));
  layer->SetColor(CColor());
  EXPECT_TRUE(changes.Of(kEntityChangedNotification).empty() ||
              std::find(changes.Changed().begin(), changes.Changed().end(), layer) == changes.Changed().end());
  layer->SetColor(CColor::FromRGBA(1, 2, 3, 255));
  EXPECT_EQ(layer->GetColorMaterial()->GetColor(), CColor::FromRGBA(1, 2, 3, 255));
  const auto changed = changes.Changed();
  EXPECT_NE(std::find(changed.begin(), changed.end(), layer), changed.end());
}

TEST_F(LayerTest, SceneDefaults) {
  ErasedAtEnd owned;
  CLayer* layer = owned(new CLayer);
  // The behaviour alone decides here: the layer is visible, yet for an existing scene that differs
  // from its default.
  layer->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
  EXPECT_FALSE(layer->HasDefaultSceneVisibility(false));  // visible, but hidden by default
  // With this behaviour the same hidden layer gives two answers: true for a new scene, false for
  // an existing one. ResetToSceneDefault then makes the layer visible.
  layer->SetBehavior(0x30);
  layer->SetHiddenFlag(true);
  EXPECT_TRUE(layer->HasDefaultSceneVisibility(true));  // a new scene treats it as visible
  EXPECT_FALSE(layer->HasDefaultSceneVisibility(false));
  layer->ResetToSceneDefault();
  EXPECT_FALSE(layer->IsHidden());
}

// The record grows with the target: 3000 has name, hidden flag and material; 15000 adds the entity
// part in front and the behaviour behind; 19000 also ends with the line style. Any change to the
// order of the writes breaks one of these comparisons.
TEST_F(LayerTest, RecordsPerTarget) {
  ErasedAtEnd owned;
  CLayer* layer = owned(new CLayer);
  layer->AssignName(kestor_ustring("Location Terrain"));
  layer->SetHiddenFlag(true);
  layer->SetBehavior(0x11);
  const Bytes material19000 = MaterialRecord(*layer->GetColorMaterial(), 19000);
  RecordBuilder r19000;
  // The two zero bytes are a null object reference: this layer has no line style.
  r19000.Add(EntityPartBytes(19000)).Str("Location Terrain").B(true).Add(material19000).U32(0x11).Add({0, 0});
  EXPECT_EQ(StoreLayer(*layer, 19000), r19000.Get());

  RecordBuilder r16000;
  r16000.Add(EntityPartBytes(16000)).Str("Location Terrain").B(true).Add(MaterialRecord(*layer->GetColorMaterial(), 16000));
  r16000.U32(0x11);
  EXPECT_EQ(StoreLayer(*layer, 16000), r16000.Get());

  RecordBuilder r15000;
  // Up to this target the name is written in a different wording from the one the layer carries;
  // from 16000 on it is written as it stands.
  r15000.Add(EntityPartBytes(15000)).Str("Globexa Terrain").B(true).Add(MaterialRecord(*layer->GetColorMaterial(), 15000));
  r15000.U32(0x11);
  EXPECT_EQ(StoreLayer(*layer, 15000), r15000.Get());

  RecordBuilder r3000;
  r3000.Str("Globexa Terrain").B(true).Add(MaterialRecord(*layer->GetColorMaterial(), 3000));
  EXPECT_EQ(StoreLayer(*layer, 3000), r3000.Get());

  // Loading has to undo the changed wording, so the layer's own name returns from all three
  // targets. The behaviour is not part of the 3000 record and therefore reads back as 0.
  for (int32_t f : {3000, 15000, 19000}) {
    SCOPED_TRACE(f);
    CLayer* back = owned(new CLayer);
    LoadWith(RegisteredMapCopy(f), StoreLayer(*layer, f), [&](kestor::mfc::CArchive& ar) { back->Serialize(ar); });
    EXPECT_EQ(Utf8(back->GetName()), "Location Terrain");
    EXPECT_TRUE(back->IsHidden());
    EXPECT_EQ(back->GetBehavior(), f == 3000 ? 0u : 0x11u);
  }
}

TEST_F(LayerTest, LineStyleOnlyAt19000) {
  ErasedAtEnd owned;
  CCustomLineStyle* style = owned(new CCustomLineStyle(kestor_ustring("Dash"), STIPPLE_DASHED));
  CLayer* layer = owned(new CLayer);
  layer->AssignName(kestor_ustring("A"));
  layer->SetLineStyle(style);
  // 18000 is a target that has no place for the line style, so the reference is lost there without
  // an error.
  for (int32_t f : {18000, 19000}) {
    SCOPED_TRACE(f);
    const Bytes bytes = StoreFor(f, [&](kestor::mfc::CArchive& ar) {
      ar.WriteObject(layer);
    });
    LoadWith(RegisteredMapCopy(f), bytes, [&](kestor::mfc::CArchive& ar) {
      CLayer* back = owned(CLayer::ReadRef(ar));
      ASSERT_NE(back, nullptr);
      if (f == 19000) {
        ASSERT_NE(back->GetLineStyle(), nullptr);
        EXPECT_EQ(Utf8(back->GetLineStyle()->GetName()), "Dash");
        // The style was created by the load and no manager holds it, so the test takes it over
        // along with the layer.
        owned(back->GetLineStyle());
      } else {
        EXPECT_EQ(back->GetLineStyle(), nullptr);
      }
    });
  }
}

// The record is written by hand, since its layout has a colour where later ones have the whole
// material. The object behind the colour has to be read as well to get past it, but the layer
// keeps only the colour.
TEST_F(LayerTest, VersionZeroTakesAColourAndDropsAMaterial) {
  ErasedAtEnd owned;
  CMaterial* stray = owned(new CMaterial);
  const Bytes bytes = StoreFor(3000, [&](kestor::mfc::CArchive& ar) {
    ar.WriteString(kestor_ustring("Old"));
    ar.WriteBool(false);
    ar.WriteColor(CColor::FromRGBA(9, 8, 7, 255));
    ar.WriteObject(stray);
  });
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(3000);
  // Without this the map would announce the newer layout, and the colour bytes would be read as a
  // material.
  map->SetVersion("CLayer", 0);
  CLayer* layer = owned(new CLayer);
  LoadWith(map, bytes, [&](kestor::mfc::CArchive& ar) { layer->Serialize(ar); });
  EXPECT_EQ(layer->GetColorMaterial()->GetColor(), CColor::FromRGBA(9, 8, 7, 255));
  EXPECT_EQ(layer->GetBehavior(), 0u);
}

TEST_F(LayerTest, ValidityOfNameAndBehaviour) {
  ErasedAtEnd owned;
  CLayer* layer = owned(new CLayer);
  EXPECT_EQ(layer->CheckValidity(kValidityReport, nullptr), kInvalid);
  // The display name is taken while the layer is still unnamed and is expected again after
  // AssignName, so it does not depend on the layer's name.
  const std::string name = Utf8(layer->GetDisplayName());
  EXPECT_EQ(Problems(), "The name for " + name + " is not valid\n");
  ClearValidityProblems();
  layer->AssignName(kestor_ustring("A"));
  layer->SetBehavior(0x40);
  // The check for saving lets the bad behaviour pass and reports nothing: the single problem
  // expected below comes from the second check. The plain report calls it repairable, and the
  // repair sets the behaviour to 0.
  EXPECT_EQ(layer->CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(layer->CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The behavior for " + name + " is not valid\n");
  ClearValidityProblems();
  EXPECT_EQ(layer->CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "The behavior for " + name + " is not valid - fixed\n");
  EXPECT_EQ(layer->GetBehavior(), 0u);
}

// --- the manager ------------------------------------------------------------------------------------------

// Erased layers go at once: nothing here keeps them for undo.
class LayerManagerTest : public EntityTest {
 private:
  // As a fixture member it outlives the test body, and so also covers what is erased when the
  // body's locals are destroyed.
  UndoRecordingSuspendScope m_noUndo;
};

// A newly constructed manager is empty; the default layer has to be asked for.
CLayerManager* NewManager(ErasedAtEnd& owned) {
  CLayerManager* manager = owned(new CLayerManager);
  manager->CreateDefaultLayer();
  return manager;
}

TEST_F(LayerManagerTest, DefaultLayerPaletteAndNames) {
  ErasedAtEnd owned;
  CLayerManager* m = NewManager(owned);
  ASSERT_EQ(m->GetCount(), 1);
  CLayer* layer0 = m->GetLayer(0);
  EXPECT_EQ(Utf8(layer0->GetName()), "Layer0");
  EXPECT_EQ(layer0->GetColorMaterial()->GetColor(), CColor::FromRGBA(255, 84, 84, 255));
  EXPECT_EQ(m->GetCurrent(), layer0);
  // The default layer has used the first palette colour, so the next layer starts at index 1.
  EXPECT_EQ(m->GetPaletteIndex(), 1);
  EXPECT_TRUE(layer0->IsDefaultLayer());

  // AddLayer refuses a taken name, whatever its case, while Add accepts the layer and renames it.
  // The second "Layer0" tries 0 first, but "Layer00" collides with "layer00" when case is ignored,
  // so it becomes "Layer01".
  EXPECT_EQ(m->AddLayer(kestor_ustring("LAYER0")), nullptr);
  CLayer* a = new CLayer;
  a->AssignName(kestor_ustring("layer0"));
  m->Add(a);
  CLayer* b = new CLayer;
  b->AssignName(kestor_ustring("Layer0"));
  m->Add(b);
  EXPECT_EQ(Utf8(a->GetName()), "layer00");
  EXPECT_EQ(Utf8(b->GetName()), "Layer01");
  EXPECT_EQ(Utf8(m->MakeNumberedName(kestor_ustring("Walls"))), "Walls1");

  // These layers use up the rest of the palette, so the next one starts over with the default
  // layer's colour.
  for (int i = 0; i < 57; ++i) ASSERT_NE(m->AddLayer(kestor_ustring("L") + kestor_ustring(std::to_string(i).c_str())), nullptr);
  CLayer* wrapped = m->AddLayer(kestor_ustring("Wrapped"));
  EXPECT_EQ(wrapped->GetColorMaterial()->GetColor(), CColor::FromRGBA(255, 84, 84, 255));
  EXPECT_EQ(m->FindLayerByName(kestor_ustring("WRAPPED")), wrapped);
}

TEST_F(LayerManagerTest, HidingTheCurrentLayer) {
  ErasedAtEnd owned;
  CLayerManager* m = NewManager(owned);
  m->SetNotify(true);
  CLayer* a = m->AddLayer(kestor_ustring("A"));
  CLayer* b = m->AddLayer(kestor_ustring("B"));
  // Done before the recorder exists, so this change of the current layer is not among the codes
  // checked below.
  ASSERT_TRUE(m->SetCurrentLayer(b));
  CodeRecorder posted(kLayerChangedNotification);
  ActivePresentationModel model;
  EXPECT_TRUE(m->SetLayerHidden(b, true));
  EXPECT_EQ(m->GetCurrent(), m->GetLayer(0));
  EXPECT_TRUE(b->IsHidden());
  // Code 2 announces the change of the current layer and comes first: the manager moves to layer 0
  // before it announces the hiding with 11. A listener therefore does not see a hidden layer as
  // the current one.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{2, 11}));

  // The current layer is the first visible one: hiding it is refused although A is visible.
  EXPECT_FALSE(m->SetLayerHidden(m->GetLayer(0), true));
  EXPECT_FALSE(m->GetLayer(0)->IsHidden());
  // This layer is not the current one, so it can be hidden directly.
  a->SetHidden(true);
  EXPECT_TRUE(a->IsHidden());
  // The default layer cannot be removed. After the other removal, layer 0 and B are left.
  EXPECT_FALSE(m->RemoveLayer(m->GetLayer(0)));
  EXPECT_TRUE(m->RemoveLayer(a));
  EXPECT_EQ(m->GetCount(), 2);
}

TEST_F(LayerManagerTest, RenameAndRemove) {
  ErasedAtEnd owned;
  CLayerManager* m = NewManager(owned);
  CLayer* a = m->AddLayer(kestor_ustring("A"));
  m->AddLayer(kestor_ustring("B"));
  // The default layer keeps its name. "b" is refused because B holds it in another case, but "a"
  // is allowed: a layer does not collide with its own name, so changing only the case works.
  EXPECT_FALSE(m->RenameLayer(m->GetLayer(0), kestor_ustring("Zero")));
  EXPECT_FALSE(m->RenameLayer(a, kestor_ustring("b")));
  EXPECT_TRUE(m->RenameLayer(a, kestor_ustring("a")));
  EXPECT_TRUE(m->RenameLayer(a, kestor_ustring("C")));
  // A rename has to release the old name and take the new one in the name index; the next line
  // checks the second half with "c" against "C".
  EXPECT_TRUE(m->IsNameFree(kestor_ustring("A")));
  EXPECT_EQ(m->AddLayer(kestor_ustring("c")), nullptr);
  ASSERT_TRUE(m->SetCurrentLayer(a));
  // Remove gives the layer back without a parent instead of erasing it, so the test must take it
  // over. Removing the current layer makes layer 0 current.
  EXPECT_TRUE(m->Remove(a));
  EXPECT_EQ(m->GetCurrent(), m->GetLayer(0));
  EXPECT_EQ(a->GetParent(), nullptr);
  owned(a);
  EXPECT_TRUE(m->IsNameFree(kestor_ustring("C")));
}

// A version 1 file: layers of class version 1 and the current layer as a name.
Bytes OldManagerRecord(const std::vector<CLayer*>& layers, const char* current) {
  return StoreFor(3000, [&](kestor::mfc::CArchive& ar) {
    ar.WriteInt32(static_cast<uint32_t>(layers.size()));
    for (CLayer* layer : layers) ar.WriteObject(layer);
    ar.WriteString(kestor_ustring(current));
  });
}

// Lets the same stored bytes be read as a chosen manager version, while the other classes keep
// their versions of target 3000.
kestor::mfc::CVersionMap* OldMap(int32_t managerVersion) {
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(3000);
  map->SetVersion("CLayerManager", managerVersion);
  return map;
}

TEST_F(LayerManagerTest, OldRecordsWithDefaultAndCurrentNames) {
  ErasedAtEnd owned;
  CLayer* first = owned(new CLayer);
  first->AssignName(kestor_ustring("Walls"));
  CLayer* second = owned(new CLayer);
  second->AssignName(kestor_ustring("Default"));
  second->SetHiddenFlag(true);
  CLayerManager* m = NewManager(owned);
  // Loading replaces the layers the manager already had: the two from the record remain, not
  // three. The one called "Default" becomes "Layer0", its material is renamed with it, and it
  // still ends up current although the record names it "Default".
  LoadWith(OldMap(1), OldManagerRecord({first, second}, "Default"), [&](kestor::mfc::CArchive& ar) {
    m->Serialize(ar);
  });
  ASSERT_EQ(m->GetCount(), 2);
  CLayer* loaded = m->GetLayer(1);
  EXPECT_EQ(Utf8(loaded->GetName()), "Layer0");
  EXPECT_EQ(Utf8(loaded->GetColorMaterial()->GetName()), "Layer_Layer0");
  EXPECT_EQ(m->GetCurrent(), loaded);
  EXPECT_FALSE(loaded->IsHidden());  // the current layer is never hidden

  // Without a "Layer0" the first layer takes the name.
  CLayerManager* n = NewManager(owned);
  LoadWith(OldMap(2), OldManagerRecord({first}, "Walls"), [&](kestor::mfc::CArchive& ar) { n->Serialize(ar); });
  EXPECT_EQ(Utf8(n->GetLayer(0)->GetName()), "Layer0");
  // The record names "Walls" as current, but the only layer is now called "Layer0", so there is no
  // current layer.
  EXPECT_EQ(n->GetCurrent(), nullptr);
}

TEST_F(LayerManagerTest, CurrentRecordRoundTrip) {
  ErasedAtEnd owned;
  CLayerManager* m = NewManager(owned);
  CLayer* b = m->AddLayer(kestor_ustring("B"));
  m->SetCurrentLayer(b);
  // Both the oldest and the newest of the tested layouts must bring back the current layer, here
  // one that is not the default.
  for (int32_t f : {3000, 19000}) {
    SCOPED_TRACE(f);
    const Bytes bytes = StoreFor(f, [&](kestor::mfc::CArchive& ar) { m->Serialize(ar); });
    CLayerManager* back = NewManager(owned);
    LoadWith(RegisteredMapCopy(f), bytes, [&](kestor::mfc::CArchive& ar) { back->Serialize(ar); });
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_EQ(Utf8(back->GetCurrent()->GetName()), "B");
  }

  // For an empty manager the record ends after the count of 0; no reference to a current layer
  // follows.
  CLayerManager* empty = owned(new CLayerManager);
  RecordBuilder r;
  r.Add(EntityPartBytes(19000)).I32(0);
  EXPECT_EQ(StoreFor(19000, [&](kestor::mfc::CArchive& ar) { empty->Serialize(ar); }), r.Get());
}

TEST_F(LayerManagerTest, DamagedCountsAndDiscardedCurrentLayer) {
  ErasedAtEnd owned;
  CLayerManager* m = NewManager(owned);
  // A negative count must raise an archive exception before it is used as a number of layers.
  RecordBuilder negative;
  negative.Add(EntityPartBytes(19000)).I32(-1);
  EXPECT_EQ(archive_test::ArchiveCause([&] {
              LoadWith(RegisteredMapCopy(19000), negative, [&](kestor::mfc::CArchive& ar) { m->Serialize(ar); });
            }),
            kestor::mfc::CArchiveException::kGeneric);
  // One layer is announced, but its reference is null. The load has to refuse it, as the list may
  // not hold null.
  RecordBuilder null;
  null.Add(EntityPartBytes(19000)).I32(1).Add({0, 0});
  EXPECT_EQ(archive_test::ArchiveCause([&] {
              LoadWith(RegisteredMapCopy(19000), null, [&](kestor::mfc::CArchive& ar) { m->Serialize(ar); });
            }),
            kestor::mfc::CArchiveException::kGeneric);

  // A current layer that the list does not hold: the held one of that name becomes current, and
  // the read one stays with the archive for later references.
  CLayer* listed = owned(new CLayer);
  listed->AssignName(kestor_ustring("Layer0"));
  CLayer* other = owned(new CLayer);
  other->AssignName(kestor_ustring("LAYER0"));
  // A manager record made by hand: entity part, a count of 1, the listed layer, then the current
  // layer. The last reference lies behind the record and is read by the test itself.
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    CEntity().Serialize(ar);
    ar.WriteInt32(1u);
    ar.WriteObject(listed);
    ar.WriteObject(other);
    ar.WriteObject(other);
  });
  CLayerManager* n = NewManager(owned);
  LoadWith(RegisteredMapCopy(19000), bytes, [&](kestor::mfc::CArchive& ar) {
    n->Serialize(ar);
    // "LAYER0" matches the listed "Layer0" because case is ignored.
    EXPECT_EQ(n->GetCurrent(), n->GetLayer(0));
    // This refers back to the layer the manager did not keep. If the manager had erased it during
    // the load, the archive would hand out a dangling pointer.
    auto* again = static_cast<CLayer*>(ar.ReadObject(&CLayer::s_runtimeClass));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Utf8(again->GetName()), "LAYER0");
  });
}

using namespace presentation_test;

std::string Name(const CLayer* layer) { return layer->GetName().ToUtf8(); }

// The default layer is created before notices are switched on, so tests start with no code posted
// for it.
class LayerManagerOpsTest : public EntityTest {
 protected:
  LayerManagerOpsTest() {
    m->CreateDefaultLayer();
    m->SetNotify(true);
  }
  // The destructor body runs before the members are destroyed, so undo recording is still
  // suspended here and the manager is deleted at once.
  ~LayerManagerOpsTest() override { entity_test::EraseNow(m); }

  UndoRecordingSuspendScope m_noUndo;
  CLayerManager* m = new CLayerManager;
};

TEST_F(LayerManagerOpsTest, NotificationsOfTheManagerAndItsLayers) {
  CodeRecorder posted(kLayerChangedNotification);
  CLayer* a = m->AddLayer(kestor_ustring("A"));
  a->SetColor(CColor::FromRGBA(1, 1, 1, 255));
  m->RenameLayer(a, kestor_ustring("B"));
  m->SetCurrentLayer(a);
  m->RenameLayer(a, kestor_ustring("C"));
  a->SetLineStyle(nullptr);  // unchanged: nothing
  m->Remove(a);
  // In order: add 0, colour 9, rename 8, made current 2. Renaming the current layer posts 8 and
  // then 2 as well, because what is shown for the current layer has changed. Removing it posts 2
  // for the new current layer before 1 for the removal.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{0, 9, 8, 2, 8, 2, 2, 1}));
  ASSERT_EQ(posted.subjects.size(), 8u);
  EXPECT_EQ(posted.subjects[0], a);

  posted.codes.clear();
  // Once removed, the layer has no manager to post its colour change, but a changed line style is
  // posted as 12 even so. Both calls count, the one that sets the style and the one that clears
  // it.
  a->SetColor(CColor::FromRGBA(2, 2, 2, 255));  // outside a manager: no notice
  CCustomLineStyle style(kestor_ustring("S"), STIPPLE_DOTTED);
  a->SetLineStyle(&style);  // always announced
  a->SetLineStyle(nullptr);
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{12, 12}));
  entity_test::EraseNow(a);

  posted.codes.clear();
  m->SetNotify(false);
  m->AddLayer(kestor_ustring("Quiet"));
  EXPECT_TRUE(posted.codes.empty());
}

TEST_F(LayerManagerOpsTest, ResettingAndErasing) {
  CLayer* layer0 = m->GetLayer(0);
  layer0->SetColor(CColor::FromRGBA(9, 9, 9, 255));
  CCustomLineStyle style(kestor_ustring("S"), STIPPLE_DOTTED);
  layer0->SetLineStyle(&style);
  CLayer* a = m->AddLayer(kestor_ustring("A"));
  m->AddLayer(kestor_ustring("B"));
  m->SetCurrentLayer(a);
  // The material of layer A is called "Layer_A"; this search ignores case too.
  EXPECT_TRUE(m->HasLayerWithMaterialName(kestor_ustring("layer_a")));

  // The current layer A goes as well, so the default layer has to become current.
  m->RemoveAllButDefault();
  EXPECT_EQ(m->GetCount(), 1);
  EXPECT_EQ(m->GetCurrent(), layer0);

  // The layer object stays the same; only its properties return to those of a new default layer,
  // with the first palette colour and no line style.
  m->ResetLayers();
  EXPECT_EQ(layer0->GetLineStyle(), nullptr);
  EXPECT_EQ(layer0->GetColorMaterial()->GetColor(), CColor::FromRGBA(255, 84, 84, 255));
  EXPECT_EQ(layer0->GetColorMaterial()->GetName().ToUtf8(), "Layer_Layer0");

  CodeRecorder posted(kLayerChangedNotification);
  m->EraseAllLayers();
  EXPECT_TRUE(m->IsEmpty());
  EXPECT_EQ(m->GetCurrent(), nullptr);
  // Erasing everything posts a single 3, with no separate codes for the removed layer or the lost
  // current layer. Unlike RemoveLayer, it also takes the default layer.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{3}));
  m->EnsureDefaultLayer();
  EXPECT_EQ(Name(m->GetLayer(0)), "Layer0");
}

TEST_F(LayerManagerOpsTest, LayersFromAnotherModel) {
  CLayerManager* other = new CLayerManager;
  other->CreateDefaultLayer();
  CLayer* walls = other->AddLayer(kestor_ustring("Walls"));
  walls->SetColor(CColor::FromRGBA(5, 6, 7, 255));
  walls->SetBehavior(0x10);
  auto* notes = new CAttributeNamed(u"Notes");
  notes->SetValue(u"Finish", kestor::utils::CTypedValue::FromString(u"Plaster"));
  walls->AddAttribute(notes);
  // The other model's default layer is not taken over; the result is null.
  EXPECT_EQ(m->FindOrAddLayer(other->GetLayer(0)), nullptr);
  CLayer* taken = m->FindOrAddLayer(walls);
  ASSERT_NE(taken, nullptr);
  EXPECT_NE(taken, walls);
  // Dictionaries of its own: releasing both managers frees each container once.
  ASSERT_NE(taken->GetAttributeContainer(), nullptr);
  EXPECT_NE(taken->GetAttributeContainer(), walls->GetAttributeContainer());
  auto* copied = dynamic_cast<CAttributeNamed*>(taken->FindAttribute(kClassAttributeNamed, u"Notes"));
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, notes);
  EXPECT_EQ(copied->GetValue(u"Finish").ToText().ToUtf8(), "Plaster");
  // Entity ids rise as entities are created, so a copy made later has the greater one.
  EXPECT_GT(taken->GetEntityId(), walls->GetEntityId()) << "a layer of its own, with an id of its own";
  EXPECT_NE(taken->GetColorMaterial(), walls->GetColorMaterial());
  EXPECT_EQ(taken->GetColorMaterial()->GetColor(), CColor::FromRGBA(5, 6, 7, 255));
  EXPECT_EQ(taken->GetBehavior(), 0x10u);
  // A second call finds the layer taken before instead of making another copy.
  EXPECT_EQ(m->FindOrAddLayer(walls), taken);
  entity_test::EraseNow(other);
}

TEST_F(LayerManagerOpsTest, ValidityChecks) {
  ValidityCache cache;
  EXPECT_EQ(m->CheckValidity(kValidityReport, &cache), kValid);
  m->EraseAllLayers();
  const std::string name = m->GetDisplayName().ToUtf8();
  // Without layers there is no current layer either, and that is worse than a repairable state.
  EXPECT_EQ(m->CheckValidity(kValidityReport, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The current layer for " + name + " is not valid\n");

  // A dash pattern that the model's line-style manager does not hold.
  ClearValidityProblems();
  UndoRecordingSuspendScope noUndo;
  CLineStyleManager styles;
  styles.CreateDefaultLineStyles();
  ActivePresentationModel model;
  model.lineStyles = &styles;
  model.layers = m;
  m->CreateDefaultLayer();
  CLayer* layer = m->GetLayer(0);
  // It has the name of a style the manager holds but is a different object, so the check has to
  // compare by identity and the repair has to search by name.
  CCustomLineStyle foreign(kestor_ustring("Dash"), STIPPLE_DOTTED);
  layer->SetLineStyle(&foreign);
  // Layers reach the model through their parents. This stand-alone parent supplies one, and
  // through it the line-style manager to check against.
  struct Owner final : CEntity {
    CModelContext* GetModel() const override { return model; }
    CModelContext* model = nullptr;
  } owner;
  owner.model = &model;
  m->SetParent(&owner);
  EXPECT_EQ(layer->CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "Layer 'Layer0' has an invalid reference to dash pattern\n");
  EXPECT_EQ(layer->CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(layer->GetLineStyle(), styles.GetLineStyleByName(kestor_ustring("Dash")));
  // The owner is a local of this test, while the manager lives until the fixture is destroyed; it
  // must not keep a parent that is gone.
  m->SetParent(nullptr);
  styles.RemoveAll();
}

// The manager lets a held pattern go and it is freed; the check must find its successor by the
// name alone (under the address sanitizer, reading the freed pattern fails the test).
TEST_F(LayerManagerOpsTest, AFreedDashPatternIsFoundAgainByName) {
  UndoRecordingSuspendScope noUndo;
  CLineStyleManager styles;
  ActivePresentationModel model;
  model.lineStyles = &styles;
  struct Owner final : CEntity {
    CModelContext* GetModel() const override { return model; }
    CModelContext* model = nullptr;
  } owner;
  owner.model = &model;
  m->SetParent(&owner);
  m->CreateDefaultLayer();
  CLayer* walls = m->AddLayer(kestor_ustring("Walls"));
  CLayer* roof = m->AddLayer(kestor_ustring("Roof"));
  auto* dash = new CCustomLineStyle(kestor_ustring("Dash"), STIPPLE_DASHED);
  auto* dots = new CCustomLineStyle(kestor_ustring("Dots"), STIPPLE_DOTTED);
  ASSERT_EQ(styles.AddLineStyle(dash), 1);
  ASSERT_EQ(styles.AddLineStyle(dots), 1);
  walls->SetLineStyle(dash);
  roof->SetLineStyle(dots);
  // The copy keeps both the pointer to the dash style and that style's name, which is needed after
  // the style is freed.
  CLayer copy(*walls);
  EXPECT_EQ(walls->CheckValidity(kValidityReport, nullptr), kValid);

  ASSERT_TRUE(styles.RemoveLineStyleByName(kestor_ustring("Dash")));
  ASSERT_TRUE(styles.RemoveLineStyleByName(kestor_ustring("Dots")));
  EraseNow(dash);
  EraseNow(dots);
  // Same name, new object: only the name connects it with the freed style.
  auto* successor = new CCustomLineStyle(kestor_ustring("Dash"), STIPPLE_DASHED);
  ASSERT_EQ(styles.AddLineStyle(successor), 1);
  roof->CopyPropertiesFrom(copy);  // takes the freed pattern over without reading it

  ClearValidityProblems();
  EXPECT_EQ(walls->CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(walls->GetLineStyle(), successor);
  EXPECT_EQ(roof->CheckValidity(kValidityRepair, nullptr), kValid);
  // Had only the pointer been copied, the roof layer would still look for "Dots", which has no
  // successor.
  EXPECT_EQ(roof->GetLineStyle(), successor) << "the copied layer's name came along";
  EXPECT_EQ(Problems(), "Layer 'Walls' has an invalid reference to dash pattern - fixed\n"
                        "Layer 'Roof' has an invalid reference to dash pattern - fixed\n");
  m->SetParent(nullptr);
  styles.RemoveAll();
}

using namespace presentation_test;

using LayerManagerAddTest = EntityTest;

TEST_F(LayerManagerAddTest, AHeldLayerAddedAgainKeepsItsName) {
  UndoRecordingSuspendScope noUndo;
  auto* m = new CLayerManager;
  m->CreateDefaultLayer();
  CLayer* a = m->AddLayer(kestor_ustring("A"));
  // The layer's own entry in the name index must not count as a collision, or it would become
  // "A0". It must not be listed twice either.
  m->Add(a);
  EXPECT_EQ(a->GetName().ToUtf8(), "A");
  EXPECT_EQ(m->GetCount(), 2);
  entity_test::EraseNow(m);
}

}  // namespace layer_test
