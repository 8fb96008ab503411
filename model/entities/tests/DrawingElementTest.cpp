/*
 * Checks the drawing element base: flags, layer and material references, display colours, archive
 * records and validity. The fixture wires a material manager and a layer manager into an active
 * model, and each test then changes that model, an element or a drawing context and looks at what
 * follows. Effects are read from counters in the test doubles: a material counts its uses and
 * notifications, the undo operation counts changes per element. Archive tests compare exact bytes
 * or read hand-built records under a chosen version map. Elements take their layer while being
 * constructed, so the current layer has to be set before an element is created.
 */
#include "ComponentBase.h"
#include "DrawingElement.h"
#include "DrawingTestSupport.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace entity_test {
// The archive tests repeat some of these schema numbers: 12 for CMaterial and 3 for CLayer are
// expected inside stored class records, so a change here has to be made there too.
PD_IMPLEMENT_PERSISTENT_CLASS(CMaterial, CEntity, kestor::mfc::VersionableSchema(12))
PD_IMPLEMENT_PERSISTENT_CLASS(CStrayMaterial, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CMaterialManager, CEntity, kestor::mfc::VersionableSchema(4))
PD_IMPLEMENT_PERSISTENT_CLASS(CLayer, CEntity, kestor::mfc::VersionableSchema(3))
PD_IMPLEMENT_PERSISTENT_CLASS(CLayerManager, CEntity, kestor::mfc::VersionableSchema(4))
}  // namespace entity_test

namespace drawing_element_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::mfc::CArchive;

// Cannot carry a material (as the sketch axes and section planes).
class Bare : public CDrawingElement {
 public:
  // With this answer both SetMaterial and SetMaterialColor leave the element without a material,
  // and the refused material gains no use.
  bool CanHaveMaterial() const override { return false; }
};

// A model with a material manager and a layer manager whose first layer is the default layer.
class DrawingElementTest : public EntityTest {
 protected:
  // The addresses taken here are of members that are already constructed. The model is declared
  // last and so destroyed first, while the managers and layers it points to still exist.
  DrawingElementTest() {
    layers.held = {&defaultLayer, &layer};
    // With the default layer current, a new element stores a null layer. Tests that need a stored
    // layer from construction switch this to the other layer first.
    layers.current = &defaultLayer;
    model.materials = &materials;
    model.layers = &layers;
  }

  CMaterialManager materials;
  CLayer defaultLayer{true};
  CLayer layer;
  CLayerManager layers;
  ActiveModel model;
};

// The flags of a freshly constructed element; expected values in later tests are built up from
// these two bits.
constexpr uint32_t kShadows = CDrawingElement::kCastsShadows | CDrawingElement::kReceivesShadows;

// Separates the stored layer field from the layer an element answers with: the default layer is
// stored as null and looked up through the active model when asked for.
TEST_F(DrawingElementTest, NewElementsTakeTheCurrentLayerUnlessItIsTheDefault) {
  const CDrawingElement onDefault;
  EXPECT_EQ(onDefault.GetFlags(), kShadows);
  EXPECT_EQ(onDefault.GetLayerField(), nullptr);
  EXPECT_TRUE(onDefault.IsOnDefaultLayer());
  EXPECT_EQ(onDefault.GetLayer(), &defaultLayer) << "the model's default layer stands in";
  EXPECT_EQ(onDefault.GetMaterial(), nullptr);

  layers.current = &layer;
  const CDrawingElement onLayer;
  EXPECT_EQ(onLayer.GetLayerField(), &layer);

  // Without an active model there is no default layer to fall back on, so the null field comes
  // through as a null answer.
  SetActiveModel(nullptr);
  const CDrawingElement alone;
  EXPECT_EQ(alone.GetLayer(), nullptr);
  EXPECT_TRUE(alone.SupportsPersistentId());
  EXPECT_TRUE(alone.IsDrawingElement());
  EXPECT_EQ(alone.GetClassId(), kClassDrawingElement);
  EXPECT_EQ(Utf8(alone.GetClassName()), "CDrawingElement");
}

