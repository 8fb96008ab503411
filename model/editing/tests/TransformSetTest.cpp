// The transform set: what follows a selection (whole curves, the geometry of faces, attached
// annotations with their follow modes), the reshaping of a curve at a moved end, and the mode.
#include "EditingTestSupport.h"
#include "AnchorPoint.h"
#include "Relationship.h"
#include "Text.h"
#include "TransformSet.h"

namespace transform_set_test {

using namespace editing_test;

// An empty subclass: it gives these tests their own suite name, while root, V and the curve and
// square builders come from the shared support header.
class TransformSetTest : public EditingTest {};

TEST_F(TransformSetTest, OneEdgeOfACurveMovesTheWholeCurveAndAFaceItsGeometryOnly) {
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = OpenCurve(*root, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 3, 0}}, curve);
  // The selection is the middle edge alone, so the other edges can rise only through the curve
  // they belong to.
  CTransformSet set(edges[1]);
  set.Transform(CTransformation3d::Translation(CVector3d(0, 0, 5)));
  for (CEdge* edge : edges) {
    // Neighbouring edges meet in one vertex. The exact 5 therefore also shows that a shared vertex
    // moves once; a move for each edge would leave it at 10.
    EXPECT_EQ(edge->GetStartVertex()->GetPosition().z, 5);
    EXPECT_EQ(edge->GetEndVertex()->GetPosition().z, 5);
  }
  EXPECT_TRUE(set.GetMovedSet().Contains(curve));

  TwoSquares squares = Squares(*root);
  CTransformSet faceSet(squares.left);
  faceSet.Transform(CTransformation3d::Translation(CVector3d(0, 0, 1)));
  // The shared edge bounds both squares. It rises with the left face, yet the right face stays out
  // of the moved set, because the gathering goes from a face down to its loop and edges and not up
  // again to the neighbouring face.
  EXPECT_EQ(squares.shared->GetStartVertex()->GetPosition().z, 1);
  EXPECT_TRUE(faceSet.GetMovedSet().Contains(squares.left->GetOuterLoop()));
  EXPECT_FALSE(faceSet.GetMovedSet().Contains(squares.right));
  EXPECT_TRUE(faceSet.GetMovedSet().Contains(squares.shared));
}

TEST_F(TransformSetTest, AMovedEndOfACurveWhoseEdgeStaysReshapesTheCurveOnce) {
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = OpenCurve(*root, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, curve);
  CVertex* end = edges.back()->GetEndVertex();
  CVertex* middle = edges.back()->GetStartVertex();
  // A plain edge at the end of the curve moves and takes the end vertex with it.
  auto* tail = new CEdge(end, V(3, 0), false);
  root->Add(tail);
  // The selection is the vertex and none of the curve's edges, so the curve has to be reshaped
  // instead of being moved as a whole.
  CTransformSet set(end);
  set.Transform(CTransformation3d::Translation(CVector3d(2, 0, 0)));
  // The end starts at x = 2 and the shift is 2, so one move gives 4 and a second one would give 6.
  EXPECT_TRUE(end->GetPosition().IsEqual(CPoint3d(4, 0, 0), 1e-9)) << "moved once, not twice";
  // The start stays at 0 while the end goes from 2 to 4. The middle vertex keeps its place halfway
  // along the chain and so goes from 1 to 2.
  EXPECT_TRUE(middle->GetPosition().IsEqual(CPoint3d(2, 0, 0), 1e-9)) << "the chain was stretched";
  EXPECT_TRUE(edges.front()->GetStartVertex()->GetPosition().IsEqual(CPoint3d(0, 0, 0), 1e-9));

  // With the curve switch off the vertex moves alone.
  CTransformSet alone(end);
  alone.SetCurveSwitch(false);
  alone.Transform(CTransformation3d::Translation(CVector3d(1, 0, 0)));
  EXPECT_TRUE(end->GetPosition().IsEqual(CPoint3d(5, 0, 0), 1e-9));
  // The end is now at 5. A stretched chain would have put the middle at 2.5, so the unchanged 2
  // shows that the curve was left alone.
  EXPECT_TRUE(middle->GetPosition().IsEqual(CPoint3d(2, 0, 0), 1e-9));
}

