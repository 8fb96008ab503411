// Faces through the opened library: a table of squares, holes, transforms and refusals (each
// refusal leaving a model's container as it was), the check order of creation, the face lists
// with their slot rule, materials, reversal and release.
#include <cmath>
#include <deque>
#include <vector>

#include "ValueTables.h"

namespace face_test {

using namespace value_tables;

// Builds faces from a loop input or straight from points, then checks their measures, lists,
// materials and refusals. The macro declares one fixture member for each library function, named
// after it with a trailing underscore, and fills it when the fixture is built. SetUp makes a model
// and takes its root container, whose counts show whether a call left anything behind. Loop inputs
// stay with the fixture until a face takes one and nulls its handle; TearDown releases the rest.
// The table test puts its faces into the container, while the other tests release their own.
#define PD_FACE_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

using Points = std::vector<PDPoint3D>;

// Side 2, so area 4, in the plane z = 0.
const Points kSquare = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
// Side 1, so area 1, wholly inside kSquare and wound the same way. The square with this hole has
// area 4 - 1 = 3.
const Points kHole = {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0}};

class FaceTest : public LibrarySuite {
 protected:
  void SetUp() override {
    ASSERT_EQ(PDModelCreate_(&model), kOk);
    ASSERT_EQ(PDModelGetEntities_(model, &entities), kOk);
  }
  void TearDown() override {
    for (PDLoopInputRef& loop : loops) {
      // A face that accepted a loop input has nulled the handle, so only the ones nobody took are
      // released here.
      if (loop.ptr != nullptr) PDLoopInputRelease_(&loop);
    }
    PDModelRelease_(&model);
  }
  // A loop input over 0 .. n - 1, released at the end unless a face takes it.
  PDLoopInputRef& Loop(size_t n) {
    // The handle is created in place in the deque and returned by reference. A copy would not do:
    // when a face takes the loop input, the null must land in the element TearDown looks at.
    loops.push_back(PDLoopInputRef{nullptr});
    EXPECT_EQ(PDLoopInputCreate_(&loops.back()), kOk);
    // Index i stands for point i of the array later passed with the loop input, so that array
    // needs at least n points.
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(PDLoopInputAddVertexIndex_(loops.back(), i), kOk);
    return loops.back();
  }
  // Faces and edges of the model's root container.
  std::pair<size_t, size_t> Counts() {
    // 99 is a count no test expects, so an output left unwritten shows up.
    size_t faces = 99, edges = 99;
    EXPECT_EQ(PDEntitiesGetNumFaces_(entities, &faces), kOk);
    EXPECT_EQ(PDEntitiesGetNumEdges_(entities, false, &edges), kOk);
    return {faces, edges};
  }
  // Takes the getter itself, so one helper serves all the counts of this signature.
  size_t Count(PDResult (*get)(PDFaceRef, size_t*), PDFaceRef face) {
    size_t n = 99;
    EXPECT_EQ(get(face, &n), kOk);
    return n;
  }