// Calls each setter twice, first with the value the element already has and then with the
// opposite, and compares the change count after each call.
TEST_F(DrawingElementTest, SettersMarkOnlyRealChanges) {
  FakeUndoManager undo;
  CDrawingElement element;
  struct Case {
    const char* name;
    void (CDrawingElement::*set)(bool);
    bool (CDrawingElement::*get)() const noexcept;
    // Must equal the state after construction; otherwise the first call would be a real change and
    // the equal-value check would fail.
    bool initial;
  };
  const Case cases[] = {
      {"hidden", &CDrawingElement::SetHidden, &CDrawingElement::IsHidden, false},
      {"casts", &CDrawingElement::SetCastsShadows, &CDrawingElement::CastsShadows, true},
      {"receives", &CDrawingElement::SetReceivesShadows, &CDrawingElement::ReceivesShadows, true},
      {"soft", &CDrawingElement::SetSoft, &CDrawingElement::IsSoft, false},
      {"locked", &CDrawingElement::SetLocked, &CDrawingElement::IsLocked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One element serves all the cases, so counts are compared with the count at the start of the
    // case and not with zero.
    const int before = undo.Operation().ChangesOf(&element);
    (element.*c.set)(c.initial);
    EXPECT_EQ(undo.Operation().ChangesOf(&element), before) << "an equal value marks nothing";
    (element.*c.set)(!c.initial);
    EXPECT_EQ((element.*c.get)(), !c.initial);
    EXPECT_EQ(undo.Operation().ChangesOf(&element), before + 1);
  }
  element.SetSmooth(true);
  EXPECT_TRUE(element.IsSmooth());
  // Taken after SetSmooth so that whatever that call marked stays out of the comparisons below.
  const int before = undo.Operation().ChangesOf(&element);
  // The second flag and the selected flag do change the element, yet neither is recorded as a
  // change for undo.
  element.SetSecondFlag(true);
  element.SetSelected(true);
  EXPECT_TRUE(element.GetSecondFlag());
  EXPECT_TRUE(element.IsSelected());
  EXPECT_EQ(undo.Operation().ChangesOf(&element), before);

  element.SetLayer(&defaultLayer);
  EXPECT_EQ(undo.Operation().ChangesOf(&element), before) << "the default layer is stored as none";
  element.SetLayer(&layer);
  EXPECT_EQ(element.GetLayerField(), &layer);
  element.SetLayer(&defaultLayer);
  EXPECT_EQ(element.GetLayerField(), nullptr);
  // The two changes are null to layer and layer back to null. The first SetLayer call turned the
  // default layer into null, which the field already held.
  EXPECT_EQ(undo.Operation().ChangesOf(&element), before + 2);
}

// Follows the use count through setting, copying, replacing and erasing. Only SetMaterial and
// erasing move it here; copy construction shares the bare pointer.
TEST_F(DrawingElementTest, MaterialUsesFollowSetMaterialEraseAndCopies) {
  CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  CMaterial blue(CColor::FromRGBA(0, 0, 255, 255));
  auto* element = new CDrawingElement;
  element->SetMaterial(&red);
  element->SetMaterial(&red);
  EXPECT_EQ(red.uses, 1) << "the same material twice counts once";
  {
    // Destroying the copy does not release a use either: the count is still 1 after this block,
    // which is why replacing red below brings it to exactly 0.
    const CDrawingElement copy(*element);
    EXPECT_EQ(copy.GetMaterial(), &red);
    EXPECT_EQ(red.uses, 1) << "copies add no use";
  }
  element->SetMaterial(&blue);
  EXPECT_EQ(red.uses, 0);
  EXPECT_EQ(blue.uses, 1);
  // Only the sum is checked, so the test does not fix how the three notifications are split
  // between the two materials.
  EXPECT_EQ(red.notified + blue.notified, 3) << "setting notifies";
  // The element was created with new and is not touched or deleted after this call.
  EraseNow(element);
  EXPECT_EQ(blue.uses, 0) << "erasing releases the use";
  EXPECT_EQ(blue.notified, 2);

  Bare bare;
  bare.SetMaterial(&red);
  EXPECT_EQ(bare.GetMaterial(), nullptr);
  EXPECT_EQ(red.uses, 0);
  bare.SetMaterialColor(CColor::FromRGBA(1, 2, 3, 255), true);
  EXPECT_EQ(bare.GetMaterial(), nullptr);
}

TEST_F(DrawingElementTest, MaterialColorComesFromTheActiveManager) {
  CDrawingElement element;
  const CColor green = CColor::FromRGBA(0, 255, 0, 255);
  // A default-constructed colour stands for no material, so the element stays without one although
  // a manager is available.
  element.SetMaterialColor(CColor(), true);
  EXPECT_EQ(element.GetMaterial(), nullptr);
  element.SetMaterialColor(green, true);
  // The element hands out the base type; the cast reaches the counters and the colour switches of
  // the test material.
  auto* material = static_cast<CMaterial*>(element.GetMaterial());
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->GetColor(), green);
  EXPECT_EQ(material->uses, 1);
  EXPECT_EQ(element.GetMaterialColor(), green);
  element.SetMaterialColor(green, true);
  EXPECT_EQ(material->uses, 1) << "already that plain colour";

  // Once the material is no longer a plain colour, the element reports the material's texture
  // colour in place of green.
  material->plainColor = false;
  EXPECT_EQ(element.GetMaterialColor(), material->textureColor);

  // The element cannot obtain a material for the new colour now. It still gives up the old one, so
  // the use count falls from 1 to 0 and green does not linger.
  model.materials = nullptr;
  element.SetMaterialColor(CColor::FromRGBA(7, 7, 7, 255), false);
  EXPECT_EQ(element.GetMaterial(), nullptr) << "without a manager the element has no material";
  EXPECT_EQ(material->uses, 0);
}

