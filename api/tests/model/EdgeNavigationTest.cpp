// Edges and edge uses through the opened library on a cube filled into a model: faces around each
// edge, the uses' rings and partners, their vertex normals hard and smoothed (also as a face's
// mesh carries them); and free edges made, coloured, measured and released.
#include "GeometryInputSupport.h"

#include "Loop.h"
#include "UndoRecording.h"

#include <array>
#include <cmath>
#include <memory>

namespace edge_navigation_test {

using namespace value_tables;
using namespace geometry_input_support;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

// decltype gives each member the exact pointer type of the function it is named after, and
// PD_VALUE_FUNCTION fills it when the fixture is built. The trailing underscore keeps the member's
// name apart from the function's, so PDEdgeCreate_ calls through the pointer.
#define PD_EDGE_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

// GoogleTest builds a new fixture for each test, so a test starts with its own model and with cube
// null. Tests that read cube have to call FillCube first.
class EdgeNavigationTest : public LibrarySuite {
 protected:
  // The unit cube, every face wound counter-clockwise seen from outside; `smooth` makes every edge
  // soft and smooth.
  void FillCube(bool smooth) {
    Input in(f);
    // The comparisons pass 0 or 1 as coordinates. Corners 0 to 3 are (0,0,0), (1,0,0), (1,1,0) and
    // (0,1,0), and 4 to 7 stand above them in the same order, so corner 6 is (1,1,1).
    for (int i = 0; i < 8; ++i) in.Vertex(i == 1 || i == 2 || i == 5 || i == 6, i == 2 || i == 3 || i == 6 || i == 7, i >= 4);
    // Side {0, 3, 2, 1} runs (0,0,0), (0,1,0), (1,1,0), so its normal points down and out of the
    // cube. Two sides sharing an edge pass it in opposite directions, such as 1 to 0 here and 0 to
    // 1 in {0, 1, 5, 4}. The check on partners' end vertices depends on that.
    const std::array<std::array<size_t, 4>, 6> sides = {{{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                         {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}}};
    for (const auto& side : sides) {
      PDLoopInputRef loop = in.Loop({side.begin(), side.end()});
      // For a hard cube the condition fails at once and the loop's edges keep the flags they were
      // created with. For a smooth one all four edges of every side are flagged, so both sides of
      // a shared edge agree.
      for (size_t k = 0; k < 4 && smooth; ++k) {
        EXPECT_EQ(f.loopSoft(loop, k, true), kOk);
        EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopInputEdgeSetSmooth)(loop, k, true), kOk);
      }
      in.Face(loop);
    }
    // A failing ASSERT_ returns from the function it stands in, so this helper has to be void, and
    // a failure ends FillCube rather than the test that called it.
    ASSERT_EQ(f.fill(model->entities, in.ref, true), kOk);
    cube = std::make_unique<Contents>(model->Root());
    // Six sides with four edges each make 24 passes, which must come down to 12 shared edges,
    // while the 8 corners stay 8. The zeros stand for curves and arcs.
    ASSERT_EQ(cube->Counts(), "6 12 0 0 8");
  }
  // The reference holds an untyped pointer, so the address is turned into a CEntity* before its
  // type is lost. Of goes back to that same CEntity*, and a test may then cast down to the class
  // it expects.
  static PDEdgeRef Ref(CEdge* edge) { return PDEdgeRef{static_cast<CEntity*>(edge)}; }
  static PDEdgeUseRef Ref(CEdgeUse* use) { return PDEdgeUseRef{static_cast<CEntity*>(use)}; }
  static CEntity* Of(const void* pointer) { return static_cast<CEntity*>(const_cast<void*>(pointer)); }
  PDVector3D Normal(CEdgeUse* use, bool atEnd) {
    // No component of a unit normal can be 9, so a call that reports success without writing the
    // vector fails the comparisons in the tests.
    PDVector3D normal{9, 9, 9};
    EXPECT_EQ((atEnd ? PDEdgeUseGetEndVertexNormal_ : PDEdgeUseGetStartVertexNormal_)(Ref(use), &normal), kOk);
    return normal;
  }
  size_t ModelMaterials() {
    size_t count = 0;
    EXPECT_EQ(PD_VALUE_FUNCTION(PDModelGetNumMaterials)(model->ref, &count), kOk);
    return count;
  }

