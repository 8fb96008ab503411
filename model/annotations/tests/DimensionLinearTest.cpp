#include "DimensionTestSupport.h"

#include "DimensionLinear.h"
#include "EntitySet.h"
#include "UnitsOptions.h"
#include "Validity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

namespace annotation_test {
namespace dimension_linear_test {

using archive_test::Concat;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

class DimensionLinearTest : public EntityTest {
 protected:
  DimensionLinearTest() { DisableUndoRecording(); }

  std::string Length(double inches) { return Utf8(GetModelUnitsInfo(&model).FormatLength(inches)); }
  int ReferrerCount(CEntity* target, CEntity* referrer) {
    const std::unique_ptr<IEntityIterator> it(model.GetBackReferenceTable().NewIterator(target));
    int n = 0;
    for (CEntity* e = nullptr; it && it->Next(e);) n += e == referrer ? 1 : 0;
    return n;
  }

  DimensionModel model;
};

kestor::mfc::CVersionMap* MapWithLinear(int32_t version) {
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
  map->SetVersion("CDimensionLinear", version);
  return map;
}

// The tail of a record after the anchors: normal (0, 0, 1), X axis or angle, alignment, Y.
Bytes FrameBytes(const Bytes& xAxisOrAngle, int32_t alignment, double y) {
  return Concat({PointBytes({0, 0, 1}), xAxisOrAngle, Int32Bytes(static_cast<uint32_t>(alignment)), DoubleBytes(y)});
}

// --- record ----------------------------------------------------------------------------------------------

TEST_F(DimensionLinearTest, RecordByTargetAndClassVersion) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(3, 4, 0)));
  dimension.SetYPosition(2.0);
  dimension.SetXPosition(1.0);
  dimension.SetVerticalAlignment(2);
  const Bytes anchors = Concat({FreeAnchorRecord({0, 0, 0}), FreeAnchorRecord({3, 4, 0})});
  const Bytes tail = Concat({FrameBytes(PointBytes({1, 0, 0}), 0, 2.0), DoubleBytes(1.0)});
  const Bytes old = StoreFor(3000, [&](CArchive& ar) { dimension.Serialize(ar); });
  EXPECT_EQ(old, Concat({DrawingPartBytes(3000), StringBytes(""), anchors, tail}));
  const Bytes current = StoreFor(19000, [&](CArchive& ar) { dimension.Serialize(ar); });
  EXPECT_EQ(current, Concat({DrawingPartBytes(19000), StringBytes(""), NullReferenceBytes(), BoolByte(false),
                             Int32Bytes(0), anchors, tail, Int32Bytes(2)}));

  // Class version 4 (every file up to 5000): the X position goes, the style gives the vertical
  // alignment.
  model.style->SetTextPosition(3);
  CDimensionLinear fromOld;
  LoadWith(RegisteredMapCopy(3000), old, [&](CArchive& ar) { fromOld.Serialize(ar); });
  EXPECT_EQ(fromOld.GetXPosition(), 0.0);
  EXPECT_EQ(fromOld.GetYPosition(), 2.0);
  EXPECT_EQ(fromOld.GetVerticalAlignment(), 3);
  ExpectPoint(fromOld.GetEndPoint(), 3, 4, 0);
  CDimensionLinear fromCurrent;
  LoadWith(RegisteredMapCopy(19000), current, [&](CArchive& ar) { fromCurrent.Serialize(ar); });
  EXPECT_EQ(fromCurrent.GetXPosition(), 1.0);
  EXPECT_EQ(fromCurrent.GetVerticalAlignment(), 2);
  EXPECT_EQ(StoreFor(19000, [&](CArchive& ar) { fromCurrent.Serialize(ar); }), current);
}

