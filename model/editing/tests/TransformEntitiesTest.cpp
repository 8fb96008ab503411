// Moving entities with the auto-fold: faces that stay put around moving vertices are split,
// refitted and merged back where flat; holes slide along their walls, glued placements follow, and
// each entity of a list moves by its own transformation.
#include "AutoFoldHelper.h"
#include "EdgeUse.h"
#include "EditingTestSupport.h"
#include "OperationScope.h"
#include "Relationship.h"
#include "TransformEntities.h"
#include "TransformSet.h"
#include "UndoManager.h"

#include <functional>

namespace transform_entities_test {

using namespace editing_test;

// Moves vertices, edges and faces of small models and checks the faces, edges and positions that
// result. Most tests go through the whole move; some drive the auto-fold helper themselves, where
// the order is to add the moving entities, prepare, transform and then refit. The fixture can run
// the same edit with undo recording on or off, and several tests expect equal results from both.
// Cases that share a test empty the root component first, so that the counts cover one case alone.
class TransformEntitiesTest : public EditingTest {
 protected:
  // Runs the edit as the interface does (recording on, inside an operation) or with recording off.
  void Edit(bool recorded, const std::function<void()>& edit) {
    if (!recorded) {
      edit();
      return;
    }
    EnableUndoRecording();
    {
      // The inner block ends the operation before recording is switched off; without it the scope
      // would close only after DisableUndoRecording.
      OperationScope scope(model->GetUndoManager(), 86);
      edit();
    }
    DisableUndoRecording();
  }
  bool Move(const std::vector<CEntity*>& entities, const CVector3d& by) {
    CEntitySet set;
    set.InsertVector(entities);
    return TransformEntities(root, set, CTransformation3d::Translation(by), nullptr);
  }
  // Every face lies in its plane and every edge bounds two faces.
  void ExpectClosedAndPlanar() const {
    for (CFace* face : Faces()) EXPECT_TRUE(face->AreVerticesOnPlane());
    // Two faces at each edge means that the surface has no open border and no stray edge, which
    // the planarity check alone would miss.
    for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetNumFaces(), 2);
  }
  // The edges that are not hidden.
  int VisibleEdges() const {
    int visible = 0;
    for (CEdge* edge : Edges()) visible += edge->IsHidden() ? 0 : 1;
    return visible;
  }
  static CPoint3d P(const CVertex* vertex) { return vertex->GetPosition(); }
};

// One move of a single corner and the counts expected after it; recorded chooses how Edit runs the
// move.
struct CornerCase {
  const char* name;
  CVector3d by;
  bool recorded;
  size_t faces;
  size_t edges;
  int visible;
};

TEST_F(TransformEntitiesTest, ASquareWhoseCornerMovesFoldsOnlyWhereItLeavesThePlane) {
  // Raised to (1, 1, 1), the corner leaves the plane of the other three, so the square becomes two
  // triangles and the fold adds a fifth edge. Moved to (2, 1, 0) it stays in the plane, and one
  // face with four edges remains.
  const CornerCase cases[] = {
      {"up, recorded", CVector3d(0, 0, 1), true, 2, 5, 5},
      {"up", CVector3d(0, 0, 1), false, 2, 5, 5},
      {"in the plane, recorded", CVector3d(1, 0, 0), true, 1, 4, 4},
      {"in the plane", CVector3d(1, 0, 0), false, 1, 4, 4},
  };
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    root->EraseAllEntities();
    CVertex* corners[4] = {V(0, 0), V(1, 0), V(1, 1), V(0, 1)};
    Face(*root, Ring(*root, {corners[0], corners[1], corners[2], corners[3]}), CPlane3d(0, 0, 1, 0));
    Edit(c.recorded, [&] { EXPECT_TRUE(Move({corners[2]}, c.by)); });
    ASSERT_EQ(Faces().size(), c.faces);
    EXPECT_EQ(Edges().size(), c.edges);
    EXPECT_EQ(VisibleEdges(), c.visible);
    for (CFace* face : Faces()) EXPECT_TRUE(face->AreVerticesOnPlane());
    if (c.faces == 2) {
      // The fan about the moved corner: the fold runs from it to the opposite corner.
      EXPECT_NE(corners[2]->FindEdgeTo(corners[0]), nullptr);
      EXPECT_EQ(corners[2]->FindEdgeTo(corners[0])->GetNumFaces(), 2);
    } else {
      // The corners (0, 0), (1, 0), (2, 1), (0, 1) form a trapezoid with parallel sides of 1 and 2
      // at height 1, so the area is 1.5.
      EXPECT_NEAR(Faces()[0]->GetArea(), 1.5, 1e-9);
    }
  }
}

