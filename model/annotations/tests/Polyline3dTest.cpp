/*
 * Exercises a polyline entity through its stored record, edits, bounds, exploding, validity check,
 * picking and distance query. The record is a drawing part, a point count and the points, and
 * damaged counts must end in archive errors. Exploding goes through the polyline's parent, for
 * which a recording component stands in. Picking offers segments in the point mode and the corners
 * of the closed, clipped polygon in the window modes, so one L-shaped polyline serves both.
 */
#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Polyline3d.h"
#include "SectionCutPlanes.h"
#include "SectionPlane.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace annotation_test {
namespace polyline3d_test {

using archive_test::ArchiveCause;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;

class PolylineTest : public EntityTest {
 protected:
  // Tests start without undo recording; the one that counts changes turns it back on before it
  // creates its undo manager.
  PolylineTest() { DisableUndoRecording(); }
};

// A component that makes plain entities for vertices and drawing elements for edges, and
// records what exploding asks of it.
class ExplodeTarget final : public CEntity, public IPolylineExplodeTarget {
 public:
  // The component owns what it creates. Holding each entity by unique_ptr keeps the returned
  // pointers valid while the vector grows, which the comparisons of edge ends rely on.
  CEntity* NewVertex(const CPoint3d& position) override {
    vertices.push_back(std::make_unique<CEntity>());
    positions.push_back(position);
    return vertices.back().get();
  }
  CDrawingElement* NewEdge(CEntity* start, CEntity* end) override {
    edges.push_back(std::make_unique<CDrawingElement>());
    ends.emplace_back(start, end);
    return edges.back().get();
  }
  void AddEntity(CDrawingElement* element) override { added.push_back(element); }
  // Notes the size at the moment of the call, so the test can tell that the set was already filled
  // when it was handed over.
  void MergeNewEntities(CEntitySet& entities) override { merged.push_back(entities.GetSize()); }

  std::vector<std::unique_ptr<CEntity>> vertices;
  std::vector<CPoint3d> positions;
  std::vector<std::unique_ptr<CDrawingElement>> edges;
  std::vector<std::pair<CEntity*, CEntity*>> ends;
  std::vector<CDrawingElement*> added;
  std::vector<std::size_t> merged;
};

TEST_F(PolylineTest, RecordInEveryVersion) {
  CPolyline3d empty;
  for (int32_t target : {3000, 19000}) {
    EXPECT_EQ(StoreFor(target, [&](CArchive& ar) { empty.Serialize(ar); }),
              Concat({DrawingPartBytes(target), Int32Bytes(0)}));
  }
  CPolyline3d polyline;
  const CPoint3d points[] = {{1, 2, 3}, {4, 5, 6}, {-1, 0, 0.5}};
  for (const CPoint3d& p : points) polyline.AddPoint(p);
  for (int32_t target : {3000, 4000, 6000, 19000}) {
    SCOPED_TRACE(target);
    const Bytes record = StoreFor(target, [&](CArchive& ar) { polyline.Serialize(ar); });
    // Only the drawing part depends on the target version; the count and the points are laid out
    // alike in each of the four.
    EXPECT_EQ(record, Concat({DrawingPartBytes(target), Int32Bytes(3), PointBytes(points[0]), PointBytes(points[1]),
                              PointBytes(points[2])}));
    // Reading appends to what the polyline holds.
    CPolyline3d read;
    read.AddPoint({9, 9, 9});
    LoadWith(RegisteredMapCopy(target), record, [&](CArchive& ar) { read.Serialize(ar); });
    // One point held before plus three read. Index 1 is therefore the first point of the record
    // and index 3 its last.
    ASSERT_EQ(read.GetNumPoints(), 4u);
    EXPECT_EQ(read.GetPoints()[1].x, 1.0);
    EXPECT_EQ(read.GetPoints()[3].z, 0.5);
  }
}

TEST_F(PolylineTest, DamagedCountsAreArchiveErrors) {
  const Bytes head = DrawingPartBytes(19000);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t cause;
  };
  // As a signed 32-bit number 0xFFFFFFF0 is -16. The second count, 0x10000000, is over 268 million
  // with a single point behind it, so it must end as a read past the end and not as a failed
  // allocation. The third record has one coordinate where a point needs three.
  const Case cases[] = {
      {"negative", Concat({head, Int32Bytes(0xFFFFFFF0u)}), CArchiveException::kGeneric},
      {"more than the data holds", Concat({head, Int32Bytes(0x10000000u), PointBytes({1, 2, 3})}),
       CArchiveException::kEndOfFile},
      {"one point cut short", Concat({head, Int32Bytes(1), DoubleBytes(1.0)}), CArchiveException::kEndOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPolyline3d read;
    EXPECT_EQ(ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), c.bytes, [&](CArchive& ar) { read.Serialize(ar); }); }),
              c.cause);
    // A failed read leaves no points behind, not even in the second case, where one complete point
    // could have been read.
    EXPECT_EQ(read.GetNumPoints(), 0u);
  }
}

