/*
 * Checks CRenderingOptions: defaults, archive records old and new, the change codes its setters
 * post, assignment and exchange, access by key, validity repair, and the reaction to a first
 * texture or translucent material. Expected bytes are put together by hand with RecordBuilder, so
 * reading and writing are held to a fixed layout and not just to each other. Store and LoadAs go
 * by a file-format version such as 7000, while LoadVersion goes by a class version such as 17.
 * Codes are posted only for options with an owning model, so the tests that count them set one
 * first and clear the recorder between steps.
 */
#include "PresentationModel.h"
#include "PresentationTestSupport.h"
#include "RenderingOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rendering_options_test {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using entity_test::VersionMapOf;
using kestor::utils::CTypedValue;

const CColor kWhite = CColor::FromRGBA(255, 255, 255, 255);

// The record of a default object for the three targets the tests hold as bytes.
Bytes DefaultRecord(int32_t f) {
  // The record has no field tags, so the order of these calls is the layout and each condition
  // marks where a target gained a field. For 7000 the entity part is two bytes and the blocks from
  // 4000 to 7000 are in, while 3000 has no entity bytes and none of the conditional fields.
  RecordBuilder r;
  r.Add(EntityPartBytes(f));
  r.I32(2).B(false).B(true).B(false);
  // Written for 19000 alone; the read-back test likewise expects StyleProperty1016 to survive only
  // at that target.
  if (f == 19000) r.B(true);
  r.I32(1).Col(0, 0, 0, 0).Col(0, 0, 0, 0).Col(255, 255, 0, 255).Col(128, 128, 128, 255);
  r.B(false).B(false).B(false).B(true).I32(1);
  r.B(false).I32(8).B(true).I32(3);
  if (f >= 5000) r.B(false).I32(4).B(false).I32(5).B(false);
  r.B(false).I32(0).Col(225, 225, 200, 255).Col(128, 128, 200, 255);
  r.F64(0.75).F64(0.5).B(false).B(false);
  if (f >= 6000) {
    r.B(false).Col(0, 0, 0, 0).B(true).F64(-1.0).F64(-1.0);
    r.I32(1);
    r.I32(0).B(true).B(true).B(true).B(false);
  }
  r.Col(140, 165, 255, 255);
  if (f >= 4000) r.Col(0, 0, 0, 0);
  r.Col(63, 147, 63, 255).B(false).B(false).B(true).I32(50);
  r.Col(102, 110, 141, 255).Col(192, 192, 192, 255).Col(255, 0, 0, 255).I32(4).I32(3);
  if (f >= 18000) r.Col(0, 0, 0, 255).B(false);
  r.I32(0).B(true).F64(0.34906585039886595).B(true);
  if (f >= 5000) r.Col(255, 0, 0, 255);
  if (f >= 6000) r.B(true);
  // Targets from 17000 carry the real opacity, by default 0.65. Those from 7000 up to there get a
  // fixed 0.5 whatever the object holds, which is why a source with 0.3 reads back as 0.5 in the
  // round trip.
  if (f >= 17000) {
    r.F64(0.65);
  } else if (f >= 7000) {
    r.F64(0.5);
  }
  if (f >= 8000) r.B(false).B(true).F64(1.0).B(true).F64(0.8);
  return r;
}

Bytes Store(const CRenderingOptions& options, int32_t f) {
  // Serialize handles both directions and so is not const; the cast lets a test store a temporary
  // or a const object.
  return StoreFor(f, [&](kestor::mfc::CArchive& ar) { const_cast<CRenderingOptions&>(options).Serialize(ar); });
}

// Reads with the class versions that the registered map of a file-format version gives.
void LoadAs(CRenderingOptions& options, int32_t f, const Bytes& bytes) {
  LoadWith(entity_test::RegisteredMapCopy(f), bytes, [&](kestor::mfc::CArchive& ar) { options.Serialize(ar); });
}

// Reads a hand-made record of class version d with an entity part that holds nothing.
void LoadVersion(CRenderingOptions& options, int32_t d, const Bytes& bytes) {
  // With CEntity at version 0 no entity bytes come first, so a hand-made record starts directly
  // with the render mode.
  LoadWith(VersionMapOf({{"CRenderingOptions", d}, {"CEntity", 0}}), bytes,
           [&](kestor::mfc::CArchive& ar) { options.Serialize(ar); });
}