TEST_F(TransformEntitiesTest, ATriangleBesideAMovingVertexIsRefittedNotSplit) {
  // Three points always have a common plane, so the triangle needs only a new plane and must
  // remain the same face object.
  CVertex* moved = V(4, 0);
  CFace* triangle = Face(*root, Ring(*root, {V(0, 0), moved, V(0, 4)}), CPlane3d(0, 0, 1, 0));
  // A placement glued to the triangle rides onto its new plane along the old normal.
  CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring(u"Post"), 0);
  root->GetDefinitionList()->Add(definition);
  auto* post = new CComponentInstance;
  post->SetDefinition(definition);
  definition->AddInstance(post);
  post->SetTransform(CTransformation3d::Translation(CVector3d(1, 1, 0)));
  root->Add(post);
  auto* glue = new CRelationship;
  // The triangle drives and the post is driven, so a change of the face's plane carries the
  // placement and not the other way round.
  glue->SetDriving(triangle);
  glue->SetDriven(post);
  root->GetRelationshipMap()->Add(glue);

  EXPECT_TRUE(Move({moved}, CVector3d(0, 0, 4)));
  ASSERT_EQ(Faces().size(), 1u);
  EXPECT_EQ(Faces()[0], triangle);
  EXPECT_TRUE(triangle->AreVerticesOnPlane());
  EXPECT_NEAR(triangle->GetPlane().Distance(CPoint3d(2, 0, 2)), 0, 1e-9) << "the plane z = x";
  // The post goes from (1, 1, 0) straight up to (1, 1, 1) on the plane z = x. Dropped at right
  // angles onto the new plane it would land at (0.5, 1, 0.5) instead, so the check tells the two
  // ways apart.
  const CPoint3d origin = post->GetTransform().Origin();
  EXPECT_NEAR(origin.x, 1, 1e-9);
  EXPECT_NEAR(origin.y, 1, 1e-9);
  EXPECT_NEAR(origin.z, 1, 1e-9);
}

TEST_F(TransformEntitiesTest, MovingTheEndOfACurveFoldsTheFacesAtEachOfItsVertices) {
  // A curve along y = 0 from x = 0 to 3; a square hangs below its two inner vertices only.
  auto* curve = new CCurve;
  std::vector<CEdge*> along = OpenCurve(*root, {CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(2, 0, 0), CPoint3d(3, 0, 0)}, curve);
  CVertex* inner1 = along[1]->GetStartVertex();
  CVertex* inner2 = along[1]->GetEndVertex();
  CVertex* end = along[2]->GetEndVertex();
  CVertex* low1 = V(1, -1);
  CVertex* low2 = V(2, -1);
  std::vector<CEdge*> square{along[1], new CEdge(inner2, low2, false), new CEdge(low2, low1, false),
                             new CEdge(low1, inner1, false)};
  for (size_t i = 1; i < 4; ++i) root->Add(square[i]);
  CFace* hanging = Face(*root, square, CPlane3d(0, 0, -1, 0));

  CAutoFoldHelper probe;
  // The end vertex is no corner of the hanging square and shares no edge with it. The helper can
  // find the face only by way of the curve, whose inner vertices move along with its end.
  probe.AddEntities(std::vector<CEntity*>{end});
  ASSERT_TRUE(probe.CollectFoldFaces());
  EXPECT_EQ(probe.GetFoldFaces(), std::vector<CFace*>{hanging});

  EXPECT_TRUE(Move({end}, CVector3d(0, 0, 3)));
  EXPECT_GT(P(inner1).z, 0.1) << "the curve followed its end";
  // The unequal heights are what bends the square: its lower corners stay at z = 0, and two upper
  // corners at the same height would have kept it flat.
  EXPECT_GT(P(inner2).z, P(inner1).z);
  ASSERT_EQ(Faces().size(), 2u) << "the square folded";
  for (CFace* face : Faces()) EXPECT_TRUE(face->AreVerticesOnPlane());
}