  InputFunctions f;
  // f has to stay declared above model: members are initialised in the order of their declaration,
  // and this initialiser uses f. Destruction runs the other way round, so cube and model go first.
  std::unique_ptr<Model> model = std::make_unique<Model>(f);
  std::unique_ptr<Contents> cube;

  PD_EDGE_TEST_FN(PDEdgeCreate);
  PD_EDGE_TEST_FN(PDEdgeRelease);
  PD_EDGE_TEST_FN(PDEdgeGetStartVertex);
  PD_EDGE_TEST_FN(PDEdgeGetEndVertex);
  PD_EDGE_TEST_FN(PDEdgeGetCurve);
  PD_EDGE_TEST_FN(PDEdgeGetSoft);
  PD_EDGE_TEST_FN(PDEdgeSetSoft);
  PD_EDGE_TEST_FN(PDEdgeGetSmooth);
  PD_EDGE_TEST_FN(PDEdgeGetColor);
  PD_EDGE_TEST_FN(PDEdgeSetColor);
  PD_EDGE_TEST_FN(PDEdgeGetLengthWithTransform);
  PD_EDGE_TEST_FN(PDEdgeGetNumFaces);
  PD_EDGE_TEST_FN(PDEdgeGetFaces);
  PD_EDGE_TEST_FN(PDEdgeUseGetEdge);
  PD_EDGE_TEST_FN(PDEdgeUseGetLoop);
  PD_EDGE_TEST_FN(PDEdgeUseGetNext);
  PD_EDGE_TEST_FN(PDEdgeUseGetPrevious);
  PD_EDGE_TEST_FN(PDEdgeUseGetStartVertex);
  PD_EDGE_TEST_FN(PDEdgeUseGetEndVertex);
  PD_EDGE_TEST_FN(PDEdgeUseGetFace);
  PD_EDGE_TEST_FN(PDEdgeUseIsReversed);
  PD_EDGE_TEST_FN(PDEdgeUseGetNumPartners);
  PD_EDGE_TEST_FN(PDEdgeUseGetPartners);
  PD_EDGE_TEST_FN(PDEdgeUseGetStartVertexNormal);
  PD_EDGE_TEST_FN(PDEdgeUseGetEndVertexNormal);
};