TEST_F(PolylineTest, EditsMarkChanged) {
  EnableUndoRecording();
  FakeUndoManager undo;
  CPolyline3d polyline(8);
  // On an empty polyline, setting the last point adds one; the later call replaces the point
  // (2,0,0). Together with the one AddPoint this gives two points, so the 8 passed to the
  // constructor does not count as points.
  polyline.SetLastPoint({1, 0, 0});
  polyline.AddPoint({2, 0, 0});
  polyline.SetLastPoint({3, 0, 0});
  ASSERT_EQ(polyline.GetNumPoints(), 2u);
  EXPECT_EQ(polyline.GetPoints()[0].x, 1.0);
  EXPECT_EQ(polyline.GetPoints()[1].x, 3.0);
  polyline.Transform(CTransformation3d::Translation({0, 1, 0}));
  EXPECT_EQ(polyline.GetPoints()[1].y, 1.0);
  std::unique_ptr<CEntity> clone(polyline.Clone());
  polyline.Clear();
  EXPECT_EQ(polyline.GetNumPoints(), 0u);
  // Two SetLastPoint calls, one AddPoint, one Transform and one Clear make five; cloning marks no
  // change on the source.
  EXPECT_EQ(undo.Operation().ChangesOf(&polyline), 5);
  polyline.CopyFrom(*clone);
  EXPECT_EQ(polyline.GetNumPoints(), 2u);
  // CopyFrom takes the points over and leaves its source empty, although the name suggests a copy.
  // Do not use it on a polyline whose points are still needed.
  EXPECT_EQ(static_cast<CPolyline3d*>(clone.get())->GetNumPoints(), 0u);
  EXPECT_TRUE(polyline.CanExplode());
}

TEST_F(PolylineTest, Bounds) {
  CPolyline3d polyline;
  polyline.AddPoint({1, 2, 3});
  polyline.AddPoint({-1, 5, 0});
  CBoundingBox3d box;
  polyline.AccumulateBounds(box);
  EXPECT_EQ(box.xmin, -1.0);
  EXPECT_EQ(box.ymax, 5.0);
  CBoundingBox3d moved;
  polyline.AccumulateBoundsTransformed(CTransformation3d::Translation({10, 0, 0}), moved);
  // The smallest x is -1, and -1 + 10 = 9.
  EXPECT_EQ(moved.xmin, 9.0);
}

TEST_F(PolylineTest, ExplodeMakesVerticesAndMergedEdges) {
  ExplodeTarget component;
  CPolyline3d polyline;
  // Exploding finds its component through the parent, so this must be set first.
  polyline.SetParent(&component);
  polyline.SetHidden(true);
  polyline.AddPoint({0, 0, 0});
  polyline.AddPoint({1, 0, 0});
  polyline.AddPoint({1, 1, 0});
  CEntitySet result;
  polyline.ExplodeInto(&result);
  ASSERT_EQ(component.vertices.size(), 3u);
  EXPECT_EQ(component.positions[2].y, 1.0);
  ASSERT_EQ(component.edges.size(), 2u);
  // Neighbouring edges share their vertex entity: the second edge starts at the very vertex where
  // the first one ends.
  EXPECT_EQ(component.ends[1], std::make_pair(component.vertices[1].get(), component.vertices[2].get()));
  EXPECT_EQ(component.added, (std::vector<CDrawingElement*>{component.edges[0].get(), component.edges[1].get()}));
  EXPECT_TRUE(component.edges[0]->IsHidden());  // the polyline's drawing properties
  // A single merge receives three vertices and two edges, and the caller's set gets the same five.
  // The polyline itself keeps its points.
  EXPECT_EQ(component.merged, std::vector<std::size_t>{5});
  EXPECT_EQ(result.GetSize(), 5u);
  EXPECT_EQ(polyline.GetNumPoints(), 3u);

  CPolyline3d orphan;
  orphan.AddPoint({0, 0, 0});
  orphan.ExplodeInto(nullptr);  // no component: nothing
}

TEST_F(PolylineTest, ValidityReportsTheLastBadPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
    SCOPED_TRACE(mode);
    // Restarting the ids in each pass makes the polyline number 1 every time, as the expected
    // message requires.
    ResetEntityIdCounter();
    ClearValidityProblems();
    CPolyline3d polyline;
    polyline.AddPoint({0, 0, 0});
    polyline.AddPoint({nan, 0, 0});
    polyline.AddPoint({1, 0, 0});
    const int32_t result = polyline.CheckValidity(mode, nullptr);
    // The save mode passes the NaN point silently, while both other modes return invalid and name
    // the point by its zero-based index.
    if (mode == kValidityReportForSave) {
      EXPECT_EQ(result, kValid);
      EXPECT_EQ(Problems(), "");
    } else {
      EXPECT_EQ(result, kInvalid);
      EXPECT_EQ(Problems(), "Point 1 for CPolyline3d (1) is not valid\n");
    }
  }
}

}  // namespace polyline3d_test
}  // namespace annotation_test

