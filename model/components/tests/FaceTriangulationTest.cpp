// Replacing a face by triangles in a real component: the band between two loops, the fan about an
// apex, the tessellation of anything else, and what happens to the new edges, the old face, its
// referrers and the elements glued to it.

#include "ComponentTestSupport.h"
#include "RingsTestSupport.h"
#include "Curve.h"
#include "Edge.h"
#include "EntityInterfaces.h"
#include "Face.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Relationship.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace face_triangulation_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

// Keeps the order of the component's iterator, which several tests compare directly with the list
// that Triangulate fills.
std::vector<CFace*> FacesOf(CComponent& component) {
  std::vector<CFace*> faces;
  std::unique_ptr<IEntityIterator> it(component.NewIterator());
  for (CEntity* entity = nullptr; it->Next(entity);) {
    if (CFace* face = AsFace(entity)) faces.push_back(face);
  }
  return faces;
}

double TotalArea(const std::vector<CFace*>& faces) {
  double area = 0;
  for (const CFace* face : faces) area += face->GetArea();
  return area;
}

// The edge's ends as an unordered pair of points.
std::set<std::pair<double, double>> Ends(const CEdge* edge) {
  // A set of the two ends makes an edge from a to b equal to one from b to a. Only x and y are
  // kept, which is enough as the faces compared this way lie in z = 0.
  const CPoint3d a = edge->GetStartVertex()->GetPosition();
  const CPoint3d b = edge->GetEndVertex()->GetPosition();
  return {{a.x, a.y}, {b.x, b.y}};
}

// Keeps the face lists that triangulation notices carry.
class Referrer : public CEntity {
 public:
  void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) override {
    codes.push_back(code);
    // Other notices are kept by code only. The data is read as a list of faces for this one code,
    // so the test has to come before the cast.
    if (code != kBackRefFaceTriangulated) return;
    this->target = target;
    // Copies the list, so the record does not depend on the sender's vector after the notice.
    faces = *static_cast<std::vector<CFace*>*>(data);
  }
  std::vector<int32_t> codes;
  CEntity* target = nullptr;
  std::vector<CFace*> faces;
};

class FaceTriangulationTest : public EntityTest {
 protected:
  FaceTriangulationTest() { DisableUndoRecording(); }

  // Every new edge is hidden, unpainted, in the component, and soft and smooth as asked.
  static void ExpectDiagonals(const std::vector<CEdge*>& edges, CComponent& component, bool softAndSmooth) {
    for (const CEdge* edge : edges) {
      EXPECT_TRUE(edge->IsHidden());
      EXPECT_EQ(edge->GetMaterial(), nullptr);
      EXPECT_EQ(edge->GetCurve(), nullptr);
      EXPECT_TRUE(component.Contains(edge));
      EXPECT_EQ(edge->IsSoft(), softAndSmooth);
      EXPECT_EQ(edge->IsSmooth(), softAndSmooth);
    }
  }
};

TEST_F(FaceTriangulationTest, ATriangleOrNoComponentChangesNothing) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CFace* triangle = rings.Face({V(0, 0), V(1, 0), V(0, 1)});
  CFace* quad = rings.Face({V(5, 0), V(6, 0), V(6, 1), V(5, 1)});
  const int64_t count = component->GetEntityCount();
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  // A triangle is refused with the special cases on and off alike; there is nothing left to
  // divide.
  for (bool special : {true, false}) {
    EXPECT_FALSE(triangle->Triangulate(component.get(), nullptr, &faces, &edges, special));
  }
  EXPECT_FALSE(quad->Triangulate(nullptr, nullptr, &faces, &edges, false));
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(edges.empty());
  // A refusal must leave no trace: no entries in the output lists, no stray edges or faces in the
  // component.
  EXPECT_EQ(component->GetEntityCount(), count);
  EXPECT_EQ(FacesOf(*component), (std::vector<CFace*>{triangle, quad}));
}

