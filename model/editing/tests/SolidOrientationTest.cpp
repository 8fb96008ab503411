// Orienting the faces of a solid: every shared edge run both ways after the pass, from the first
// face of each group; the face-wide bit operations.
#include "EditingTestSupport.h"
#include "EdgeUse.h"
#include "SolidOrientation.h"

#include <memory>

namespace solid_orientation_test {

using namespace editing_test;

// Sets the reversed bits of box faces at will, runs the orientation pass and checks that the faces
// agree along every edge. One helper builds a box and collects its faces in the component's order,
// the other reads the agreement from the edge uses. The order of collection matters, since the
// tests expect the first face of each box to end with its bit cleared.
class SolidOrientationTest : public EditingTest {
 protected:
  // An axis-aligned box of faces with the given corner, into an empty component.
  static void Box(CComponent& component, double x, std::vector<CFace*>& faces) {
    std::vector<CPoint3d> points;
    // Bit 0 of the index gives x, bit 1 y and bit 2 z, so point 5 is (x + 1, 0, 1).
    for (int i = 0; i < 8; ++i) points.emplace_back(x + (i & 1), (i >> 1) & 1, (i >> 2) & 1);
    std::vector<FaceBuildPolygon> polygons(6);
    // Each side is wound counter-clockwise seen from outside, so neighbours run their shared edge
    // opposite ways: the first side goes from 3 to 1, the last from 1 to 3.
    const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int i = 0; i < 6; ++i) polygons[static_cast<std::size_t>(i)].corners.assign(sides[i], sides[i] + 4);
    ASSERT_TRUE(component.BuildFacesFromPoints(points, polygons, nullptr));
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (CFace* face = AsFace(element)) faces.push_back(face);
    }
  }
  // Every edge of the faces has two uses running against each other.
  static bool Consistent(const std::vector<CFace*>& faces) {
    for (CFace* face : faces) {
      std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
      for (CEdge* edge = nullptr; edges->Next(edge);) {
        auto* u = dynamic_cast<CEdgeUse*>(edge->GetFirstEdgeUse());
        CEdgeUse* v = u->GetPartnerUse();
        // An edge with only one use has nothing to run against, so an open border counts as
        // inconsistent too.
        if (v == nullptr || v == u || u->IsEffectivelyReversed() == v->IsEffectivelyReversed()) return false;
      }
    }
    return true;
  }
};

TEST_F(SolidOrientationTest, ACubeWithArbitraryBitsIsOrientedFromItsFirstFaceAndStaysSoOnASecondRun) {
  std::vector<CFace*> faces;
  Box(*root, 0, faces);
  ASSERT_EQ(faces.size(), 6u);
  const bool scrambled[6] = {true, false, true, true, false, true};
  for (std::size_t i = 0; i < 6; ++i) faces[i]->SetSecondFlag(scrambled[i]);
  // Marks already on a face must not make the pass skip it and leave its scrambled bit.
  faces[3]->SetPassMarks(CDrawingElement::kOrientationMarks, 0x1800);
  faces[2]->SetCarriedFlags(5u << 7);

  OrientSolidFaces(*root);
  EXPECT_FALSE(faces[0]->IsReversed()) << "the first face keeps its bit cleared";
  EXPECT_TRUE(Consistent(faces));
  std::vector<bool> once;
  for (CFace* face : faces) {
    once.push_back(face->IsReversed());
    EXPECT_EQ(face->GetPassMarks() & CDrawingElement::kOrientationMarks, CDrawingElement::kOrientationVisited);
  }
  EXPECT_EQ(faces[2]->GetCarriedFlags(), 5u << 7) << "the solid label is left alone";

  // The faces still carry the visited marks of the first run here, and the bits must come out the
  // same.
  OrientSolidFaces(*root);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(faces[i]->IsReversed(), once[i]) << i;

  root->FlipFaceReversedBits();
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(faces[i]->IsReversed(), !once[i]) << i;
  EXPECT_TRUE(Consistent(faces)) << "flipping every bit keeps the agreement";
}

TEST_F(SolidOrientationTest, TwoBoxesAreTwoGroupsEachFromItsFirstFace) {
  std::vector<CFace*> first;
  std::vector<CFace*> second;
  CComponent* definition = CComponentDefinition::Create(kestor_ustring(u"Boxes"), 0);
  root->GetDefinitionList()->Add(dynamic_cast<CComponentDefinition*>(definition));
  std::vector<CFace*> all;
  Box(*definition, 0, all);
  // The second box goes in by hand: BuildFacesFromPoints wants an empty component.
  auto* scratch = new CComponent;
  Box(*scratch, 5, second);
  std::vector<CEntity*> moved;
  // The snapshot is a list of its own, so the loop can remove entities without walking the
  // collection it changes.
  scratch->SnapshotEntities(moved);
  for (CEntity* entity : moved) {
    scratch->RemoveEntity(static_cast<CDrawingElement*>(entity));
    definition->Add(entity);
  }
  scratch->Erase();
  // Six set bits already agree with each other, yet the first face must still end cleared, so the
  // whole group has to turn.
  for (CFace* face : second) face->SetSecondFlag(true);
  all.front()->SetSecondFlag(true);

  OrientSolidFaces(*definition);
  EXPECT_FALSE(all.front()->IsReversed());
  EXPECT_FALSE(second.front()->IsReversed());
  EXPECT_TRUE(Consistent(all));
  EXPECT_TRUE(Consistent(second));

  definition->SetFaceSolidLabels(5);
  for (CFace* face : second) {
    // The label starts at bit 7: 5 becomes 5 * 128 = 640.
    EXPECT_EQ(face->GetCarriedFlags(), 5u << 7);
    EXPECT_TRUE(face->CastsShadows()) << "other bits kept";
  }
  const bool before = second.front()->IsReversed();
  definition->ReverseAllFaces();
  EXPECT_NE(second.front()->IsReversed(), before);
}

}  // namespace solid_orientation_test
