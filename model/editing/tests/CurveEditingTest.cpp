// Curve edits: the arc parameter check in the order of its texts, and moving a curve's vertices
// with the faces around them refitted, or triangulated where they no longer fit a plane.
#include "EditingTestSupport.h"
#include "CurveEditing.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace curve_editing_test {

using namespace editing_test;

class CurveEditingTest : public EditingTest {
 protected:
  static int FacesIn(const CComponent& component) {
    int count = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++count;
    }
    return count;
  }
};

TEST_F(CurveEditingTest, ArcParametersAreRefusedInTheOrderOfTheTexts) {
  const double pi = std::numbers::pi;
  const struct {
    double radius;
    int32_t segments;
    double angle;
    std::string expected;
  } cases[] = {
      {2e9, 1000000, 1e-9, "Radius too large."},  // every other test would fail too
      {std::numeric_limits<double>::quiet_NaN(), 12, pi, "Radius too large."},
      {1e-4, 10, 2 * pi, "Radius is too small or number of segments is too large for given angle."},
      {10, 0, pi, "Radius is too small or number of segments is too large for given angle."},
      {10, 12, std::numeric_limits<double>::infinity(), "Radius is too small or number of segments is too large for given angle."},
      {0.01, 1, 2 * pi, "Radius is too small."},
      {1, 1000, pi / 2, "Number of segments is too large for given angle and radius."},
      {10, 24, pi / 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckArcParameters(c.radius, c.segments, c.angle).ToUtf8(), c.expected) << c.radius << " " << c.segments;
  }
  EXPECT_EQ(LastEdgeLengthMessage().ToUtf8(), "Length of last edge cannot be changed");
}

TEST_F(CurveEditingTest, MovedCurveVerticesRefitOrSplitTheFacesAround) {
  // A square whose top side is a curve of two edges through (5, 10).
  CVertex* a = V(0, 0);
  CVertex* b = V(10, 0);
  CVertex* c = V(10, 10);
  CVertex* m = V(5, 10);
  CVertex* d = V(0, 10);
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = Ring(*root, {a, b, c, m, d});
  edges[2]->SetCurve(curve);
  edges[3]->SetCurve(curve);
  curve->SetStartEdge(edges[2]);
  curve->SetEndEdge(edges[3]);
  Face(*root, edges, CPlane3d(0, 0, 1, 0));
  std::vector<kestor::geometry::CPoint3d> positions = {{10, 10, 0}, {5, 12, 0}, {0, 10, 0}};

  const std::string refused = "Cannot move selected objects!";
  EXPECT_EQ(MoveCurveVertices(curve, {positions[0], positions[1]}).ToUtf8(), refused);
  EXPECT_EQ(MoveCurveVertices(curve, {positions[0], {5, std::nan(""), 0}, positions[2]}).ToUtf8(), refused);
  EXPECT_TRUE(m->GetPosition().IsEqual(CPoint3d(5, 10, 0), 1e-9));

  // Within the plane: the face is refitted and stays one.
  EXPECT_EQ(MoveCurveVertices(curve, positions).ToUtf8(), "");
  EXPECT_TRUE(m->GetPosition().IsEqual(CPoint3d(5, 12, 0), 1e-9));
  EXPECT_EQ(FacesIn(*root), 1);
  // Out of it: the pentagon no longer fits a plane and is triangulated.
  positions[1] = CPoint3d(5, 12, 3);
  EXPECT_EQ(MoveCurveVertices(curve, positions).ToUtf8(), "");
  EXPECT_GT(FacesIn(*root), 1);
}

}  // namespace curve_editing_test
