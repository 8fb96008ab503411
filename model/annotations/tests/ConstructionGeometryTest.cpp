/*
 * Checks construction lines and points: how they are built, stored, read, edited, hit, validated,
 * shown and picked. Record tests put together the expected bytes by hand, the drawing-element part
 * followed by the guide's own fields, then compare them with what StoreFor wrote and load them
 * through LoadWith with the version map of the same target. Hit and ray tests aim bounded lines
 * along Z at guides whose crossing is easy to work out. Picking tests pass a PickerDouble whose
 * recorded lines, points and segments pile up during a test, so the expected counts depend on the
 * order of the calls.
 */
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "Material.h"
#include "ConstructionGeometry.h"
#include "InstancePath.h"
#include "RenderingOptions.h"
#include "SectionCutPlanes.h"
#include "SectionPlane.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace annotation_test {
namespace construction_geometry_test {

using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::mfc::CArchive;

class GuideTest : public EntityTest {
 protected:
  // Edits in these tests are not recorded for undo. SetStippleMarksOnlyAChange turns recording
  // back on for itself.
  GuideTest() { DisableUndoRecording(); }
};

TEST_F(GuideTest, Constructors) {
  // Two points become an origin, a unit direction and a range along it: (0,0,0) to (10,0,0) gives
  // direction (1,0,0) with parameters 0 to 10.
  const CConstructionLine finite(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  EXPECT_FALSE(finite.IsInfinite());
  EXPECT_EQ(finite.GetBoundedLine().tmin, 0.0);
  EXPECT_EQ(finite.GetBoundedLine().tmax, 10.0);
  EXPECT_EQ(finite.GetBoundedLine().direction.x, 1.0);
  EXPECT_EQ(finite.GetStipple(), STIPPLE_SOLID);
  const CConstructionLine infinite(CLine3d({1, 2, 3}, CUnitVector3d(0, 1, 0)));
  EXPECT_TRUE(infinite.IsInfinite());
  EXPECT_EQ(infinite.GetBoundedLine().origin.z, 3.0);
  // Without arguments the guide is unbounded and runs along Z.
  const CConstructionLine byDefault;
  EXPECT_TRUE(byDefault.IsInfinite());
  EXPECT_EQ(byDefault.GetBoundedLine().direction.z, 1.0);

  // A point made from a position alone keeps the origin as its from position, but is not displayed
  // as a line to it. Giving the second point is what turns that display on.
  const CConstructionPoint point(CPoint3d{1, 2, 3});
  EXPECT_FALSE(point.IsDisplayedAsLine());
  EXPECT_EQ(point.GetFromPosition().x, 0.0);
  const CConstructionPoint drawn(CPoint3d{1, 2, 3}, CPoint3d{0, 0, 1});
  EXPECT_TRUE(drawn.IsDisplayedAsLine());
  EXPECT_EQ(drawn.GetFromPosition().z, 1.0);
  EXPECT_FALSE(point.CanHaveMaterial());
}

TEST_F(GuideTest, LineRecordByTarget) {
  CConstructionLine solid(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  CConstructionLine dashed(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  dashed.SetStipple(STIPPLE_DASHED);
  // The guide's own fields are origin, unit direction, then the start and end parameters. The
  // stipple code follows them and is the part that varies between the cases.
  const Bytes line = Concat({PointBytes({0, 0, 0}), PointBytes({1, 0, 0}), DoubleBytes(0.0), DoubleBytes(10.0)});
  struct Case {
    int32_t target;
    const CConstructionLine* guide;
    uint32_t code;
  };
  // A solid guide is stored as 0 for the targets 4000 and 18000 but as 0xFFFF for 19000, while the
  // dashed code 0x3333 is the same for each target listed.
  const Case cases[] = {{4000, &solid, 0},        {18000, &solid, 0},       {19000, &solid, 0xFFFF},
                        {4000, &dashed, 0x3333},  {8000, &dashed, 0x3333},  {19000, &dashed, 0x3333}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Serialize both stores and loads, so it is not const and the const pointer of the case has to
    // be cast.
    const Bytes record = StoreFor(c.target, [&](CArchive& ar) { const_cast<CConstructionLine*>(c.guide)->Serialize(ar); });
    EXPECT_EQ(record, Concat({DrawingPartBytes(c.target), line, Int32Bytes(c.code)}));
    CConstructionLine read;
    LoadWith(RegisteredMapCopy(c.target), record, [&](CArchive& ar) { read.Serialize(ar); });
    // Both stored forms of solid, 0 and 0xFFFF, must read back as the same stipple.
    EXPECT_EQ(read.GetStipple(), c.guide->GetStipple());
    EXPECT_EQ(read.GetBoundedLine().tmax, 10.0);
  }
}

TEST_F(GuideTest, A3000GuideLosesItsBounds) {
  CConstructionLine finite(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  finite.SetStipple(STIPPLE_DASHED);
  // The record for 3000 ends after origin and direction. The range 0 to 10 and the dashes have no
  // place in it, so the guide comes back infinite and solid with only its position and direction
  // kept.
  const Bytes record = StoreFor(3000, [&](CArchive& ar) { finite.Serialize(ar); });
  EXPECT_EQ(record, Concat({DrawingPartBytes(3000), PointBytes({0, 0, 0}), PointBytes({1, 0, 0})}));
  CConstructionLine read;
  LoadWith(RegisteredMapCopy(3000), record, [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_TRUE(read.IsInfinite());
  EXPECT_EQ(read.GetBoundedLine().direction.x, 1.0);
  EXPECT_EQ(read.GetStipple(), STIPPLE_SOLID);
}

TEST_F(GuideTest, ReadCodeKeepsItsLow16Bits) {
  // Bounds of -1e30 and 1e30 are how an unbounded guide looks in a record that has bounds. Reading
  // them must give an infinite guide again.
  const Bytes line = Concat({PointBytes({0, 0, 0}), PointBytes({0, 0, 1}), DoubleBytes(-1e30), DoubleBytes(1e30)});
  CConstructionLine read;
  // The code takes 32 bits in the record but only the low half is used: 0x12345678 becomes 0x5678.
  LoadWith(RegisteredMapCopy(19000), Concat({DrawingPartBytes(19000), line, Int32Bytes(0x12345678)}),
           [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(read.GetStipple().GetCode(), 0x5678);
  EXPECT_EQ(read.GetStipple().GetCount(), 16u);
  EXPECT_TRUE(read.IsInfinite());
}

TEST_F(GuideTest, PointRecordIsTheSameInEveryVersion) {
  CConstructionPoint point(CPoint3d{1, 2, 3}, CPoint3d{4, 5, 6});
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { point.Serialize(ar); });
    // Only the drawing-element part depends on the target. The point adds its position, its from
    // position and one byte for being displayed as a line.
    EXPECT_EQ(record, Concat({DrawingPartBytes(target), PointBytes({1, 2, 3}), PointBytes({4, 5, 6}), {0x01}}));
    CConstructionPoint read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.GetPosition().y, 2.0);
    EXPECT_EQ(read.GetFromPosition().z, 6.0);
    EXPECT_TRUE(read.IsDisplayedAsLine());
  }
}

TEST_F(GuideTest, EditsTransformAndUndoExchange) {
  CConstructionLine line(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  // A move shifts the origin and leaves the parameters alone, so the end parameter stays 10.
  line.Transform(CTransformation3d::Translation({0, 0, 5}));
  EXPECT_EQ(line.GetBoundedLine().origin.z, 5.0);
  EXPECT_EQ(line.GetBoundedLine().tmax, 10.0);
  line.SetPosition({1, 1, 1});
  EXPECT_EQ(line.GetBoundedLine().origin.x, 1.0);
  // The clone is taken while the guide is still bounded and starts at (1,1,1). SetLine then
  // removes the bounds, and CopyFrom has to bring back both the bounds and the origin.
  std::unique_ptr<CEntity> clone(line.Clone());
  line.SetLine(CLine3d({0, 0, 0}, CUnitVector3d(0, 1, 0)));
  EXPECT_TRUE(line.IsInfinite());
  line.CopyFrom(*clone);
  EXPECT_FALSE(line.IsInfinite());
  EXPECT_EQ(line.GetBoundedLine().origin.x, 1.0);

  CConstructionPoint point(CPoint3d{1, 0, 0}, CPoint3d{0, 0, 0});
  point.Transform(CTransformation3d::Translation({0, 2, 0}));
  EXPECT_EQ(point.GetPosition().y, 2.0);
  EXPECT_EQ(point.GetFromPosition().y, 2.0);
  CConstructionPoint other(CPoint3d{7, 7, 7});
  // CopyFrom exchanges the display flag instead of copying it. The point was displayed as a line
  // and the other was not; afterwards it is the other way round.
  point.CopyFrom(other);
  EXPECT_EQ(point.GetPosition().x, 7.0);
  EXPECT_FALSE(point.IsDisplayedAsLine());
  EXPECT_TRUE(other.IsDisplayedAsLine());
}

TEST_F(GuideTest, SetStippleMarksOnlyAChange) {
  EnableUndoRecording();
  FakeUndoManager undo;
  CConstructionLine line;
  // A new guide is already solid, so setting solid again must not mark it as changed. The count
  // rises to 1 only with the dotted stipple.
  line.SetStipple(STIPPLE_SOLID);
  EXPECT_EQ(undo.Operation().ChangesOf(&line), 0);
  line.SetStipple(STIPPLE_DOTTED);
  EXPECT_EQ(undo.Operation().ChangesOf(&line), 1);
}

TEST_F(GuideTest, HitPointOnThePickLine) {
  const CConstructionLine finite(CPoint3d{0, 0, 0}, CPoint3d{10, 0, 0});
  const CConstructionLine infinite(CLine3d({0, 0, 0}, CUnitVector3d(1, 0, 0)));
  struct Case {
    const char* name;
    const CConstructionLine* guide;
    CBoundedLine3d pick;
    bool hit;
    double x;
  };
  // The pick lines start 5 above the guides, so one going down meets the plane of the guides at
  // parameter 5.
  const CLine3d down({4, 0, 5}, CUnitVector3d(0, 0, -1));
  const CLine3d downFar({40, 0, 5}, CUnitVector3d(0, 0, -1));
  const CLine3d up({4, 0, 5}, CUnitVector3d(0, 0, 1));
  // A hit needs the crossing to lie within both ranges. At x = 40 the finite guide has ended at 10
  // but the infinite one goes on; the upward line would cross at -5, before its start at 0; an end
  // at 4.9 falls short of 5, while 5.0005 just reaches past it.
  const Case cases[] = {
      {"through the segment", &finite, CBoundedLine3d(down, 0, 1e30), true, 4},
      {"beyond the segment's end", &finite, CBoundedLine3d(downFar, 0, 1e30), false, 0},
      {"infinite guide far out", &infinite, CBoundedLine3d(downFar, 0, 1e30), true, 40},
      {"behind the pick origin", &finite, CBoundedLine3d(up, 0, 1e30), false, 0},
      {"pick line ends short", &finite, CBoundedLine3d(down, 0, 4.9), false, 0},
      {"pick line ends at it", &finite, CBoundedLine3d(down, 0, 5.0005), true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint3d point{-1, -1, -1};
    ASSERT_EQ(c.guide->HitPoint(c.pick, point), c.hit);
    if (c.hit) {
      EXPECT_NEAR(point.x, c.x, 1e-9);
    }
  }
}

TEST_F(GuideTest, Validity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ClearValidityProblems();
  // The messages contain the entity's number, so the counter is reset before the guide is made to
  // get a predictable 1.
  ResetEntityIdCounter();
  CConstructionLine bad(CBoundedLine3d(CLine3d({0, 0, 0}, CUnitVector3d(1, 0, 0)), 0, nan));
  // The report for saving accepts the NaN end parameter and adds no message; the plain report
  // refuses the same guide. The single line in Problems() comes from the second call.
  EXPECT_EQ(bad.CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(bad.CheckValidity(kValidityReport, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The line for CConstructionLine (1) is not valid\n");

  ClearValidityProblems();
  ResetEntityIdCounter();
  CConstructionPoint point(CPoint3d{nan, 0, 0});
  EXPECT_EQ(point.CheckValidity(kValidityReport, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The position for CConstructionPoint (1) is not valid.\n");
  ClearValidityProblems();
  // The counter is not reset here, so this point is number 2 in its message.
  CConstructionPoint from(CPoint3d{0, 0, 0}, CPoint3d{0, nan, 0});
  // Repair mode has no way to mend a NaN coordinate and still returns invalid.
  EXPECT_EQ(from.CheckValidity(kValidityRepair, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The from position for CConstructionPoint (2) is not valid\n");
  EXPECT_EQ(from.CheckValidity(kValidityReportForSave, nullptr), kValid);
}

}  // namespace construction_geometry_test
}  // namespace annotation_test

namespace annotation_test {
namespace construction_geometry_test {

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::mfc::CArchive;

class GuidePickTest : public EntityTest {
 protected:
  GuidePickTest() { DisableUndoRecording(); }
};

// A drawing context with the model's rendering options.
class GuideContext final : public entity_test::QuietDrawingContext {
 public:
  // Hands out full rendering options, so a test can switch the hiding of construction geometry
  // through settings.
  const IRenderingSettings& GetRenderingOptions() const override { return settings; }

  CRenderingOptions settings;
};

TEST_F(GuidePickTest, HiddenWhileTheOptionsHideConstructionGeometry) {
  CConstructionPoint point(CPoint3d{1, 2, 3});
  GuideContext context;
  EXPECT_TRUE(point.IsVisibleInContext(&context));
  // Without a context there are no options to ask, and the guide counts as visible.
  EXPECT_TRUE(point.IsVisibleInContext(nullptr));
  context.settings.SetHideConstructionGeometry(true);
  EXPECT_FALSE(point.IsVisibleInContext(&context));
  // Settings without the option show guides as the drawing element would.
  RecordingContext plain;
  EXPECT_TRUE(point.IsVisibleInContext(&plain));
  // The guide's own hidden flag counts even where the settings lack the option.
  point.SetHidden(true);
  EXPECT_FALSE(point.IsVisibleInContext(&plain));
}

TEST_F(GuidePickTest, ARecordedMaterialIsDropped) {
  // The materials layer is linked (through the components): its class reads the record.
  ::CMaterial red;
  CDrawingElement part;
  part.SetMaterial(&red);
  // Builds a point record by hand whose drawing-element part carries a material. The qualified
  // call writes just that part, and the two points and the flag complete the record.
  const Bytes record = StoreFor(19000, [&](CArchive& ar) {
    part.CDrawingElement::Serialize(ar);
    ar.WritePoint3d({1, 2, 3}).WritePoint3d({0, 0, 0}).WriteBool(false);
  });
  CConstructionPoint read;
  ::CMaterial* loaded = nullptr;
  LoadWith(RegisteredMapCopy(19000), record, [&](CArchive& ar) {
    read.Serialize(ar);
    // The point does not keep the material, so the archive's table of loaded objects is the way to
    // find it. The search runs inside the callback, where the archive is at hand.
    for (uint64_t i = 1; i < ar.GetMapCount(); ++i) {
      if (auto* m = dynamic_cast<::CMaterial*>(ar.GetLoadedObject(i))) loaded = m;
    }
  });
  EXPECT_EQ(read.GetMaterial(), nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetUseCount(), 0);  // the use that reading took is given back
  EXPECT_EQ(read.GetPosition().z, 3.0);
  // No use is left to hold the material, so the test deletes it.
  delete loaded;
  part.SetMaterial(nullptr);
}

TEST_F(GuidePickTest, LinePicksItsLineThroughTheCutPlanes) {
  CConstructionLine guide(CPoint3d{-5, 0, 0}, CPoint3d{5, 0, 0});
  PickerDouble picker;
  EXPECT_EQ(guide.Pick(picker), kPickHit);
  ASSERT_EQ(picker.lines.size(), 1u);
  EXPECT_EQ(picker.lines[0].tmax, 10.0);

  CSectionPlane cut;
  cut.SetPlane(kestor::geometry::CPlane3d(1, 0, 0, 0));  // keeps x >= 0
  CSectionCutPlanes planes;
  planes.Push(&cut);
  picker.cuts = &planes;
  // Queues a miss as the picker's next answer, which Pick must pass on. With no answer queued, the
  // first pick returned a hit.
  picker.answers = {0};
  EXPECT_EQ(guide.Pick(picker), 0);
  // The guide starts at x = -5, so the plane x = 0 lies at parameter 5 and the picked range begins
  // there instead of at 0.
  EXPECT_NEAR(picker.lines[1].tmin, 5.0, 1e-12);

  // This guide lies wholly on the side cut away, from x = -5 to -1. Pick reports that without
  // asking the picker, so the count of lines stays at 2.
  CConstructionLine behind(CPoint3d{-5, 0, 0}, CPoint3d{-1, 0, 0});
  EXPECT_EQ(behind.Pick(picker), kPickCutAway);
  EXPECT_EQ(picker.lines.size(), 2u);
  // A picker that does not accept the guide gets no line either, and the result is 0.
  picker.accepts = false;
  EXPECT_EQ(guide.Pick(picker), 0);
  EXPECT_EQ(picker.lines.size(), 2u);
}

TEST_F(GuidePickTest, PointPicksItsPointOrItsLine) {
  CSectionPlane cut;
  cut.SetPlane(kestor::geometry::CPlane3d(1, 0, 0, 0));
  CSectionCutPlanes planes;
  planes.Push(&cut);
  PickerDouble picker;
  picker.cuts = &planes;

  CConstructionPoint point(CPoint3d{1, 0, 0});
  EXPECT_EQ(point.Pick(picker), kPickHit);
  ASSERT_EQ(picker.points.size(), 1u);
  CConstructionPoint cutAway(CPoint3d{-1, 0, 0});
  EXPECT_EQ(cutAway.Pick(picker), kPickCutAway);

  // The segment runs from the from position to the position. Its start at x = -2 is cut back to
  // the plane at 0, and its end stays at 2.
  CConstructionPoint drawn(CPoint3d{2, 0, 0}, CPoint3d{-2, 0, 0});
  EXPECT_EQ(drawn.Pick(picker), kPickHit);
  ASSERT_EQ(picker.segments.size(), 1u);
  EXPECT_NEAR(picker.segments[0].first.x, 0.0, 1e-12);
  EXPECT_EQ(picker.segments[0].second.x, 2.0);
  // A line of no length is picked as the point.
  CConstructionPoint degenerate(CPoint3d{2, 0, 0}, CPoint3d{2, 0, 0.0005});
  degenerate.Pick(picker);
  // The two points are the first one and this one; the point cut away never reached the picker.
  EXPECT_EQ(picker.points.size(), 2u);
}

TEST_F(GuidePickTest, DistancesBoundsAndRays) {
  // The eye sits at z = 10 and looks down the Z axis.
  const EyeDouble eye(CLine3d({0, 0, 10}, CUnitVector3d(0, 0, -1)));
  double nearest = -1;
  double farthest = -1;
  CConstructionLine guide(CLine3d({-5, 3, 0}, CUnitVector3d(1, 0, 0)));
  EXPECT_TRUE(guide.GetDistanceRange(eye, nearest, farthest));
  // The distance is measured along the view direction: the guide passes 3 to the side, yet the
  // result is 10, not the longer straight distance.
  EXPECT_NEAR(nearest, 10.0, 1e-12);
  EXPECT_EQ(farthest, nearest);
  // A guide parallel to the view direction has no single depth, so no range is given.
  CConstructionLine parallel(CLine3d({1, 1, 0}, CUnitVector3d(0, 0, 1)));
  EXPECT_FALSE(parallel.GetDistanceRange(eye, nearest, farthest));
  CConstructionPoint point(CPoint3d{0, 0, 4});
  EXPECT_TRUE(point.GetDistanceRange(eye, nearest, farthest));
  EXPECT_EQ(nearest, 6.0);

  CBoundingBox3d box;
  guide.AccumulateBounds(box);
  EXPECT_EQ(box.xmin, -5.0);
  EXPECT_EQ(box.xmax, -5.0);  // an unbounded guide adds its origin only
  CConstructionLine finite(CPoint3d{0, 0, 0}, CPoint3d{2, 4, 0});
  CBoundingBox3d moved;
  // The end (2,4,0) is moved by 1 along X before it enters the box, giving a maximum of (3,4).
  finite.AccumulateBoundsTransformed(kestor::geometry::CTransformation3d::Translation({1, 0, 0}), moved);
  EXPECT_NEAR(moved.xmax, 3.0, 1e-12);
  EXPECT_NEAR(moved.ymax, 4.0, 1e-12);
  EXPECT_EQ(point.GetBoundingBox().zmax, 4.0);

  // Guides are never instances: the path is not touched.
  CInstancePath path;
  CPoint3d hit;
  EXPECT_TRUE(point.IntersectRay(CBoundedLine3d(CLine3d({0, 0, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), 1.0, hit, path, true));
  EXPECT_EQ(hit.z, 4.0);
  EXPECT_FALSE(point.IntersectRay(CBoundedLine3d(CLine3d({0, 0, 10}, CUnitVector3d(0, 0, 1)), 0, 1e30), 1.0, hit, path, true));
  EXPECT_TRUE(path.IsEmpty());
  // A guide point is hit at its position, not at the start of its line, which for a point made
  // from a position alone is the origin.
  const CConstructionPoint aside(CPoint3d{5, 5, 5});
  // The pick line runs down the Z axis through the origin, which is this point's from position,
  // and must still miss.
  EXPECT_FALSE(aside.HitPoint(CBoundedLine3d(CLine3d({0, 0, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), hit));
  const CConstructionPoint drawn(CPoint3d{5, 5, 5}, CPoint3d{0, 0, 0});
  EXPECT_TRUE(drawn.HitPoint(CBoundedLine3d(CLine3d({5, 5, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), hit));
  EXPECT_EQ(hit.z, 5.0);
  EXPECT_TRUE(finite.IntersectRay(CBoundedLine3d(CLine3d({1, 2, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), 1.0, hit, path, true));
  EXPECT_NEAR(hit.y, 2.0, 1e-9);
  finite.SetHidden(true);
  EXPECT_FALSE(finite.IntersectRay(CBoundedLine3d(CLine3d({1, 2, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), 1.0, hit, path, true));
  // The last argument decides whether hidden guides are passed over: with true the ray misses the
  // hidden guide, with false it hits.
  EXPECT_TRUE(finite.IntersectRay(CBoundedLine3d(CLine3d({1, 2, 10}, CUnitVector3d(0, 0, -1)), 0, 1e30), 1.0, hit, path, false));
}

}  // namespace construction_geometry_test
}  // namespace annotation_test