// CopyFrom exchanges contents with its source, so b is changed as well: it ends up with the hidden
// flag and the red material that a had.
TEST_F(DrawingElementTest, CopyFromSwapsWithoutTouchingUseCounts) {
  CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  CDrawingElement a;
  CDrawingElement b;
  a.SetMaterial(&red);
  a.SetHidden(true);
  a.SetSelected(true);
  // Sets all the carried bits in a, so that the flag comparison after the swap would show any that
  // survived.
  a.SetCarriedFlags(CDrawingElement::kCarriedFlags);
  b.SetLayer(&layer);
  b.SetLocked(true);
  a.CopyFrom(b);
  // The selected and hidden flags of a are gone too; what remains is b's state, the shadow
  // defaults plus locked.
  EXPECT_EQ(a.GetFlags(), kShadows | CDrawingElement::kLocked) << "bits 6 to 13 cleared";
  EXPECT_EQ(a.GetMaterial(), nullptr);
  EXPECT_EQ(a.GetLayerField(), &layer);
  EXPECT_EQ(b.GetMaterial(), &red);
  EXPECT_TRUE(b.IsHidden());
  // The single reference moved from a to b, so one use is still the right count without any
  // adjustment.
  EXPECT_EQ(red.uses, 1);

  std::unique_ptr<CEntity> clone(b.Clone());
  auto* copy = kestor::mfc::DynamicDowncast<CDrawingElement>(clone.get());
  ASSERT_NE(copy, nullptr);
  // A clone shares the material pointer but not the identity: its entity id starts at 0.
  EXPECT_EQ(copy->GetEntityId(), 0);
  EXPECT_EQ(copy->GetMaterial(), &red);
}

// Unlike the copy constructor and CopyFrom, this copy goes through counted references, so the
// source and the target each hold a use of red.
TEST_F(DrawingElementTest, CopyDrawingPropertiesCarriesAllButLockedAndSelected) {
  CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  CDrawingElement source;
  source.SetHidden(true);
  source.SetCastsShadows(false);
  source.SetSoft(true);
  source.SetSmooth(true);
  source.SetLocked(true);
  source.SetSelected(true);
  source.SetSecondFlag(true);
  // One bit from the carried range, to show that these bits travel along with the named flags.
  source.SetCarriedFlags(1u << 8);
  source.SetMaterial(&red);
  source.SetLayer(&layer);
  source.AddAttribute(new CAttributeNamed(u"d"));

  CDrawingElement target;
  target.CopyDrawingPropertiesFrom(source);
  // The casts-shadows bit is missing because the source switched it off, and the copy overrides
  // the target's default. Locked and selected were set in the source but do not arrive.
  EXPECT_EQ(target.GetFlags(), CDrawingElement::kHidden | CDrawingElement::kReceivesShadows | CDrawingElement::kSoft |
                                   CDrawingElement::kSmooth | (1u << 8));
  EXPECT_TRUE(target.GetSecondFlag());
  EXPECT_EQ(target.GetMaterial(), &red);
  EXPECT_EQ(red.uses, 2);
  EXPECT_EQ(target.GetLayerField(), &layer);
  ASSERT_NE(target.GetAttributeContainer(), nullptr);
  EXPECT_NE(target.GetAttributeContainer()->GetAt(0), source.GetAttributeContainer()->GetAt(0)) << "duplicated";
  // Each element has its own attribute after the duplication, so each one has to be removed from
  // its own container.
  RemoveNow(target, target.GetAttributeContainer()->GetAt(0));
  RemoveNow(source, source.GetAttributeContainer()->GetAt(0));
  source.SetMaterial(nullptr);
  target.SetMaterial(nullptr);
}