TEST_F(TransformSetTest, AttachedAnnotationsFollowInTheirModes) {
  TwoSquares squares = Squares(*root);
  // The expected modes add up: 1 for an annotation whose face is moved, 2 for one that is itself
  // selected, and 3 for both.
  auto* unselected = new TestAnnotation(squares.left);  // gathered only: 1
  auto* staying = new TestAnnotation(squares.right);    // selected, its face stays: 2
  auto* moving = new TestAnnotation(squares.left);      // selected and gathered: 3
  auto* elsewhere = new TestAnnotation(squares.right);  // neither: not followed
  for (TestAnnotation* annotation : {unselected, staying, moving, elsewhere}) root->Add(annotation);

  // The trailing null has to be passed over: the follow map below still holds exactly three
  // entries.
  CTransformSet set(std::vector<CEntity*>{squares.left, staying, moving, nullptr});
  const auto up = CTransformation3d::Translation(CVector3d(0, 0, 1));
  set.Transform(up);
  const auto& follow = set.GetFollowMap();
  // Three of the four annotations are listed. The fourth sits on the right face, which is neither
  // selected nor moved, and gets no entry at all instead of one with mode 0.
  EXPECT_EQ(follow.size(), 3u);
  EXPECT_EQ(follow.at(unselected), 1);
  EXPECT_EQ(follow.at(staying), 2);
  EXPECT_EQ(follow.at(moving), 3);
  EXPECT_EQ(follow.count(elsewhere), 0u);
  // One element in each list means one follow call for each annotation and application.
  EXPECT_EQ(unselected->followModes, std::vector<int32_t>{1});
  EXPECT_EQ(staying->followModes, std::vector<int32_t>{2});
  EXPECT_EQ(moving->followModes, std::vector<int32_t>{3});
  EXPECT_TRUE(elsewhere->followModes.empty());
  // This annotation is reached twice, as a selected entity and through its face. Moving it on both
  // paths would give z = 2.
  EXPECT_EQ(moving->point.z, 1) << "moved once, through its follow call only";

  // A second application reuses what was collected.
  set.Transform(up);
  EXPECT_EQ(moving->followModes.size(), 2u);
  // The second application adds its shift to the first, 1 + 1 = 2, so what was collected is kept
  // but the geometry moves again.
  EXPECT_EQ(squares.shared->GetStartVertex()->GetPosition().z, 2);
  // Two applications leave two entries, both 0, as this test sets no mode on the set.
  EXPECT_EQ(moving->modes, (std::vector<int32_t>{0, 0}));
}

TEST_F(TransformSetTest, TheModeSwitchesGluedPlacementsOnlyForThreeAndFour) {
  CTransformSet set;
  // The values 5 and -1 lie outside the run 0 to 4. They are stored like the others, and the
  // return value alone tells 3 and 4 apart.
  for (int32_t mode : {0, 1, 2, 3, 4, 5, -1}) {
    EXPECT_EQ(set.SetMode(mode), mode == 3 || mode == 4) << mode;
    EXPECT_EQ(set.GetMode(), mode);
  }
  // The loop ends with mode -1, so the 0 read below can come only from this reset.
  set.ResetOptions();
  EXPECT_FALSE(set.GetGluedInstances());
  EXPECT_EQ(set.GetMode(), 0);
  // An empty selection moves nothing.
  set.Transform(CTransformation3d::Translation(CVector3d(1, 0, 0)));
  EXPECT_TRUE(set.GetMovedSet().IsEmpty());
}

