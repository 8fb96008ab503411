/*
 * Checks how CComponentBehavior is written for each target, read back from old class and file
 * versions, marked as changed, cloned, exchanged and repaired. Expected records are spelled out as
 * byte lists behind the entity part, which the class writes itself, so the tests fix only the
 * bytes that follow that part. Record turns an object into bytes and Load turns hand-made bytes
 * into an object at a chosen class version and file version. The fixture switches undo recording
 * off, and the one test that needs it switches it on and off again.
 */
#include "../../entities/tests/EntityTestSupport.h"
#include "Archive.h"
#include "ComponentBehavior.h"
#include "ModelContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace component_behavior_test {

using namespace entity_test;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::mfc::CArchive;
using kestor::mfc::CVersionInfo;

class BehaviorTest : public EntityTest {
 protected:
  BehaviorTest() { DisableUndoRecording(); }

  // The qualified call runs the base class's Serialize alone, which gives the prefix that the
  // expected records below are built on.
  static Bytes EntityPart(CComponentBehavior& b, int32_t target) {
    return StoreFor(target, [&](CArchive& ar) { b.CEntity::Serialize(ar); });
  }
  static Bytes Record(CComponentBehavior& b, int32_t target) {
    return StoreFor(target, [&](CArchive& ar) { b.Serialize(ar); });
  }
  // Reads `tail` after a plain entity part, with the class at version `v`, from a file of `file`.
  static std::unique_ptr<CComponentBehavior> Load(int32_t v, const Bytes& tail, CVersionInfo file) {
    CComponentBehavior probe;
    // The prefix is written for 19000 and read with CEntity at version 5, whatever class version
    // `v` is under test, so only `tail` has to follow the layout of `v`.
    const Bytes bytes = Concat({EntityPart(probe, 19000), tail});
    auto back = std::make_unique<CComponentBehavior>();
    // Must stay open while Serialize runs: the sun flag depends on the version of the file and not
    // on the class version alone.
    ReadingFileVersionScope version(file);
    LoadWith(VersionMapOf({{"CEntity", 5}, {"CComponentBehavior", v}}), bytes,
             [&](CArchive& ar) { back->Serialize(ar); });
    return back;
  }
};

CComponentBehavior* Sample(CComponentBehavior& b) {
  b.SetSnapsTo(true);
  b.SetSnapToType(2);
  b.SetCutsOpening(true);
  b.SetAlwaysFaceCamera(true);
  b.SetShadowsFaceSun(true);
  b.SetNoScaleMask(0x15);
  return &b;
}

TEST_F(BehaviorTest, RecordsPerTarget) {
  CComponentBehavior b;
  Sample(b);
  // Snaps-to, then cuts-opening, one byte each, then snap type 2 as four bytes with the low byte
  // first.
  const Bytes head = {1, 1, 2, 0, 0, 0};
  struct Case {
    int32_t target;
    Bytes tail;
  };
  // From 5000 on the flag byte holds the camera in bit 0 and the sun in bit 1, so both set give 1
  // + 2 = 3. The mask follows as four bytes in the 7000 and 19000 cases.
  const Case cases[] = {
      {3000, {}},
      {4000, {1}},  // the camera bool alone
      {5000, {3}},
      {6000, {3}},
      {7000, Concat({{3}, Int32Bytes(0x15)})},
      {19000, Concat({{3}, Int32Bytes(0x15)})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Record(b, c.target), Concat({EntityPart(b, c.target), head, c.tail})) << c.target;
  }
  // Shadows are written only with the camera flag.
  b.SetAlwaysFaceCamera(false);
  EXPECT_EQ(Record(b, 6000), Concat({EntityPart(b, 6000), head, {0}}));
}

TEST_F(BehaviorTest, StoredRecordsReadBack) {
  CComponentBehavior b;
  Sample(b);
  // The 3000 record ends before the camera byte and the 4000 record has no sun bit and no mask, so
  // those getters must give false or 0 after the load.
  for (int32_t target : {3000, 4000, 19000}) {
    const Bytes bytes = Record(b, target);
    CComponentBehavior back;
    const CVersionInfo file = CVersionInfo::ForFileFormatVersion(target);
    ReadingFileVersionScope version(file);
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { back.Serialize(ar); });
    EXPECT_TRUE(back.GetSnapsTo()) << target;
    EXPECT_EQ(back.GetSnapToType(), 2u);
    EXPECT_TRUE(back.CutsOpening());
    EXPECT_EQ(back.GetAlwaysFaceCamera(), target >= 4000) << target;
    EXPECT_EQ(back.GetShadowsFaceSun(), target == 19000) << "false from a version-4 file";
    EXPECT_EQ(back.GetNoScaleMask(), target == 19000 ? 0x15 : 0);
  }
}