TEST_F(DrawingElementTest, RemoveFromComponentGoesThroughTheComponent) {
  TestComponent component;
  auto* element = new CDrawingElement;
  // A null component is refused with false; a real one is asked to do the removal and records the
  // element.
  EXPECT_FALSE(element->RemoveFromComponent(nullptr));
  EXPECT_TRUE(element->RemoveFromComponent(&component));
  EXPECT_EQ(component.removed, std::vector<CDrawingElement*>{element});
}

// --- display ------------------------------------------------------------------------------------

TEST_F(DrawingElementTest, VisibilityInAContext) {
  // The steps build on each other: the element stays hidden from here on, and each later step adds
  // a stronger rule that overturns the previous answer.
  RecordingContext context;
  CDrawingElement element;
  EXPECT_TRUE(element.IsVisibleInContext(&context));
  element.SetHidden(true);
  EXPECT_FALSE(element.IsVisibleInContext(&context));
  EXPECT_TRUE(element.IsHiddenInContext(nullptr));
  context.options.drawHidden = true;
  EXPECT_TRUE(element.IsVisibleInContext(&context)) << "drawn with DrawHidden";
  // DrawHidden lifts only the element's own hidden flag. The element stores no layer, so the
  // hidden state is taken from the model's default layer.
  defaultLayer.hidden = true;
  EXPECT_FALSE(element.IsVisibleInContext(&context)) << "unless its layer is hidden";
  context.overrideLayer = &layer;
  EXPECT_FALSE(element.IsLayerHidden(&context)) << "the override layer stands in for a missing layer";
  context.overrideLayer = nullptr;
  element.SetSelected(true);
  EXPECT_TRUE(element.IsVisibleInContext(&context)) << "selected elements show even when hidden";
  // Being skipped by the context outranks even selection, which had just made the hidden element
  // visible.
  context.skipped = &element;
  EXPECT_FALSE(element.IsVisibleInContext(&context));

  SetActiveModel(nullptr);
  const CDrawingElement alone;
  EXPECT_FALSE(alone.IsLayerHidden(nullptr)) << "no layer to ask";
}

// Walks through the order in which a colour is chosen: the element's own material, then the
// context's default material, then the foreground. Selection overrides these, and locking
// overrides selection.
TEST_F(DrawingElementTest, DisplayColors) {
  RecordingContext context;
  CDrawingElement element;
  EXPECT_EQ(element.GetDisplayColor(context), context.options.foreground);

  CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  element.SetMaterial(&red);
  EXPECT_EQ(element.GetDisplayColor(context), red.color);
  element.SetMaterial(nullptr);
  context.defaultMaterial = &red;
  EXPECT_EQ(element.GetDisplayColor(context), red.color) << "the context's default material";

  CMaterial layerColor(CColor::FromRGBA(0, 99, 0, 255));
  CMaterial overrideColor(CColor::FromRGBA(0, 0, 99, 255));
  CLayer overrideLayer;
  overrideLayer.material = &overrideColor;
  layer.material = &layerColor;
  // By-layer display ignores the context's default material: it is still red here, yet the answer
  // is null because the default layer has none.
  context.options.byLayer = true;
  EXPECT_EQ(element.GetDisplayMaterial(&context), nullptr) << "the default layer has no material";
  context.overrideLayer = &overrideLayer;
  EXPECT_EQ(element.GetDisplayMaterial(&context), &overrideColor);
  // The override layer is still set, but it only stands in for a missing layer; an element with a
  // stored layer uses that layer's material.
  element.SetLayer(&layer);
  EXPECT_EQ(element.GetDisplayMaterial(&context), &layerColor);

  element.SetSelected(true);
  EXPECT_EQ(element.GetDisplayColor(context), context.options.highlight);
  element.SetLocked(true);
  EXPECT_EQ(element.GetDisplayColor(context), context.options.locked);

  CDrawingElement lockedInstance;
  lockedInstance.SetLocked(true);
  CDrawingElement selectedInstance;
  selectedInstance.SetSelected(true);
  CDrawingElement inside;
  // The element inside has neither flag itself. Its answers come from the instances on the path,
  // and with one locked and one selected the locked colour wins.
  context.path = {&lockedInstance, &selectedInstance};
  EXPECT_TRUE(inside.IsInSelectedPath(&context));
  EXPECT_TRUE(inside.IsInLockedPath(&context));
  EXPECT_FALSE(inside.IsInHiddenPath(&context));
  EXPECT_EQ(inside.GetDisplayColor(context), context.options.locked) << "inside a locked instance";
  SetSelectionColorOn(false);
  EXPECT_NE(inside.GetDisplayColor(context), context.options.locked);
  // The switch is not part of this test's objects, so it is turned back on before going further;
  // the locked colour expected below depends on it.
  SetSelectionColorOn(true);

  // Two calls but one recorded colour: the first passes on the locked colour, the second has
  // nothing to pass on.
  inside.ApplyDisplayColor(context);
  inside.ApplyColor(context, CColor());
  EXPECT_EQ(context.colors, std::vector<CColor>{context.options.locked}) << "a colour of 0 is not handed on";
}