TEST_F(TransformEntitiesTest, AHoleSlidesAlongItsWallsOntoTheRefittedPlane) {
  // A 4 x 4 square in z = 0 with a 2 x 2 hole whose walls lean along (1, 0, -1) down to z = -1;
  // the two far corners rise by 1, so that the plane becomes z = y / 4.
  std::vector<CVertex*> outer{V(0, 0), V(4, 0), V(4, 4), V(0, 4)};
  std::vector<CVertex*> holeCorners{V(1, 1), V(3, 1), V(3, 3), V(1, 3)};
  CFace* face = Face(*root, Ring(*root, outer), CPlane3d(0, 0, 1, 0));
  std::vector<CEdge*> holeRing = Ring(*root, holeCorners);
  face->AddInnerLoop(new CLoop(4, holeRing.data(), CVector3d(0, 0, 1)));
  for (CVertex* corner : holeCorners) {
    // Each hole corner gets one wall edge, from (x, y, 0) to (x + 1, y, -1). It gives the line on
    // which the corner may slide when the plane tilts.
    root->Add(new CEdge(corner, V(corner->GetPosition().x + 1, corner->GetPosition().y, -1), false));
  }

  CAutoFoldHelper fold;
  fold.AddEntities(std::vector<CEntity*>{outer[2], outer[3]});
  // Faces parallel to the direction are refitted, never split.
  const CVector3d up(0, 0, 1);
  // Prepare runs while the corners are still in their old places, and Refit only after the
  // transformation, because the new plane comes from the moved positions.
  fold.Prepare(root, &up);
  EXPECT_TRUE(fold.GetNewFaces().empty());
  EXPECT_EQ(fold.GetFoldFaces(), std::vector<CFace*>{face});
  CTransformSet move(std::vector<CEntity*>{outer[2], outer[3]});
  move.Transform(CTransformation3d::Translation(up));
  fold.Refit(CVector3d(0, 0, 0));

  EXPECT_NEAR(face->GetPlane().Distance(CPoint3d(2, 2, 0.5)), 0, 1e-9);
  // (x, y, 0) slides to (x - y / 4, y, y / 4).
  const double expected[4][3] = {{0.75, 1, 0.25}, {2.75, 1, 0.25}, {2.25, 3, 0.75}, {0.25, 3, 0.75}};
  // For the corner (1, 1, 0) the plane asks for z = 1 / 4, so it goes a quarter of the way back
  // along its wall, to (0.75, 1, 0.25). A corner lifted straight up would keep x = 1 and fail
  // here.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(P(holeCorners[i]).x, expected[i][0], 1e-9);
    EXPECT_NEAR(P(holeCorners[i]).y, expected[i][1], 1e-9);
    EXPECT_NEAR(P(holeCorners[i]).z, expected[i][2], 1e-9);
  }
}

TEST_F(TransformEntitiesTest, ACubeWhoseTopRisesStaysACubeOfSixFaces) {
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "recorded" : "not recorded");
    root->EraseAllEntities();
    BoxFaces box = Box(*root, false);
    Edit(recorded, [&] { EXPECT_TRUE(Move({box.top}, CVector3d(0, 0, 1))); });
    EXPECT_EQ(Faces().size(), 6u);
    EXPECT_EQ(Edges().size(), 12u);
    EXPECT_EQ(VisibleEdges(), 12);
    ExpectClosedAndPlanar();
    // The top goes from z = 3 to z = 4, and each side grows from 4 x 3 to 4 x 4, hence the area of
    // 16 below.
    EXPECT_NEAR(box.top->GetPlane().Distance(CPoint3d(0, 0, 4)), 0, 1e-9);
    for (CFace* face : Faces()) {
      if (face != box.top && face != box.bottom) {
        EXPECT_NEAR(face->GetArea(), 16, 1e-9);
      }
    }
  }
}

TEST_F(TransformEntitiesTest, ACubeCornerThatRisesFoldsTheFacesItLeaves) {
  // Straight up the two side faces at the corner stay flat and merge back; up and out they fold.
  const CornerCase cases[] = {
      {"up", CVector3d(0, 0, 1), false, 7, 13, 13},
      {"up and out", CVector3d(0.5, 0.5, 1), false, 9, 15, 15},
      {"up and out, recorded", CVector3d(0.5, 0.5, 1), true, 9, 15, 15},
  };
  for (const CornerCase& c : cases) {
    SCOPED_TRACE(c.name);
    root->EraseAllEntities();
    BoxFaces box = Box(*root, false);
    CVertex* corner = nullptr;
    for (CEdge* edge : Edges()) {
      for (CVertex* end : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        // The corner is found by its position, where the top meets the sides at x = 4 and y = 4;
        // the later edges that share it find the same vertex again.
        if (end->GetPosition().IsEqual(CPoint3d(4, 4, 3), 1e-9)) corner = end;
      }
    }
    ASSERT_NE(corner, nullptr);
    Edit(c.recorded, [&] { EXPECT_TRUE(Move({corner}, c.by)); });
    EXPECT_EQ(Faces().size(), c.faces);
    EXPECT_EQ(Edges().size(), c.edges);
    EXPECT_EQ(VisibleEdges(), c.visible);
    ExpectClosedAndPlanar();
    (void)box;
  }
}

