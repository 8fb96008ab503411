// Curves over free edges and arc curves through the opened library: chains joined and closed,
// the refusals, the edge lists with their slot rule, the arc's geometry, and release.
#include <cmath>
#include <set>
#include <vector>

#include "ValueTables.h"

namespace curve_test {

using namespace value_tables;

// Declares a member named after the function with a trailing underscore and initialises it with
// the looked-up pointer. This happens when the fixture is constructed, so the pointers are ready
// before any test body and for TearDown().
#define PD_CURVE_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

// The fixture owns free edges until a curve takes them. After a successful PDCurveCreateWithEdges
// a test must empty the list of edges, or TearDown() would release edges that belong to the curve.
// Edges of a refused curve stay in the list.
class CurveTest : public LibrarySuite {
 protected:
  PDEdgeRef Edge(PDPoint3D a, PDPoint3D b) {
    PDEdgeRef edge{nullptr};
    EXPECT_EQ(PDEdgeCreate_(&edge, &a, &b), kOk);
    made.push_back(edge);
    return edge;
  }
  // The distinct vertices of the edges.
  size_t Vertices(const std::vector<PDEdgeRef>& edges) {
    // Vertices are told apart by pointer, not by position. Three separate edges count 6 even where
    // their ends coincide, and fewer once a curve has made them share vertices.
    std::set<void*> vertices;
    for (const PDEdgeRef& edge : edges) {
      PDVertexRef v{nullptr};
      EXPECT_EQ(PDEdgeGetStartVertex_(edge, &v), kOk);
      vertices.insert(v.ptr);
      EXPECT_EQ(PDEdgeGetEndVertex_(edge, &v), kOk);
      vertices.insert(v.ptr);
    }
    return vertices.size();
  }
  std::vector<PDEdgeRef> EdgesOf(PDCurveRef curve, size_t capacity) {
    // The slots start with a non-null address that is never followed, so the loop below can tell
    // that the call itself nulled those after the last edge. The result is cut to the reported
    // count.
    std::vector<PDEdgeRef> edges(capacity, PDEdgeRef{&capacity});
    size_t count = 99;
    EXPECT_EQ(PDCurveGetEdges_(curve, capacity, edges.data(), &count), kOk);
    for (size_t i = count; i < capacity; ++i) EXPECT_EQ(edges[i].ptr, nullptr) << "slot " << i;
    edges.resize(count);
    return edges;
  }
  void TearDown() override {
    for (PDEdgeRef& edge : made) PDEdgeRelease_(&edge);
  }

  PD_CURVE_TEST_FN(PDEdgeCreate);
  PD_CURVE_TEST_FN(PDEdgeRelease);
  PD_CURVE_TEST_FN(PDEdgeGetStartVertex);
  PD_CURVE_TEST_FN(PDEdgeGetEndVertex);
  PD_CURVE_TEST_FN(PDEdgeGetCurve);
  PD_CURVE_TEST_FN(PDCurveCreateWithEdges);
  PD_CURVE_TEST_FN(PDCurveGetType);
  PD_CURVE_TEST_FN(PDCurveGetNumEdges);
  PD_CURVE_TEST_FN(PDCurveGetEdges);
  PD_CURVE_TEST_FN(PDCurveRelease);
  PD_CURVE_TEST_FN(PDArcCurveCreate);
  PD_CURVE_TEST_FN(PDArcCurveToCurve);
  PD_CURVE_TEST_FN(PDArcCurveGetCenter);
  PD_CURVE_TEST_FN(PDArcCurveGetStartPoint);
  PD_CURVE_TEST_FN(PDArcCurveGetEndPoint);
  PD_CURVE_TEST_FN(PDArcCurveGetXAxis);
  PD_CURVE_TEST_FN(PDArcCurveGetYAxis);
  PD_CURVE_TEST_FN(PDArcCurveGetNormal);
  PD_CURVE_TEST_FN(PDArcCurveGetRadius);
  PD_CURVE_TEST_FN(PDArcCurveGetStartAngle);
  PD_CURVE_TEST_FN(PDArcCurveGetEndAngle);
  PD_CURVE_TEST_FN(PDArcCurveGetIsFullCircle);
  PD_CURVE_TEST_FN(PDArcCurveRelease);