// Items 1 to 23 of a record of class version 12 or above (transparency as a byte unless given).
RecordBuilder Prefix(int32_t d, int32_t renderMode, int32_t transparencyWord = -1) {
  // The caller must pick the form of the transparency field to suit d: the tests pass a four-byte
  // word for 17 and 18 and leave it a single byte for 13, 16 and 33. A wrong choice shifts the
  // fields behind it. Most values differ from the defaults, so a skipped read shows up.
  RecordBuilder r;
  r.I32(renderMode);
  if (transparencyWord >= 0) {
    r.I32(transparencyWord);
  } else {
    r.B(false);
  }
  if (d >= 22) r.B(true);
  r.B(true).I32(2).Col(1, 2, 3, 255).Col(4, 5, 6, 255).Col(7, 8, 9, 255).Col(10, 11, 12, 255);
  r.B(true).B(true).B(false).B(false).I32(2);
  r.B(true).I32(9).B(false).I32(7);
  if (d >= 26) r.B(false).I32(4).B(false).I32(5);
  if (d >= 28) r.B(true);
  r.B(true).I32(0).Col(20, 20, 20, 255).Col(30, 30, 30, 255);
  r.F64(0.25).F64(0.125).B(true).B(false);
  if (d >= 29) r.B(false).Col(0, 0, 0, 0).B(true).F64(-1.0).F64(-1.0);
  // Version 33 reads this back through GetUnkeyedMode25; the 3 stands out from the 1 that a
  // default record holds in the same place.
  if (d >= 30) r.I32(3);
  if (d >= 31) r.I32(0).B(true).B(true).B(true).B(false);
  return r;
}

using RenderingOptionsTest = EntityTest;

// The stored horizon color is all zero by default, and GetEffectiveHorizonColor then answers with
// a blend of white and the sky color. GetHorizonColor still gives the stored zero.
TEST_F(RenderingOptionsTest, DefaultsAndTheGettersThatFallBack) {
  CRenderingOptions o;
  EXPECT_EQ(o.GetRenderMode(), 2);
  EXPECT_EQ(o.GetSkyColor(), CColor::FromRGBA(140, 165, 255, 255));
  EXPECT_EQ(o.GetGroundColor(), CColor::FromRGBA(63, 147, 63, 255));
  EXPECT_EQ(o.GetBandColor(), CColor::FromRGBA(0, 0, 0, 127));
  EXPECT_EQ(o.GetUnkeyedColor(), CColor::FromRGBA(204, 204, 204, 51));
  EXPECT_EQ(o.GetBackgroundColor(), kWhite);
  EXPECT_EQ(o.GetForegroundColor(), CColor::FromRGBA(0, 0, 0, 255));
  EXPECT_EQ(o.GetFogColor(), kWhite);
  EXPECT_EQ(o.GetEffectiveHorizonColor(), CColor::Blend(kWhite, o.GetSkyColor(), 0.25));
  EXPECT_TRUE(o.DrawsEdges());
  EXPECT_TRUE(o.HasEdgeEffect(1));
  EXPECT_FALSE(o.HasEdgeEffect(2 | 4 | 8 | 16 | 32));
  EXPECT_EQ(o.GetClassId(), 30);

  // The copy constructor does not take over the band and unkeyed colors, which end up as plain
  // CColor values in the copy, while stored settings such as the sky color do come along.
  CRenderingOptions copy(o);
  EXPECT_EQ(copy.GetBandColor(), CColor());
  EXPECT_EQ(copy.GetUnkeyedColor(), CColor());
  EXPECT_EQ(copy.GetSkyColor(), o.GetSkyColor());
  EXPECT_TRUE(copy.IsAwaitingFirstTexture());
}

TEST_F(RenderingOptionsTest, RecordBytesPerTarget) {
  // 19000 takes the newest branch of each condition in DefaultRecord, 7000 the middle ones with
  // the fixed opacity, and 3000 the bare layout.
  for (int32_t f : {19000, 7000, 3000}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Store(CRenderingOptions(), f), DefaultRecord(f));
  }
}

