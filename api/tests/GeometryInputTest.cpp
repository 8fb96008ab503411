// The geometry input builder and loop inputs through the opened library: a sequence of builder
// calls against the counts and codes, loop closing and curve runs, the check order of the
// material setters, and the consumption of loop inputs.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace geometry_input_test {

using namespace value_tables;

// Drives the C functions of the geometry builder through pointers instead of linked calls. The
// macro below declares a member named after a function plus an underscore, with the function's own
// type, and looks it up while the fixture is constructed, so the pointers are ready when SetUp
// creates the input. Tests then build on that one input, and loop inputs made by Loop either pass
// into a face, which consumes them, or have to be released by the test. Results are judged by the
// returned code together with GetCounts, so a refused call that still altered the lists would
// show.
#define PD_GEOMETRY_INPUT_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

using Counts = std::array<size_t, 5>;  // vertices, faces, edges, curves, arcs

class GeometryInputTest : public LibrarySuite {
 protected:
  void SetUp() override { ASSERT_EQ(PDGeometryInputCreate_(&input), kOk); }
  // The check for null lets a test release the input itself: a successful release nulls the
  // reference, and a second release would be refused with PD_ERROR_INVALID_INPUT.
  void TearDown() override {
    if (input.ptr != nullptr) {
      EXPECT_EQ(PDGeometryInputRelease_(&input), kOk);
    }
  }

  Counts GetCounts() {
    Counts c{};
    EXPECT_EQ(PDGeometryInputGetCounts_(input, &c[0], &c[1], &c[2], &c[3], &c[4]), kOk);
    return c;
  }
  // The caller owns the returned loop and must release it unless a face takes it. Repeating the
  // first index as the last one closes the loop; without that it stays open. The checks are EXPECT
  // because the ASSERT macros of GoogleTest return without a value and so do not compile in a
  // function that returns one.
  PDLoopInputRef Loop(std::initializer_list<size_t> indices) {
    PDLoopInputRef loop{nullptr};
    EXPECT_EQ(PDLoopInputCreate_(&loop), kOk);
    for (size_t index : indices) EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, index), kOk);
    return loop;
  }
  // Compares the raw byte the library wrote with that of kTrue, so any other byte reads as open.
  bool Closed(PDLoopInputRef loop) {
    Flag flag = Pattern<Flag>();
    EXPECT_EQ(PDLoopInputIsClosed_(loop, AsBool(&flag)), kOk);
    return flag.byte == kTrue.byte;
  }

  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputCreate);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputRelease);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputAddVertex);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputSetVertices);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputAddEdge);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputEdgeSetHidden);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputEdgeSetMaterial);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputEdgeSetLayer);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputAddCurve);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputAddArcCurve);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputAddFace);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputFaceAddInnerLoop);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputFaceSetHidden);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputFaceSetLayer);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputFaceSetFrontMaterial);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputFaceSetBackMaterial);
  PD_GEOMETRY_INPUT_TEST_FN(PDGeometryInputGetCounts);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputCreate);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputRelease);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputAddVertexIndex);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputIsClosed);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputAddCurve);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputEdgeSetSoft);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputEdgeSetMaterial);
  PD_GEOMETRY_INPUT_TEST_FN(PDLoopInputEdgeSetLayer);

  // Created by SetUp and shared by all rows of a test, so what one row adds is there for the next.
  PDGeometryInputRef input{nullptr};
};