TEST_F(EdgeNavigationTest, EveryEdgeOfACubeLiesBetweenTwoFacesThatUseIt) {
  FillCube(false);
  for (CEdge* edge : cube->edges) {
    size_t count = 0;
    ASSERT_EQ(PDEdgeGetNumFaces_(Ref(edge), &count), kOk);
    EXPECT_EQ(count, 2u);
    PDFaceRef faces[4] = {};
    // With room for one face the call still succeeds, and count tells how many references were
    // written, not how many faces the edge has.
    ASSERT_EQ(PDEdgeGetFaces_(Ref(edge), 1, faces, &count), kOk);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(PDEdgeGetFaces_(Ref(edge), 4, faces, &count), kOk);
    ASSERT_EQ(count, 2u);
    EXPECT_NE(faces[0].ptr, faces[1].ptr);
    // The two faces may come in either order, so each is checked by asking the edge itself whether
    // that face uses it.
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(edge->IsUsedByFace(static_cast<CFace*>(Of(faces[i].ptr))));
    // Room for zero is a valid request that writes nothing, not an error.
    ASSERT_EQ(PDEdgeGetFaces_(Ref(edge), 0, faces, &count), kOk);
    EXPECT_EQ(count, 0u);

    PDVertexRef start{nullptr}, end{nullptr};
    ASSERT_EQ(PDEdgeGetStartVertex_(Ref(edge), &start), kOk);
    ASSERT_EQ(PDEdgeGetEndVertex_(Ref(edge), &end), kOk);
    EXPECT_EQ(Of(start.ptr), edge->GetStartVertex());
    EXPECT_EQ(Of(end.ptr), edge->GetEndVertex());
    // The reference starts as a non-null marker, the address of count. An edge that lies on no
    // curve must answer PD_ERROR_NO_DATA and leave that marker in place.
    PDCurveRef curve{&count};
    EXPECT_EQ(PDEdgeGetCurve_(Ref(edge), &curve), PD_ERROR_NO_DATA);
    EXPECT_EQ(curve.ptr, &count) << "untouched";
    // The flag is filled by Pattern beforehand and its raw byte is compared afterwards, so the
    // call has to store exactly the byte of kFalse.
    Flag flag = Pattern<Flag>();
    ASSERT_EQ(PDEdgeGetSmooth_(Ref(edge), AsBool(&flag)), kOk);
    EXPECT_EQ(flag.byte, kFalse.byte);
  }
  CEdge* edge = cube->edges[0];
  // The flag is set through the library, then read back both through the library and from the edge
  // object, so a value kept in only one of the two places would be noticed.
  ASSERT_EQ(PDEdgeSetSoft_(Ref(edge), true), kOk);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PDEdgeGetSoft_(Ref(edge), AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);
  EXPECT_TRUE(edge->IsSoft());

  // The diagonal 2, 2, 2, 1 doubles x, y and z, so an edge of the unit cube, 1 long, has to
  // measure 2.
  const PDTransformation twice = {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
  double length = 0;
  ASSERT_EQ(PDEdgeGetLengthWithTransform_(Ref(edge), &twice, &length), kOk);
  EXPECT_DOUBLE_EQ(length, 2.0);
  // These calls fix the order of the checks: an empty edge reference is reported before any null
  // argument, and a null transformation before a null output.
  EXPECT_EQ(PDEdgeGetLengthWithTransform_(PDEdgeRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDEdgeGetLengthWithTransform_(Ref(edge), nullptr, nullptr), kNullIn);
  EXPECT_EQ(PDEdgeGetLengthWithTransform_(Ref(edge), &twice, nullptr), kNullOut);
  EXPECT_EQ(PDEdgeGetFaces_(Ref(edge), 1, nullptr, nullptr), kNullOut);
  EXPECT_EQ(PDEdgeGetFaces_(PDEdgeRef{nullptr}, 1, nullptr, nullptr), PD_ERROR_INVALID_INPUT);

  // The refused release must leave the caller's reference as it was. A successful one sets it to
  // null, as the test of free edges shows.
  PDEdgeRef held = Ref(edge);
  EXPECT_EQ(PDEdgeRelease_(&held), PD_ERROR_INVALID_INPUT) << "a container holds it";
  EXPECT_EQ(held.ptr, edge);
}

TEST_F(EdgeNavigationTest, EdgeUsesRingAroundTheirLoopsAndPairWithTheUseOfTheNeighbouringFace) {
  FillCube(false);
  for (CFace* face : cube->faces) {
    CEdgeUse* first = face->GetOuterLoop()->GetFirstUse();
    CEdgeUse* use = first;
    int steps = 0;
    // The body runs four times for a square. After the fourth pass use equals first, and the
    // short-circuit skips the increment, so steps ends at 3. The bound of 10 stops a ring that
    // fails to come back to its first use.
    do {
      PDEdgeRef edge{nullptr};
      PDLoopRef loop{nullptr};
      PDFaceRef owner{nullptr};
      PDEdgeUseRef next{nullptr}, back{nullptr};
      PDVertexRef start{nullptr}, end{nullptr};
      ASSERT_EQ(PDEdgeUseGetEdge_(Ref(use), &edge), kOk);
      ASSERT_EQ(PDEdgeUseGetLoop_(Ref(use), &loop), kOk);
      ASSERT_EQ(PDEdgeUseGetFace_(Ref(use), &owner), kOk);
      ASSERT_EQ(PDEdgeUseGetNext_(Ref(use), &next), kOk);
      // Stepping back from next rather than from use checks both links at once: next and previous
      // must undo each other.
      ASSERT_EQ(PDEdgeUseGetPrevious_(next, &back), kOk);
      ASSERT_EQ(PDEdgeUseGetStartVertex_(Ref(use), &start), kOk);
      ASSERT_EQ(PDEdgeUseGetEndVertex_(Ref(use), &end), kOk);
      EXPECT_EQ(Of(edge.ptr), use->GetEdge());
      EXPECT_EQ(Of(loop.ptr), face->GetOuterLoop());
      EXPECT_EQ(Of(owner.ptr), face);
      EXPECT_EQ(Of(back.ptr), use);
      Flag reversed = Pattern<Flag>();
      ASSERT_EQ(PDEdgeUseIsReversed_(Ref(use), AsBool(&reversed)), kOk);
      EXPECT_EQ(reversed.byte != 0, use->IsReversed());
      // A reversed use runs against its edge, so it starts at the edge's end vertex. With an edge
      // from A to B, the reversed use goes from B to A.
      EXPECT_EQ(Of(start.ptr), reversed.byte != 0 ? use->GetEdge()->GetEndVertex() : use->GetEdge()->GetStartVertex());
      PDVertexRef nextStart{nullptr};
      ASSERT_EQ(PDEdgeUseGetStartVertex_(next, &nextStart), kOk);
      EXPECT_EQ(nextStart.ptr, end.ptr) << "a use ends where the next begins";

      size_t count = 0;
      ASSERT_EQ(PDEdgeUseGetNumPartners_(Ref(use), &count), kOk);
      EXPECT_EQ(count, 1u);
      PDEdgeUseRef partners[2] = {}, partnersOfPartner[2] = {};
      ASSERT_EQ(PDEdgeUseGetPartners_(Ref(use), 2, partners, &count), kOk);
      ASSERT_EQ(count, 1u);
      // Partnership has to be mutual: the one partner of this use must name this use as its own
      // partner.
      ASSERT_EQ(PDEdgeUseGetPartners_(partners[0], 2, partnersOfPartner, &count), kOk);
      EXPECT_EQ(partnersOfPartner[0].ptr, Ref(use).ptr);
      PDVertexRef partnerEnd{nullptr};
      // The partner belongs to the neighbouring face and passes the same edge the other way, so it
      // ends where this use starts. This holds because FillCube winds every side outwards.
      ASSERT_EQ(PDEdgeUseGetEndVertex_(partners[0], &partnerEnd), kOk);
      EXPECT_EQ(partnerEnd.ptr, start.ptr) << "a closed oriented shell passes each edge both ways";

      // Hard edges: the face's own normal at both ends.
      for (bool atEnd : {false, true}) {
        // Both ends are read for each use, so the loop covers all four corners of the face twice,
        // once as an end and once as a start.
        const PDVector3D n = Normal(use, atEnd);
        EXPECT_NEAR(n.x, face->GetNormal().x, 1e-12);
        EXPECT_NEAR(n.y, face->GetNormal().y, 1e-12);
        EXPECT_NEAR(n.z, face->GetNormal().z, 1e-12);
      }
      use = use->GetNext();
    } while (use != first && ++steps < 10);
    EXPECT_EQ(steps, 3);
  }
  // A null array gives kNullOut on a valid use, while an empty reference is reported first even
  // when the output is null too.
  EXPECT_EQ(PDEdgeUseGetPartners_(Ref(cube->faces[0]->GetOuterLoop()->GetFirstUse()), 1, nullptr, nullptr), kNullOut);
  EXPECT_EQ(PDEdgeUseGetNumPartners_(PDEdgeUseRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
}

TEST_F(EdgeNavigationTest, AcrossSmoothEdgesACornerTakesTheAverageOfItsFaces) {
  FillCube(true);
  for (CFace* face : cube->faces) {
    CEdgeUse* use = face->GetOuterLoop()->GetFirstUse();
    for (bool atEnd : {false, true}) {
      // The expected normal is worked out from the corner's position alone, so it does not matter
      // which of the face's uses comes first.
      const CPoint3d corner = (atEnd ? use->GetEndVertex() : use->GetStartVertex())->GetPosition();
      const PDVector3D n = Normal(use, atEnd);
      // Three perpendicular unit normals meet at a corner and their sum has length √3. At (1,0,1)
      // they are (1,0,0), (0,-1,0) and (0,0,1), so the average direction is (k, -k, k) with k
      // about 0.577.
      const double k = 1 / std::sqrt(3.0);
      EXPECT_NEAR(n.x, corner.x > 0.5 ? k : -k, 1e-9);
      EXPECT_NEAR(n.y, corner.y > 0.5 ? k : -k, 1e-9);
      EXPECT_NEAR(n.z, corner.z > 0.5 ? k : -k, 1e-9);
    }
  }
}

TEST_F(EdgeNavigationTest, AMeshOfAFaceCarriesTheSmoothedNormalsOfItsCornersOrTheFaceNormal) {
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "hard");
    // Each pass gets its own model, so the smooth cube is not filled in on top of the hard one.
    // FillCube then replaces cube, which until then still describes the earlier model.
    model = std::make_unique<Model>(f);
    FillCube(smooth);
    for (CFace* face : cube->faces) {
      PDMeshHelperRef mesh{nullptr};
      ASSERT_EQ(PD_VALUE_FUNCTION(PDMeshHelperCreate)(&mesh, PDFaceRef{static_cast<CEntity*>(face)}), kOk);
      PDPoint3D points[4];
      PDVector3D normals[4];
      size_t count = 0;
      ASSERT_EQ(PD_VALUE_FUNCTION(PDMeshHelperGetVertices)(mesh, 4, points, &count), kOk);
      // The square's four corners must come out as four mesh vertices, not repeated for each
      // triangle, and normals[i] belongs to points[i].
      ASSERT_EQ(count, 4u);
      ASSERT_EQ(PD_VALUE_FUNCTION(PDMeshHelperGetNormals)(mesh, 4, normals, &count), kOk);
      const CVector3d own = face->GetNormal();
      const double k = 1 / std::sqrt(3.0);
      for (size_t i = 0; i < 4; ++i) {
        // The expectation follows the position of each mesh point, so the test does not depend on
        // the order in which the mesh lists its corners.
        const CVector3d expected = smooth ? CVector3d(points[i].x > 0.5 ? k : -k, points[i].y > 0.5 ? k : -k,
                                                      points[i].z > 0.5 ? k : -k)
                                          : own;
        EXPECT_NEAR(normals[i].x, expected.x, 1e-9) << i;
        EXPECT_NEAR(normals[i].y, expected.y, 1e-9) << i;
        EXPECT_NEAR(normals[i].z, expected.z, 1e-9) << i;
      }
      // The mesh helper is made anew for each face and has its own release call, which takes the
      // address of the reference.
      EXPECT_EQ(PD_VALUE_FUNCTION(PDMeshHelperRelease)(&mesh), kOk);
    }
  }
}

TEST_F(EdgeNavigationTest, AUseOfAFaceOutsideAnyContainerHasNoVertexNormal) {
  // Built by this program's layers, with its own recording off so that the face goes at once.
  UndoRecordingSuspendScope quiet;
  CVertex* corners[3] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), new CVertex(CPoint3d(0, 1, 0))};
  CEdge* edges[3];
  // The modulo closes the triangle: the edges run 0 to 1, 1 to 2 and 2 to 0.
  for (int i = 0; i < 3; ++i) edges[i] = new CEdge(corners[i], corners[(i + 1) % 3], false);
  auto* face = new CFace(3, edges, kestor::geometry::CPlane3d(0, 0, 1, 0));
  PDVector3D normal{9, 9, 9};
  // The output pointer is valid here, so the error comes from the face having no container, and
  // the marker 9 must survive. With a null output the same use reports kNullOut, so that check
  // comes before the container is looked at.
  EXPECT_EQ(PDEdgeUseGetStartVertexNormal_(Ref(face->GetOuterLoop()->GetFirstUse()), &normal), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDEdgeUseGetEndVertexNormal_(Ref(face->GetOuterLoop()->GetFirstUse()), nullptr), kNullOut);
  EXPECT_EQ(normal.x, 9);
  // The face is erased before the edges, because its loop still refers to them.
  face->Erase();
  for (CEdge* edge : edges) edge->Erase();
}

