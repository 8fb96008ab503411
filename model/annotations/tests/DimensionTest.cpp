/*
 * Checks the dimension base, the dimension style and the radial dimension against exact bytes,
 * texts and points. Each test gets a fresh model double that makes itself the active model, so a
 * dimension constructed without arguments still finds its style and font. The record tests write
 * an object for a target number, compare the bytes with a sequence built by hand, and load them
 * through a version map to see what older class versions leave out. The radial tests put an arc
 * edge in the model's root, attach a dimension to it and follow the link through the back
 * reference table while the edge is erased, changed or dropped.
 */
#include "DimensionTestSupport.h"

#include "ArcCurve.h"
#include "Dimension.h"
#include "DimensionRadial.h"
#include "DimensionStyle.h"
#include "EntitySet.h"
#include "NotificationCenter.h"
#include "UnitsOptions.h"
#include "Validity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace annotation_test {
namespace dimension_test {

using archive_test::Concat;
using archive_test::Int32Bytes;
using archive_test::StringBytes;
using kestor::geometry::CArc3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::CColor;

constexpr double kPi = std::numbers::pi;

// The model member is built before the constructor body runs, so undo recording is switched off
// after the model has set itself up but before the test body starts.
class DimensionTest : public EntityTest {
 protected:
  DimensionTest() { DisableUndoRecording(); }

  // An edge whose curve is an arc of the circle about the centre, in the root.
  CEdge* AddArcEdge(const CPoint3d& center, double radius, double start, double end) {
    // The x axis vector carries the radius as its length, and the normal is +z, so angles run
    // counterclockwise from +x in the plane z = 0.
    auto* arc = new CArcCurve(center, CVector3d(radius, 0, 0), CVector3d(0, 0, 1), start, end);
    const CArc3d* geometry = arc->GetArc();
    // The vertices come from the arc's own end points, so edge and curve agree exactly. For radius
    // 2 from 0 to pi about the origin they are (2, 0, 0) and (-2, 0, 0).
    auto* edge = new CEdge(new CVertex(geometry->StartPoint()), new CVertex(geometry->EndPoint()), false);
    edge->SetCurve(arc);
    // The arc spans this one edge, which is therefore both its first and its last.
    arc->SetStartEdge(edge);
    arc->SetEndEdge(edge);
    model.root->Add(edge);
    return edge;
  }

  // Outlives the locals of a test body, so a local dimension is destroyed while the model, its
  // root and its back reference table still exist.
  DimensionModel model;
};

// Overrides the version of one class in a copy of the map registered for 19000. The other classes
// keep their 19000 versions, so the record parts of base classes must still be built for 19000.
kestor::mfc::CVersionMap* MapWith(const char* name, int32_t version) {
  kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
  map->SetVersion(name, version);
  return map;
}

Bytes ColorBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }

// --- dimension base ---------------------------------------------------------------------------------

TEST_F(DimensionTest, BaseRecordByTargetAndClassVersion) {
  CDimension dimension;
  // The text holds a backslash followed by the letter n, not a line break. The record keeps these
  // two characters, while GetText on a loaded dimension returns a real line break.
  dimension.SetText(u"Gap\\n<>");
  dimension.SetText3D(true);
  dimension.SetArrowType(CDimension::kArrowDot);
  const Bytes old = StoreFor(3000, [&](CArchive& ar) { dimension.Serialize(ar); });
  // Target 3000 ends after the text: the font, the 3D flag and the arrow type are not written,
  // although two of them were set above.
  EXPECT_EQ(old, Concat({DrawingPartBytes(3000), StringBytes("Gap\\n<>")}));
  const Bytes current = StoreFor(19000, [&](CArchive& ar) { dimension.Serialize(ar); });
  EXPECT_EQ(current, Concat({DrawingPartBytes(19000), StringBytes("Gap\\n<>"), NullReferenceBytes(), BoolByte(true),
                             Int32Bytes(2)}));

  CDimension fromOld;
  // With class version 0 the reader must stop after the text. The 3D flag and arrow type then keep
  // their constructed values, false and 0.
  LoadWith(MapWith("CDimension", 0), Concat({DrawingPartBytes(19000), StringBytes("Gap\\n<>")}),
           [&](CArchive& ar) { fromOld.Serialize(ar); });
  EXPECT_EQ(Utf8(fromOld.GetText()), "Gap\n<>");
  EXPECT_FALSE(fromOld.IsText3D());
  EXPECT_EQ(fromOld.GetArrowType(), 0);
  CDimension fromCurrent;
  LoadWith(RegisteredMapCopy(19000), current, [&](CArchive& ar) { fromCurrent.Serialize(ar); });
  EXPECT_EQ(Utf8(fromCurrent.GetText()), "Gap\n<>");
  EXPECT_TRUE(fromCurrent.IsText3D());
  EXPECT_EQ(fromCurrent.GetArrowType(), 2);
  EXPECT_EQ(fromCurrent.GetOwnFont(), nullptr);
}