TEST_F(DrawingElementTest, FadingTowardTheBackground) {
  RecordingContext context;
  CDrawingElement element;
  // Starting from black makes the red channel show directly how far the colour has moved. Modes 0
  // and 1 leave it at 0, mode 2 goes all the way to 255, and mode 3 stops halfway, 255 / 2 = 127
  // in whole numbers.
  const CColor black = CColor::FromRGBA(0, 0, 0, 255);
  struct Case {
    int32_t mode;
    uint8_t expected;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 255}, Case{3, 127}}) {
    context.fadeMode = c.mode;
    // The colour is changed in place, so every mode needs a new black one.
    CColor color = black;
    element.FadeTowardBackground(context, color);
    EXPECT_EQ(color.GetRed(), c.expected) << "mode " << c.mode;
    EXPECT_EQ(CDrawingElement::IsContextFading(context), c.mode > 1);
  }
}

TEST_F(DrawingElementTest, BaseDisplayAnswers) {
  CDrawingElement element;
  // Non-zero start values show that the call writes zeros even though it returns false.
  double nearest = 5;
  double farthest = 5;
  RecordingContext context;
  EXPECT_FALSE(element.GetDistanceRange(context, nearest, farthest));
  EXPECT_EQ(nearest, 0.0);
  EXPECT_EQ(farthest, 0.0);
  // The base element has no extent, and its box is inverted, with the minimum far above the
  // maximum. Code that uses the box has to expect this for an empty element.
  const kestor::geometry::CBoundingBox3d box = element.GetBoundingBox();
  EXPECT_EQ(box.xmin, 1e30);
  EXPECT_EQ(box.xmax, -1e30);
  EXPECT_TRUE(element.MeetsRegion(nullptr));
  EXPECT_FALSE(element.CanExplode());
  EXPECT_TRUE(element.UsesHighlightColors());
  EXPECT_TRUE(element.CanHaveMaterial());
}

// --- archive ------------------------------------------------------------------------------------

TEST_F(DrawingElementTest, RecordBytesPerTarget) {
  CDrawingElement element;
  element.SetHidden(true);
  element.SetSmooth(true);
  element.SetLocked(true);
  // One byte per flag: hidden, the two shadow flags, soft, then smooth. Locked is not among them
  // because older targets do not store it.
  const archive_test::Bytes flags{1, 1, 1, 0, 1};
  const archive_test::Bytes none{0, 0};
  struct Case {
    int32_t target;
    archive_test::Bytes bytes;
  };
  // The pair right before the flags is the null material and the last pair the null layer. What
  // precedes the material depends on the target: nothing at 3000, two bytes from 4000 to 6000,
  // three at 19000. The single 1 after the flags is locked, stored from 5000 on.
  const Case cases[] = {
      {3000, Concat({none, flags, none})},
      {4000, Concat({none, none, flags, none})},
      {5000, Concat({none, none, flags, {1}, none})},
      {6000, Concat({none, none, flags, {1}, none})},
      {19000, Concat({none, {0}, none, flags, {1}, none})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StoreFor(c.target, [&](CArchive& ar) { element.Serialize(ar); }), c.bytes) << c.target;
  }
}

TEST_F(DrawingElementTest, RecordsRoundTripWithMaterialAndLayer) {
  CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  CDrawingElement element;
  element.SetMaterial(&red);
  element.SetLayer(&layer);
  element.SetSoft(true);
  element.SetLocked(true);
  // One target on each side of 5000, where the locked byte begins.
  for (int32_t target : {4000, 19000}) {
    SCOPED_TRACE(target);
    const archive_test::Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(&element); });
    EXPECT_TRUE(Holds(bytes, archive_test::ClassRecordBytes(12, "CMaterial")));
    EXPECT_TRUE(Holds(bytes, archive_test::ClassRecordBytes(3, "CLayer")));
    CDrawingElement* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    auto* material = static_cast<CMaterial*>(read->GetMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->uses, 1) << "a loaded reference gains one use";
    EXPECT_EQ(material->notified, 0) << "without notification";
    EXPECT_NE(read->GetLayerField(), nullptr);
    EXPECT_TRUE(read->IsSoft());
    EXPECT_EQ(read->IsLocked(), target >= 5000) << "4000 stores no locked byte";
    // Loading created a new layer and material that nothing else here owns. The layer is reached
    // through the element, so it has to be deleted before the element is.
    delete read->GetLayerField();
    delete material;
    delete read;
  }
}