TEST_F(TransformEntitiesTest, EachEntityMovesByTheTransformationAtItsOwnIndex) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(2, 0);
  auto* first = new CEdge(a, b, false);
  auto* second = new CEdge(b, c, false);
  root->Add(first);
  root->Add(second);
  const CTransformation3d right = CTransformation3d::Translation(CVector3d(1, 0, 0));
  const CTransformation3d away = CTransformation3d::Translation(CVector3d(0, 0, 100));
  const CTransformation3d ahead = CTransformation3d::Translation(CVector3d(0, 1, 0));

  // Each of these calls must refuse before anything moves, which the position of the shared vertex
  // confirms afterwards.
  EXPECT_FALSE(TransformEntitiesEach(root, {first, second}, {right}, nullptr)) << "lengths differ";
  EXPECT_FALSE(TransformEntitiesEach(root, {nullptr}, {right}, nullptr)) << "no entity";
  EXPECT_FALSE(TransformEntitiesEach(nullptr, {first}, {right}, nullptr)) << "no component";
  EXPECT_TRUE(P(b).IsEqual(CPoint3d(1, 0, 0), 1e-12));

  // The null at index 1 takes its transformation with it: the second edge moves ahead.
  EXPECT_TRUE(TransformEntitiesEach(root, {first, nullptr, second}, {right, away, ahead}, nullptr));
  EXPECT_TRUE(P(a).IsEqual(CPoint3d(1, 0, 0), 1e-12));
  EXPECT_TRUE(P(b).IsEqual(CPoint3d(2, 1, 0), 1e-12)) << "the shared vertex moved twice";
  EXPECT_TRUE(P(c).IsEqual(CPoint3d(2, 1, 0), 1e-12));
}

TEST_F(TransformEntitiesTest, AnEmptySetOrNoComponentMovesNothing) {
  CVertex* a = V(0, 0);
  root->Add(new CEdge(a, V(1, 0), false));
  CEntitySet none;
  // False reports that nothing was moved, both for an empty set and for a null component.
  EXPECT_FALSE(TransformEntities(root, none, CTransformation3d::Translation(CVector3d(1, 0, 0)), nullptr));
  CEntitySet one;
  one.Insert(a);
  EXPECT_FALSE(TransformEntities(nullptr, one, CTransformation3d::Translation(CVector3d(1, 0, 0)), nullptr));
  EXPECT_TRUE(P(a).IsEqual(CPoint3d(0, 0, 0), 1e-12));
}

TEST_F(TransformEntitiesTest, TheHelperListensForItsWholeLifeAndStretchingSkipsTheSplit) {
  CUndoManager* undo = model->GetUndoManager();
  SetCurrentUndoManager(undo);
  CVertex* corners[4] = {V(0, 0), V(1, 0), V(1, 1), V(0, 1)};
  Face(*root, Ring(*root, {corners[0], corners[1], corners[2], corners[3]}), CPlane3d(0, 0, 1, 0));
  // The count is taken before the helper exists, as the base for the comparison after it is gone.
  const size_t listeners = undo->GetListeners().GetCount();
  try {
    CAutoFoldHelper fold;
    EXPECT_TRUE(undo->ContainsListener(&fold));
    fold.AddEntities(std::vector<CEntity*>{corners[2]});
    fold.SetStretch(true);
    fold.Prepare(root, nullptr);
    EXPECT_TRUE(fold.GetFoldFaces().empty()) << "nothing collected while stretching";
    // Reset clears the stretch flag here along with the moving entities, whereas a CStretchHelper
    // still reports a stretch after its own Reset.
    fold.Reset();
    EXPECT_FALSE(fold.IsStretch());
    EXPECT_TRUE(fold.GetMovingEntities().empty());
    // The throw leaves the block by unwinding, so the helper's destructor has to take it off the
    // listener list; otherwise the undo manager would keep a pointer to a dead object.
    throw 7;
  } catch (int) {
  }
  EXPECT_EQ(undo->GetListeners().GetCount(), listeners) << "unregistered on the way out";
  EXPECT_EQ(Faces().size(), 1u);
}

}  // namespace transform_entities_test