// "Dimension Text Changed" names the dimension, once per real change.
TEST_F(DimensionTest, SetTextPostsOnlyWhenTheTextDiffers) {
  // Keeps the data pointer of each notification, so the test can check both how many were posted
  // and which dimension they name.
  struct Observer final : kestor::IObserver {
    void OnNotification(const char*, void* data) override { posted.push_back(data); }
    std::vector<void*> posted;
  } observer;
  CNotificationCenter::Instance().AddObserver("Dimension Text Changed", &observer);
  CDimension dimension;
  // The text starts out empty, so the first call is a change, the second repeats the same text and
  // posts nothing, and the third is a change back to empty: two notifications from three calls.
  dimension.SetText(u"A <>");
  dimension.SetText(u"A <>");
  dimension.SetText(u"");
  // The centre was given the address of a local, so it is taken out again before the observer goes
  // out of scope.
  CNotificationCenter::Instance().RemoveObserver(&observer);
  EXPECT_EQ(observer.posted, (std::vector<void*>{&dimension, &dimension}));
}

// A dimension without a font of its own draws with the style's, which holds the only reference.
TEST_F(DimensionTest, FontsComeFromTheStyleAndApplyStyleTakesItsValues) {
  CDimension dimension;
  CPdFont* styleFont = dimension.GetFont();
  ASSERT_NE(styleFont, nullptr);
  EXPECT_EQ(Utf8(styleFont->GetFaceName()), "Arial");
  EXPECT_EQ(styleFont->GetPointSize(), 12);
  EXPECT_EQ(styleFont->GetRefCount(), 1);
  EXPECT_EQ(dimension.GetTransferFont(), styleFont);

  model.style->SetText3D(true);
  model.style->SetArrowType(CDimension::kArrowOpen);
  // ApplyStyle turns the borrowed font into the dimension's own and takes a reference, so the
  // count goes from 1 to 2. SetFont with null below gives that reference back.
  dimension.ApplyStyle(model.style.get());
  EXPECT_EQ(dimension.GetOwnFont(), styleFont);
  EXPECT_EQ(styleFont->GetRefCount(), 2);
  EXPECT_TRUE(dimension.IsText3D());
  EXPECT_EQ(dimension.GetArrowType(), CDimension::kArrowOpen);
  // An undo copy shares the font without a reference.
  std::unique_ptr<CEntity> copy(dimension.Clone());
  EXPECT_EQ(styleFont->GetRefCount(), 2);
  dimension.SetFont(static_cast<CPdFont*>(nullptr), false);
  EXPECT_EQ(styleFont->GetRefCount(), 1);
}

// --- dimension style ---------------------------------------------------------------------------------