// Feeds one hand-built record per class version to the reader. Versions 0, 1, 3 and 4 store a
// colour and versions 5 to 9 a material reference; the layer arrives with version 4, and flags a
// version lacks keep their constructed values.
TEST_F(DrawingElementTest, ReadsEveryClassVersion) {
  const archive_test::Bytes color{0x10, 0x20, 0x30, 0xFF};
  const archive_test::Bytes none{0, 0};
  using F = CDrawingElement;
  struct Case {
    int32_t version;
    archive_test::Bytes bytes;
    uint32_t flags;
    bool colorMaterial;
    bool layerRead;
  };
  // Version 2 has a hidden byte and a byte telling whether a material follows. Version 6 adds the
  // two shadow flags. In version 7 a single byte sets both soft and smooth; version 8 gives each
  // its own byte, and version 9 appends locked.
  const Case cases[] = {
      {0, color, kShadows, true, false},
      {1, Concat({color, {1}}), kShadows | F::kHidden, true, false},
      {2, {1, 0}, kShadows | F::kHidden, false, false},
      {3, Concat({color, {1}}), kShadows | F::kHidden, true, false},
      {4, Concat({color, {1}, none}), kShadows | F::kHidden, true, true},
      {5, Concat({none, {1}, none}), kShadows | F::kHidden, false, true},
      {6, Concat({none, {1, 0, 0}, none}), F::kHidden, false, true},
      {7, Concat({none, {1, 0, 0, 1}, none}), F::kHidden | F::kSoft | F::kSmooth, false, true},
      {8, Concat({none, {1, 0, 0, 1, 0}, none}), F::kHidden | F::kSoft, false, true},
      {9, Concat({none, {1, 0, 0, 1, 0, 1}, none}), F::kHidden | F::kSoft | F::kLocked, false, true},
  };
  // Elements now start with a non-null layer, so a null read from the record can be told from a
  // layer that was not read at all.
  layers.current = &layer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CDrawingElement element;
    element.SetSelected(true);
    // The byte 0x5A is appended to each record. A reader that takes one byte too few or too many
    // would not find it here.
    uint8_t sentinel = 0;
    LoadWith(VersionMapOf({{"CEntity", 2}, {"CDrawingElement", c.version}}), Concat({c.bytes, {0x5A}}),
             [&](CArchive& ar) {
               element.Serialize(ar);
               ar.ReadByte(sentinel);
             });
    EXPECT_EQ(sentinel, 0x5A) << "the record is read exactly";
    EXPECT_EQ(element.GetFlags(), c.flags) << "selected is cleared";
    // Versions before 4 hold no layer, so the one chosen at construction stays; later ones
    // overwrite it with the null reference.
    EXPECT_EQ(element.GetLayerField(), c.layerRead ? nullptr : &layer);
    auto* material = static_cast<CMaterial*>(element.GetMaterial());
    ASSERT_EQ(material != nullptr, c.colorMaterial);
    if (material != nullptr) {
      EXPECT_EQ(material->GetColor(), CColor::FromRGBA(0x10, 0x20, 0x30, 0xFF));
      EXPECT_EQ(material->notified, 0);
      EXPECT_EQ(material->uses, 1);
      // Every colour case uses the same colour and may get the same material again, so its use is
      // released and its notification count reset for the next case.
      element.SetMaterial(nullptr);
      material->notified = 0;
    }
  }

  CDrawingElement noColor;
  // Five zero bytes are a whole version 3 record: four for the colour and one for hidden.
  LoadWith(VersionMapOf({{"CEntity", 2}, {"CDrawingElement", 3}}), {0, 0, 0, 0, 0},
           [&](CArchive& ar) { noColor.Serialize(ar); });
  EXPECT_EQ(noColor.GetMaterial(), nullptr) << "colour 0 is no material";
  EXPECT_EQ(noColor.GetLayerField(), &layer) << "the layer construction chose";
}