TEST_F(FaceTriangulationTest, ASquareRingBecomesEightTrianglesJoiningEachCornerToItsNearestHoleCorner) {
  struct Case {
    const char* name;
    bool curves;
    bool polygon;
    bool softAndSmooth;
  };
  // Curves on both rims make the joining edges soft and smooth only if they are arcs. Straight
  // rims and polygon curves leave them plain.
  for (const Case& c : {Case{"straight rims", false, false, false}, Case{"arc rims", true, false, true},
                        Case{"polygon rims", true, true, false}}) {
    SCOPED_TRACE(c.name);
    ComponentPtr component(new CComponent);
    auto* paint = new CMaterial;
    paint->SetName(u"Paint");
    component->GetMaterialManager()->AddMaterial(paint);
    Rings rings(component.get());
    const std::vector<CVertex*> outer = {V(0, 0), V(4, 0), V(4, 4), V(0, 4)};
    const std::vector<CVertex*> inner = {V(1, 1), V(3, 1), V(3, 3), V(1, 3)};
    CFace* face = rings.Face(outer);
    rings.Hole(face, inner);
    if (c.curves) {
      rings.Curve(outer, c.polygon);
      rings.Curve(inner, c.polygon);
    }
    face->SetMaterial(paint);

    std::vector<CFace*> faces;
    std::vector<CEdge*> edges;
    ASSERT_TRUE(face->Triangulate(component.get(), nullptr, &faces, &edges, true));
    // One triangle stands on each of the 4 outer and 4 inner sides. Together they cover 16 - 4 =
    // 12.
    ASSERT_EQ(faces.size(), 8u);
    EXPECT_EQ(FacesOf(*component).size(), 8u);
    EXPECT_NEAR(TotalArea(faces), 12.0, 1e-9);
    for (const CFace* triangle : faces) {
      EXPECT_EQ(triangle->GetMaterial(), paint);
      EXPECT_NEAR(triangle->GetNormal().z, 1.0, 1e-12);
    }
    // Each outer corner joins its own hole corner and the one before.
    std::set<std::set<std::pair<double, double>>> joins;
    for (const CEdge* edge : edges) joins.insert(Ends(edge));
    // Counted apart from the set, where two edges between the same points would fall together and
    // go unnoticed.
    EXPECT_EQ(edges.size(), 8u);
    EXPECT_EQ(joins, (std::set<std::set<std::pair<double, double>>>{{{0, 0}, {1, 1}},
                                                                     {{4, 0}, {3, 1}},
                                                                     {{4, 4}, {3, 3}},
                                                                     {{0, 4}, {1, 3}},
                                                                     {{4, 0}, {1, 1}},
                                                                     {{4, 4}, {3, 1}},
                                                                     {{0, 4}, {3, 3}},
                                                                     {{0, 0}, {1, 3}}}));
    ExpectDiagonals(edges, *component, c.softAndSmooth);
  }
}

TEST_F(FaceTriangulationTest, ARingWhoseCornersDoNotFollowOnIsTessellated) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CFace* face = rings.Face({V(0, 0), V(4, 0), V(4, 4), V(0, 4)});
  // A kite hole: the two upper outer corners share their nearest hole corner.
  rings.Hole(face, {V(2, 0.5), V(3, 1), V(2, 3.5), V(1, 1)});
  Referrer referrer;
  ActiveModel model;
  AddBackReference(face, &referrer);
  std::vector<CFace*> faces;
  ASSERT_TRUE(face->Triangulate(component.get(), nullptr, &faces, nullptr, true));
  // Eight corners around one hole give 8 triangles here as well, so the count does not tell the
  // two ways apart. The notice checked below does, as the tessellation sends one. The kite is 2
  // wide and 3 high, an area of 3, which leaves 13.
  EXPECT_EQ(faces.size(), 8u);
  EXPECT_NEAR(TotalArea(faces), 13.0, 1e-9);
  EXPECT_EQ(referrer.faces, faces);
}