  // Edges the test still owns; those a curve took are released with it.
  std::vector<PDEdgeRef> made;
};

TEST_F(CurveTest, EdgesEndToEndBecomeOneClosedChainAndGoWithTheCurve) {
  // nearB lies 0.0004 from b, so the first two edges do not meet exactly. The chain must still
  // join them, which takes a tolerance and not a comparison for equality.
  const PDPoint3D a{0, 0, 0}, b{4, 0, 0}, c{0, 3, 0}, nearB{4, 0.0004, 0};
  const std::vector<PDEdgeRef> edges = {Edge(a, b), Edge(nearB, c), Edge(c, a)};
  EXPECT_EQ(Vertices(edges), 6u);
  PDCurveRef curve{nullptr};
  ASSERT_EQ(PDCurveCreateWithEdges_(&curve, edges.data(), 3), kOk);
  // The curve owns the edges from here on. The local copies stay usable for comparison until the
  // curve is released.
  made.clear();
  EXPECT_EQ(Vertices(edges), 3u) << "joined end to start and closed at the first start";
  PDCurveType type = static_cast<PDCurveType>(7);
  ASSERT_EQ(PDCurveGetType_(curve, &type), kOk);
  EXPECT_EQ(type, PDCurveType_Plain);
  size_t count = 0;
  ASSERT_EQ(PDCurveGetNumEdges_(curve, &count), kOk);
  EXPECT_EQ(count, 3u);
  const std::vector<PDEdgeRef> listed = EdgesOf(curve, 5);
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(listed[i].ptr, edges[i].ptr);
  // Too small an array is no error: the call fills the two slots there are and reports 2, not the
  // 3 edges of the curve.
  EXPECT_EQ(EdgesOf(curve, 2).size(), 2u);
  PDCurveRef of{nullptr};
  ASSERT_EQ(PDEdgeGetCurve_(edges[1], &of), kOk);
  EXPECT_EQ(of.ptr, curve.ptr);
  EXPECT_EQ(PDCurveRelease_(nullptr), kNullIn);
  ASSERT_EQ(PDCurveRelease_(&curve), kOk);
  EXPECT_EQ(curve.ptr, nullptr);
  EXPECT_EQ(PDCurveRelease_(&curve), PD_ERROR_INVALID_INPUT);
}

TEST_F(CurveTest, ChainsThatDoNotRunHeadToTailAreRefusedUnchanged) {
  // ab and cb both end at b, so cb would have to be turned round to continue the chain. bc starts
  // at b and does continue it.
  const PDPoint3D a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0};
  const PDEdgeRef ab = Edge(a, b), cb = Edge(c, b), bc = Edge(b, c);
  PDCurveRef curve{nullptr};
  struct Row {
    const char* what;
    std::vector<PDEdgeRef> edges;
    size_t count;
    PDResult code;
  };
  const std::vector<Row> rows = {
      {"an edge against the chain", {ab, cb}, 2, PD_ERROR_GENERIC},
      {"an edge given twice", {ab, bc, ab}, 3, PD_ERROR_GENERIC},
      {"a later edge invalid", {ab, PDEdgeRef{nullptr}}, 2, PD_ERROR_INVALID_INPUT},
      {"the first edge invalid", {PDEdgeRef{nullptr}, ab}, 2, PD_ERROR_INVALID_INPUT},
      {"no edges", {ab}, 0, kRange},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PDCurveCreateWithEdges_(&curve, row.edges.data(), row.count), row.code) << row.what;
    EXPECT_EQ(curve.ptr, nullptr);
  }
  EXPECT_EQ(PDCurveCreateWithEdges_(&curve, nullptr, 1), kNullIn);
  // The edges are null here as well, so this code shows that the output address is checked before
  // them.
  EXPECT_EQ(PDCurveCreateWithEdges_(nullptr, nullptr, 1), kNullOut);
  // In the second row ab and bc fit together before the third edge is refused. Six vertices show
  // that a refusal leaves no partial join behind, so the edges are still free and TearDown()
  // releases them.
  EXPECT_EQ(Vertices({ab, cb, bc}), 6u) << "nothing joined";
  PDCurveRef none{nullptr};
  EXPECT_EQ(PDEdgeGetCurve_(ab, &none), PD_ERROR_NO_DATA);
}

