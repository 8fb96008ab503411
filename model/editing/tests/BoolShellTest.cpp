// Shells of the solid booleans: grouping across edges of more than two faces, classification by
// label, bend and volume, the outer shell, rebuilding a shell as an instance and the point tests.
#include "BoolShell.h"
#include "BoolSolid.h"
#include "EditingTestSupport.h"
#include "EdgeUse.h"

#include <cmath>
#include <memory>

namespace bool_shell_test {

using namespace editing_test;

// Components made by Content stand outside `root`, so the fixture keeps them in `owned` and erases
// them itself. Its destructor body runs before that of EditingTest, while the base fixture still
// exists.
class BoolShellTest : public EditingTest {
 protected:
  // Boxes [lo, hi] built in one pass, so that corners at one position are one vertex and edges
  // between them one edge.
  static void Boxes(CComponent& component, const std::vector<std::pair<CPoint3d, CPoint3d>>& boxes) {
    std::vector<CPoint3d> points;
    std::vector<FaceBuildPolygon> polygons;
    // Bit 0 of a corner number picks the high x, bit 1 the high y and bit 2 the high z, so corner
    // 5 is (hi.x, lo.y, hi.z). Each side is listed counterclockwise as seen from outside the box;
    // a new side must keep that winding for the normals to agree.
    const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& [lo, hi] : boxes) {
      int32_t index[8];
      for (int i = 0; i < 8; ++i) {
        const CPoint3d p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        // A corner already in the list is reused, which is what joins the boxes. Cubes at (0, 0,
        // 0) and (1, 1, 0) give 14 points instead of 16, because corners 3 and 7 of the first are
        // corners 0 and 4 of the second.
        index[i] = -1;
        for (std::size_t k = 0; k < points.size(); ++k) {
          if (points[k].IsEqual(p, 1e-9)) index[i] = static_cast<int32_t>(k);
        }
        if (index[i] < 0) {
          index[i] = static_cast<int32_t>(points.size());
          points.push_back(p);
        }
      }
      for (const auto& side : sides) {
        FaceBuildPolygon polygon;
        for (int32_t corner : side) polygon.corners.push_back(index[corner]);
        polygons.push_back(polygon);
      }
    }
    // A failure here leaves only this helper; the calling test goes on with the component as it
    // is.
    ASSERT_TRUE(component.BuildFacesFromPoints(points, polygons, nullptr));
  }
  static std::vector<CFace*> FacesOf(const CComponent& component) {
    std::vector<CFace*> faces;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      // Marker slots stand for no element and have to be passed over before AsFace looks at them.
      if (element != OrderedSet<CDrawingElement*>::Marker() && AsFace(element) != nullptr) faces.push_back(AsFace(element));
    }
    return faces;
  }
  CComponent* Content() {
    auto* component = new CComponent;
    owned.push_back(component);
    return component;
  }
  ~BoolShellTest() override {
    for (CComponent* component : owned) component->Erase();
  }
  std::vector<CComponent*> owned;
};

TEST_F(BoolShellTest, CubesSharingAnEdgeAreOneGroupOfTwoShellsAndCubesApartTwoGroups) {
  struct Case {
    CPoint3d second;
    std::size_t groups;
    std::size_t shellsInFirst;
  };
  // The cube at (1, 1, 0) touches the first along the upright edge at x = 1, y = 1, which then has
  // four faces: one group, split into two shells that each hold two uses of that edge. The cube at
  // (3, 0, 0) shares nothing, so there are two groups of one shell and no boundary uses.
  for (const Case& c : {Case{CPoint3d(1, 1, 0), 1, 2}, Case{CPoint3d(3, 0, 0), 2, 1}}) {
    CComponent* component = Content();
    Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}, {c.second, CPoint3d(c.second.x + 1, c.second.y + 1, 1)}});
    CBoolSolid solid;
    solid.SetResultComponent(component);
    EXPECT_EQ(solid.BuildShellGroups(), c.groups);
    ASSERT_FALSE(solid.GetShellGroups().empty());
    const auto& shells = solid.GetShellGroups().front()->GetShells();
    EXPECT_EQ(shells.size(), c.shellsInFirst);
    EXPECT_EQ(shells.front()->GetFaces().size(), 6u);
    EXPECT_EQ(shells.front()->GetBoundaryCount(), c.groups == 1 ? 2u : 0u) << "the shared edge's uses of this cube";
    EXPECT_NEAR(shells.front()->GetTopVertex()->GetPosition().z, 1, 1e-12);
  }
}