TEST_F(FaceTriangulationTest, AnApexFansTheFaceFromItsCornerOrFromTheCornerNearestIt) {
  struct Case {
    const char* name;
    std::vector<CPoint3d> corners;
    int apexCorner;  // -1: the apex lies off the face
    CPoint3d apexAt;
    std::set<std::set<std::pair<double, double>>> diagonals;
  };
  const std::vector<CPoint3d> pentagon = {{0, 0, 0}, {4, 0, 0}, {5, 3, 0}, {2, 5, 0}, {-1, 3, 0}};
  const std::vector<CPoint3d> quad = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
  // In the pentagon the fan starts at corner 2, (5, 3), and reaches the two corners not next to
  // it. For the quad the nearest corner is taken: an apex at (4.5, 3.5, 2) picks (4, 3), whose
  // only diagonal goes to (0, 0).
  for (const Case& c :
       {Case{"apex at a corner", pentagon, 2, {}, {{{5, 3}, {0, 0}}, {{5, 3}, {-1, 3}}}},
        Case{"apex off the quad near (4, 3)", quad, -1, {4.5, 3.5, 2}, {{{4, 3}, {0, 0}}}},
        Case{"apex off the quad near (4, 0)", quad, -1, {5, -1, -1}, {{{4, 0}, {0, 3}}}}}) {
    SCOPED_TRACE(c.name);
    ComponentPtr component(new CComponent);
    Rings rings(component.get());
    std::vector<CVertex*> corners;
    for (const CPoint3d& p : c.corners) corners.push_back(new CVertex(p));
    CFace* face = rings.Face(corners);
    CVertex* apex = c.apexCorner >= 0 ? corners[static_cast<size_t>(c.apexCorner)] : new CVertex(c.apexAt);
    Referrer referrer;
    ActiveModel model;
    AddBackReference(face, &referrer);

    std::vector<CFace*> faces;
    std::vector<CEdge*> edges;
    ASSERT_TRUE(face->Triangulate(component.get(), apex, &faces, &edges, true));
    // A fan over n corners has n - 2 triangles: 3 for the pentagon, 2 for the quad.
    EXPECT_EQ(faces.size(), c.corners.size() - 2);
    std::set<std::set<std::pair<double, double>>> diagonals;
    for (const CEdge* edge : edges) diagonals.insert(Ends(edge));
    EXPECT_EQ(diagonals, c.diagonals);
    ExpectDiagonals(edges, *component, false);
    // The fan sends no triangulation notice.
    EXPECT_TRUE(referrer.faces.empty());
    // Looks for this one code and not for an empty list, since other notices may still arrive.
    EXPECT_EQ(std::count(referrer.codes.begin(), referrer.codes.end(), kBackRefFaceTriangulated), 0);
    // An apex off the face is used by no edge and was never added to the component, so the test
    // has to dispose of it.
    if (c.apexCorner < 0) EraseNow(apex);
  }
}

TEST_F(FaceTriangulationTest, ANonConvexFaceIsTessellatedAndItsReferrersHearOfTheTriangles) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  // An L with a curved rim edge: the triangle on it gets soft and smooth sides.
  CVertex* a = V(0, 0);
  CVertex* b = V(4, 0);
  CFace* face = rings.Face({a, b, V(4, 1), V(1, 1), V(1, 4), V(0, 4)});
  rings.Curve({a, b}, false);
  Referrer referrer;
  ActiveModel model;
  AddBackReference(face, &referrer);
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  // An apex is given and special cases are allowed, yet the inward corner at (1, 1) rules out a
  // fan.
  ASSERT_TRUE(face->Triangulate(component.get(), a, &faces, &edges, true));
  // Six corners without a hole give 6 - 2 = 4 triangles and 3 new edges between them. The area is
  // 4 x 1 along the bottom plus 1 x 3 up the side.
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_NEAR(TotalArea(faces), 7.0, 1e-9);
  EXPECT_EQ(FacesOf(*component), faces);
  EXPECT_EQ(referrer.faces, faces);
  EXPECT_EQ(referrer.target, face);
  // The referrer hears of the triangles first and of the old face's end last, so it can change
  // over while the face is still there.
  EXPECT_EQ(referrer.codes.back(), kBackRefErased);
  ASSERT_EQ(edges.size(), 3u);
  // The triangle on the curved edge makes its other sides soft and smooth where it creates them;
  // every other new edge keeps the face's defaults (neither).
  std::set<const CEdge*> nearCurve;
  const CEdge* curved = a->FindEdgeTo(b);
  for (const CFace* triangle : faces) {
    CEnumEdgeFace sides(*triangle);
    std::vector<CEdge*> own;
    for (CEdge* side = nullptr; sides.Next(side);) own.push_back(side);
    // All sides of a triangle on the curved edge are gathered as those that may be soft. They need
    // not all be, since a neighbouring triangle may have created one of them first.
    if (std::find(own.begin(), own.end(), curved) != own.end()) nearCurve.insert(own.begin(), own.end());
  }
  int softSides = 0;
  for (const CEdge* edge : edges) {
    EXPECT_TRUE(edge->IsHidden());
    EXPECT_TRUE(component->Contains(edge));
    EXPECT_EQ(edge->IsSoft(), edge->IsSmooth());
    if (nearCurve.count(edge) == 0) {
      EXPECT_FALSE(edge->IsSoft());
    }
    softSides += edge->IsSoft() ? 1 : 0;
  }
  // Without this the loop would also pass if no edge were ever made soft.
  EXPECT_GE(softSides, 1);
}