// Version 0: no dimension or drawing-element part, two vertices; version 3: anchors, the X axis
// as an angle about the normal, and an X position that is dropped.
TEST_F(DimensionLinearTest, OldestRecords) {
  CVertex* a = new CVertex(CPoint3d(1, 0, 0));
  CVertex* b = new CVertex(CPoint3d(1, 5, 0));
  const Bytes v0 = StoreFor(19000, [&](CArchive& ar) {
    ar.WriteObject(a);
    ar.WriteObject(b);
    const Bytes tail = FrameBytes(DoubleBytes(std::numbers::pi / 2), 1, 0.5);
    ar.Write(tail.data(), static_cast<uint32_t>(tail.size()));
  });
  delete a;
  delete b;
  CDimensionLinear read;
  LoadWith(MapWithLinear(0), v0, [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(read.GetStartAnchor().GetKind(), kAnchorVertex);
  EXPECT_EQ(read.GetEndAnchor().GetKind(), kAnchorVertex);
  ExpectPoint(read.GetEndPoint(), 1, 5, 0);
  CUnitVector3d x, y;
  CUnitVector3d(0, 0, 1).GetArbitraryAxes(x, y);
  ExpectPoint(CPoint3d() + read.GetXAxis(), y.x, y.y, y.z);
  EXPECT_EQ(read.GetAlignment(), 1);
  EXPECT_EQ(read.GetYPosition(), 0.5);
  // Its anchors made it a referrer of both vertices.
  auto* readStart = kestor::mfc::DynamicDowncast<CVertex>(read.GetStartAnchor().GetLeaf1());
  auto* readEnd = kestor::mfc::DynamicDowncast<CVertex>(read.GetEndAnchor().GetLeaf1());
  ASSERT_NE(readStart, nullptr);
  ASSERT_NE(readEnd, nullptr);
  EXPECT_EQ(ReferrerCount(readStart, &read), 1);
  read.DetachReferences();
  delete readStart;
  delete readEnd;

  const Bytes v3 = Concat({DrawingPartBytes(19000), StringBytes("t"), NullReferenceBytes(), BoolByte(false),
                           Int32Bytes(1), FreeAnchorRecord({0, 0, 0}), FreeAnchorRecord({2, 0, 0}),
                           FrameBytes(DoubleBytes(0.0), 0, 1.0), DoubleBytes(7.0)});
  CDimensionLinear three;
  LoadWith(MapWithLinear(3), v3, [&](CArchive& ar) { three.Serialize(ar); });
  ExpectPoint(CPoint3d() + three.GetXAxis(), x.x, x.y, x.z);
  EXPECT_EQ(three.GetXPosition(), 0.0);
  EXPECT_EQ(three.GetArrowType(), 1);
  EXPECT_EQ(three.GetVerticalAlignment(), model.style->GetTextPosition());
}

// --- measuring --------------------------------------------------------------------------------------------

TEST_F(DimensionLinearTest, MeasuredAndDisplayedTexts) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(3, 4, 0)));
  const std::pair<int32_t, double> alignments[] = {{0, 5.0}, {1, 3.0}, {2, 4.0}};
  for (const auto& [alignment, length] : alignments) {
    dimension.SetAlignment(alignment);
    EXPECT_EQ(Utf8(dimension.GetMeasuredText(nullptr)), Length(length)) << alignment;
  }
  // Along X the dimension line joins (0, Y) and (3, Y) in the frame.
  dimension.SetAlignment(1);
  dimension.SetYPosition(2.0);
  const auto points = dimension.GetPoints();
  ExpectPoint(points[2], 0, 2, 0);
  ExpectPoint(points[3], 3, 2, 0);
  // Seen through a placement that doubles it.
  dimension.SetAlignment(0);
  EXPECT_EQ(Utf8(dimension.GetMeasuredTextThrough(CTransformation3d::Scaling(2, 2, 2))), Length(10.0));

  struct Case {
    const char16_t* text;
    std::string shown;
    bool custom;
  };
  const Case cases[] = {
      {u"", Length(5.0), false},
      {u"L = <> (<>)", "L = " + Length(5.0) + " (" + Length(5.0) + ")", false},
      {u"fixed", "fixed", true},
  };
  for (const Case& c : cases) {
    dimension.SetText(c.text);
    bool custom = !c.custom;
    EXPECT_EQ(Utf8(dimension.GetDisplayText(nullptr, custom)), c.shown);
    EXPECT_EQ(custom, c.custom);
  }
  EXPECT_FALSE(dimension.IsAttached());
}