TEST_F(EdgeNavigationTest, ACubeCornerMeetsThreeEdgesFacesAndLoopsAndMoves) {
  FillCube(false);
  CVertex* corner = cube->edges[0]->GetStartVertex();
  const PDVertexRef vertex{static_cast<CEntity*>(corner)};
  // The three counting functions share one signature, so the pointer type of the first can hold
  // them all.
  decltype(&PDVertexGetNumEdges) counts[3] = {PD_VALUE_FUNCTION(PDVertexGetNumEdges),
                                              PD_VALUE_FUNCTION(PDVertexGetNumFaces),
                                              PD_VALUE_FUNCTION(PDVertexGetNumLoops)};
  for (auto* count : counts) {
    size_t n = 0;
    ASSERT_EQ(count(vertex, &n), kOk);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(count(PDVertexRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  }
  // Two of three, the third slot left as it was.
  PDEdgeRef edges[3] = {{nullptr}, {nullptr}, {&edges}};
  size_t n = 0;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexGetEdges)(vertex, 2, edges, &n), kOk);
  EXPECT_EQ(n, 2u);
  // The slot was preset to the array's own address, so a write past the stated room of two would
  // change it.
  EXPECT_EQ(edges[2].ptr, &edges);
  for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(static_cast<CEdge*>(Of(edges[i].ptr))->UsesVertex(corner));
  // Here the room is larger than the result: three faces are written and the fourth slot keeps its
  // marker.
  PDFaceRef faces[4] = {{nullptr}, {nullptr}, {nullptr}, {&faces}};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexGetFaces)(vertex, 4, faces, &n), kOk);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(faces[3].ptr, &faces);
  PDLoopRef loops[3] = {};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexGetLoops)(vertex, 3, loops, &n), kOk);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexGetLoops)(vertex, 0, loops, &n), kOk);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDVertexGetLoops)(vertex, 3, nullptr, &n), kNullOut);

  // The coordinates must come back bit for bit, hence EXPECT_EQ. The tiny z of 1e-7 would show any
  // snapping of positions to a coarser grid or tolerance.
  const PDPoint3D moved{-0.25, 0.125, 1e-7};
  PDPoint3D read{};
  EXPECT_EQ(PD_VALUE_FUNCTION(PDVertexSetPosition)(vertex, nullptr), kNullIn);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexSetPosition)(vertex, &moved), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDVertexGetPosition)(vertex, &read), kOk);
  EXPECT_EQ(read.x, moved.x);
  EXPECT_EQ(read.y, moved.y);
  EXPECT_EQ(read.z, moved.z);
}