TEST_F(RenderingOptionsTest, EveryTargetReadsBack) {
  CRenderingOptions source;
  source.SetStyleProperty2008(0.3);
  source.SetHonourSoftEdges(false);
  source.SetHorizonColor(CColor::FromRGBA(1, 2, 3, 4));
  source.SetLockedColor(CColor::FromRGBA(9, 9, 9, 9));
  source.SetDisplayFog(true);
  source.SetStyleProperty1016(false);
  // What a target cannot hold must come back as the default of the reading object, not as the
  // source's value. At 4000, for example, the horizon color returns but the locked color is still
  // the default red.
  for (int32_t f : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(f);
    CRenderingOptions read;
    // Moves the reader off the default mode, so that the 2 expected below can only come from the
    // record.
    read.SetRenderMode(0);
    LoadAs(read, f, Store(source, f));
    EXPECT_EQ(read.GetRenderMode(), 2);
    EXPECT_EQ(read.GetHorizonColor(), f >= 4000 ? CColor::FromRGBA(1, 2, 3, 4) : CColor());
    EXPECT_EQ(read.GetLockedColor(), f >= 5000 ? CColor::FromRGBA(9, 9, 9, 9) : CColor::FromRGBA(255, 0, 0, 255));
    EXPECT_EQ(read.GetDisplayFog(), f >= 6000);
    EXPECT_EQ(read.GetHonourSoftEdges(), f == 3000);  // version 22 and below always honour them
    // At 17000 and above the source's 0.3 returns, from 7000 the fixed 0.5 does, and below that
    // nothing is stored and the default 0.65 stays.
    EXPECT_DOUBLE_EQ(read.GetTransparencyOpacity(), f >= 17000 ? 0.3 : (f >= 7000 ? 0.5 : 0.65));
    EXPECT_EQ(read.GetStyleProperty1016(), f != 19000);
  }
}

TEST_F(RenderingOptionsTest, LegacyTransparencyWordAndOldRenderMode) {
  struct Case {
    int32_t word;
    bool model;
    bool material;
  };
  // A word of 0 turns both kinds of transparency off and 1 means the model kind. The other values,
  // here 2 and 5, mean the material kind.
  for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{5, false, true}}) {
    SCOPED_TRACE(c.word);
    RecordBuilder r = Prefix(17, 2, c.word);
    r.Col(1, 1, 1, 255).Col(2, 2, 2, 255).B(true).B(true).B(false).I32(40);
    // The 30 is the section cut width, which loading clamps to 20 just as the setter does, and the
    // last 1 holds the section display bits.
    r.Col(3, 3, 3, 255).Col(4, 4, 4, 255).Col(5, 5, 5, 255).I32(30).I32(1);
    CRenderingOptions o;
    LoadVersion(o, 17, r);
    EXPECT_EQ(o.GetModelTransparency(), c.model);
    EXPECT_EQ(o.GetMaterialTransparency(), c.material);
    EXPECT_EQ(o.GetSectionCutWidth(), 20);
    EXPECT_EQ(o.GetSectionDisplayBits(), 1);
    EXPECT_EQ(o.GetSkyColor(), CColor::FromRGBA(1, 1, 1, 255));
    // Version 17 has no horizon field between sky and ground, so the color keeps its zero default.
    EXPECT_EQ(o.GetHorizonColor(), CColor());
  }

  // Version 5: the edge display mode is a byte and a render mode of 4 means textured shading.
  RecordBuilder r;
  r.I32(4).B(true).B(false).B(false).Col(1, 1, 1, 255).Col(2, 2, 2, 255).Col(3, 3, 3, 255);
  r.B(true).B(true).B(true);
  CRenderingOptions o;
  // Switched off first, so that the true expected below must come from the old render mode 4,
  // which loads as mode 2 plus texture.
  o.SetTexture(false);
  LoadVersion(o, 5, r);
  EXPECT_EQ(o.GetRenderMode(), 2);
  EXPECT_TRUE(o.GetTexture());
  EXPECT_EQ(o.GetEdgeDisplayMode(), 0);
  EXPECT_TRUE(o.GetDisplayShadows());
  EXPECT_TRUE(o.GetDisplayColorByLayer());

  // Version 2 carries the texture switch early.
  RecordBuilder v2;
  v2.I32(1).B(false).B(false).B(true).Col(1, 1, 1, 255).Col(2, 2, 2, 255).Col(3, 3, 3, 255).B(false).B(false);
  CRenderingOptions o2;
  LoadVersion(o2, 2, v2);
  EXPECT_FALSE(o2.GetTexture());
  EXPECT_EQ(o2.GetEdgeDisplayMode(), 1);
  EXPECT_EQ(o2.GetHighlightColor(), CColor::FromRGBA(3, 3, 3, 255));
}