// The rows form one sequence on a single input: the counts of a row are the totals after it,
// including what earlier rows added. Moving or inserting a row that succeeds shifts the indices
// and counts of those below it.
TEST_F(GeometryInputTest, BuilderCallsGiveTheirCodesAndCountsAndRefusalsChangeNothing) {
  // The first four points are the corners of a unit square; points 4 and 5 lie on the x axis
  // outside it.
  const PDPoint3D square[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}};
  // onStart is at distance 1 from center, so arcs starting there have radius 1. It also serves as
  // a wrong centre that coincides with the start vertex.
  const PDPoint3D center{10, 0, 0}, onStart{11, 0, 0};
  const PDVector3D up{0, 0, 1}, zero{0, 0, 0}, alongStart{1, 0, 0};
  size_t out = 99;
  struct Row {
    std::string what;
    std::function<PDResult()> call;
    PDResult code;
    Counts counts;
  };
  // The lambdas capture by reference and run only in the loop below, so the points, vectors and
  // out must live until then.
  const std::vector<Row> rows = {
      {"a null point", [&] { return PDGeometryInputAddVertex_(input, nullptr); }, kNullIn, {0, 0, 0, 0, 0}},
      {"an invalid input", [&] { return PDGeometryInputAddVertex_(PDGeometryInputRef{nullptr}, &square[0]); },
       PD_ERROR_INVALID_INPUT, {0, 0, 0, 0, 0}},
      {"six vertices set", [&] { return PDGeometryInputSetVertices_(input, 6, square); }, kOk, {6, 0, 0, 0, 0}},
      {"null vertices", [&] { return PDGeometryInputSetVertices_(input, 2, nullptr); }, kNullIn, {6, 0, 0, 0, 0}},
      {"edge (2, 5)", [&] { return PDGeometryInputAddEdge_(input, 2, 5, &out); }, kOk, {6, 0, 1, 0, 0}},
      {"edge (5, 2): a second entry", [&] { return PDGeometryInputAddEdge_(input, 5, 2, &out); }, kOk, {6, 0, 2, 0, 0}},
      {"equal indices", [&] { return PDGeometryInputAddEdge_(input, 3, 3, nullptr); }, kArgument, {6, 0, 2, 0, 0}},
      {"an index equal to the vertex count", [&] { return PDGeometryInputAddEdge_(input, 0, 6, nullptr); }, kRange,
       {6, 0, 2, 0, 0}},
      {"edge (0, 1) without an out index", [&] { return PDGeometryInputAddEdge_(input, 0, 1, nullptr); }, kOk,
       {6, 0, 3, 0, 0}},
      {"hidden through an edge index out of range", [&] { return PDGeometryInputEdgeSetHidden_(input, 3, true); },
       kRange, {6, 0, 3, 0, 0}},
      {"a curve of no edges",
       [&] {
         // The array is valid, so the refusal can come only from the count of zero.
         const size_t edges[1] = {0};
         return PDGeometryInputAddCurve_(input, 0, edges, nullptr);
       },
       kRange, {6, 0, 3, 0, 0}},
      {"a curve over an edge out of range",
       [&] {
         // Three edges exist at this point, so 2 is the last valid index and 3 the first beyond
         // it. The valid 0 in front must not leave a partial curve behind.
         const size_t edges[2] = {0, 3};
         return PDGeometryInputAddCurve_(input, 2, edges, nullptr);
       },
       kRange, {6, 0, 3, 0, 0}},
      {"a curve without edge array", [&] { return PDGeometryInputAddCurve_(input, 1, nullptr, nullptr); }, kNullIn,
       {6, 0, 3, 0, 0}},
      {"a curve over edges 0 and 2",
       [&] {
         // Edge 0 joins vertices 2 and 5 and edge 2 joins 0 and 1, so they share no vertex. The
         // builder accepts the curve all the same: connectedness is not checked at this call.
         const size_t edges[2] = {0, 2};
         return PDGeometryInputAddCurve_(input, 2, edges, &out);
       },
       kOk, {6, 0, 3, 1, 0}},
      {"a full circle of eight segments",
       [&] {
         // The added point becomes vertex 6, and using it as both start and end asks for a full
         // circle. Eight segments need seven further vertices, so 7 + 7 = 14, and eight edges, so
         // 3 + 8 = 11. The arc is counted under arcs, and the curve count stays 1.
         PDGeometryInputAddVertex_(input, &onStart);
         return PDGeometryInputAddArcCurve_(input, 6, 6, &center, &up, 8, &out, nullptr);
       },
       kOk, {14, 0, 11, 1, 1}},
      {"an arc centred on its start",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 6, &onStart, &up, 8, nullptr, nullptr); }, kArgument,
       {14, 0, 11, 1, 1}},
      {"an arc with its normal along the start direction",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 6, &center, &alongStart, 8, nullptr, nullptr); },
       kArgument, {14, 0, 11, 1, 1}},
      {"an arc with a zero normal",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 6, &center, &zero, 8, nullptr, nullptr); }, kArgument,
       {14, 0, 11, 1, 1}},
      {"an arc of no segments",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 6, &center, &up, 0, nullptr, nullptr); }, kRange,
       {14, 0, 11, 1, 1}},
      {"an arc to a vertex out of range",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 14, &center, &up, 4, nullptr, nullptr); }, kRange,
       {14, 0, 11, 1, 1}},
      {"an arc without centre",
       [&] { return PDGeometryInputAddArcCurve_(input, 6, 6, nullptr, &up, 4, nullptr, nullptr); }, kNullIn,
       {14, 0, 11, 1, 1}},
      {"a quarter arc of one segment",
       [&] {
         // This point becomes vertex 14, the index that was out of range two rows earlier. It lies
         // at radius 1, a quarter turn from vertex 6. One segment needs no vertex in between, so
         // only the point itself raises the vertices to 15, and one edge makes 12.
         const PDPoint3D quarter{10, 1, 0};
         PDGeometryInputAddVertex_(input, &quarter);
         return PDGeometryInputAddArcCurve_(input, 6, 14, &center, &up, 1, nullptr, &out);
       },
       kOk, {15, 0, 12, 1, 2}},
      {"an end out of the arc's plane",
       [&] {
         // The point has the right distance of 1 from the centre but lies along the normal, so the
         // plane is the only thing wrong with it. It stays in the list as vertex 15 although the
         // arc is refused, which is why the vertex count still rises to 16.
         const PDPoint3D above{10, 0, 1};
         PDGeometryInputAddVertex_(input, &above);
         return PDGeometryInputAddArcCurve_(input, 6, 15, &center, &up, 2, nullptr, nullptr);
       },
       kArgument, {16, 0, 12, 1, 2}},
      {"a face over the square", [&] {
         // Four indices without a repeat of the first make an open loop, which is enough for a
         // face. The edge count stays 12, because the edges of a loop do not enter the edge list.
         PDLoopInputRef loop = Loop({0, 1, 2, 3});
         return PDGeometryInputAddFace_(input, &loop, &out);
       },
       kOk, {16, 1, 12, 1, 2}},
      {"a hole for a face out of range",
       [&] {
         // Only face 0 exists, so index 1 is refused. A refused loop is not consumed, and without
         // the release below it would leak.
         PDLoopInputRef loop = Loop({0, 1, 2});
         const PDResult code = PDGeometryInputFaceAddInnerLoop_(input, 1, &loop);
         EXPECT_NE(loop.ptr, nullptr) << "the loop input stays the caller's";
         PDLoopInputRelease_(&loop);
         return code;
       },
       kRange, {16, 1, 12, 1, 2}},
      {"a hole for the face", [&] {
         // Vertices 4, 5 and 1 all lie on the x axis, so this hole has no area, yet it is
         // accepted: the shape is not judged at this call. The face count stays 1, since a hole is
         // not a face of its own.
         PDLoopInputRef loop = Loop({4, 5, 1});
         const PDResult code = PDGeometryInputFaceAddInnerLoop_(input, 0, &loop);
         EXPECT_EQ(loop.ptr, nullptr) << "the loop input is consumed";
         return code;
       },
       kOk, {16, 1, 12, 1, 2}},
      {"hidden on a face out of range", [&] { return PDGeometryInputFaceSetHidden_(input, 1, true); }, kRange,
       {16, 1, 12, 1, 2}},
      {"fewer vertices set", [&] { return PDGeometryInputSetVertices_(input, 2, square); }, kOk, {2, 1, 12, 1, 2}},
  };
  // The counts are read after refusals as well, which proves that these left the lists alone. The
  // last row replaces the vertices by two, while the edges and the face that name higher indices
  // remain.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.call(), row.code);
    EXPECT_EQ(GetCounts(), row.counts);
  }
}