  // A function must be listed here before a test can call it by its underscored name.
  PD_FACE_TEST_FN(PDModelCreate);
  PD_FACE_TEST_FN(PDModelRelease);
  PD_FACE_TEST_FN(PDModelGetEntities);
  PD_FACE_TEST_FN(PDEntitiesGetNumFaces);
  PD_FACE_TEST_FN(PDEntitiesGetNumEdges);
  PD_FACE_TEST_FN(PDEntitiesAddFaces);
  PD_FACE_TEST_FN(PDLoopInputCreate);
  PD_FACE_TEST_FN(PDLoopInputRelease);
  PD_FACE_TEST_FN(PDLoopInputAddVertexIndex);
  PD_FACE_TEST_FN(PDTransformationScale);
  PD_FACE_TEST_FN(PDMaterialCreate);
  PD_FACE_TEST_FN(PDMaterialRelease);
  PD_FACE_TEST_FN(PDLoopGetNumVertices);
  PD_FACE_TEST_FN(PDLoopIsOuterLoop);
  PD_FACE_TEST_FN(PDEdgeGetStartVertex);
  PD_FACE_TEST_FN(PDVertexGetPosition);
  PD_FACE_TEST_FN(PDFaceCreate);
  PD_FACE_TEST_FN(PDFaceCreateSimple);
  PD_FACE_TEST_FN(PDFaceAddInnerLoop);
  PD_FACE_TEST_FN(PDFaceGetArea);
  PD_FACE_TEST_FN(PDFaceGetAreaWithTransform);
  PD_FACE_TEST_FN(PDFaceGetPlane);
  PD_FACE_TEST_FN(PDFaceGetNormal);
  PD_FACE_TEST_FN(PDFaceGetOuterLoop);
  PD_FACE_TEST_FN(PDFaceGetInnerLoops);
  PD_FACE_TEST_FN(PDFaceGetNumInnerLoops);
  PD_FACE_TEST_FN(PDFaceGetEdges);
  PD_FACE_TEST_FN(PDFaceGetEdgeUses);
  PD_FACE_TEST_FN(PDFaceGetVertices);
  PD_FACE_TEST_FN(PDFaceGetNumEdges);
  PD_FACE_TEST_FN(PDFaceGetNumEdgeUses);
  PD_FACE_TEST_FN(PDFaceGetNumVertices);
  PD_FACE_TEST_FN(PDFaceGetNumOpenings);
  PD_FACE_TEST_FN(PDFaceGetOpenings);
  PD_FACE_TEST_FN(PDFaceIsComplex);
  PD_FACE_TEST_FN(PDFaceGetFrontMaterial);
  PD_FACE_TEST_FN(PDFaceGetBackMaterial);
  PD_FACE_TEST_FN(PDFaceSetFrontMaterial);
  PD_FACE_TEST_FN(PDFaceSetBackMaterial);
  PD_FACE_TEST_FN(PDFaceIsFrontMaterialAffine);
  PD_FACE_TEST_FN(PDFaceIsBackMaterialAffine);
  PD_FACE_TEST_FN(PDFaceGetAttachedDrawingElements);
  PD_FACE_TEST_FN(PDFaceGetNumAttachedDrawingElements);
  PD_FACE_TEST_FN(PDFaceGetUVHelper);
  PD_FACE_TEST_FN(PDFaceGetUVHelperWithTextureHandle);
  PD_FACE_TEST_FN(PDFaceReverse);
  PD_FACE_TEST_FN(PDFaceRelease);
  PD_FACE_TEST_FN(PDUVHelperGetFrontUVQ);
  PD_FACE_TEST_FN(PDUVHelperRelease);

  PDModelRef model{nullptr};
  // Obtained from the model in SetUp and not released separately.
  PDEntitiesRef entities{nullptr};
  // A deque: the references Loop hands out stay put.
  std::deque<PDLoopInputRef> loops;
};

// Outer points through a loop input (or the simple form), an optional hole, an optional scale.
struct FaceCase {
  const char* name;
  Points outer;
  bool simple;
  // Empty when the row adds no hole; addHole is then not looked at.
  Points hole;
  double scale;  // 0: none
  // For any code but kOk the row ends after the refusal checks, and the columns after this one are
  // not used.
  PDResult create;
  PDResult addHole;
  double area;  // under the scale when there is one
  // Counts the outer ring and the hole together, 4 + 4 = 8 for a holed square. The same number is
  // expected for edge uses and vertices.
  size_t innerLoops, edges;
  bool complex;
};

