// With the editing layer linked its operations are installed: a placement explodes into its
// parent by copy, a shared definition becomes unique, and a component moves its content with
// the transform set.
#include "ComponentController.h"
#include "EditingTestSupport.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlacementExplode.h"

#include <cstring>

namespace installed_operations_test {

using namespace editing_test;

// Exercises three operations through the model's own entry points: exploding a placement, making a
// shared definition unique, and transforming a definition. Each test first asserts that the getter
// for its operation returns something, so a build in which nothing was installed stops there
// instead of failing later in less obvious ways. Define and Place set up the definitions and
// placements in root; the tests then compare the originals with what the operation left, mostly by
// pointer, because sharing and copying differ only in identity.
class InstalledOperationsTest : public EditingTest {
 protected:
  // Links placement and definition in both directions before root receives the placement:
  // SetDefinition points one way, AddInstance registers the other. Two calls with one definition
  // are what makes it shared for the make-unique test.
  CComponentInstance* Place(CComponentDefinition* definition, const CTransformation3d& transformation) {
    auto* placement = new CComponentInstance;
    placement->SetDefinition(definition);
    definition->AddInstance(placement);
    placement->SetTransform(transformation);
    root->Add(placement);
    return placement;
  }
  CComponentDefinition* Define(const char16_t* name) {
    CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring(name), 0);
    root->GetDefinitionList()->Add(definition);
    return definition;
  }
};

TEST_F(InstalledOperationsTest, APlacementExplodesIntoItsParentAsPlacedCopiesSharingAnEdge) {
  ASSERT_NE(GetPlacementExplodeOperations(), nullptr);
  CComponentDefinition* tiles = Define(u"Tiles");
  TwoSquares squares = Squares(*tiles);
  auto* glaze = new CMaterial;
  glaze->SetName(kestor_ustring(u"Glaze"));
  root->GetMaterialManager()->AddMaterial(glaze);
  CLayer* floor = static_cast<CLayerManager*>(root->GetLayerManager())->AddLayer(kestor_ustring(u"Floor"));
  squares.left->SetMaterial(glaze);
  squares.left->SetLayer(floor);
  // The shift of 10 in x tells placed copies from ones left at the definition's own coordinates:
  // the loop below wants x of at least 10 at each edge's start.
  CComponentInstance* placement = Place(tiles, CTransformation3d::Translation(CVector3d(10, 0, 0)));

  CEntitySet out;
  ASSERT_TRUE(placement->Explode(nullptr, &out, false, true, true));
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  for (CEntity* entity : out) {
    if (auto* face = dynamic_cast<CFace*>(entity)) faces.push_back(face);
    if (auto* edge = dynamic_cast<CEdge*>(entity)) edges.push_back(edge);
  }
  ASSERT_EQ(faces.size(), 2u);
  // Two squares have 4 + 4 sides, less one for the side they share. Eight edges here would mean
  // that the copy had doubled the shared side.
  EXPECT_EQ(edges.size(), 7u);
  int sharedEdges = 0;
  for (CEdge* edge : edges) {
    EXPECT_EQ(edge->GetParent(), root);
    EXPECT_GE(edge->GetStartVertex()->GetPosition().x, 10.0) << "placed";
    if (edge->GetNumFaces() == 2) ++sharedEdges;
  }
  EXPECT_EQ(sharedEdges, 1);
  // The order of the faces in the set is not relied on: if the first does not carry the glaze, the
  // second must, which the next line checks.
  CFace* glazed = faces[0]->GetMaterial() == glaze ? faces[0] : faces[1];
  EXPECT_EQ(glazed->GetMaterial(), glaze) << "the very material";
  EXPECT_EQ(glazed->GetLayerField(), floor) << "the very layer";
  // Nine is the 2 faces and 7 edges the definition started with, so the explode took copies and
  // moved nothing out.
  EXPECT_EQ(tiles->GetEntityCount(), 9) << "the definition keeps its own";
  EXPECT_TRUE(squares.left->GetParent() == tiles);
}

TEST_F(InstalledOperationsTest, MakeUniqueOfOneOfTwoPlacementsCopiesTheDefinitionSharingTheRest) {
  ASSERT_NE(GetEntityCopierFactory(), nullptr);
  CComponentDefinition* chair = Define(u"Chair");
  TwoSquares squares = Squares(*chair);
  auto* oak = new CMaterial;
  oak->SetName(kestor_ustring(u"Oak"));
  root->GetMaterialManager()->AddMaterial(oak);
  CLayer* furniture = static_cast<CLayerManager*>(root->GetLayerManager())->AddLayer(kestor_ustring(u"Furniture"));
  squares.right->SetMaterial(oak);
  squares.right->SetLayer(furniture);
  CComponentInstance* first = Place(chair, CTransformation3d());
  CComponentInstance* second = Place(chair, CTransformation3d::Translation(CVector3d(3, 0, 0)));

  ASSERT_TRUE(CComponentController::MakeUniqueIfShared(model, second));
  CComponentDefinition* own = second->GetDefinition();
  ASSERT_NE(own, chair);
  EXPECT_EQ(first->GetDefinition(), chair);
  EXPECT_NE(own->GetName().ToUtf8(), chair->GetName().ToUtf8());
  // The copy needs an identity of its own: the GUIDs are compared byte by byte, just as the names
  // must differ above.
  EXPECT_NE(std::memcmp(&own->GetGuid(), &chair->GetGuid(), sizeof(kestor::utils::GUID)), 0);
  EXPECT_EQ(own->GetEntityCount(), chair->GetEntityCount());
  int oaken = 0;
  for (CDrawingElement* element : EntitySlots(own->GetEntities())) {
    CFace* face = AsFace(element);
    if (face == nullptr) continue;
    EXPECT_NE(face, squares.left);
    EXPECT_NE(face, squares.right);
    if (face->GetMaterial() == oak) {
      ++oaken;
      EXPECT_EQ(face->GetLayerField(), furniture);
    }
  }
  // Only the right square was given oak, so exactly one copied face may carry it. The material is
  // compared by pointer, and the manager's count of 1 below confirms that no second oak was added.
  EXPECT_EQ(oaken, 1) << "materials and layers are shared, not copied";
  EXPECT_EQ(root->GetMaterialManager()->GetCount(), 1);
  // After the first call each definition has one placement left, so a repeated call finds nothing
  // shared and returns false.
  EXPECT_FALSE(CComponentController::MakeUniqueIfShared(model, second)) << "already its own";
}

TEST_F(InstalledOperationsTest, AComponentMovesItsContentWithTheTransformSet) {
  ASSERT_NE(GetComponentContentTransformer(), nullptr);
  CComponentDefinition* part = Define(u"Part");
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = OpenCurve(*part, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, curve);
  auto* note = new TestAnnotation(edges[0]);
  part->Add(note);
  part->Transform(CTransformation3d::Translation(CVector3d(0, 0, 4)));
  // The curve's points start at z = 0, so exactly 4 means that the translation reached these
  // vertices once. A vertex between two edges moved once per edge would stand at 8.
  for (CEdge* edge : edges) EXPECT_EQ(edge->GetEndVertex()->GetPosition().z, 4);
  // Comparing the whole list checks the count as well as the mode: the note must follow its edge
  // exactly once.
  EXPECT_EQ(note->followModes, std::vector<int32_t>{3});
}

}  // namespace installed_operations_test