TEST_F(GeometryInputTest, OutIndicesArePositionsInTheirLists) {
  const PDPoint3D points[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ASSERT_EQ(PDGeometryInputSetVertices_(input, 4, points), kOk);
  // 99 is beyond any index this test can reach, so an output that was never written fails the
  // comparison.
  size_t edge = 99, curve = 99, arc = 99, first = 99, face = 99;
  ASSERT_EQ(PDGeometryInputAddEdge_(input, 0, 1, &edge), kOk);
  ASSERT_EQ(PDGeometryInputAddEdge_(input, 1, 0, &edge), kOk);
  EXPECT_EQ(edge, 1u);
  // The edges are named in reverse order, and adding the same curve twice still gives two entries.
  const size_t both[2] = {1, 0};
  ASSERT_EQ(PDGeometryInputAddCurve_(input, 2, both, &curve), kOk);
  ASSERT_EQ(PDGeometryInputAddCurve_(input, 2, both, &curve), kOk);
  EXPECT_EQ(curve, 1u) << "a second entry, naming the same curve";
  // The centre of the square is equally far from vertices 0 and 2, which makes this a half circle
  // between opposite corners.
  const PDPoint3D center{0.5, 0.5, 0};
  const PDVector3D up{0, 0, 1};
  ASSERT_EQ(PDGeometryInputAddArcCurve_(input, 0, 2, &center, &up, 3, &arc, &first), kOk);
  EXPECT_EQ(arc, 0u);
  // Two edges existed before the arc, so its first edge has index 2.
  EXPECT_EQ(first, 2u);
  PDLoopInputRef loop = Loop({0, 1, 2});
  ASSERT_EQ(PDGeometryInputAddFace_(input, &loop, &face), kOk);
  // The variable can be reused without a release because the face consumed the previous loop and
  // nulled the reference.
  loop = Loop({1, 2, 3});
  ASSERT_EQ(PDGeometryInputAddFace_(input, &loop, &face), kOk);
  EXPECT_EQ(face, 1u);
  // The three arc segments add two vertices and three edges: 4 + 2 = 6 and 2 + 3 = 5.
  EXPECT_EQ(GetCounts(), (Counts{6, 2, 5, 2, 1})) << "loop edges are not counted";
}

TEST_F(GeometryInputTest, ALoopClosesOnItsFirstIndexAndCurveRunsWrapAndOpenOrCloseIt) {
  PDLoopInputRef loop = Loop({0, 1, 2});
  EXPECT_FALSE(Closed(loop));
  // Only the first index may come again. Index 1 is refused and leaves the loop open, so the next
  // call can still close it.
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 1), kArgument) << "a repeated index";
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 0), kOk);
  EXPECT_TRUE(Closed(loop));
  // Once closed, the loop takes no more indices. The code differs from that of a repeated index,
  // and even the first index is refused now.
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 3), PD_ERROR_UNSUPPORTED);
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 0), PD_ERROR_UNSUPPORTED);
  EXPECT_EQ(PDLoopInputEdgeSetSoft_(loop, 3, true), kRange) << "still three edges";
  EXPECT_EQ(PDLoopInputEdgeSetSoft_(loop, 2, true), kOk);
  EXPECT_EQ(PDLoopInputRelease_(&loop), kOk);

  // Four indices give the edge positions 0 to 3, so the start position 4 in the next call is out
  // of range.
  loop = Loop({0, 1, 2, 3});
  EXPECT_EQ(PDLoopInputAddCurve_(loop, 4, 0), kRange);
  EXPECT_EQ(PDLoopInputAddCurve_(loop, 2, 0), kOk);
  EXPECT_TRUE(Closed(loop)) << "the run 2, 3, 0 wraps";
  EXPECT_EQ(PDLoopInputAddCurve_(loop, 1, 2), kOk);
  EXPECT_FALSE(Closed(loop)) << "the run 1, 2 does not";
  // Position 3 is the edge from the last index back to the first, but a run of that edge alone
  // does not wrap and so leaves the loop open.
  EXPECT_EQ(PDLoopInputAddCurve_(loop, 3, 3), kOk);
  EXPECT_FALSE(Closed(loop));
  EXPECT_EQ(PDLoopInputAddCurve_(PDLoopInputRef{nullptr}, 0, 0), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDLoopInputRelease_(&loop), kOk);

  // A long loop finds repeated indices by hash.
  loop = Loop({});
  // The refusals that follow probe an index from the middle and the one added last. Index 100 came
  // first, so it closes the loop instead of counting as a repeat.
  for (size_t i = 100; i < 200; ++i) ASSERT_EQ(PDLoopInputAddVertexIndex_(loop, i), kOk);
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 150), kArgument);
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 199), kArgument);
  EXPECT_EQ(PDLoopInputAddVertexIndex_(loop, 100), kOk);
  EXPECT_TRUE(Closed(loop));
  EXPECT_EQ(PDLoopInputRelease_(&loop), kOk);
}