TEST_F(FaceTriangulationTest, AHoleIsKeptByTheTessellationWithoutSpecialCases) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CFace* face = rings.Face({V(0, 0), V(4, 0), V(4, 4), V(0, 4)});
  rings.Hole(face, {V(1, 1), V(3, 1), V(3, 3), V(1, 3)});
  std::vector<CFace*> faces;
  // The same square ring as in the band test, now with the special cases turned off, so the
  // general tessellation has to respect the hole by itself.
  ASSERT_TRUE(face->Triangulate(component.get(), nullptr, &faces, nullptr, false));
  EXPECT_EQ(faces.size(), 8u);
  EXPECT_NEAR(TotalArea(faces), 12.0, 1e-9);
  for (const CFace* triangle : faces) {
    // The point is the middle of the hole, so a triangle laid across it would be caught here.
    EXPECT_EQ(triangle->ClassifyPoint(CPoint3d(2, 2, 0), 0.001, true), 16);
    EXPECT_EQ(triangle->GetNumLoops(), 1);
  }
}

TEST_F(FaceTriangulationTest, AFaceTessellatedToNothingGoesAndTheNoticeCarriesNoFaces) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  // All four corners on one line: no area to cover.
  CFace* face = rings.Face({V(0, 0), V(1, 0), V(2, 0), V(3, 0)});
  Referrer referrer;
  ActiveModel model;
  AddBackReference(face, &referrer);
  std::vector<CFace*> faces;
  // The call still succeeds although it makes nothing, and the old face goes all the same.
  ASSERT_TRUE(face->Triangulate(component.get(), nullptr, &faces, nullptr, false));
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(FacesOf(*component).empty());
  ASSERT_FALSE(referrer.codes.empty());
  // The recorded list is empty from the start, so only the code proves that the notice was sent.
  EXPECT_EQ(referrer.codes.front(), kBackRefFaceTriangulated);
  EXPECT_TRUE(referrer.faces.empty());
}

TEST_F(FaceTriangulationTest, GluedElementsMoveToTheTriangleUnderThemOrLoseTheirRelationship) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* corner = V(0, 0);
  CFace* face = rings.Face({corner, V(4, 0), V(4, 4), V(0, 4)});
  const auto glue = [&](const CPoint3d& low, const CPoint3d& high) {
    CBoundingBox3d box;
    box.Add(low);
    box.Add(high);
    auto* element = new BoxElement(box);
    component->Add(element);
    auto* relationship = new CRelationship;
    // The face drives and the element is driven, so it is the driving end that has to move when
    // the face is replaced.
    relationship->SetDriving(face);
    relationship->SetDriven(element);
    component->GetRelationshipMap()->AddRelationship(relationship);
    return relationship;
  };
  // Above the triangle right of the diagonal from (0, 0) to (4, 4), and beside the face.
  CRelationship* right = glue(CPoint3d(2.5, 0.5, 1), CPoint3d(3.5, 1.5, 2));
  CRelationship* left = glue(CPoint3d(0.5, 2.5, -1), CPoint3d(1.5, 3.5, 0));
  // Lies outside the square, over no triangle. Its relationship is not kept by the test because it
  // is expected to disappear.
  glue(CPoint3d(6, 6, 0), CPoint3d(7, 7, 0));
  std::vector<CFace*> faces;
  // The corner as apex fixes the diagonal from (0, 0) to (4, 4), so it is known which triangle
  // lies under each box.
  ASSERT_TRUE(face->Triangulate(component.get(), corner, &faces, nullptr, true));
  ASSERT_EQ(faces.size(), 2u);
  const auto under = [&](const CPoint3d& p) {
    for (CFace* triangle : faces) {
      if (triangle->ClassifyPoint(p, 0.001, true) == 1) return triangle;
    }
    // The cast gives both returns of the lambda the same type; a bare nullptr would not compile
    // beside a face pointer.
    return static_cast<CFace*>(nullptr);
  };
  // The points are the middles of the boxes brought down to the face: (3, 1) right of the
  // diagonal, (1, 3) left of it.
  EXPECT_EQ(right->GetDriving(), under(CPoint3d(3, 1, 0)));
  EXPECT_EQ(left->GetDriving(), under(CPoint3d(1, 3, 0)));
  EXPECT_NE(right->GetDriving(), left->GetDriving());
  EXPECT_EQ(component->GetRelationshipMap()->GetRelationships(), (std::vector<CRelationship*>{right, left}));
}