TEST_F(DimensionLinearTest, TransformMovesFreePointsAndScalesTheOffset) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(3, 0, 0)));
  dimension.SetYPosition(2.0);
  dimension.Transform(CTransformation3d::Scaling(2, 2, 2));
  ExpectPoint(dimension.GetEndPoint(), 6, 0, 0);
  EXPECT_NEAR(dimension.GetYPosition(), 4.0, 1e-9);
  // Turned or moved, the line keeps its offset from the points.
  dimension.Transform(CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), std::numbers::pi / 2));
  ExpectPoint(dimension.GetEndPoint(), 0, 6, 0);
  ExpectPoint(CPoint3d() + dimension.GetXAxis(), 0, 1, 0);
  EXPECT_NEAR(dimension.GetYPosition(), 4.0, 1e-9);
  dimension.Transform(CTransformation3d::Translation(CVector3d(1, 2, 3)));
  ExpectPoint(dimension.GetStartPoint(), 1, 2, 3);
  EXPECT_NEAR(dimension.GetYPosition(), 4.0, 1e-9);
}

// --- following the model -------------------------------------------------------------------------------------

// An edge used by both anchors reaches the dimension twice; each notice goes to the start anchor
// first and to the end anchor only when the start had nothing to do with it.
TEST_F(DimensionLinearTest, BothAnchorsOnOneEdge) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  auto* dimension = new CDimensionLinear(AnchorPoint(edge), AnchorPoint(edge, CPoint3d(3, 0, 0)));
  model.root->Add(dimension);
  EXPECT_EQ(ReferrerCount(edge, dimension), 2);
  EXPECT_TRUE(dimension->IsAttached());
  // The table's check asks the dimension whether each listed target is one of its anchors'.
  EXPECT_TRUE(model.GetBackReferenceTable().Validate());
  CEdge* unrelated = model.AddEdge({0, 5, 0}, {1, 5, 0});
  model.GetBackReferenceTable().Add(unrelated, dimension);
  EXPECT_FALSE(model.GetBackReferenceTable().Validate());
  model.GetBackReferenceTable().RemoveReferrer(unrelated, dimension);
  dimension->GetStartPoint();
  dimension->GetEndPoint();
  dimension->OnReferencedEntityChanged(kBackRefErased, edge, nullptr);
  EXPECT_EQ(dimension->GetStartAnchor().GetKind(), kAnchorFreePoint);
  EXPECT_EQ(dimension->GetEndAnchor().GetKind(), kAnchorEdgePoint);
  dimension->OnReferencedEntityChanged(kBackRefErased, edge, nullptr);
  EXPECT_EQ(dimension->GetEndAnchor().GetKind(), kAnchorFreePoint);
  ExpectPoint(dimension->GetStartPoint(), 2, 0, 0);
  ExpectPoint(dimension->GetEndPoint(), 3, 0, 0);
  EXPECT_EQ(ReferrerCount(edge, dimension), 0);
  EXPECT_FALSE(dimension->IsAttached());
  EXPECT_TRUE(model.root->Contains(dimension));
}

// A merge that makes both ends one point erases the dimension, once the table has delivered the
// notice to every referrer: a referrer after it still finds it in its component.
TEST_F(DimensionLinearTest, CollapsedDimensionLeavesAfterTheDelivery) {
  CEdge* first = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CEdge* second = model.AddEdge({0, 0, 0}, {0, 3, 0});
  CVertex* kept = first->GetStartVertex();
  CVertex* merged = second->GetEndVertex();
  auto* dimension = new CDimensionLinear(AnchorPoint(kept), AnchorPoint(merged));
  model.root->Add(dimension);
  ProbeEntity after;
  bool presentDuringDelivery = false;
  after.onNotice = [&](int32_t, CEntity*) { presentDuringDelivery = model.root->Contains(dimension); };
  model.GetBackReferenceTable().Add(merged, &after);

  const int64_t before = model.root->GetEntityCount();
  // With recording off the dimension is deleted (the sanitizers check that nothing touches it).
  model.GetBackReferenceTable().Notify(merged, kBackRefMerged, kept);
  EXPECT_TRUE(presentDuringDelivery);
  EXPECT_EQ(model.root->GetEntityCount(), before - 1);
  EXPECT_FALSE(model.GetBackReferenceTable().HasEntry(kept));
  model.GetBackReferenceTable().RemoveReferrer(merged, &after);

  // Erased by another referrer while its own erase still waits: the waiting step goes with it.
  CVertex* third = first->GetEndVertex();
  auto* doomed = new CDimensionLinear(AnchorPoint(kept), AnchorPoint(third));
  model.root->Add(doomed);
  ProbeEntity eraser;
  eraser.onNotice = [&](int32_t, CEntity*) { model.root->RemoveAndEraseEntity(doomed); };
  model.GetBackReferenceTable().Add(third, &eraser);
  model.GetBackReferenceTable().Notify(third, kBackRefMerged, kept);
  EXPECT_EQ(model.root->GetEntityCount(), before - 1);
  model.GetBackReferenceTable().RemoveReferrer(third, &eraser);
}