TEST_F(RenderingOptionsTest, LegacySkyAndGroundOfVersion13) {
  RecordBuilder r = Prefix(13, 1);
  // A sky color of all zeros counts as not set and leaves the default in place. The three switches
  // are whole words in this version, and -1, 1 and 0 are expected to load as false, true and
  // false.
  r.Col(0, 0, 0, 0).Col(9, 8, 7, 255).I32(-1).I32(1).I32(0).I32(77);
  CRenderingOptions o;
  LoadVersion(o, 13, r);
  EXPECT_EQ(o.GetSkyColor(), CColor::FromRGBA(140, 165, 255, 255));
  EXPECT_EQ(o.GetGroundColor(), CColor::FromRGBA(9, 8, 7, 255));
  EXPECT_FALSE(o.GetDrawHorizon());
  EXPECT_TRUE(o.GetDrawGround());
  EXPECT_FALSE(o.GetDrawUnderground());
  EXPECT_EQ(o.GetGroundTransparency(), 77);
  EXPECT_DOUBLE_EQ(o.GetInstanceFade(), 0.125);
  EXPECT_EQ(o.GetFaceBackColor(), CColor::FromRGBA(30, 30, 30, 255));
}

TEST_F(RenderingOptionsTest, LegacySortBytesAndTheMipmappingRecord) {
  // Takes the builder by value and returns it, so each caller can append the closing sort byte
  // that its version needs.
  const auto tail = [](RecordBuilder r) {
    r.Col(1, 1, 1, 255).Col(2, 2, 2, 255).B(true).B(true).B(false).I32(40);
    r.Col(3, 3, 3, 255).Col(4, 4, 4, 255).Col(5, 5, 5, 255).I32(5).I32(2);
    return r;
  };
  CRenderingOptions o16;
  // The chained call yields a reference into a temporary builder, which lives until the end of
  // this statement and so outlasts the load.
  LoadVersion(o16, 16, tail(Prefix(16, 2)).B(false));
  EXPECT_FALSE(o16.GetMaterialTransparency());
  EXPECT_EQ(o16.GetTransparencySort(), 0);

  CRenderingOptions o18;
  LoadVersion(o18, 18, tail(Prefix(18, 2, 1)).Byte(7));
  // The old byte is only a switch: 7 loads as sort 1. Version 33 stores a full integer instead,
  // and its 2 is kept.
  EXPECT_EQ(o18.GetTransparencySort(), 1);
  EXPECT_TRUE(o18.GetModelTransparency());

  // Version 33 ends with the model's mipmapping byte; nothing follows it.
  RecordBuilder r = Prefix(33, 3);
  r.Col(1, 1, 1, 255).Col(0, 0, 0, 0).Col(2, 2, 2, 255).B(true).B(true).B(false).I32(40);
  r.Col(3, 3, 3, 255).Col(4, 4, 4, 255).Col(5, 5, 5, 255).I32(5).I32(2);
  r.I32(2).B(false).F64(0.5).B(false).Col(6, 6, 6, 255).B(false);
  r.Byte(1);
  // The byte goes to the owning model.
  PresentationTestModel model;
  CRenderingOptions o33;
  // The model must be set before loading, because the byte is handed over while the record is
  // read. The test model starts at -1, so a 1 proves the call came.
  o33.SetOwningModel(&model);
  LoadVersion(o33, 33, r);
  EXPECT_EQ(model.mipmapping, 1);
  EXPECT_EQ(o33.GetRenderMode(), 3);
  EXPECT_EQ(o33.GetLockedColor(), CColor::FromRGBA(6, 6, 6, 255));
  EXPECT_EQ(o33.GetUnkeyedMode25(), 3);
  EXPECT_EQ(o33.GetTransparencySort(), 2);
  EXPECT_FALSE(o33.GetHonourSoftEdges());
  // This version has no opacity field, so the default stays.
  EXPECT_DOUBLE_EQ(o33.GetTransparencyOpacity(), 0.65);
}