TEST_F(EdgeNavigationTest, LoopsListTheirRingAndWindAboutTheirFaceOuterLoopsOneWayHolesTheOther) {
  Input in(f);
  // The elements of a braced list are evaluated from left to right, so the vertices are added in
  // ring order.
  const size_t face = in.Face({in.Vertex(0, 0), in.Vertex(10, 0), in.Vertex(10, 10), in.Vertex(0, 10)});
  // The hole is given counter-clockwise like the outer ring, yet the face must hold it clockwise
  // as seen from above, so filling has to turn it round.
  PDLoopInputRef hole = in.Loop({in.Vertex(2, 2), in.Vertex(4, 2), in.Vertex(4, 4), in.Vertex(2, 4)});
  ASSERT_EQ(f.addInner(in.ref, face, &hole), kOk);
  // The second square shares nothing with the first face. One of its edges serves below as an edge
  // foreign to the holed face.
  in.Square(20, 0);
  ASSERT_EQ(f.fill(model->entities, in.ref, true), kOk);
  const Contents made = model->Read();
  ASSERT_EQ(made.faces.size(), 2u);
  // The order of the faces is not relied on: the face with two loops is the one with the hole.
  CFace* holed = made.faces[0]->GetNumLoops() == 2 ? made.faces[0] : made.faces[1];
  CFace* other = holed == made.faces[0] ? made.faces[1] : made.faces[0];
  const auto ref = [](CLoop* loop) { return PDLoopRef{static_cast<CEntity*>(loop)}; };
  const PDVector3D up{0, 0, 1}, down{0, 0, -1};
  for (int k = 0; k < 2; ++k) {
    CLoop* loop = holed->GetLoop(k);
    PDLoopWinding winding = static_cast<PDLoopWinding>(7);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetWinding)(ref(loop), &up, &winding), kOk);
    EXPECT_EQ(winding, k == 0 ? PDLoopWinding_CCW : PDLoopWinding_CW);
    // Looking from the other side swaps the answer, so winding is relative to the vector passed in
    // and not a fixed property of the loop.
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetWinding)(ref(loop), &down, &winding), kOk);
    EXPECT_EQ(winding, k == 0 ? PDLoopWinding_CW : PDLoopWinding_CCW);
    Flag outer = Pattern<Flag>(), convex = Pattern<Flag>();
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopIsOuterLoop)(ref(loop), AsBool(&outer)), kOk);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopIsConvex)(ref(loop), AsBool(&convex)), kOk);
    EXPECT_EQ(outer.byte, k == 0 ? kTrue.byte : kFalse.byte);
    EXPECT_EQ(convex.byte != 0, loop->IsConvex());
    size_t n = 0;
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetNumVertices)(ref(loop), &n), kOk);
    EXPECT_EQ(n, 4u);

    // Two of four, the rest left as it was.
    PDEdgeRef edges[4] = {{nullptr}, {nullptr}, {&n}, {&n}};
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetEdges)(ref(loop), 2, edges, &n), kOk);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Of(edges[0].ptr), loop->GetFirstUse()->GetEdge());
    EXPECT_EQ(Of(edges[1].ptr), loop->GetFirstUse()->GetNext()->GetEdge());
    EXPECT_EQ(edges[2].ptr, &n);
    PDEdgeUseRef uses[4] = {};
    PDVertexRef vertices[4] = {};
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetEdgeUses)(ref(loop), 4, uses, &n), kOk);
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetVertices)(ref(loop), 9, vertices, &n), kOk);
    ASSERT_EQ(n, 4u);
    for (size_t i = 0; i < 4; ++i) {
      const auto* use = static_cast<CEdgeUse*>(Of(uses[i].ptr));
      // The two lists run in step: vertex i is where use i starts.
      EXPECT_EQ(Of(vertices[i].ptr), use->GetStartVertex());
      Flag reversed = Pattern<Flag>();
      ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopIsEdgeReversed)(ref(loop), Ref(use->GetEdge()), AsBool(&reversed)), kOk);
      EXPECT_EQ(reversed.byte != 0, use->IsReversed());
    }
    PDFaceRef owner{nullptr};
    ASSERT_EQ(PD_VALUE_FUNCTION(PDLoopGetFace)(ref(loop), &owner), kOk);
    EXPECT_EQ(Of(owner.ptr), holed);
    // owner still holds the face from the call before, and a getter of this kind refuses to
    // overwrite a non-null reference.
    EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopGetFace)(ref(loop), &owner), PD_ERROR_OVERWRITE_VALID);
  }
  Flag reversed = Pattern<Flag>();
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopIsEdgeReversed)(ref(holed->GetOuterLoop()),
                                                   Ref(other->GetOuterLoop()->GetFirstUse()->GetEdge()), AsBool(&reversed)),
            PD_ERROR_GENERIC)
      << "an edge of another face";
  EXPECT_EQ(reversed.byte, Pattern<Flag>().byte);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopGetWinding)(ref(holed->GetOuterLoop()), nullptr, nullptr), kNullIn);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopIsEdgeReversed)(ref(holed->GetOuterLoop()), PDEdgeRef{nullptr}, nullptr),
            PD_ERROR_INVALID_INPUT);
}