TEST_F(CurveTest, ArcsCarryTheirGeometryAndTheirOwnEdges) {
  const PDPoint3D origin{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0};
  const PDVector3D up{0, 0, 1};
  PDArcCurveRef arc{nullptr};
  ASSERT_EQ(PDArcCurveCreate_(&arc, &origin, &x, &y, &up, 4), kOk);
  // The angles start at 9, a value neither result can have here. Start, centre and end make a
  // quarter turn about the normal, hence radius 1 and angles 0 and pi / 2.
  double radius = 0, start = 9, end = 9;
  ASSERT_EQ(PDArcCurveGetRadius_(arc, &radius), kOk);
  ASSERT_EQ(PDArcCurveGetStartAngle_(arc, &start), kOk);
  ASSERT_EQ(PDArcCurveGetEndAngle_(arc, &end), kOk);
  EXPECT_DOUBLE_EQ(radius, 1.0);
  EXPECT_DOUBLE_EQ(start, 0.0);
  EXPECT_NEAR(end, M_PI / 2, 1e-12);
  PDPoint3D point{};
  ASSERT_EQ(PDArcCurveGetEndPoint_(arc, &point), kOk);
  EXPECT_NEAR(point.x, 0, 1e-12);
  EXPECT_NEAR(point.y, 1, 1e-12);
  ASSERT_EQ(PDArcCurveGetStartPoint_(arc, &point), kOk);
  EXPECT_NEAR(point.x, 1, 1e-12);
  ASSERT_EQ(PDArcCurveGetCenter_(arc, &point), kOk);
  EXPECT_EQ(point.x, 0);
  PDVector3D axis{};
  ASSERT_EQ(PDArcCurveGetYAxis_(arc, &axis), kOk);
  // The y axis is the normal crossed with the x axis: (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  EXPECT_NEAR(axis.y, 1, 1e-12);
  ASSERT_EQ(PDArcCurveGetXAxis_(arc, &axis), kOk);
  EXPECT_NEAR(axis.x, 1, 1e-12);
  ASSERT_EQ(PDArcCurveGetNormal_(arc, &axis), kOk);
  EXPECT_NEAR(axis.z, 1, 1e-12);
  Flag full = Pattern<Flag>();
  ASSERT_EQ(PDArcCurveGetIsFullCircle_(arc, AsBool(&full)), kOk);
  EXPECT_EQ(full.byte, kFalse.byte);
  PDCurveType type = PDCurveType_Plain;
  ASSERT_EQ(PDCurveGetType_(PDArcCurveToCurve_(arc), &type), kOk);
  EXPECT_EQ(type, PDCurveType_Arc);
  // Asking for 8 slots also makes EdgesOf() check that the four spare ones are nulled.
  EXPECT_EQ(EdgesOf(PDArcCurveToCurve_(arc), 8).size(), 4u);
  ASSERT_EQ(PDArcCurveRelease_(&arc), kOk);

  // A full circle of twelve edges: thirteen vertices, the last one on the first one's place.
  ASSERT_EQ(PDArcCurveCreate_(&arc, &origin, &x, &x, &up, 12), kOk);
  const std::vector<PDEdgeRef> circle = EdgesOf(PDArcCurveToCurve_(arc), 12);
  EXPECT_EQ(circle.size(), 12u);
  // Twelve edges in a row have 12 + 1 vertices. Unlike the triangle built from free edges, the
  // circle is not closed by sharing a vertex, so code that walks it must not expect to return to
  // the first one.
  EXPECT_EQ(Vertices(circle), 13u);
  ASSERT_EQ(PDArcCurveGetIsFullCircle_(arc, AsBool(&full)), kOk);
  EXPECT_EQ(full.byte, kTrue.byte);
  ASSERT_EQ(PDArcCurveGetEndAngle_(arc, &end), kOk);
  // Start and end are the same point, yet the angle is a whole turn and not 0.
  EXPECT_NEAR(end, 2 * M_PI, 1e-12);
  ASSERT_EQ(PDArcCurveRelease_(&arc), kOk);

  const PDVector3D zero{0, 0, 0};
  struct Row {
    const char* what;
    const PDPoint3D* center;
    const PDPoint3D* start;
    const PDVector3D* normal;
    int32_t edges;
    PDResult code;
  };
  // Each row spoils one argument of a valid arc. With the centre on the start, the radius would be
  // 0 and there would be no x axis.
  const std::vector<Row> rows = {
      {"the centre on the start", &x, &x, &up, 4, kArgument},
      {"a zero normal", &origin, &x, &zero, 4, kArgument},
      {"no edges", &origin, &x, &up, 0, kRange},
      {"fewer than none", &origin, &x, &up, -3, kRange},
      {"no centre", nullptr, &x, &up, 4, kNullIn},
      {"no normal", &origin, &x, nullptr, 4, kNullIn},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PDArcCurveCreate_(&arc, row.center, row.start, &y, row.normal, row.edges), row.code) << row.what;
    // The reference is null after the release above, and each refused creation must leave it so.
    EXPECT_EQ(arc.ptr, nullptr);
  }
  // Both arguments are wrong, and the code is the one for the curve: the subject is checked before
  // the output address.
  EXPECT_EQ(PDArcCurveGetRadius_(PDArcCurveRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDArcCurveGetRadius_(arc, nullptr), PD_ERROR_INVALID_INPUT);
}

}  // namespace curve_test