TEST_F(RenderingOptionsTest, SettersCompareClampAndPost) {
  CodeRecorder posted(kRenderingOptionsChangeNotification);
  CRenderingOptions silent;
  // Without an owning model the value is still clamped and stored, but nothing is posted.
  silent.SetSectionCutWidth(0);
  EXPECT_EQ(silent.GetSectionCutWidth(), 1);
  EXPECT_TRUE(posted.codes.empty());

  CRenderingOptions o;
  o.SetOwningModel(FakeModel());
  o.SetSectionCutWidth(0);
  o.SetSectionCutWidth(25);
  EXPECT_EQ(o.GetSectionCutWidth(), 20);
  // The comparison uses the raw argument: 30 differs from the stored 20, so the setter goes on,
  // clamps to 20 and posts although nothing changed.
  o.SetSectionCutWidth(30);  // clamps to the stored 20 and still posts
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{46, 46, 46}));
  ASSERT_FALSE(posted.subjects.empty());
  EXPECT_EQ(posted.subjects[0], &o);

  posted.codes.clear();
  o.SetEdgeDisplayMode(2);
  // Render mode 0 insists on edge display mode 1. The edge mode therefore drops from 2 to 1 and
  // posts 4 before the render mode posts 1, and the later request for 0 is refused without a post.
  o.SetRenderMode(0);
  EXPECT_EQ(o.GetEdgeDisplayMode(), 1);
  o.SetEdgeDisplayMode(0);
  EXPECT_EQ(o.GetEdgeDisplayMode(), 1);
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{4, 4, 1}));

  posted.codes.clear();
  o.SetFogStartDist(-1.0005);
  EXPECT_DOUBLE_EQ(o.GetFogStartDist(), -1.0);
  o.SetStyleProperty2008(5.0);
  EXPECT_DOUBLE_EQ(o.GetTransparencyOpacity(), 0.8);
  // Only 0.0005 from the stored 0.8, so it counts as equal and posts nothing; the fog distance of
  // -1.0005 above is ignored for the same reason.
  o.SetStyleProperty2008(0.7995);
  o.SetHorizonColor(kWhite);
  o.SetDisplaySectionPlanes(false);
  o.SetDisplaySectionCuts(false);
  o.SetDisplaySectionCuts(false);
  // The 59 belongs to the opacity and the rest to the section switches. The horizon color and the
  // repeated switch-off add no code.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{59, 26, 27, 26}));

  posted.codes.clear();
  o.ToggleSectionDisplayBits(1);
  o.SetSectionDisplayBitsFromStyle(2);
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{26, 26, 27}));
}

TEST_F(RenderingOptionsTest, AssignmentPostsPerChangeThenAll) {
  CodeRecorder posted(kRenderingOptionsChangeNotification);
  CRenderingOptions model;
  model.SetOwningModel(FakeModel());
  // Even an assignment that changes nothing ends with code 0, which tells observers that the pass
  // is over.
  model.Assign(CRenderingOptions());
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{0}));

  posted.codes.clear();
  CRenderingOptions other;
  other.SetSkyColor(kWhite);
  other.SetInactiveFade(0.7505);  // within the tolerance
  other.SetSectionCutWidth(7);
  other.SetHonourSmoothEdges(false);
  model.Assign(other);
  // The sky color gives 49 and the cut width 46, then 0 closes the pass. The smooth-edges switch
  // is carried over as well but has no code here, so an observer must rely on the closing 0 to
  // notice it.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{49, 46, 0}));
  EXPECT_FALSE(model.GetHonourSmoothEdges());
  // The owning model belongs to the target and is not replaced by the source's null.
  EXPECT_EQ(model.GetOwningModel(), FakeModel());

  posted.codes.clear();
  CRenderingOptions scene;
  scene.Assign(other);
  EXPECT_TRUE(posted.codes.empty());
}

TEST_F(RenderingOptionsTest, ExchangeSwapsTheStoredSettings) {
  CRenderingOptions a;
  CRenderingOptions b;
  b.SetRenderMode(4);
  b.SetBandColor(kWhite);
  b.SetShowViewName(false);
  // This is an exchange that also changes its argument: a takes mode 4 while b is left with the 2
  // that a had. ShowViewName is not part of it and stays with its object.
  a.CopyFrom(b);
  EXPECT_EQ(a.GetRenderMode(), 4);
  EXPECT_EQ(b.GetRenderMode(), 2);
  EXPECT_EQ(a.GetBandColor(), kWhite);
  EXPECT_TRUE(a.GetShowViewName());
  EXPECT_FALSE(b.GetShowViewName());
}