TEST_F(BehaviorTest, OldClassVersionsAndTheSunFlagByFileVersion) {
  // Version 2: snaps to without reading; cuts opening comes first.
  auto v2 = Load(2, {1, 3, 0, 0, 0}, CVersionInfo(3, 0, 1));
  EXPECT_TRUE(v2->GetSnapsTo());
  EXPECT_TRUE(v2->CutsOpening());
  EXPECT_EQ(v2->GetSnapToType(), 3u);
  // Version 1: no snap type either.
  auto v1 = Load(1, {0}, CVersionInfo(2, 0, 1));
  EXPECT_TRUE(v1->GetSnapsTo());
  EXPECT_FALSE(v1->CutsOpening());
  EXPECT_EQ(v1->GetSnapToType(), 0u);

  const struct {
    CVersionInfo file;
    uint8_t flags;
    bool camera;
    bool sun;
  } cases[] = {
      {CVersionInfo(4, 0, 300), 3, true, false},   // major 4 or lower: never
      {CVersionInfo(5, 0, 150), 1, true, true},    // 5.0 up to build 150: always with the camera
      {CVersionInfo(5, 0, 151), 1, true, false},   // later: bit 1
      {CVersionInfo(5, 1, 100), 3, true, true},
      {CVersionInfo(19, 2, 222), 2, false, false},  // without the camera the member keeps its 0
  };
  for (const auto& c : cases) {
    // Snaps-to 0, cuts-opening 0 and snap type 1 stay fixed while the flag byte varies. Flags 1
    // from 5.0 build 150 still give the sun although bit 1 is clear, and flags 3 from 4.0 do not
    // although it is set.
    auto back = Load(4, {0, 0, 1, 0, 0, 0, c.flags}, c.file);
    EXPECT_EQ(back->GetAlwaysFaceCamera(), c.camera) << c.file.GetMajor() << "." << c.file.GetBuild();
    EXPECT_EQ(back->GetShadowsFaceSun(), c.sun) << c.file.GetMajor() << "." << c.file.GetBuild();
    EXPECT_EQ(back->GetNoScaleMask(), 0);
  }
  // A mask with all 32 bits set comes back as -1, so it is held as a signed value and taken over
  // without a range check.
  auto v5 = Load(5, Concat({{1, 0, 0, 0, 0, 0, 0}, Int32Bytes(0xFFFFFFFFu)}), CVersionInfo(7, 0, 1));
  EXPECT_EQ(v5->GetNoScaleMask(), -1);
}

TEST_F(BehaviorTest, SettersMarkChangesOnlyWhenTheValueDiffers) {
  FakeUndoManager undo;
  EnableUndoRecording();
  CComponentBehavior b;
  b.SetSnapsTo(false);
  // The mask does take a new value here, yet the operation stays empty: unlike the snap type
  // below, it records no change.
  b.SetNoScaleMask(4);
  EXPECT_TRUE(undo.Operation().changes.empty());
  b.SetSnapToType(1);
  EXPECT_EQ(undo.Operation().changes.size(), 1u);

  CComponentBehavior other;
  Sample(other);
  b.CopyFrom(other);
  EXPECT_TRUE(b.GetShadowsFaceSun());
  EXPECT_EQ(b.GetSnapToType(), 2u);
  EXPECT_EQ(b.GetNoScaleMask(), 0x15);
  b.Reset();
  EXPECT_FALSE(b.GetSnapsTo());
  EXPECT_EQ(b.GetNoScaleMask(), 0);
  DisableUndoRecording();
}

TEST_F(BehaviorTest, CloneUndoExchangeAndModel) {
  TestModel model;
  CComponentBehavior b(&model);
  Sample(b);
  EXPECT_EQ(b.GetClassId(), kClassComponentBehavior);
  EXPECT_EQ(b.GetModel(), &model);
  std::unique_ptr<CEntity> clone(b.Clone());
  auto* copy = kestor::mfc::DynamicDowncast<CComponentBehavior>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetModel(), &model);
  EXPECT_EQ(copy->GetSnapToType(), 2u);

  CComponentBehavior plain;
  CEntity& asEntity = plain;
  // Each side ends with what the other had, the model pointer included: `plain` gets &model and
  // `b` gets null.
  b.CopyFrom(asEntity);  // the undo exchange
  EXPECT_FALSE(b.GetSnapsTo());
  EXPECT_TRUE(plain.GetShadowsFaceSun());
  EXPECT_EQ(plain.GetModel(), &model);
  EXPECT_EQ(b.GetModel(), nullptr);
}

TEST_F(BehaviorTest, SnapTypeAboveThreeIsReportedAndFixed) {
  CComponentBehavior b;
  b.SetSnapToType(4);
  // The save mode passes over the snap type, so the value 4 counts as valid here and as repairable
  // in the next check.
  EXPECT_EQ(b.CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(b.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_NE(Problems().find("Snap-to for CComponentBehavior"), std::string::npos) << Problems();
  // The problem text piles up across checks; cleared here, the " - fixed" found below can only
  // come from the repair.
  ClearValidityProblems();
  EXPECT_EQ(b.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_NE(Problems().find(" - fixed\n"), std::string::npos);
  // The repair falls back to 0 and does not clamp to the highest allowed value, 3.
  EXPECT_EQ(b.GetSnapToType(), 0u);
}

}  // namespace component_behavior_test