TEST_F(DimensionLinearTest, ErasedSetsDetachOrMarkAnchorsOutsideThem) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CDimensionLinear dimension(AnchorPoint(edge->GetStartVertex()), AnchorPoint(edge->GetEndVertex()));
  dimension.GetStartPoint();
  dimension.GetEndPoint();
  CEntitySet set;
  set.Insert(edge->GetStartVertex());
  EXPECT_FALSE(dimension.GatherRelated(set));
  // Marked only: the end is written once as a free point.
  dimension.OnEntitiesErased(set, true);
  const Bytes record = StoreFor(19000, [&](CArchive& ar) { dimension.Serialize(ar); });
  EXPECT_TRUE(Holds(record, FreeAnchorRecord({4, 0, 0})));
  EXPECT_EQ(dimension.GetEndAnchor().GetKind(), kAnchorVertex);
  dimension.OnEntitiesErased(set, false);
  EXPECT_EQ(dimension.GetStartAnchor().GetKind(), kAnchorVertex);
  EXPECT_EQ(dimension.GetEndAnchor().GetKind(), kAnchorFreePoint);
  dimension.DetachReferences();
}

TEST_F(DimensionLinearTest, ValidityReportsAndRepairs) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CEdge* other = model.AddEdge({0, 2, 0}, {4, 2, 0});
  auto* dimension = new CDimensionLinear(AnchorPoint(edge), AnchorPoint(other));
  model.root->Add(dimension);
  const std::string name = Utf8(dimension->GetDisplayName());
  const auto check = [&](int32_t mode) {
    ValidityCache cache;
    ClearValidityProblems();
    return dimension->CheckValidity(mode, &cache);
  };
  EXPECT_EQ(check(kValidityReport), kValid) << Problems();

  dimension->SetAlignment(5);
  EXPECT_EQ(check(kValidityReport), kRepairable);
  EXPECT_EQ(Problems(), "The dimension type for " + name + " is not valid\n");
  EXPECT_EQ(check(kValidityRepair), kValid);
  EXPECT_EQ(dimension->GetAlignment(), 1);

  // A lost back reference of the end anchor: the anchor fails (and is repaired in fix mode).
  model.GetBackReferenceTable().RemoveReferrer(other, dimension);
  EXPECT_EQ(check(kValidityReport), kInvalid);
  EXPECT_EQ(Problems(), "Point reference 2 for " + name + " is not valid\n");
  check(kValidityRepair);
  EXPECT_EQ(check(kValidityReport), kValid) << Problems();

  struct Case {
    std::function<void()> damage;
    std::string problem;
  };
  // Each damage is found before the ones made earlier.
  const Case cases[] = {
      {[&] { dimension->SetYPosition(std::numeric_limits<double>::quiet_NaN()); },
       "The Y position for " + name + " is not valid\n"},
      {[&] { dimension->SetXAxis(CUnitVector3d(0, 0, 0)); }, "The X axis for " + name + " is not valid \n"},
      {[&] { dimension->SetNormal(CUnitVector3d(0, 0, 0)); }, "The normal vector for " + name + " is not valid\n"},
  };
  for (const Case& c : cases) {
    c.damage();
    EXPECT_EQ(check(kValidityReport), kInvalid);
    EXPECT_EQ(Problems(), c.problem);
  }
}

}  // namespace dimension_linear_test
}  // namespace annotation_test