TEST_F(DrawingElementTest, ElementsReadAsObjectsTakeTheirFlagsAsReadInPlace) {
  // Read as a new object (the tables exist), an element without material and layer takes its
  // null references and flags in one step; read in place on a fresh archive, the same bytes go
  // the whole way. Any non-zero byte is a set flag.
  const archive_test::Bytes none{0, 0};
  // The patterns include non-zero values other than 1, such as 0x80 and 0x7F, which a comparison
  // with 1 would misread as unset.
  const archive_test::Bytes patterns[] = {
      {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {0x80, 0, 2, 0, 0xFF, 0}, {0, 1, 0, 0x7F, 1, 0x80}};
  // The two 0xFF bytes are the archive's mark for a class seen for the first time. The class
  // record says 9 in every case, while the version map decides which layout is read.
  const archive_test::Bytes newElement = Concat({{0xFF, 0xFF}, archive_test::ClassRecordBytes(9, "CDrawingElement")});
  for (int32_t version : {6, 7, 8, 9}) {
    // Gives 3, 4, 5 and 6 flag bytes for versions 6, 7, 8 and 9; the rest of the pattern is cut
    // off.
    const auto count = static_cast<std::ptrdiff_t>(version >= 9 ? 6 : version - 3);
    for (const archive_test::Bytes& pattern : patterns) {
      SCOPED_TRACE(testing::Message() << version << " " << int{pattern[0]} << int{pattern[2]} << int{pattern[4]});
      const archive_test::Bytes record = Concat({none, archive_test::Bytes(pattern.begin(), pattern.begin() + count), none});
      const auto map = [&] { return VersionMapOf({{"CEntity", 2}, {"CDrawingElement", version}}); };
      // The element read in place supplies the expected flags, so the two ways of reading are held
      // to each other and not to fixed values.
      CDrawingElement inPlace;
      LoadWith(map(), record, [&](CArchive& ar) { inPlace.Serialize(ar); });
      CDrawingElement* read = nullptr;
      uint8_t sentinel = 0;
      LoadWith(map(), Concat({newElement, record, {0x5A}}), [&](CArchive& ar) {
        ar >> read;
        ar.ReadByte(sentinel);
      });
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(sentinel, 0x5A) << "the record is read exactly";
      EXPECT_EQ(read->GetFlags(), inPlace.GetFlags());
      EXPECT_EQ(read->GetMaterial(), nullptr);
      EXPECT_EQ(read->GetLayerField(), nullptr);
      delete read;
    }
  }

  // A layer without a material: the whole way.
  layers.current = &layer;
  // The current layer was changed just before, so this element stores it at construction and its
  // record has a real layer but a null material.
  CDrawingElement element;
  element.SetHidden(true);
  const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&element); });
  CDrawingElement* read = nullptr;
  LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { ar >> read; });
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->GetLayerField(), nullptr);
  EXPECT_TRUE(read->IsHidden());
  EXPECT_EQ(read->GetMaterial(), nullptr);
  delete read->GetLayerField();
  delete read;
}

// The optional material has to be read in full to get past it in the archive, but the element does
// not keep it.
TEST_F(DrawingElementTest, VersionTwoReadsAndDropsItsOptionalMaterial) {
  CMaterial stored;
  const archive_test::Bytes material = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&stored); });
  CDrawingElement element;
  // The two leading bytes mean not hidden and a material follows. The map names CMaterial 12
  // because the material bytes were stored with that schema.
  LoadWith(VersionMapOf({{"CEntity", 2}, {"CDrawingElement", 2}, {"CMaterial", 12}}), Concat({{0, 1}, material}),
           [&](CArchive& ar) { element.Serialize(ar); });  // LeakSanitizer holds the archive to freeing it
  EXPECT_EQ(element.GetMaterial(), nullptr);
}

TEST_F(DrawingElementTest, RegisteredInEveryMap) {
  EXPECT_EQ(kestor::mfc::FindRuntimeClass("CDrawingElement"), &CDrawingElement::s_runtimeClass);
  EXPECT_EQ(CDrawingElement::s_runtimeClass.m_wSchema, kestor::mfc::VersionableSchema(9));
  EXPECT_EQ(CDrawingElement::s_runtimeClass.m_pBaseClass, &CEntity::s_runtimeClass);
  for (int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    // Class version 8 has no locked byte and version 9 does, which is why records for targets
    // below 5000 end without it.
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CDrawingElement"), version < 5000 ? 8 : 9)
        << version;
  }
}

// --- validity -----------------------------------------------------------------------------------