TEST_F(FaceTest, FacesAreMadeMeasuredOrRefusedWithoutTrace) {
  // Its sides are sqrt(2) along (1, 0, 1) and 1 along y, which gives the area.
  const Points tilted = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}};  // area sqrt(2)
  // 0.0005 times 0.0005 is 2.5e-7, below the 1e-6 named in its row.
  const Points tiny = {{0, 0, 0}, {0.0005, 0, 0}, {0.0005, 0.0005, 0}, {0, 0.0005, 0}};
  const Points triangle = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}};
  // Two kinds of refusal appear: fewer than three points give PD_ERROR_INVALID_INPUT, while enough
  // points that enclose too little area give PD_ERROR_GENERIC. A scale of 2 multiplies the area by
  // 4, so 4 becomes 16 and the holed 3 becomes 12. The hole without area is refused, and its face
  // keeps area 4 and 4 edges.
  const std::vector<FaceCase> cases = {
      {"unit square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true, {}, 0, kOk, kOk, 1.0, 0, 4, false},
      {"square by loop input", kSquare, false, {}, 0, kOk, kOk, 4.0, 0, 4, false},
      {"triangle", triangle, true, {}, 0, kOk, kOk, 6.0, 0, 3, false},
      {"tilted square", tilted, false, {}, 0, kOk, kOk, std::sqrt(2.0), 0, 4, false},
      {"square with a quarter hole", kSquare, false, kHole, 0, kOk, kOk, 3.0, 1, 8, true},
      {"scaled by 2", kSquare, true, {}, 2, kOk, kOk, 16.0, 0, 4, false},
      {"holed, scaled by 2", kSquare, false, kHole, 2, kOk, kOk, 12.0, 1, 8, true},
      {"hole without area", kSquare, false, {{0.5, 0.5, 0}, {1, 0.5, 0}, {1.5, 0.5, 0}}, 0, kOk, PD_ERROR_GENERIC, 4.0,
       0, 4, false},
      {"collinear points", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, true, {}, 0, PD_ERROR_GENERIC, kOk, 0, 0, 0, false},
      {"collinear by loop input", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, false, {}, 0, PD_ERROR_GENERIC, kOk, 0,
       0, 0, false},
      {"area below 1e-6", tiny, true, {}, 0, PD_ERROR_GENERIC, kOk, 0, 0, 0, false},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, true, {}, 0, PD_ERROR_INVALID_INPUT, kOk, 0, 0, 0, false},
      {"two points by loop input", {{0, 0, 0}, {1, 0, 0}}, false, {}, 0, PD_ERROR_INVALID_INPUT, kOk, 0, 0, 0, false},
  };
  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken again for every row, because all rows share one model and accepted faces stay in it.
    const auto before = Counts();
    PDFaceRef face{nullptr};
    // Stays null for the simple form, which tells the checks below that there is no loop input to
    // look at.
    PDLoopInputRef* loop = nullptr;
    if (c.simple) {
      ASSERT_EQ(PDFaceCreateSimple_(&face, c.outer.data(), c.outer.size()), c.create);
    } else {
      // The address stays good when the hole adds another element, since a deque's push_back does
      // not move existing ones.
      loop = &Loop(c.outer.size());
      ASSERT_EQ(PDFaceCreate_(&face, c.outer.data(), loop), c.create);
    }
    if (c.create != kOk) {
      // Nothing made is left behind, the loop input stays the caller's and can be used again.
      EXPECT_EQ(face.ptr, nullptr);
      EXPECT_EQ(Counts(), before);
      if (loop != nullptr) {
        ASSERT_NE(loop->ptr, nullptr);
        // Getting the same code a second time shows that the first refusal did not use up the loop
        // input.
        EXPECT_EQ(PDFaceCreate_(&face, c.outer.data(), loop), c.create);
      }
      continue;
    }
    if (loop != nullptr) {
      // Success passes the loop input to the face, which the caller sees as a nulled handle.
      EXPECT_EQ(loop->ptr, nullptr);
    }
    ASSERT_EQ(PDEntitiesAddFaces_(entities, 1, &face), kOk);
    // Taken once the face is in the container and before any hole, as the base for the edge check
    // after the hole.
    const auto added = Counts();
    EXPECT_EQ(added.first, before.first + 1);
    if (!c.hole.empty()) {
      PDLoopInputRef& hole = Loop(c.hole.size());
      ASSERT_EQ(PDFaceAddInnerLoop_(face, c.hole.data(), &hole), c.addHole);
      // The hole's loop input is taken exactly when the hole is accepted.
      EXPECT_EQ(hole.ptr == nullptr, c.addHole == kOk);
      // A refused hole leaves the container as it was; an accepted one brings its edges.
      EXPECT_EQ(Counts().second, added.second + (c.addHole == kOk ? c.hole.size() : 0));
    }
    double area = -1;
    if (c.scale == 0) {
      ASSERT_EQ(PDFaceGetArea_(face, &area), kOk);
    } else {
      PDTransformation t;
      ASSERT_EQ(PDTransformationScale_(&t, c.scale), kOk);
      ASSERT_EQ(PDFaceGetAreaWithTransform_(face, &t, &area), kOk);
    }
    EXPECT_NEAR(area, c.area, 1e-9);
    PDVector3D normal{};
    PDPlane3D plane{};
    ASSERT_EQ(PDFaceGetNormal_(face, &normal), kOk);
    ASSERT_EQ(PDFaceGetPlane_(face, &plane), kOk);
    EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0, 1e-12);
    // Compared without tolerance: the plane and the normal must give the very same x component.
    EXPECT_EQ(plane.a, normal.x);
    // Every outer corner has to satisfy the plane equation, which also checks the sign of d.
    for (const PDPoint3D& p : c.outer) EXPECT_NEAR(plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d, 0, 1e-9);
    EXPECT_EQ(Count(PDFaceGetNumInnerLoops_, face), c.innerLoops);
    EXPECT_EQ(Count(PDFaceGetNumEdges_, face), c.edges);
    // Each ring is closed and the hole shares nothing with the outer ring, so edges, edge uses and
    // vertices are equal in number.
    EXPECT_EQ(Count(PDFaceGetNumEdgeUses_, face), c.edges);
    EXPECT_EQ(Count(PDFaceGetNumVertices_, face), c.edges);
    EXPECT_EQ(Count(PDFaceGetNumOpenings_, face), 0u);
    // Starts as the opposite of the expected answer, so an output that was never written fails.
    bool complex = !c.complex;
    ASSERT_EQ(PDFaceIsComplex_(face, &complex), kOk);
    EXPECT_EQ(complex, c.complex);
  }
}