TEST_F(EdgeNavigationTest, FreeEdgesAreMadeColouredAndReleased) {
  // The points lie 0.0001 apart, closer than the 0.0005 that a welding fill merges, yet a free
  // edge between them is made.
  const PDPoint3D a{0, 0, 0}, b{0.0001, 0, 0};
  PDEdgeRef edge{nullptr};
  EXPECT_EQ(PDEdgeCreate_(nullptr, nullptr, &b), kNullIn) << "the points first";
  EXPECT_EQ(PDEdgeCreate_(nullptr, &a, &b), kNullOut);
  // Two equal points make no edge, and the caller's reference has to stay null so that it can be
  // used for the next attempt.
  EXPECT_EQ(PDEdgeCreate_(&edge, &a, &a), PD_ERROR_GENERIC);
  EXPECT_EQ(edge.ptr, nullptr);
  ASSERT_EQ(PDEdgeCreate_(&edge, &a, &b), kOk);
  EXPECT_EQ(PDEdgeCreate_(&edge, &a, &b), PD_ERROR_OVERWRITE_VALID);
  EXPECT_NEAR(static_cast<CEdge*>(Of(edge.ptr))->GetLength(), 0.0001, 1e-12);

  // The colour starts non-zero because an edge without a material must report PD_ERROR_NO_DATA and
  // still overwrite all four channels.
  PDColor color{1, 2, 3, 4};
  EXPECT_EQ(PDEdgeGetColor_(edge, &color), PD_ERROR_NO_DATA);
  EXPECT_EQ(color.red + color.green + color.blue + color.alpha, 0) << "written as (0, 0, 0, 0)";
  const PDColor red{200, 10, 10, 255}, green{10, 200, 10, 255};
  EXPECT_EQ(PDEdgeSetColor_(edge, nullptr), kNullIn);
  ASSERT_EQ(PDEdgeSetColor_(edge, &red), kOk);
  ASSERT_EQ(PDEdgeSetColor_(edge, &green), kOk);  // the first material goes
  ASSERT_EQ(PDEdgeGetColor_(edge, &color), kOk);
  EXPECT_EQ(color.green, 200);
  // Two cases are told apart: a null pointer to the reference is a missing argument, while a
  // reference that is null after a release is invalid input.
  EXPECT_EQ(PDEdgeRelease_(nullptr), kNullIn);
  ASSERT_EQ(PDEdgeRelease_(&edge), kOk);
  EXPECT_EQ(edge.ptr, nullptr);
  EXPECT_EQ(PDEdgeRelease_(&edge), PD_ERROR_INVALID_INPUT);

  // A free edge with a material of the model: only the edge goes.
  PDMaterialRef material{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialCreate)(&material), kOk);
  // The material joins the model before the edge takes it, so it has an owner other than the edge.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelAddMaterials)(model->ref, 1, &material), kOk);
  ASSERT_EQ(PDEdgeCreate_(&edge, &a, &b), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDrawingElementSetMaterial)(PD_VALUE_FUNCTION(PDEdgeToDrawingElement)(edge), material),
            kOk);
  ASSERT_EQ(PDEdgeRelease_(&edge), kOk);
  EXPECT_EQ(ModelMaterials(), 1u);
  // Reading the class id through the old reference confirms that the material object itself
  // outlived the edge.
  EXPECT_EQ(static_cast<CEntity*>(material.ptr)->GetClassId(), kClassMaterial);
}

TEST_F(EdgeNavigationTest, AColourGivenTwiceInsideAModelIsOneMaterialOfTheModel) {
  FillCube(false);
  const PDColor blue{0, 0, 250, 255};
  // Edge 0 comes up twice, so the list covers both a second edge taking the same colour and the
  // same edge given its own colour again. Neither may add a material.
  for (CEdge* edge : {cube->edges[0], cube->edges[1], cube->edges[0]}) ASSERT_EQ(PDEdgeSetColor_(Ref(edge), &blue), kOk);
  EXPECT_EQ(ModelMaterials(), 1u);
  EXPECT_EQ(cube->edges[0]->GetMaterial(), cube->edges[1]->GetMaterial());
  const PDColor none{0, 0, 0, 0};
  // The call succeeds, but a colour of four zeros makes no material, so an edge without one stays
  // without.
  ASSERT_EQ(PDEdgeSetColor_(Ref(cube->edges[2]), &none), kOk);
  EXPECT_EQ(cube->edges[2]->GetMaterial(), nullptr) << "colour 0 changes nothing inside a model";
}

}  // namespace edge_navigation_test