TEST_F(DrawingElementTest, ChecksMaterialAndLayerAgainstTheModel) {
  // The element reaches this model through its parent. It shares the fixture's managers, so what
  // counts as known is membership in their held lists: held and layer are listed, loose and stray
  // are not.
  TestModel owner;
  owner.materials = &materials;
  owner.layers = &layers;
  ProbeEntity parent;
  parent.model = &owner;
  CMaterial held(CColor::FromRGBA(1, 2, 3, 255));
  CMaterial loose(CColor::FromRGBA(4, 5, 6, 255));
  CLayer stray;
  materials.held.push_back(&held);

  struct Case {
    int32_t mode;
    bool badMaterial;
    bool badLayer;
    int32_t result;
    const char* problems;
  };
  // Modes 0 and 2 only report, leaving the result at repairable. Mode 1 clears both bad
  // references, marks each message as fixed and returns valid.
  const Case cases[] = {
      {0, false, false, kValid, ""},
      {0, true, false, kRepairable, "The material for CDrawingElement (%d) not valid\n"},
      {2, false, true, kRepairable, "The layer for CDrawingElement (%d) not valid\n"},
      {1, true, true, kValid,
       "The material for CDrawingElement (%d) not valid - fixed\nThe layer for CDrawingElement (%d) not valid - fixed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problems);
    CDrawingElement element;
    element.SetParent(&parent);
    element.SetMaterial(c.badMaterial ? &loose : &held);
    element.SetLayer(c.badLayer ? &stray : &layer);
    // Problem text collects across checks, so it is emptied before each case to compare only this
    // case's messages.
    ClearValidityProblems();
    ValidityCache cache;
    EXPECT_EQ(element.CheckValidity(c.mode, &cache), c.result);
    std::string expected = c.problems;
    // Replaces each placeholder with the element's id. The mode 1 text has two, hence the loop,
    // which ends because an id contains no placeholder.
    for (size_t at; (at = expected.find("%d")) != std::string::npos;) {
      expected.replace(at, 2, std::to_string(element.GetEntityId()));
    }
    EXPECT_EQ(Problems(), expected);
    if (c.mode == 1) {
      EXPECT_EQ(element.GetMaterial(), nullptr);
      EXPECT_EQ(element.GetLayerField(), nullptr);
      EXPECT_EQ(loose.uses, 1) << "the repair releases no use";
      // The repair dropped the pointer without lowering the count, so the test sets it back by
      // hand.
      loose.uses = 0;
    } else {
      element.SetMaterial(nullptr);
    }
  }
  CDrawingElement unchecked;
  unchecked.SetParent(&parent);
  unchecked.SetMaterial(&loose);
  EXPECT_EQ(unchecked.CheckValidity(0, nullptr), kValid) << "the manager tests need a cache";
  unchecked.SetMaterial(nullptr);
}

// Covers references of the wrong type, which rank as severely broken rather than repairable.
TEST_F(DrawingElementTest, ChecksReportBrokenReferences) {
  TestModel owner;
  ProbeEntity parent;
  parent.model = &owner;
  // Derives from the material base but is not a CMaterial, so an element accepts it and only the
  // validity check notices.
  CStrayMaterial wrong;
  CMaterial material;
  struct Case {
    CMaterialBase* material;
    bool withManager;
    const char* line;
    const CEntity* alsoBroken;
  };
  const Case cases[] = {
      {&wrong, true, "The material for CDrawingElement (%d) is not a CMaterial\n", &wrong},
      {&material, false, "The model's material manager (accessed from CDrawingElement (%d)) is not a CMaterialManager\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The second case keeps a good material and takes away the manager, so the fault lies with the
    // model and no other entity is expected to be marked.
    owner.materials = c.withManager ? &materials : nullptr;
    CDrawingElement element;
    element.SetParent(&parent);
    element.SetMaterial(c.material);
    ClearValidityProblems();
    ValidityCache cache;
    EXPECT_EQ(element.CheckValidity(0, &cache), kSeverelyBroken);
    std::string expected = c.line;
    expected.replace(expected.find("%d"), 2, std::to_string(element.GetEntityId()));
    EXPECT_EQ(Problems(), expected);
    // The verdict is also entered in the cache under the element, and for a material of the wrong
    // type under the material itself.
    EXPECT_EQ(cache[&element], kSeverelyBroken);
    if (c.alsoBroken != nullptr) {
      EXPECT_EQ(cache[c.alsoBroken], kSeverelyBroken);
    }
    element.SetMaterial(nullptr);
  }

  CDrawingElement element;
  // With checking skipped, the same wrong material that was severely broken above is passed as
  // valid.
  SetValiditySkipped(true);
  element.SetMaterial(&wrong);
  EXPECT_EQ(element.CheckValidity(0, nullptr), kValid) << "skipped";
  element.SetMaterial(nullptr);
}

}  // namespace drawing_element_test