// Most calls break a rule on purpose, several of them more than one at once. The code that comes
// back then shows which check runs first.
TEST_F(FaceTest, CreationChecksInOrderAndKeepsTheLoopInputOnFailure) {
  PDFaceRef face{nullptr};
  PDLoopInputRef none{nullptr};
  const PDPoint3D* noPoints = nullptr;
  EXPECT_EQ(PDFaceCreate_(&face, kSquare.data(), nullptr), kNullIn);
  // Output, points and loop handle are all null, and the null points decide the result.
  EXPECT_EQ(PDFaceCreate_(nullptr, noPoints, &none), kNullIn);
  // With the points present, the null loop handle is reported before the null output.
  EXPECT_EQ(PDFaceCreate_(nullptr, kSquare.data(), &none), PD_ERROR_INVALID_INPUT);
  PDLoopInputRef& loop = Loop(4);
  EXPECT_EQ(PDFaceCreate_(nullptr, kSquare.data(), &loop), kNullOut);
  PDFaceRef held{nullptr};
  ASSERT_EQ(PDFaceCreateSimple_(&held, kSquare.data(), 4), kOk);
  // An output that already holds a face is refused, and the loop input must survive for the
  // successful call further down.
  EXPECT_EQ(PDFaceCreate_(&held, kSquare.data(), &loop), PD_ERROR_OVERWRITE_VALID);
  EXPECT_NE(loop.ptr, nullptr);
  // A loop input of two indices is unusable only after the shape checks.
  PDLoopInputRef& shortLoop = Loop(2);
  EXPECT_EQ(PDFaceCreate_(&held, kSquare.data(), &shortLoop), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDFaceCreate_(&face, kSquare.data(), &shortLoop), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDFaceCreateSimple_(&face, noPoints, 4), kNullIn);
  EXPECT_EQ(PDFaceCreateSimple_(nullptr, kSquare.data(), 4), kNullOut);
  // One point is too few, but the held output is reported first.
  EXPECT_EQ(PDFaceCreateSimple_(&held, kSquare.data(), 1), PD_ERROR_OVERWRITE_VALID);
  // The same loop input was refused twice above and still works here.
  ASSERT_EQ(PDFaceCreate_(&face, kSquare.data(), &loop), kOk);
  EXPECT_EQ(loop.ptr, nullptr);

  // Holes: face 2, points or loop 1, then the loop input.
  PDLoopInputRef& hole = Loop(4);
  EXPECT_EQ(PDFaceAddInnerLoop_(PDFaceRef{nullptr}, kHole.data(), &hole), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDFaceAddInnerLoop_(face, noPoints, &hole), kNullIn);
  EXPECT_EQ(PDFaceAddInnerLoop_(face, kHole.data(), nullptr), kNullIn);
  EXPECT_EQ(PDFaceAddInnerLoop_(face, kHole.data(), &none), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDFaceAddInnerLoop_(face, kHole.data(), &shortLoop), PD_ERROR_INVALID_INPUT);
  // None of the refused holes left an inner loop on the face.
  EXPECT_EQ(Count(PDFaceGetNumInnerLoops_, face), 0u);
  EXPECT_EQ(PDFaceRelease_(&held), kOk);
  EXPECT_EQ(PDFaceRelease_(&face), kOk);
  EXPECT_EQ(face.ptr, nullptr);
  // The first release nulled the handle, so a second one is refused as a null handle. A null
  // pointer to the handle, on the next line, gives kNullIn instead.
  EXPECT_EQ(PDFaceRelease_(&face), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDFaceRelease_(nullptr), kNullIn);
}