TEST_F(FaceTriangulationTest, UnderRecordingTheOldFaceIsHeldByTheOperation) {
  FakeUndoManager undo;
  // Reverses what the fixture's constructor did, once the fake manager exists to take the records.
  EnableUndoRecording();
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CFace* face = rings.Face({V(0, 0), V(4, 0), V(4, 1), V(1, 1), V(1, 4), V(0, 4)});
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  ASSERT_TRUE(face->Triangulate(component.get(), nullptr, &faces, &edges, true));
  FakeUndoOperation& operation = undo.Operation();
  // The old face must be both marked as erased and listed as removed, and each triangle both
  // created and added, so that the operation knows the full exchange.
  EXPECT_TRUE(operation.WasErased(face));
  EXPECT_NE(std::find(operation.removed.begin(), operation.removed.end(), face), operation.removed.end());
  for (CEntity* made : std::vector<CEntity*>(faces.begin(), faces.end())) {
    EXPECT_TRUE(operation.WasCreated(made));
    EXPECT_NE(std::find(operation.added.begin(), operation.added.end(), made), operation.added.end());
  }
  // Recording ends before the component is destroyed, so that tearing it down is not recorded in
  // the operation.
  DisableUndoRecording();
  component.reset();
}

// The check of a quadrilateral with one corner lifted off its plane: reported in mode 0, not
// tested in mode 2, and in mode 1 replaced by two triangles that each lie on their own plane.
TEST_F(FaceTriangulationTest, CheckReplacesAFaceThatFitsNoPlaneByTriangles) {
  struct Case {
    int32_t mode;
    int32_t result;
    const char* ending;  // after the line's name; null: no line
  };
  for (const Case& c : {Case{kValidityReport, kRepairable, "\n"}, Case{kValidityReportForSave, kValid, nullptr},
                        Case{kValidityRepair, kValid, " - fixed\n"}}) {
    SCOPED_TRACE(c.mode);
    ComponentPtr component(new CComponent);
    Rings rings(component.get());
    // Three corners lie in z = 0 and the fourth is 2 above it, so no plane holds all of them.
    CFace* bent = rings.Face({V(0, 0), V(10, 0), V(10, 10, 2), V(0, 10)});
    // Read before the check, because in fix mode the face is replaced and may no longer be asked.
    const std::string name = Utf8(bent->GetDisplayName());
    ClearValidityProblems();
    ValidityCache cache;
    EXPECT_EQ(bent->CheckValidity(c.mode, &cache), c.result);
    EXPECT_EQ(Problems(), c.ending == nullptr ? "" : "The plane equation for " + name + " is not valid" + c.ending);
    const std::vector<CFace*> faces = FacesOf(*component);
    if (c.mode != kValidityRepair) {
      EXPECT_EQ(faces, std::vector<CFace*>{bent});
      EXPECT_EQ(bent->GetNormal().z, 1) << "the plane is stored only in fix mode";
      continue;
    }
    ASSERT_EQ(faces.size(), 2u);
    // The flat square has an area of 100 and any bend over it only adds to that.
    EXPECT_GT(TotalArea(faces), 100) << "either diagonal gives two triangles over the bent square";
    for (CFace* triangle : faces) EXPECT_TRUE(triangle->AreVerticesOnPlane());
    ClearValidityProblems();
    // A second cache, so that nothing noted about the old face can stand in for a real check of
    // the triangles.
    ValidityCache again;
    EXPECT_EQ(component->CheckValidity(kValidityReport, &again), kValid);
    EXPECT_EQ(Problems(), "");
  }
}

}  // namespace face_triangulation_test