namespace annotation_test {
namespace polyline3d_test {

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;

class PolylinePickTest : public EntityTest {
 protected:
  // An L from (-2,0,0) over (2,0,0) to (2,2,0): two segments when open, and a triangle when the
  // window modes close it.
  PolylinePickTest() {
    DisableUndoRecording();
    for (const CPoint3d& p : {CPoint3d{-2, 0, 0}, CPoint3d{2, 0, 0}, CPoint3d{2, 2, 0}}) polyline.AddPoint(p);
  }
  CPolyline3d polyline;
};

TEST_F(PolylinePickTest, PointModeTestsSegmentsUntilAHit) {
  PickerDouble picker;
  picker.answers = {0, kPickHit, 0};
  EXPECT_EQ(polyline.Pick(picker), kPickHit);
  EXPECT_EQ(picker.segments.size(), 2u);
  picker.segments.clear();
  picker.answers = {0};
  EXPECT_EQ(polyline.Pick(picker), 0);
  // Without a hit both segments are tried, and the closing edge from the last point to the first
  // is not among them.
  EXPECT_EQ(picker.segments.size(), 2u);

  picker.accepts = false;
  EXPECT_EQ(polyline.Pick(picker), 0);
  picker.accepts = true;
  CPolyline3d single;
  single.AddPoint({0, 0, 0});
  EXPECT_EQ(single.Pick(picker), 0);
  picker.mode = kPickPointAlternate;
  EXPECT_EQ(polyline.Pick(picker), 0);
}

TEST_F(PolylinePickTest, WindowModesOfferTheClippedPoints) {
  CSectionPlane cut;
  cut.SetPlane(CPlane3d(1, 0, 0, 0));  // keeps x >= 0
  CSectionCutPlanes planes;
  planes.Push(&cut);
  PickerDouble picker;
  picker.cuts = &planes;
  picker.mode = kPickWindowNoBoxTest;
  picker.answers = {kPickHit, kPickCovered, kPickHit};
  // The closed polygon clipped at x = 0: (0,1), (0,0), (2,0), (2,2).
  EXPECT_EQ(polyline.Pick(picker), kPickHit);
  ASSERT_EQ(picker.points.size(), 4u);
  EXPECT_NEAR(picker.points[0].x, 0.0, 1e-12);
  // The closing edge from (2,2) to (-2,0) meets x = 0 halfway, at y = 1.
  EXPECT_NEAR(picker.points[0].y, 1.0, 1e-12);
  EXPECT_NEAR(picker.points[1].y, 0.0, 1e-12);
  EXPECT_EQ(picker.points[3].y, 2.0);
  // Mode 2 stops at the first answer with the value 2 set.
  picker.points.clear();
  picker.mode = kPickWindow;
  EXPECT_EQ(polyline.Pick(picker), kPickCovered);
  EXPECT_EQ(picker.points.size(), 2u);

  CSectionPlane away;
  away.SetPlane(CPlane3d(0, 0, 1, -5));  // keeps z >= 5
  planes.Push(&away);
  // The polygon lies at z = 0 and this plane removes it whole, which has its own result, distinct
  // from a plain miss.
  EXPECT_EQ(polyline.Pick(picker), kPickCutAway);
}

TEST_F(PolylinePickTest, DistanceToTheNearestSegment) {
  const EyeDouble eye(CLine3d({0, 1, 10}, CUnitVector3d(0, 0, -1)));
  double nearest = -1;
  double farthest = -1;
  EXPECT_TRUE(polyline.GetDistanceRange(eye, nearest, farthest));
  // The value is measured along the eye line, from z = 10 down to z = 0. The segment on y = 0 is
  // nearest to that line, 1 to the side, but the sideways offset does not enter the result;
  // otherwise it would be about 10.05.
  EXPECT_NEAR(nearest, 10.0, 1e-12);
  EXPECT_EQ(farthest, nearest);
  CPolyline3d dot;
  dot.AddPoint({0, 0, 0});
  dot.AddPoint({0, 0, 0.0001});
  // The two points are 0.0001 apart, too short for a usable segment. The call fails and also
  // overwrites the 10 left in nearest with 0.
  EXPECT_FALSE(dot.GetDistanceRange(eye, nearest, farthest));
  EXPECT_EQ(nearest, 0.0);
}

}  // namespace polyline3d_test
}  // namespace annotation_test
