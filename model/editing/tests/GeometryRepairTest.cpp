// The repair passes: matching coplanar faces lose the edge between them, a definition gets its
// own copies of the root's geometry it uses, and the faces of a region turn to agree.
#include "EditingTestSupport.h"
#include "EdgeUse.h"
#include "GeometryRepair.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"

namespace geometry_repair_test {

using namespace editing_test;

class GeometryRepairTest : public EditingTest {
 protected:
  static int CountOf(const CComponent& component, int32_t classId) {
    int count = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == classId) ++count;
    }
    return count;
  }
  CEdge* EdgeIn(CComponent& component, CVertex* a, CVertex* b) {
    if (CEdge* edge = a->FindEdgeTo(b)) return edge;
    auto* edge = new CEdge(a, b, false);
    component.Add(edge);
    return edge;
  }
  CFace* Poly(CComponent& component, const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> edges;
    std::vector<CPoint3d> points;
    for (size_t i = 0; i < corners.size(); ++i) {
      edges.push_back(EdgeIn(component, corners[i], corners[(i + 1) % corners.size()]));
      points.push_back(corners[i]->GetPosition());
    }
    CPlane3d plane;
    EXPECT_TRUE(plane.FitToPoints(points));
    return Face(component, edges, plane);
  }
  // Every edge used by two faces is used once each way.
  static bool Consistent(const CComponent& component) {
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      const CEdge* edge = element != OrderedSet<CDrawingElement*>::Marker() ? AsEdge(element) : nullptr;
      if (edge == nullptr || edge->GetNumFaces() != 2) continue;
      const auto* use = static_cast<const CEdgeUse*>(edge->GetFirstEdgeUse());
      if (use->IsReversed() == use->GetPartnerUse()->IsReversed()) return false;
    }
    return true;
  }
};

TEST_F(GeometryRepairTest, MatchingCoplanarFacesBecomeOne) {
  const struct {
    bool sameMaterial;
    bool flipped;  // the right face's plane faces down
    int faces;
  } cases[] = {{true, false, 1}, {false, false, 2}, {true, true, 2}};
  for (const auto& c : cases) {
    auto* model2 = NewModel();
    SetActiveModel(model2);
    auto* component = dynamic_cast<CComponent*>(model2->GetRootComponent());
    auto* brick = new CMaterial;
    auto* glass = new CMaterial;
    component->GetMaterialManager()->AddMaterial(brick);
    component->GetMaterialManager()->AddMaterial(glass);
    TwoSquares squares = Squares(*component);
    if (c.flipped) squares.right->Reverse();
    squares.left->SetMaterial(brick);
    squares.right->SetMaterial(c.sameMaterial ? brick : glass);
    RemoveCoplanarEdges(component);
    EXPECT_EQ(CountOf(*component, kClassFace), c.faces) << c.sameMaterial << c.flipped;
    // The merged face's collinear edges are joined through the vertices left between them.
    EXPECT_EQ(CountOf(*component, kClassEdge), c.faces == 1 ? 4 : 7);
  }
  SetActiveModel(model);
}

TEST_F(GeometryRepairTest, ADefinitionGetsItsOwnCopyOfTheRootsEdge) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  Poly(*root, {a, b, V(1, -1), V(0, -1)});
  CEdge* shared = a->FindEdgeTo(b);
  CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring(u"Part"), 0);
  root->GetDefinitionList()->Add(definition);
  // The definition's triangle runs along the root's edge.
  CFace* triangle = Poly(*definition, {a, b, V(0.5, 1)});
  EXPECT_EQ(shared->GetNumFaces(), 2);
  EXPECT_TRUE(VertexHasForeignEdge(a, definition));
  EXPECT_TRUE(VertexHasForeignEdge(a, root));

  // The root comes first, and shares vertices with the definition's edges: its own pass alone
  // would move the borrowed edge away from the triangle's other edges.
  EXPECT_TRUE(SeparateSharedGeometryInModel(1234, kestor_ustring(u"Separate")));
  EXPECT_EQ(shared->GetNumFaces(), 1);
  std::unique_ptr<CEnumEdge> walk(triangle->NewEdgeEnumerator());
  int edges = 0;
  for (CEdge* edge = nullptr; walk->Next(edge); ++edges) {
    EXPECT_EQ(edge->GetParent(), definition);
    EXPECT_FALSE(edge->UsesVertex(a));
    EXPECT_FALSE(edge->UsesVertex(b));
  }
  EXPECT_EQ(edges, 3);
  EXPECT_FALSE(SeparateSharedGeometry(definition));
  EXPECT_FALSE(SeparateSharedGeometry(root));
  // The triangle's loop still runs through shared vertices.
  EXPECT_TRUE(triangle->AreVerticesOnPlane());
  const CLoop* loop = triangle->GetOuterLoop();
  bool closed = true;
  loop->ForEachEdgeUse([&](CEdgeUse* use) {
    closed = closed && use->GetEndVertex() == use->GetNext()->GetStartVertex();
    return true;
  });
  EXPECT_TRUE(closed);
}

TEST_F(GeometryRepairTest, AReversedFaceOfACubeTurnsBackFromAnyStart) {
  std::vector<CVertex*> v;
  for (int z = 0; z < 2; ++z) {
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) v.push_back(V(x, y, z));
  }
  std::vector<CFace*> faces = {Poly(*root, {v[0], v[3], v[2], v[1]}), Poly(*root, {v[4], v[5], v[6], v[7]})};
  for (size_t i = 0; i < 4; ++i) faces.push_back(Poly(*root, {v[i], v[(i + 1) % 4], v[(i + 1) % 4 + 4], v[i + 4]}));
  ASSERT_TRUE(Consistent(*root));
  CEntitySet set;
  for (CFace* face : faces) set.Insert(face);
  const auto* first = static_cast<const CFace*>(set.GetFirst());
  std::vector<CVector3d> outward;
  for (CFace* face : faces) outward.push_back(face->GetNormal());
  for (CFace* reversed : faces) {
    reversed->Reverse();
    EXPECT_FALSE(Consistent(*root));
    OrientComponentFacesConsistently(root);
    EXPECT_TRUE(Consistent(*root));
    // The first face keeps its way: the others turned back to it, or, when it was the one
    // reversed, all turned to agree with it.
    const double sign = reversed == first ? -1.0 : 1.0;
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_TRUE(faces[i]->GetNormal() == outward[i] * sign);
    if (reversed == first) {
      for (CFace* face : faces) face->Reverse();
    }
  }
}

}  // namespace geometry_repair_test