TEST_F(TransformSetTest, GluedPlacementsKeepTheirScalesAndAChainFollowsItsParentsMotion) {
  TwoSquares squares = Squares(*root);
  CComponentDefinition* post = CComponentDefinition::Create(kestor_ustring(u"Post"), 0);
  root->GetDefinitionList()->Add(post);
  Squares(*post);
  // Links the placement and its definition in both directions before it is added to the model.
  auto place = [&](const CVector3d& at) {
    auto* placement = new CComponentInstance;
    placement->SetDefinition(post);
    post->AddInstance(placement);
    placement->SetTransform(CTransformation3d::Translation(at));
    root->Add(placement);
    return placement;
  };
  CComponentInstance* onFace = place(CVector3d(0.5, 0.5, 0));
  CComponentInstance* onPost = place(CVector3d(0.5, 0.5, 1));
  // The relationship names the driving entity first and the driven one second. It takes effect
  // through the map of the model that holds both.
  auto glue = [&](CEntity* driving, CEntity* driven) {
    auto* relationship = new CRelationship;
    relationship->SetDriving(driving);
    relationship->SetDriven(driven);
    root->GetRelationshipMap()->AddRelationship(relationship);
  };
  // Builds a chain of two links: the left face drives the first placement, and that placement
  // drives the second.
  glue(squares.left, onFace);
  glue(onFace, onPost);

  CTransformSet set(squares.left);
  EXPECT_TRUE(set.SetMode(3));
  // Collecting without transforming lets the gathered sets be checked before any geometry has
  // changed.
  set.CollectMoved(true);
  EXPECT_TRUE(set.GetExtraInstances().Contains(onFace));
  EXPECT_FALSE(set.GetExtraInstances().Contains(onPost)) << "it follows the placement it is glued to";
  EXPECT_FALSE(set.GetMovedSet().Contains(onPost));
  // Asserted, not merely expected, because the lookup with at() on the next line needs the key to
  // exist.
  ASSERT_EQ(set.GetGlueChildren().count(onFace), 1u);
  EXPECT_EQ(set.GetGlueChildren().at(onFace), std::vector<CComponentInstance*>{onPost});

  // Both placements are copied before the transformation, since the parent's motion can be worked
  // out only from its old and new transforms.
  const CTransformation3d before = onFace->GetTransform();
  const CTransformation3d chainBefore = onPost->GetTransform();
  const auto stretch = CTransformation3d::Scaling(3, 2, 1);
  set.Transform(stretch);
  EXPECT_TRUE(onFace->GetTransform().Scales().IsEqual(CVector3d(1, 1, 1), 1e-9)) << "its own scale kept";
  // The stretch (3, 2, 1) about the origin takes (0.5, 0.5, 0) to (1.5, 1, 0). The placement takes
  // over that position but not the stretch itself.
  EXPECT_TRUE(onFace->GetTransform().Origin().IsEqual(CPoint3d(1.5, 1, 0), 1e-9)) << "carried by the face";
  // New transform times the inverse of the old one: here a shift by (1, 0.5, 0), which takes the
  // second placement from (0.5, 0.5, 1) to (1.5, 1, 1).
  const CTransformation3d motion = onFace->GetTransform() * before.Inverse();
  const CPoint3d expected = motion.TransformedPoint(chainBefore.Origin());
  EXPECT_TRUE(onPost->GetTransform().Origin().IsEqual(expected, 1e-9));
  // A stretch applied directly to the chained placement would have left scales of (3, 2, 1).
  EXPECT_TRUE(onPost->GetTransform().Scales().IsEqual(CVector3d(1, 1, 1), 1e-9));
  EXPECT_TRUE(squares.shared->GetEndVertex()->GetPosition().IsEqual(CPoint3d(3, 2, 0), 1e-9));
}

TEST_F(TransformSetTest, AScreenTextStaysWhereItIsAndALeaderTextFollowsItsVertex) {
  CVertex* corner = V(1, 1, 0);
  auto* edge = new CEdge(corner, V(2, 1, 0), false);
  root->Add(edge);
  auto* screen = new CText(kestor_ustring(u"Note"), 0.25, 0.75);
  auto* leader = new CText(kestor_ustring(u"Corner"), CText::kLeaderInModel, AnchorPoint(corner), CVector3d(0, 0, 1),
                           true);
  root->Add(screen);
  root->Add(leader);
  CTransformSet set(std::vector<CEntity*>{edge, screen, leader});
  set.Transform(CTransformation3d::Translation(CVector3d(0, 5, 0)));
  // Mode 3 again: the text is selected, and the vertex it is anchored to moves with the selected
  // edge.
  EXPECT_EQ(set.GetFollowMap().at(leader), 3);
  double x = 0;
  double y = 0;
  screen->GetScreenPosition(x, y);
  EXPECT_EQ(x, 0.25) << "a text without a leader takes the identity";
  EXPECT_EQ(y, 0.75);
  // The text and its vertex both go from y = 1 to 6 and so stay together; 11 would mean a second
  // move.
  EXPECT_TRUE(leader->GetPoint().IsEqual(CPoint3d(1, 6, 0), 1e-9));
  EXPECT_TRUE(corner->GetPosition().IsEqual(CPoint3d(1, 6, 0), 1e-9)) << "the vertex moved once";
}

}  // namespace transform_set_test