TEST_F(DimensionTest, StyleRecordAtEveryTargetAndOlderVersions) {
  CDimensionStyle style;
  style.SetText3D(true);
  style.SetExtensionLineOvershoot(7);
  style.SetLineWeight(3);
  style.SetArrowSize(12);
  style.SetHighlightColor(CColor::FromRGBA(1, 2, 3, 4));
  style.SetTextColor(CColor::FromRGBA(5, 6, 7, 8));
  style.SetTextPosition(3);
  // Builds the part of the style record that follows the entity part. Each flag adds the fields of
  // one class version at their place in the sequence: version 3 the overshoot 7 and the arrow size
  // 12, version 2 the two colours, version 4 the text position at the end. The two neighbouring 3s
  // are the line weight set above and the default arrow type; other values not set above are
  // defaults too.
  const auto body = [](bool withV3, bool withV2, bool withV4) {
    Bytes bytes = Concat({Int32Bytes(0), NullReferenceBytes(), BoolByte(true), BoolByte(true), Int32Bytes(5)});
    if (withV3) bytes = Concat({bytes, Int32Bytes(7)});
    bytes = Concat({bytes, Int32Bytes(3), Int32Bytes(3)});
    if (withV3) bytes = Concat({bytes, Int32Bytes(12)});
    bytes = Concat({bytes, BoolByte(false), ColorBytes(1, 2, 3, 4), BoolByte(true), BoolByte(false), DoubleBytes(0.6),
                    BoolByte(false), DoubleBytes(10.0)});
    if (withV2) bytes = Concat({bytes, ColorBytes(64, 64, 64, 255), ColorBytes(5, 6, 7, 8)});
    if (withV4) bytes = Concat({bytes, Int32Bytes(3)});
    return bytes;
  };
  // Unlike the dimension base, the style writes the same body for both targets; just the entity
  // part in front depends on the target.
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { style.Serialize(ar); });
    EXPECT_EQ(record, Concat({EntityPartBytes(target), body(true, true, true)}));
    CDimensionStyle read;
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.GetExtensionLineOvershoot(), 7);
    EXPECT_EQ(read.GetLineWeight(), 3);
    EXPECT_EQ(read.GetArrowSize(), 12);
    EXPECT_EQ(read.GetTextColor(), CColor::FromRGBA(5, 6, 7, 8));
    EXPECT_EQ(read.GetTextPosition(), 3);
  }
  // Version 2: no overshoot, arrow size or text position; the stored weight gives way to 1.
  CDimensionStyle read;
  // The stored weight 3 must still be consumed although it is replaced by 1. Otherwise the fields
  // after it would shift, which the checks of the arrow type and the highlight colour would show.
  LoadWith(MapWith("CDimensionStyle", 2), Concat({EntityPartBytes(19000), body(false, true, false)}),
           [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_EQ(read.GetExtensionLineOvershoot(), 10);
  EXPECT_EQ(read.GetArrowSize(), 10);
  EXPECT_EQ(read.GetLineWeight(), 1);
  EXPECT_EQ(read.GetArrowType(), 3);
  EXPECT_EQ(read.GetTextPosition(), 1);
  EXPECT_EQ(read.GetHighlightColor(), CColor::FromRGBA(1, 2, 3, 4));
  EXPECT_TRUE(read.GetText3D());
}

// The record test builds its expected bytes from some of these defaults, such as 5, 0.6 and 10.0,
// so changing a default here means changing the body there as well.
TEST_F(DimensionTest, StyleDefaultsAndClamps) {
  CDimensionStyle style;
  EXPECT_FALSE(style.GetText3D());
  EXPECT_TRUE(style.GetTextFollowsView());
  EXPECT_EQ(style.GetExtensionLineOffset(), 5);
  EXPECT_EQ(style.GetExtensionLineOvershoot(), 10);
  EXPECT_EQ(style.GetLineWeight(), 1);
  EXPECT_EQ(style.GetArrowType(), 3);
  EXPECT_EQ(style.GetArrowSize(), 10);
  EXPECT_FALSE(style.GetHighlightNonAssociative());
  EXPECT_EQ(style.GetHighlightColor(), CColor::FromRGBA(255, 0, 0, 255));
  EXPECT_TRUE(style.GetShowRadialPrefix());
  EXPECT_FALSE(style.GetHideOutOfPlane());
  EXPECT_EQ(style.GetHideOutOfPlaneValue(), 0.6);
  EXPECT_FALSE(style.GetHideSmall());
  EXPECT_EQ(style.GetHideSmallValue(), 10.0);
  EXPECT_EQ(style.GetColor(), CColor::FromRGBA(64, 64, 64, 255));
  EXPECT_EQ(style.GetTextColor().GetPacked(), 0u);
  EXPECT_EQ(style.GetTextPosition(), 1);
  // The setter limits the value to the range 0.001 to 0.999: -1.0 is raised to the lower bound,
  // 2.0 is cut to the upper one, and values inside or on the bound are stored unchanged.
  const std::pair<double, double> clamps[] = {{-1.0, 0.001}, {2.0, 0.999}, {0.5, 0.5}, {0.999, 0.999}};
  for (const auto& [given, stored] : clamps) {
    style.SetHideOutOfPlaneValue(given);
    EXPECT_EQ(style.GetHideOutOfPlaneValue(), stored) << given;
  }
}

TEST_F(DimensionTest, StyleValidityReportsAndRepairs) {
  CDimensionStyle& style = *model.style;
  // A missing font would add a problem of its own and a worse result, so the font is checked first
  // and the report below lists just the three damaged values.
  ASSERT_NE(style.GetFont(), nullptr);
  const auto damage = [&] {
    style.SetArrowType(7);
    // The setter's limits do not stop a NaN, so the bad value reaches the style and is left for
    // the validity check to find.
    style.SetHideOutOfPlaneValue(std::numeric_limits<double>::quiet_NaN());
    style.SetTextPosition(9);
  };
  const std::string name = Utf8(style.GetDisplayName());
  damage();
  ClearValidityProblems();
  EXPECT_EQ(style.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The arrow type for " + name + " is not valid\nThe hide out of plane value for " + name +
                            " is bad\nThe text position for " + name + " is not valid\n");
  ClearValidityProblems();
  // Repair returns kValid once the values are replaced. They do not all return to their defaults:
  // the arrow type becomes 0 rather than 3 and the hide value 0.0 rather than 0.6, while the text
  // position goes back to 1.
  EXPECT_EQ(style.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(style.GetArrowType(), 0);
  EXPECT_EQ(style.GetHideOutOfPlaneValue(), 0.0);
  EXPECT_EQ(style.GetTextPosition(), 1);
  EXPECT_NE(Problems().find("is bad - fixed\n"), std::string::npos);

  // Constructed without a model, this style has no font. That ranks as kSeverelyBroken, not
  // kRepairable.
  CDimensionStyle fontless;
  ClearValidityProblems();
  EXPECT_EQ(fontless.CheckValidity(kValidityReport, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The font for " + Utf8(fontless.GetDisplayName()) + " is not valid\n");
}

// --- radial dimension -------------------------------------------------------------------------------------

TEST_F(DimensionTest, RadialMeasuredTexts) {
  CEdge* edge = AddArcEdge({0, 0, 0}, 2.0, 0.0, kPi);
  CDimensionRadial radial(edge);
  EXPECT_TRUE(radial.IsAttached());
  EXPECT_TRUE(model.GetBackReferenceTable().HasEntry(edge));
  // The expected numbers go through the model's own unit formatting, so the test does not depend
  // on the units in force. Radius 2 gives the length 2.0 and, once SetDiameter is on, 4.0.
  const std::string radius = Utf8(GetModelUnitsInfo(&model).FormatLength(2.0));
  const std::string diameter = Utf8(GetModelUnitsInfo(&model).FormatLength(4.0));
  EXPECT_EQ(Utf8(radial.GetMeasuredText(nullptr)), "R" + radius);
  radial.SetDiameter(true);
  EXPECT_EQ(Utf8(radial.GetMeasuredText(nullptr)), "DIA " + diameter);
  model.style->SetShowRadialPrefix(false);
  EXPECT_EQ(Utf8(radial.GetMeasuredText(nullptr)), diameter);
  // Scaled evenly, or unevenly only across the circle's plane: the scale counts.
  EXPECT_EQ(Utf8(radial.GetMeasuredTextThrough(CTransformation3d::Scaling(2, 2, 2))),
            Utf8(GetModelUnitsInfo(&model).FormatLength(8.0)));
  // The circle's normal is z, so the factor 5 does not touch its plane. The diameter grows by the
  // in-plane factor alone: 4 * 2 = 8.
  EXPECT_EQ(Utf8(radial.GetMeasuredTextThrough(CTransformation3d::Scaling(2, 2, 5))),
            Utf8(GetModelUnitsInfo(&model).FormatLength(8.0)));
  // Unevenly within the plane the circle is no circle.
  EXPECT_EQ(Utf8(radial.GetMeasuredTextThrough(CTransformation3d::Scaling(1, 3, 1))), "?");
  // The dimension is a local, while the edge and the back reference table live on in the model, so
  // the references are given up before it is destroyed.
  radial.DetachReferences();
}

// The arrow on a quarter arc from 0 to pi/2 of radius 1.
TEST_F(DimensionTest, RadialLeaderPointsOnAQuarterArc) {
  CDimensionRadial radial;
  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0, 0.0, kPi / 2);
  radial.SetArcEdge(edge);
  radial.SetLeaderRatio(0.5);
  struct Case {
    double angle;
    CPoint3d arrow;
  };
  const double h = std::sqrt(0.5);
  // The arc covers 0 to pi/2, and an angle outside it is tried again turned by pi. For 5 * pi / 4
  // that gives pi / 4, which is on the arc, so the arrow is at (h, h, 0). For 3 * pi / 4 neither
  // it nor 7 * pi / 4 is on the arc, and the arrow goes to the end at (1, 0, 0).
  const Case cases[] = {
      {kPi / 4, {h, h, 0}},      // inside the arc: where the angle says
      {kPi, {1, 0, 0}},          // the opposite direction lies on the arc: the start point
      {5 * kPi / 4, {h, h, 0}},  // likewise: the point opposite
      {3 * kPi / 4, {1, 0, 0}},  // neither: an end of the arc, by the side of the break point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    radial.SetLeaderAngle(c.angle);
    CPoint3d breakPoint, arrow, opposite;
    // In the last case the arrow is moved to an end of the arc, and the break point has to follow
    // onto the x axis instead of staying at 135 degrees. A zero cross product shows that the two
    // are in line with the centre.
    radial.GetLeaderPoints(breakPoint, arrow, opposite);
    ExpectPoint(arrow, c.arrow.x, c.arrow.y, c.arrow.z);
    // The break point stays on the line from the centre through the arrow point.
    EXPECT_NEAR((breakPoint - CPoint3d()).CrossProduct(arrow - CPoint3d()).Length(), 0.0, 1e-9);
  }

  // A break point two radii out, outside kept: one radius beyond the circle.
  radial.SetLeaderBreakPoint(CPoint3d(0, 2, 0), false, false);
  // A negative ratio counts radii outward from the circle, a positive one from the centre. The
  // point is 2 from the centre and the radius is 1, so this call stores -(2 - 1) = -1, and the
  // next one, with the last flag set, stores 2 / 1 = 2.
  EXPECT_NEAR(radial.GetLeaderRatio(), -1.0, 1e-12);
  EXPECT_NEAR(radial.GetLeaderAngle(), kPi / 2, 1e-12);
  radial.SetLeaderBreakPoint(CPoint3d(0, 2, 0), false, true);
  EXPECT_NEAR(radial.GetLeaderRatio(), 2.0, 1e-12);
  radial.SetLeaderBreakPoint(CPoint3d(0, 2, 0), true, true);
  // With both flags set the ratio becomes a fixed 1.5 in place of the 2.0 measured from the point,
  // hence the exact comparison.
  EXPECT_EQ(radial.GetLeaderRatio(), 1.5);
  radial.DetachReferences();
}

// Erasing the edge keeps the last arc; the record then holds a null edge and the arc.
TEST_F(DimensionTest, RadialRecordAfterItsEdgeWasErased) {
  CEdge* edge = AddArcEdge({1, 2, 0}, 3.0, 0.0, kPi);
  auto radialHolder = std::make_unique<CDimensionRadial>(edge);
  CDimensionRadial* radial = radialHolder.get();
  radial->SetLeaderAngle(0.5);
  radial->SetLeaderRatio(-2.0);
  radial->SetDiameter(true);
  // A copy taken while the edge still exists; the expected records below are built from it after
  // the edge is gone.
  const CArc3d arc = radial->GetArc();
  model.root->RemoveAndEraseEntity(edge);
  EXPECT_EQ(radial->GetArcEdge(), nullptr);
  EXPECT_FALSE(radial->IsAttached());
  ExpectPoint(radial->GetArc().center, 1, 2, 0);

  // Between the two targets the drawing part and the base's font, 3D flag and arrow type differ;
  // the radial fields are the same. The radius has no field of its own, as the length of the x
  // axis gives it. The y axis comes last.
  const auto expected = [&](int32_t target) {
    return Concat({DrawingPartBytes(target), StringBytes(""),
                   target >= 6000 ? Concat({NullReferenceBytes(), BoolByte(false), Int32Bytes(0)}) : Bytes{},
                   NullReferenceBytes(), DoubleBytes(0.5), DoubleBytes(-2.0), BoolByte(true), PointBytes(arc.center),
                   PointBytes(CPoint3d() + arc.Normal()), PointBytes(CPoint3d() + arc.xaxis), DoubleBytes(arc.start),
                   DoubleBytes(arc.end), PointBytes(CPoint3d() + arc.yaxis)});
  };
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { radial->Serialize(ar); });
    EXPECT_EQ(record, expected(target));
  }
  // Class version 2 reads the y axis, older records have none.
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    Bytes record = expected(19000);
    // The y axis is the final point of the record, three doubles of 8 bytes, so cutting 24 bytes
    // leaves a complete version 1 record.
    if (version < 2) record.resize(record.size() - 24);
    CDimensionRadial read;
    LoadWith(MapWith("CDimensionRadial", version), record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_TRUE(read.IsDiameter());
    EXPECT_EQ(read.GetLeaderRatio(), -2.0);
    EXPECT_NEAR(read.GetArc().radius, 3.0, 1e-12);
    // Both versions must end with the same axis. Without a stored one it follows from the normal
    // and the x axis: (0, 0, 1) x (3, 0, 0) = (0, 3, 0).
    ExpectPoint(CPoint3d() + read.GetArc().yaxis, 0, 3, 0);
  }
}

TEST_F(DimensionTest, RadialDetachedWriteAndCurveChanges) {
  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0, 0.0, kPi);
  CDimensionRadial radial(edge);
  // Detached holds for one write: the record gets a null edge with zero angle and ratio, and
  // afterwards the flag is off again while the dimension still has its edge.
  radial.SetDetached(true);
  const Bytes record = StoreFor(19000, [&](CArchive& ar) { radial.Serialize(ar); });
  EXPECT_TRUE(Holds(record, Concat({NullReferenceBytes(), DoubleBytes(0), DoubleBytes(0), BoolByte(false)})));
  EXPECT_FALSE(radial.IsDetached());
  EXPECT_EQ(radial.GetArcEdge(), edge);
  // A curve that stays an arc keeps the edge; any other loses it.
  radial.OnReferencedEntityChanged(kBackRefCurveChanged, edge, edge->GetArcCurve());
  EXPECT_EQ(radial.GetArcEdge(), edge);
  // A null curve stands for an edge that is no longer an arc. The dimension must drop both its
  // pointer and its entry in the back reference table.
  radial.OnReferencedEntityChanged(kBackRefCurveChanged, edge, nullptr);
  EXPECT_EQ(radial.GetArcEdge(), nullptr);
  EXPECT_FALSE(model.GetBackReferenceTable().HasEntry(edge));
}