TEST_F(FaceTest, ListsGoLoopByLoopAndNullTheSlotsAfterThem) {
  PDFaceRef face{nullptr};
  ASSERT_EQ(PDFaceCreateSimple_(&face, kSquare.data(), 4), kOk);
  // Its address serves as a non-null filler for slots, so a slot that was nulled can be told from
  // one left alone.
  int mark = 0;
  // Without holes: 0, count 0 and every slot nulled.
  std::vector<PDLoopRef> inner(3, PDLoopRef{&mark});
  size_t count = 99;
  ASSERT_EQ(PDFaceGetInnerLoops_(face, 3, inner.data(), &count), kOk);
  EXPECT_EQ(count, 0u);
  for (const PDLoopRef& l : inner) EXPECT_EQ(l.ptr, nullptr);

  PDLoopInputRef& hole = Loop(4);
  ASSERT_EQ(PDFaceAddInnerLoop_(face, kHole.data(), &hole), kOk);
  // Ten slots for eight edges: the two left over must be nulled.
  std::vector<PDEdgeRef> edges(10, PDEdgeRef{&mark});
  ASSERT_EQ(PDFaceGetEdges_(face, 10, edges.data(), &count), kOk);
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(edges[8].ptr, nullptr);
  EXPECT_EQ(edges[9].ptr, nullptr);
  // The outer ring first: the first four vertices are the square's corners.
  std::vector<PDVertexRef> vertices(5, PDVertexRef{&mark});
  ASSERT_EQ(PDFaceGetVertices_(face, 5, vertices.data(), &count), kOk);
  EXPECT_EQ(count, 5u);
  for (size_t i = 0; i < 5; ++i) {
    PDPoint3D p{};
    ASSERT_EQ(PDVertexGetPosition_(vertices[i], &p), kOk);
    // Square corners have coordinates 0 or 2 and hole corners 0.5 or 1.5, so the fifth vertex, the
    // first of the hole, fails this test as expected.
    const bool corner = (p.x == 0 || p.x == 2) && (p.y == 0 || p.y == 2);
    EXPECT_EQ(corner, i < 4) << i;
  }
  std::vector<PDEdgeUseRef> uses(8, PDEdgeUseRef{nullptr});
  ASSERT_EQ(PDFaceGetEdgeUses_(face, 8, uses.data(), &count), kOk);
  EXPECT_EQ(count, 8u);
  ASSERT_EQ(PDFaceGetInnerLoops_(face, 3, inner.data(), &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(inner[1].ptr, nullptr);
  bool outer = true;
  ASSERT_EQ(PDLoopIsOuterLoop_(inner[0], &outer), kOk);
  EXPECT_FALSE(outer);
  EXPECT_EQ(PDFaceGetEdges_(face, 1, nullptr, &count), kNullOut);
  EXPECT_EQ(PDFaceGetEdges_(PDFaceRef{nullptr}, 1, edges.data(), &count), PD_ERROR_INVALID_INPUT);

  // The outer loop refuses a held output; openings write nothing on a face that has none.
  PDLoopRef loop{&mark};
  EXPECT_EQ(PDFaceGetOuterLoop_(face, &loop), PD_ERROR_OVERWRITE_VALID);
  // Cleared by hand, as the getter accepts only a null output.
  loop.ptr = nullptr;
  ASSERT_EQ(PDFaceGetOuterLoop_(face, &loop), kOk);
  ASSERT_EQ(PDLoopIsOuterLoop_(loop, &outer), kOk);
  EXPECT_TRUE(outer);
  std::vector<PDOpeningRef> openings(2, PDOpeningRef{&mark});
  ASSERT_EQ(PDFaceGetOpenings_(face, 2, openings.data(), &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(openings[0].ptr, &mark);
  // Attached drawing elements behave like openings: with none to list, the filler stays in the
  // slots, unlike edges and inner loops.
  std::vector<PDDrawingElementRef> glued(2, PDDrawingElementRef{&mark});
  ASSERT_EQ(PDFaceGetAttachedDrawingElements_(face, 2, glued.data(), &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(glued[0].ptr, &mark);
  EXPECT_EQ(Count(PDFaceGetNumAttachedDrawingElements_, face), 0u);

  // A failed count leaves the caller's value.
  count = 42;
  EXPECT_EQ(PDFaceGetNumInnerLoops_(PDFaceRef{nullptr}, &count), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(PDFaceRelease_(&face), kOk);
}

TEST_F(FaceTest, AreaMaterialsReversalAndUVHelpers) {
  PDFaceRef face{nullptr};
  ASSERT_EQ(PDFaceCreateSimple_(&face, kSquare.data(), 4), kOk);
  // Starts at 5 to show that the refused call still writes: a null transform sets the area to 0. A
  // failed count, by contrast, leaves the caller's value.
  double area = 5;
  EXPECT_EQ(PDFaceGetAreaWithTransform_(face, nullptr, &area), kNullIn);
  EXPECT_EQ(area, 0);
  EXPECT_EQ(PDFaceGetArea_(face, nullptr), kNullOut);

  PDMaterialRef material{nullptr};
  EXPECT_EQ(PDFaceGetBackMaterial_(face, &material), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDFaceGetFrontMaterial_(face, &material), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDFaceGetFrontMaterial_(PDFaceRef{nullptr}, &material), PD_ERROR_INVALID_INPUT);
  // Both getters have the same signature, so one loop covers them. Without a material they return
  // PD_ERROR_NO_DATA and still write false.
  for (auto affineOf : {PDFaceIsFrontMaterialAffine_, PDFaceIsBackMaterialAffine_}) {
    bool affine = true;
    EXPECT_EQ(affineOf(face, &affine), PD_ERROR_NO_DATA);
    EXPECT_FALSE(affine);
  }
  // A layer's own material is refused and changes nothing.
  PDLayerRef layer{nullptr};
  PDMaterialRef own{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerCreate)(&layer), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerGetMaterial)(layer, &own), kOk);
  EXPECT_EQ(PDFaceSetBackMaterial_(face, own), kArgument);
  EXPECT_EQ(PDFaceGetBackMaterial_(face, &material), PD_ERROR_NO_DATA);
  // Releasing the layer is enough; its material is not released on its own.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerRelease)(&layer), kOk);
  ASSERT_EQ(PDMaterialCreate_(&material), kOk);
  ASSERT_EQ(PDFaceSetBackMaterial_(face, material), kOk);
  PDMaterialRef back{nullptr};
  ASSERT_EQ(PDFaceGetBackMaterial_(face, &back), kOk);
  EXPECT_EQ(back.ptr, material.ptr);
  bool affine = false;
  ASSERT_EQ(PDFaceIsBackMaterialAffine_(face, &affine), kOk);
  EXPECT_TRUE(affine);
  // Setting a null material is accepted and clears the side, after which reading it gives
  // PD_ERROR_NO_DATA again.
  ASSERT_EQ(PDFaceSetBackMaterial_(face, PDMaterialRef{nullptr}), kOk);
  EXPECT_EQ(PDFaceGetBackMaterial_(face, &back), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDFaceSetBackMaterial_(PDFaceRef{nullptr}, material), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PDFaceSetFrontMaterial_(face, material), kOk);
  ASSERT_EQ(PDFaceIsFrontMaterialAffine_(face, &affine), kOk);
  EXPECT_TRUE(affine);
  // Cleared before the material is released, so the face no longer refers to it.
  ASSERT_EQ(PDFaceSetFrontMaterial_(face, PDMaterialRef{nullptr}), kOk);
  EXPECT_EQ(PDMaterialRelease_(&material), kOk);

  PDVector3D normal{};
  ASSERT_EQ(PDFaceGetNormal_(face, &normal), kOk);
  // Only the direction may change: the normal's z must turn into exactly -z, while the area stays
  // 4.
  const double z = normal.z;
  ASSERT_EQ(PDFaceReverse_(face), kOk);
  ASSERT_EQ(PDFaceGetNormal_(face, &normal), kOk);
  EXPECT_EQ(normal.z, -z);
  ASSERT_EQ(PDFaceGetArea_(face, &area), kOk);
  EXPECT_NEAR(area, 4.0, 1e-12);
  EXPECT_EQ(PDFaceReverse_(PDFaceRef{nullptr}), PD_ERROR_INVALID_INPUT);

  // A held helper is overwritten, not refused: the caller keeps both to release.
  PDUVHelperRef first{nullptr};
  ASSERT_EQ(PDFaceGetUVHelper_(face, true, true, PDTextureWriterRef{nullptr}, &first), kOk);
  // Starts as a copy of first, so the next call gets a non-null output. The old handle survives in
  // first; without that variable it would be lost when second is overwritten.
  PDUVHelperRef second = first;
  ASSERT_EQ(PDFaceGetUVHelperWithTextureHandle_(face, true, false, PDTextureWriterRef{nullptr}, 0, &second), kOk);
  EXPECT_NE(second.ptr, first.ptr);
  const PDPoint3D corner{2, 2, 0};
  PDUVQ uvq{};
  ASSERT_EQ(PDUVHelperGetFrontUVQ_(second, &corner, &uvq), kOk);
  // Checks only that the coordinates are finite, not which values they have.
  EXPECT_TRUE(std::isfinite(uvq.u) && std::isfinite(uvq.v));
  EXPECT_EQ(PDFaceGetUVHelper_(face, true, true, PDTextureWriterRef{nullptr}, nullptr), kNullOut);
  EXPECT_EQ(PDUVHelperRelease_(&first), kOk);
  EXPECT_EQ(PDUVHelperRelease_(&second), kOk);
  EXPECT_EQ(PDFaceRelease_(&face), kOk);
}

}  // namespace face_test