// Several arguments of a call are wrong at once, and the returned code tells which check came
// first. With a null input, index 9 and the layer's own material, kArgument shows that the owner
// check precedes the one on the input.
TEST_F(GeometryInputTest, MaterialSettersCheckMaterialThenOwnerThenSubjectThenIndex) {
  PDLayerRef layer{nullptr};
  // own belongs to the layer, so it is never released here; plain has no owner and is released at
  // the end.
  PDMaterialRef own{nullptr}, plain{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerCreate)(&layer), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerGetMaterial)(layer, &own), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialCreate)(&plain), kOk);
  const PDPoint3D points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  ASSERT_EQ(PDGeometryInputSetVertices_(input, 3, points), kOk);
  // One edge and one face make index 0 the only valid one for both, so 1 is the first out of
  // range.
  ASSERT_EQ(PDGeometryInputAddEdge_(input, 0, 1, nullptr), kOk);
  PDLoopInputRef face = Loop({0, 1, 2});
  ASSERT_EQ(PDGeometryInputAddFace_(input, &face, nullptr), kOk);
  PDLoopInputRef loop = Loop({0, 1, 2});
  const PDGeometryInputRef none{nullptr};
  const PDLoopInputRef noLoop{nullptr};
  const PDMaterialRef noMaterial{nullptr};
  const PDLayerRef noLayer{nullptr};
  PDMaterialPlacement ownPlacement{};
  ownPlacement.material = own;
  PDMaterialPlacement plainPlacement{};
  plainPlacement.material = plain;
  struct Row {
    std::string what;
    PDResult got;
    PDResult code;
  };
  // The calls run while this list is being built, in the order written, and the loop below only
  // compares stored codes. The face setters differ from the others: they check the input first,
  // then the placement pointer, its material and finally the index.
  const std::vector<Row> rows = {
      {"edge: null material before all", PDGeometryInputEdgeSetMaterial_(none, 9, noMaterial), PD_ERROR_INVALID_INPUT},
      {"edge: own material before the input", PDGeometryInputEdgeSetMaterial_(none, 9, own), kArgument},
      {"edge: input before the index", PDGeometryInputEdgeSetMaterial_(none, 9, plain), PD_ERROR_INVALID_INPUT},
      {"edge: index", PDGeometryInputEdgeSetMaterial_(input, 1, plain), kRange},
      {"edge: accepted", PDGeometryInputEdgeSetMaterial_(input, 0, plain), kOk},
      {"edge layer: null layer", PDGeometryInputEdgeSetLayer_(input, 9, noLayer), PD_ERROR_INVALID_INPUT},
      {"edge layer: index", PDGeometryInputEdgeSetLayer_(input, 9, layer), kRange},
      {"loop: null material before all", PDLoopInputEdgeSetMaterial_(noLoop, 9, noMaterial), PD_ERROR_INVALID_INPUT},
      {"loop: own material before the loop", PDLoopInputEdgeSetMaterial_(noLoop, 9, own), kArgument},
      {"loop: loop before the position", PDLoopInputEdgeSetMaterial_(noLoop, 9, plain), PD_ERROR_INVALID_INPUT},
      {"loop: position", PDLoopInputEdgeSetMaterial_(loop, 3, plain), kRange},
      {"loop: accepted", PDLoopInputEdgeSetMaterial_(loop, 2, plain), kOk},
      {"loop layer: position", PDLoopInputEdgeSetLayer_(loop, 3, layer), kRange},
      {"face: input before the placement", PDGeometryInputFaceSetFrontMaterial_(none, 9, nullptr),
       PD_ERROR_INVALID_INPUT},
      {"face: placement before its material", PDGeometryInputFaceSetFrontMaterial_(input, 9, nullptr), kNullIn},
      {"face: own material before the index", PDGeometryInputFaceSetBackMaterial_(input, 9, &ownPlacement), kArgument},
      {"face: index", PDGeometryInputFaceSetBackMaterial_(input, 1, &plainPlacement), kRange},
      {"face: accepted", PDGeometryInputFaceSetBackMaterial_(input, 0, &plainPlacement), kOk},
      {"face layer: null layer", PDGeometryInputFaceSetLayer_(input, 0, noLayer), PD_ERROR_INVALID_INPUT},
      {"face layer: index", PDGeometryInputFaceSetLayer_(input, 1, layer), kRange},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.code) << row.what;
  // This loop was never given to a face, so the test still owns it. The layer and the material can
  // be released before the input that accepted plain.
  EXPECT_EQ(PDLoopInputRelease_(&loop), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerRelease)(&layer), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDMaterialRelease)(&plain), kOk);
}