// Standing alone, the dimension moves its own arc; the break point keeps its place on the arc.
TEST_F(DimensionTest, RadialTransformWithoutItsEdge) {
  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0, 0.0, kPi);
  CDimensionRadial radial(edge);
  radial.SetLeaderRatio(0.5);
  // From here on the dimension works from its own arc, so Transform has to move that arc itself.
  radial.DropArcEdge();
  radial.Transform(CTransformation3d::Translation(CVector3d(5, 0, 0)));
  ExpectPoint(radial.GetArc().center, 5, 0, 0);
  radial.Transform(CTransformation3d::Scaling(2, 2, 2));
  EXPECT_NEAR(radial.GetArc().radius, 2.0, 1e-12);
  EXPECT_NEAR(radial.GetLeaderRatio(), 0.5, 1e-12);
  CPoint3d breakPoint, arrow, opposite;
  radial.GetLeaderPoints(breakPoint, arrow, opposite);
  // The translation puts the centre at 5, and scaling by 2 about the origin moves it to 10 with
  // radius 2. The ratio is relative to the radius and stays 0.5, so the break point is at 10 + 0.5
  // * 2 = 11 and the arrow at 10 + 2 = 12.
  ExpectPoint(breakPoint, 11, 0, 0);
  ExpectPoint(arrow, 12, 0, 0);
}