TEST_F(BoolShellTest, LabelsDecideAloneThenBendsThenTheVolume) {
  CComponent* component = Content();
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}});
  const std::vector<CFace*> faces = FacesOf(*component);
  CBoolShell shell;
  for (CFace* face : faces) shell.AddFace(face);
  // Labels 3 and 6 come back as the answer itself, whatever the flag. Label 4 does not settle it,
  // so the later steps are reached.
  component->SetFaceSolidLabels(3);
  EXPECT_EQ(shell.Classify(false), 3);
  component->SetFaceSolidLabels(6);
  EXPECT_EQ(shell.Classify(true), 6);
  component->SetFaceSolidLabels(4);
  // Without boundary uses the volume decides, one way with the flag and the other without.
  shell.Orient();
  const double volume = shell.SignedVolume();
  EXPECT_NEAR(std::fabs(volume), 1, 1e-12);
  EXPECT_EQ(shell.Classify(true), volume < 0 ? 2 : 1);
  EXPECT_EQ(shell.Classify(false), volume > 0 ? 2 : 1);
  FlipReversedBits(shell.GetFaces());
  EXPECT_NEAR(shell.SignedVolume(), -volume, 1e-12);

  // The scan of the bends stops once one exceeds 1 in size.
  std::unique_ptr<CEnumEdgeUse> uses(faces[0]->NewEdgeUseEnumerator());
  // One face of the cube lends its edge uses as a boundary, which makes the bends decide instead
  // of the volume.
  for (CEdgeUseBase* use = nullptr; uses->Next(use);) shell.AppendBoundaryUse(dynamic_cast<CEdgeUse*>(use));
  // Static, so that the lambda can use them without a capture. `next` counts how many bends were
  // asked for.
  static std::vector<double> bends;
  static std::size_t next = 0;
  const auto scripted = [](const CEdgeUse*) { return bends[next++ % bends.size()]; };
  // 0.5 does not end the scan but 1.5 does, and being positive it gives 1. Had the scan gone on,
  // -3 would have been the strongest and the answer 2.
  bends = {0.5, 1.5, -3, -3};
  next = 0;
  EXPECT_EQ(shell.Classify(false, scripted), 1) << "1.5 ends the scan before -3";
  EXPECT_EQ(next, 2u);
  // None of these exceeds 1 in size, so the scan has to compare them all; -0.75 is the largest in
  // size.
  bends = {0.5, -0.75, 0.25, 0.1};
  next = 0;
  EXPECT_EQ(shell.Classify(false, scripted), 2) << "the strongest bend is negative";
}

TEST_F(BoolShellTest, TheOuterShellIsTheHighestWithTheSteepestTopFaceOnATie) {
  CComponent* component = Content();
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}});
  // A pyramid whose apex stands 0.0005 higher than the cube: its faces at the apex slope.
  std::vector<CPoint3d> points{CPoint3d(3, 0, 0), CPoint3d(4, 0, 0), CPoint3d(4, 1, 0), CPoint3d(3, 1, 0),
                               CPoint3d(3.5, 0.5, 1.0005)};
  auto* pyramid = new CComponent;
  owned.push_back(pyramid);
  std::vector<FaceBuildPolygon> polygons(5);
  // The base faces down and corner 4, the apex, closes the four sloping sides.
  polygons[0].corners = {0, 3, 2, 1};
  polygons[1].corners = {0, 1, 4};
  polygons[2].corners = {1, 2, 4};
  polygons[3].corners = {2, 3, 4};
  polygons[4].corners = {3, 0, 4};
  ASSERT_TRUE(pyramid->BuildFacesFromPoints(points, polygons, nullptr));
  // Without lift the heights 1.0005 and 1 count as a tie, and the cube's level top beats the
  // pyramid's sides, whose normals have a z of about 0.45. With 0.01 added the pyramid stands at
  // 1.0105 and wins on height alone.
  for (const double lift : {0.0, 0.01}) {
    SCOPED_TRACE(lift);
    CVertex* apex = nullptr;
    for (CFace* face : FacesOf(*pyramid)) {
      std::unique_ptr<CEnumVertex> vertices(face->NewVertexEnumerator());
      for (CVertex* vertex = nullptr; vertices->Next(vertex);) {
        // The base lies at z = 0, so only the apex passes, in either round.
        if (vertex->GetPosition().z > 0.5) apex = vertex;
      }
    }
    ASSERT_NE(apex, nullptr);
    apex->SetPosition(CPoint3d(3.5, 0.5, 1.0005 + lift));
    // Both rounds collect shells from the same two components, so the face marks are cleared
    // before each collection.
    component->ClearFaceMarks();
    pyramid->ClearFaceMarks();
    CBoolShellGroup group;
    auto high = std::make_unique<CBoolShell>();
    high->Collect(*pyramid, FacesOf(*pyramid).front());
    auto cube = std::make_unique<CBoolShell>();
    cube->Collect(*component, FacesOf(*component).front());
    // The order fixes the expected indices: the pyramid is 0 and the cube 1.
    group.AddShell(std::move(high));
    group.AddShell(std::move(cube));
    group.ChooseOuterShell();
    EXPECT_EQ(group.GetOuterIndex(), lift == 0 ? 1u : 0u);
    const CFace* top = group.GetShells()[group.GetOuterIndex()]->GetTopFace();
    ASSERT_NE(top, nullptr);
    // The reversed bit must be set exactly when the face's own normal points down, so that the two
    // together look up: a normal with z = -1 needs the bit, one with z = 1 must not have it.
    EXPECT_EQ(top->IsReversed(), top->GetNormal().z < 0) << "the outer shell's top face looks up";
  }
}