TEST_F(RenderingOptionsTest, KeyedAccess) {
  CRenderingOptions o;
  // Keys are case-sensitive, and an unknown one gives an empty value.
  EXPECT_EQ(CRenderingOptions::GetValueByKey(o, "rendermode").GetType(), CTypedValue::kEmpty);
  const CTypedValue mode = CRenderingOptions::GetValueByKey(o, "RenderMode");
  EXPECT_EQ(mode.GetType(), CTypedValue::kInt);
  EXPECT_EQ(mode.ToInt(), 2);
  EXPECT_EQ(CRenderingOptions::GetValueByKey(o, "BackgroundColor").ToColor(), kWhite);
  // Access by key gives the stored color, not the blend that GetEffectiveHorizonColor would
  // return.
  EXPECT_EQ(CRenderingOptions::GetValueByKey(o, "HorizonColor").ToColor(), CColor());

  // A color accepts its packed integer or a text such as a color name; a floating-point value is
  // refused.
  EXPECT_TRUE(CRenderingOptions::SetValueByKey(o, "SkyColor", CTypedValue(static_cast<int32_t>(0x01020304))));
  EXPECT_EQ(o.GetSkyColor().GetPacked(), 0x01020304u);
  EXPECT_TRUE(CRenderingOptions::SetValueByKey(o, "SkyColor", CTypedValue::FromUtf8("red")));
  EXPECT_EQ(o.GetSkyColor(), CColor::FromRGBA(255, 0, 0, 255));
  EXPECT_FALSE(CRenderingOptions::SetValueByKey(o, "SkyColor", CTypedValue(2.5)));
  EXPECT_FALSE(CRenderingOptions::SetValueByKey(o, "NoSuchKey", CTypedValue(true)));

  EXPECT_TRUE(CRenderingOptions::SetValueByKey(o, "SectionCutWidth", CTypedValue(static_cast<int32_t>(50))));
  EXPECT_EQ(o.GetSectionCutWidth(), 20);
  o.SetRenderMode(0);
  // True means that the key and type were accepted, not that the value was kept: render mode 0
  // holds the edge mode at 1. The cut width of 50 above is clamped to 20 in the same way.
  EXPECT_TRUE(CRenderingOptions::SetValueByKey(o, "EdgeDisplayMode", CTypedValue(static_cast<int32_t>(0))));
  EXPECT_EQ(o.GetEdgeDisplayMode(), 1);
  EXPECT_TRUE(CRenderingOptions::SetValueByKey(o, "DisplaySectionCuts", CTypedValue(false)));
  // The default bits are 3, one for planes and two for cuts, so switching the cuts off leaves 1.
  EXPECT_EQ(o.GetSectionDisplayBits(), 1);

  const std::vector<std::string> keys = CRenderingOptions::GetKeys();
  // A new key must raise both counts, and one that sorts to either end also changes the names
  // expected below.
  ASSERT_EQ(keys.size(), 61u);
  EXPECT_EQ(CRenderingOptions::GetKeyCount(), 61u);
  EXPECT_EQ(keys[0], "BackgroundColor");
  EXPECT_EQ(keys[1], "BandColor");
  EXPECT_EQ(keys.back(), "TransparencySort");
}