TEST_F(GeometryInputTest, ReferencesFollowTheCreateAndReleaseConventions) {
  PDGeometryInputRef other{nullptr};
  EXPECT_EQ(PDGeometryInputCreate_(nullptr), kNullOut);
  // SetUp already filled this reference. Refusing to overwrite it keeps the existing object from
  // being lost.
  EXPECT_EQ(PDGeometryInputCreate_(&input), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDGeometryInputRelease_(nullptr), kNullIn);
  EXPECT_EQ(PDGeometryInputRelease_(&other), PD_ERROR_INVALID_INPUT);
  PDLoopInputRef loop{nullptr};
  EXPECT_EQ(PDLoopInputCreate_(nullptr), kNullOut);
  ASSERT_EQ(PDLoopInputCreate_(&loop), kOk);
  EXPECT_EQ(PDLoopInputCreate_(&loop), PD_ERROR_OVERWRITE_VALID);
  // The loop survives this refusal, which the later successful call with the same reference
  // depends on.
  EXPECT_EQ(PDGeometryInputAddFace_(other, &loop, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDGeometryInputAddFace_(input, nullptr, nullptr), kNullIn);
  size_t face = 99;
  // An empty loop is accepted here; the fill refuses it.
  ASSERT_EQ(PDGeometryInputAddFace_(input, &loop, &face), kOk);
  EXPECT_EQ(face, 0u);
  EXPECT_EQ(loop.ptr, nullptr);
  // A null pointer to the reference gives kNullIn, while a valid pointer to a nulled reference
  // gives PD_ERROR_INVALID_INPUT. The consumed loop is the second case, so it can neither be used
  // nor released again.
  EXPECT_EQ(PDGeometryInputAddFace_(input, &loop, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDLoopInputRelease_(&loop), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDLoopInputIsClosed_(loop, nullptr), PD_ERROR_INVALID_INPUT);
  size_t n = 0;
  // One null output is enough to refuse the call, whichever others are valid. The next line shows
  // that the input is checked before the outputs.
  EXPECT_EQ(PDGeometryInputGetCounts_(input, &n, &n, &n, nullptr, &n), kNullOut);
  EXPECT_EQ(PDGeometryInputGetCounts_(other, nullptr, &n, &n, &n, &n), PD_ERROR_INVALID_INPUT);
  // The nulled reference makes TearDown skip its own release.
  EXPECT_EQ(PDGeometryInputRelease_(&input), kOk);
  EXPECT_EQ(input.ptr, nullptr);
}

}  // namespace geometry_input_test
