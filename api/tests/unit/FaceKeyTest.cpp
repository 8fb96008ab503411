// The face key of PDEntitiesFill with every outline forced onto one hash, and the edges the face
// family makes for one loop input over vertices it already has.
#include "ApiTestSupport.h"
#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "Face.h"
#include "GeometryInput.h"
#include "PlandrixModel.h"
#include "Vertex.h"

#include <memory>
#include <vector>

namespace face_key_test {

using kestor::geometry::CPoint3d;

// Unit squares are collected in one geometry input, filled into the model's root and counted as
// faces, to show which outlines the fill treats as the same. This hash puts every outline on 7, so
// only a comparison of the outlines themselves can tell them apart. The replaced hash is state of
// the library and not of the fixture, so the destructor puts the real one back. The last test
// leaves the fill out and calls MakeLoopEdges directly on its own vertices.
uint32_t OneHashForAll(const unsigned char*, std::size_t) { return 7; }

class FaceKeyTest : public api_test::ApiTest {
 protected:
  FaceKeyTest() : model(std::make_unique<CPlandrixModel>()) {
    DisableUndoRecording();  // erasures delete at once, so a curve left behind shows as a leak
    EXPECT_EQ(PDGeometryInputCreate(&input), PD_ERROR_NONE);
  }
  ~FaceKeyTest() override {
    // Null restores the built-in hash. Done here, it also happens when a fatal assertion ends a
    // test early.
    plandrix::pdapi::SetFaceKeyHash(nullptr);
    PDGeometryInputRelease(&input);
    model.reset();
  }

  void Square(double x, double y, bool clockwise) {
    // The vertex count before adding is the index of the new square's first corner: the second
    // square starts at 4 and, clockwise, runs 4, 7, 6, 5.
    size_t first = 0;
    PDGeometryInputGetCounts(input, &first, &m_scratch, &m_scratch, &m_scratch, &m_scratch);
    for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      const PDPoint3D point{x + dx, y + dy, 0};
      ASSERT_EQ(PDGeometryInputAddVertex(input, &point), PD_ERROR_NONE);
    }
    PDLoopInputRef loop{nullptr};
    ASSERT_EQ(PDLoopInputCreate(&loop), PD_ERROR_NONE);
    for (size_t k : clockwise ? std::vector<size_t>{0, 3, 2, 1} : std::vector<size_t>{0, 1, 2, 3}) {
      ASSERT_EQ(PDLoopInputAddVertexIndex(loop, first + k), PD_ERROR_NONE);
    }
    ASSERT_EQ(PDGeometryInputAddFace(input, &loop, nullptr), PD_ERROR_NONE);
  }
  size_t Faces() {
    size_t faces = 0;
    std::vector<CDrawingElement*> live;
    model->GetRoot()->GetEntities().CopyTo(live);
    // The root may hold edges beside the faces, so the elements are filtered by class.
    for (const CDrawingElement* element : live) faces += element->GetClassId() == kClassFace ? 1 : 0;
    return faces;
  }
  PDEntitiesRef Root() { return PDEntitiesRef{static_cast<CEntity*>(model->GetRoot())}; }

  std::unique_ptr<CPlandrixModel> model;
  PDGeometryInputRef input{nullptr};

 private:
  size_t m_scratch = 0;
};

TEST_F(FaceKeyTest, OutlinesThatShareAHashAreStillTwoFacesAndARepeatedOutlineStillOne) {
  plandrix::pdapi::SetFaceKeyHash(&OneHashForAll);
  Square(0, 0, false);
  Square(5, 0, false);
  Square(0, 0, true);
  Square(5, 0.0004, true);  // the same outline within the tolerance
  // Four outlines give two faces: the third is the first one reversed, and the fourth matches the
  // second.
  ASSERT_EQ(PDEntitiesFill(Root(), input, true), PD_ERROR_NONE);
  EXPECT_EQ(Faces(), 2u);
}

TEST_F(FaceKeyTest, TheRealHashTellsOutlinesApartAndFindsRepeatedOnes) {
  Square(0, 0, false);
  Square(5, 0, false);
  Square(0, 0, true);
  ASSERT_EQ(PDEntitiesFill(Root(), input, true), PD_ERROR_NONE);
  EXPECT_EQ(Faces(), 2u);
}

TEST_F(FaceKeyTest, LoopEdgesAreMadeOnceWithTheirPropertiesAndCurves) {
  PDLoopInputRef loop{nullptr};
  ASSERT_EQ(PDLoopInputCreate(&loop), PD_ERROR_NONE);
  // The indices 10 to 12 lie far outside the three vertices below, which shows that MakeLoopEdges
  // takes vertices by their place in the loop and not by index.
  for (size_t k : {10, 11, 12}) ASSERT_EQ(PDLoopInputAddVertexIndex(loop, k), PD_ERROR_NONE);
  ASSERT_EQ(PDLoopInputEdgeSetSoft(loop, 1, true), PD_ERROR_NONE);
  ASSERT_EQ(PDLoopInputAddCurve(loop, 0, 1), PD_ERROR_NONE);
  const auto& loopInput = *static_cast<plandrix::pdapi::LoopInput*>(loop.ptr);
  std::vector<CVertex*> vertices{new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                                 new CVertex(CPoint3d(0, 1, 0))};
  CComponent& root = *model->GetRoot();
  std::vector<CEdge*> edges, again;
  plandrix::pdapi::MakeLoopEdges(loopInput, vertices, &root, edges);
  ASSERT_EQ(edges.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_NE(edges[k], nullptr);
    EXPECT_EQ(edges[k]->GetParent(), &root);
    // Edge k joins vertex k to the next one, and the modulo makes edge 2 close the loop back to
    // vertex 0.
    EXPECT_TRUE(edges[k]->UsesVertex(vertices[k]) && edges[k]->UsesVertex(vertices[(k + 1) % 3]));
    EXPECT_EQ(edges[k]->IsSoft(), k == 1);
  }
  ASSERT_NE(edges[0]->GetCurve(), nullptr);
  EXPECT_EQ(edges[0]->GetCurve(), edges[1]->GetCurve());
  EXPECT_EQ(edges[2]->GetCurve(), nullptr);
  // The curve was asked for over edges 0 to 1, both ends included, so it holds two edges and the
  // closing edge has none.
  EXPECT_EQ(edges[0]->GetCurve()->GetEdgeCount(), 2);
  plandrix::pdapi::MakeLoopEdges(loopInput, vertices, &root, again);
  EXPECT_EQ(again[2], edges[2]) << "the edges between the vertices are found, not made again";
  // Still three after the second call, so no edge was added twice.
  EXPECT_EQ(root.GetEntityCount(), 3);
  EXPECT_EQ(PDLoopInputRelease(&loop), PD_ERROR_NONE);
}

}  // namespace face_key_test