TEST_F(RenderingOptionsTest, ValidityCheck) {
  CRenderingOptions o;
  o.SetFogStartDist(std::numeric_limits<double>::quiet_NaN());
  o.SetDisplayFog(true);
  o.SetEdgeType(3);
  EXPECT_EQ(o.CheckValidity(kValidityReport, nullptr), kRepairable);
  const std::string name = o.GetDisplayName().ToUtf8();
  // Problems come in the order of the checks, not of the setters: the edge type was set last but
  // is reported first.
  EXPECT_EQ(Problems(), "The face color mode for " + name + " is not valid\nThe fog density for " + name +
                            " is not valid\n");

  // Messages pile up across calls, so they are cleared before the next pass is compared.
  ClearValidityProblems();
  EXPECT_EQ(o.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "The face color mode for " + name + " is not valid - fixed\nThe fog density for " + name +
                            " is not valid - fixed\n");
  // Repair resets the fog as a whole: the end distance goes back to -1 with the start, and the fog
  // is switched off.
  EXPECT_DOUBLE_EQ(o.GetFogStartDist(), -1.0);
  EXPECT_DOUBLE_EQ(o.GetFogEndDist(), -1.0);
  EXPECT_FALSE(o.GetDisplayFog());
  EXPECT_EQ(o.GetEdgeType(), 0);

  ClearValidityProblems();
  o.SetInactiveFade(1.5);
  // The check before saving lets a fade of 1.5 pass, while the plain report calls it repairable.
  EXPECT_EQ(o.CheckValidity(kValidityReportForSave, nullptr), kValid);
  ValidityCache cache;
  EXPECT_EQ(o.CheckValidity(kValidityReport, &cache), kRepairable);
  // The result is filed under the address of the object.
  EXPECT_EQ(cache[&o], kRepairable);
  SetValiditySkipped(true);
  CRenderingOptions skipped;
  skipped.SetInactiveFade(9.0);
  EXPECT_EQ(skipped.CheckValidity(kValidityReport, nullptr), kValid);
}

TEST_F(RenderingOptionsTest, SelectionColorSwitch) {
  EXPECT_TRUE(CRenderingOptions::IsSelectionColorOn());
  CRenderingOptions::SetSelectionColorOn(false);
  EXPECT_FALSE(CRenderingOptions::IsSelectionColorOn());
  // The switch is static and shared by the whole process, so it is put back for the tests that
  // follow.
  CRenderingOptions::SetSelectionColorOn(true);
}

// Stands in for a material, since the two handlers are templates that need only these three
// queries. By default it has no texture and is not translucent, so it triggers neither handler.
struct FakeMaterial {
  bool HasTexture() const { return texture; }
  bool IsTransparent() const { return transparent; }
  bool IsOpaqueTexture() const { return opaqueTexture; }
  bool texture = false;
  bool transparent = false;
  bool opaqueTexture = true;
};

using RenderingOptionsFirstUseTest = entity_test::EntityTest;

TEST_F(RenderingOptionsFirstUseTest, FirstTextureAndFirstTranslucency) {
  CodeRecorder posted(kRenderingOptionsChangeNotification);
  CRenderingOptions o;
  o.SetOwningModel(FakeModel());
  o.SetRenderMode(3);
  o.SetTexture(false);
  o.SetMaterialTransparency(false);
  posted.codes.clear();

  const FakeMaterial plain;
  o.OnTextureApplied(&plain, false);
  // The type must be spelled out because it cannot be deduced from nullptr.
  o.OnTextureApplied<FakeMaterial>(nullptr, false);
  EXPECT_TRUE(o.IsAwaitingFirstTexture());
  FakeMaterial textured;
  textured.texture = true;
  o.OnTextureApplied(&textured, false);
  // The first texture also moves the render mode from 3 to 2, so that the texture can be seen.
  EXPECT_EQ(o.GetRenderMode(), 2);
  EXPECT_TRUE(o.GetTexture());
  EXPECT_FALSE(o.IsAwaitingFirstTexture());
  o.SetTexture(false);
  o.OnTextureApplied<FakeMaterial>(nullptr, true);  // no longer awaited
  EXPECT_FALSE(o.GetTexture());

  o.OnMaterialApplied(&plain);
  EXPECT_TRUE(o.IsAwaitingFirstTranslucency());
  FakeMaterial seeThrough;
  // A texture that is not opaque is enough to count as translucent, even though IsTransparent
  // stays false.
  seeThrough.opaqueTexture = false;
  o.OnMaterialApplied(&seeThrough);
  EXPECT_TRUE(o.GetMaterialTransparency());
  EXPECT_FALSE(o.IsAwaitingFirstTranslucency());
  // Code 1 is the render mode, the first 3 the texture switched on by the handler, the second 3
  // the test's own switch-off, and 41 the material transparency. The calls that were ignored add
  // nothing.
  EXPECT_EQ(posted.codes, (std::vector<int32_t>{1, 3, 3, 41}));
}

}  // namespace rendering_options_test