TEST_F(DimensionTest, RadialValidity) {
  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0, 0.0, kPi);
  auto* radial = new CDimensionRadial(edge);
  model.root->Add(radial);
  // Each check below gets a new cache, so nothing remembered from an earlier check can hide a
  // change made in between.
  ValidityCache cache;
  ClearValidityProblems();
  EXPECT_EQ(radial->CheckValidity(kValidityReport, &cache), kValid) << Problems();
  // The table lost the reference: reported, then repaired.
  model.GetBackReferenceTable().RemoveReferrer(edge, radial);
  const std::string name = Utf8(radial->GetDisplayName());
  ValidityCache first;
  ClearValidityProblems();
  EXPECT_EQ(radial->CheckValidity(kValidityReport, &first), kRepairable);
  EXPECT_EQ(Problems(), "The back reference to the arc edge for " + name + " is not valid\n");
  ValidityCache second;
  ClearValidityProblems();
  EXPECT_EQ(radial->CheckValidity(kValidityRepair, &second), kValid);
  EXPECT_TRUE(model.GetBackReferenceTable().HasEntry(edge));
  // An infinite angle gets past the setter. The check rates it kInvalid, where the lost back
  // reference above was kRepairable.
  radial->SetLeaderAngle(std::numeric_limits<double>::infinity());
  ValidityCache third;
  ClearValidityProblems();
  EXPECT_EQ(radial->CheckValidity(kValidityReport, &third), kInvalid);
  EXPECT_EQ(Problems(), "The ratio value for " + name + " is not valid\n");
}

}  // namespace dimension_test
}  // namespace annotation_test