TEST_F(BoolShellTest, AnInnerVoidIsAGroupOfItsOwnAndSurvivesTheOuterShell) {
  CComponent* component = Content();
  // The boxes are nested but share no vertex or edge, so each is a group with a single shell. That
  // shell is its group's outer one, and all 12 faces stay.
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(3, 3, 3)}, {CPoint3d(1, 1, 1), CPoint3d(2, 2, 2)}});
  CBoolSolid solid;
  solid.SetResultComponent(component);
  ASSERT_EQ(solid.BuildShellGroups(), 2u);
  for (const auto& group : solid.GetShellGroups()) group->KeepOuterShell(*component);
  EXPECT_EQ(FacesOf(*component).size(), 12u);
}

TEST_F(BoolShellTest, PointsAgainstASectionPolygonAndAShell) {
  const std::vector<CPoint3d> square{CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), CPoint3d(2, 2, 0), CPoint3d(0, 2, 0)};
  // The answers are 2 at a corner, 4 on a side, 1 inside and 16 outside. ClassifyPoint below uses
  // 1, 4 and 16 in the same sense for a shell.
  EXPECT_EQ(PointInSectionPolygon(CPoint3d(2, 2, 0), square), 2);
  EXPECT_EQ(PointInSectionPolygon(CPoint3d(1, 0, 0), square), 4);
  EXPECT_EQ(PointInSectionPolygon(CPoint3d(1, 1, 0), square), 1);
  EXPECT_EQ(PointInSectionPolygon(CPoint3d(3, 1, 0), square), 16);
  EXPECT_EQ(PointInSectionPolygon(CPoint3d(-1, 0.0005, 0), square), 16) << "a ray along a side crosses nothing";

  CComponent* component = Content();
  // Boxes does not cut overlapping boxes, so the last one keeps its six whole faces and crosses
  // those of the first between 3 and 4 on each axis. The four share no corner and give four
  // shells; the checks below rely on these coming in the order of the list.
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(4, 4, 4)}, {CPoint3d(1, 1, 1), CPoint3d(2, 2, 2)},
                     {CPoint3d(6, 0, 0), CPoint3d(7, 1, 1)}, {CPoint3d(3, 3, 3), CPoint3d(5, 5, 5)}});
  std::vector<std::unique_ptr<CBoolShell>> shells;
  SplitIntoShells(*component, shells);
  ASSERT_EQ(shells.size(), 4u);
  EXPECT_EQ(shells[0]->ClassifyPoint(CPoint3d(3, 3, 1)), 1);
  EXPECT_EQ(shells[0]->ClassifyPoint(CPoint3d(5, 3, 1)), 16);
  EXPECT_EQ(shells[0]->ClassifyPoint(CPoint3d(4, 2, 1)), 4);
  EXPECT_EQ(shells[1]->Relation(*shells[0]), 0) << "inside";
  EXPECT_EQ(shells[0]->Relation(*shells[1]), 1) << "around";
  EXPECT_EQ(shells[0]->Relation(*shells[2]), 2) << "apart";
  EXPECT_EQ(shells[0]->Relation(*shells[3]), 3) << "cutting";
}

TEST_F(BoolShellTest, AShellIsRebuiltAsAnInstanceWithSharedVerticesAndEdges) {
  CComponent* component = Content();
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}});
  std::vector<std::unique_ptr<CBoolShell>> shells;
  SplitIntoShells(*component, shells);
  ASSERT_EQ(shells.size(), 1u);
  CComponentInstance* instance = shells[0]->MakeInstance(kestor_ustring(u"Piece"), *root, *root);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->GetParent(), root);
  CComponentDefinition* definition = instance->GetDefinition();
  EXPECT_EQ(definition->GetName(), kestor_ustring(u"Piece"));
  EXPECT_TRUE(definition->IsSolid());
  // Six faces and twelve shared edges; vertices are not counted. If each face had brought its own
  // four edges, the count would be 30.
  EXPECT_EQ(definition->GetEntityCount(), 6 + 12);
  double volume = 0;
  EXPECT_TRUE(instance->ComputeVolume(volume));
  EXPECT_NEAR(std::fabs(volume), 1, 1e-12);

  VertexPairEdgeMap map;
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  // Asked with the ends swapped on purpose: the pair is put in order of id, so (b, a) and (a, b)
  // must find one edge.
  CEdge* edge = map.FindOrCreate(b, a);
  EXPECT_TRUE(map.LastCreated());
  EXPECT_EQ(map.FindOrCreate(a, b), edge);
  EXPECT_FALSE(map.LastCreated());
  EXPECT_EQ(edge->GetStartVertex(), a) << "the smaller id first";
  // The edge belongs to no component yet, so it is handed to root.
  root->AddEntity(edge);
}

TEST_F(BoolShellTest, BoundaryListsFindByEdgeAndAbsorbCancelsSharedEdges) {
  CComponent* component = Content();
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}, {CPoint3d(1, 1, 0), CPoint3d(2, 2, 1)}});
  CBoolSolid solid;
  solid.SetResultComponent(component);
  ASSERT_EQ(solid.BuildShellGroups(), 1u);
  const auto& shells = solid.GetShellGroups().front()->GetShells();
  ASSERT_EQ(shells.size(), 2u);
  CBoolShell& first = *shells[0];
  CBoolShell& second = *shells[1];
  CEdgeUse* use = first.GetBoundaryUses().front();
  EXPECT_TRUE(first.HasBoundaryUse(use));
  EXPECT_TRUE(second.HasBoundaryEdge(use->GetEdge()));
  // The two shells hold different uses of the one shared edge: a search by edge succeeds in both,
  // a search by use only in the shell that owns it.
  EXPECT_FALSE(second.HasBoundaryUse(use));
  // Each shell brings two uses of the shared edge, which leave nothing once they cancel. The empty
  // list is then used to check that popping gives null and removing gives false.
  first.Absorb(second, false);
  EXPECT_EQ(first.GetFaces().size(), 12u);
  EXPECT_EQ(first.GetBoundaryCount(), 0u) << "the shared edge's entries cancel in pairs";
  EXPECT_EQ(first.PopBoundaryUse(), nullptr);
  EXPECT_FALSE(first.RemoveBoundaryUseOfEdge(use));

  std::vector<int*> values;
  int x = 1;
  int y = 2;
  int z = 3;
  values = {&x, &y, &z};
  EXPECT_TRUE(VectorContains(values, static_cast<const int*>(&y)));
  EXPECT_TRUE(VectorRemoveValue(values, static_cast<const int*>(&x)));
  // Removal moves the last value into the gap instead of shifting the rest: {x, y, z} without x
  // becomes {z, y}. Code that depends on the order of the vector cannot use it.
  EXPECT_EQ(values, (std::vector<int*>{&z, &y}));
  VectorRemoveAt(values, 1);
  EXPECT_EQ(values, (std::vector<int*>{&z}));
}


TEST_F(BoolShellTest, LabelledFacesGoWithTheEdgesTheyLeaveBare) {
  CComponent* component = Content();
  Boxes(*component, {{CPoint3d(0, 0, 0), CPoint3d(1, 1, 1)}});
  component->SetFaceSolidLabels(4);
  auto* other = new CComponent;
  owned.push_back(other);
  Boxes(*other, {{CPoint3d(3, 0, 0), CPoint3d(4, 1, 1)}});
  // SetFaceSolidLabels labels the faces of a whole component, so the box with label 5 is made in a
  // component of its own and moved over afterwards.
  other->SetFaceSolidLabels(5);
  std::vector<CEntity*> moved;
  // A snapshot is walked because RemoveEntity changes the component's own set during the loop.
  other->SnapshotEntities(moved);
  for (CEntity* entity : moved) {
    other->RemoveEntity(static_cast<CDrawingElement*>(entity));
    component->Add(entity);
  }
  CBoolSolid solid;
  solid.SetResultComponent(component);
  solid.EraseLabelledFaces(4);
  const std::vector<CFace*> faces = FacesOf(*component);
  ASSERT_EQ(faces.size(), 6u);
  for (const CFace* face : faces) EXPECT_EQ(bool_labels::Of(face), 5u);
  // With only the faces erased, the first box's twelve edges would remain and the count would be
  // 30.
  EXPECT_EQ(component->GetEntityCount(), 6 + 12) << "the first box's edges went with its faces";
}

}  // namespace bool_shell_test
