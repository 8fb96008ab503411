/*
 * Glues instances onto a 10 by 10 wall and checks which openings they cut, how those change the
 * wall's area and point tests, and where an instance goes when the wall is split. A test finder
 * stands behind the cutting definitions: it takes their faces at z = 0 as openings and passes on
 * nested cutting instances. Glue places an instance and ties it to the wall with a relationship,
 * and the wall's enumerator then reads the openings through those relationships. The finder
 * factory is global, so the fixture installs it before creating definitions and restores the
 * earlier one at the end.
 */
#include "ComponentBehavior.h"
#include "ComponentTestSupport.h"
#include "Edge.h"
#include "Face.h"
#include "FaceOpeningSource.h"
#include "FaceOpenings.h"
#include "Loop.h"
#include "Polygon2d.h"
#include "Relationship.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace opening_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygon2d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

// The opening faces of a definition are its faces in the plane z = 0; nested cutting instances
// are every instance whose definition cuts openings.
class GluePlaneFinder final : public IPerimeterFinder {
 public:
  int32_t GetNumOpenings() const override { return static_cast<int32_t>(faces.size()); }
  // The index is not checked; it must lie between 0 and GetNumOpenings() - 1.
  CFace* GetOpeningFace(int32_t index) const override { return faces[static_cast<size_t>(index)]; }
  int32_t GetOpeningNumVertices(int32_t index) const override { return faces[static_cast<size_t>(index)]->GetNumVertices(); }
  void GetOpeningPoints(int32_t, double*, const CTransformation3d&) const override {}
  // Counts the faces found directly in the definition. Openings of nested instances are not
  // included; those instances are handed out by GetInstance.
  int32_t GetTotalNumOpenings() const override { return GetNumOpenings(); }
  int32_t GetNumInstances() const override { return static_cast<int32_t>(instances.size()); }
  CComponentInstance* GetInstance(int32_t index) const override { return instances[static_cast<size_t>(index)]; }
  std::vector<CFace*> faces;
  std::vector<CComponentInstance*> instances;
};

// Sorts the entities of one definition into opening faces and nested cutting instances. The
// transformation is not used, so everything stays in the definition's own coordinates.
IPerimeterFinder* FindOnGluePlane(IEntityContainer& entities, const CTransformation3d&) {
  auto* finder = new GluePlaneFinder;
  for (uint32_t i = 0; i < static_cast<uint32_t>(entities.GetCount()); ++i) {
    CEntity* entity = entities.GetAt(i);
    if (auto* face = kestor::mfc::DynamicDowncast<CFace>(entity)) {
      // Testing the plane's constant term is enough because the rectangles here all have the
      // normal +z: one at z = 0.5 has the constant -0.5 and is left out.
      if (std::fabs(face->GetPlane().d) < 1e-9) finder->faces.push_back(face);
    } else if (auto* instance = kestor::mfc::DynamicDowncast<CComponentInstance>(entity)) {
      CComponentDefinition* definition = instance->GetDefinition();
      // An instance can lack a definition, so this is tested before its behavior is read.
      if (definition != nullptr && definition->GetBehavior()->CutsOpening()) finder->instances.push_back(instance);
    }
  }
  return finder;
}

// An axis-parallel rectangle in the plane z, counter-clockwise about +z, added with its edges.
CFace* Rectangle(CComponent& holder, double x0, double y0, double x1, double y1, double z = 0) {
  // The four vertices are shared by neighbouring edges, so the edges form one connected ring.
  CVertex* v[4] = {new CVertex(P(x0, y0, z)), new CVertex(P(x1, y0, z)), new CVertex(P(x1, y1, z)),
                   new CVertex(P(x0, y1, z))};
  CEdge* edges[4];
  for (int i = 0; i < 4; ++i) {
    // The remainder closes the ring: the last edge runs from vertex 3 back to vertex 0.
    edges[i] = new CEdge(v[i], v[(i + 1) % 4], false);
    holder.Add(edges[i]);
  }
  // A point on the plane satisfies z + d = 0, so the constant is the negated height.
  auto* face = new CFace(4, edges, CPlane3d(0, 0, 1, -z));
  holder.Add(face);
  return face;
}

CTransformation3d Moved(double x, double y, double z = 0) { return CTransformation3d::Translation(CVector3d(x, y, z)); }

// Sets up a wall of area 100 and a window definition whose opening is 2 by 2. Nothing is glued
// yet, so each test starts with an uncut wall.
class OpeningTest : public EntityTest {
 protected:
  OpeningTest() {
    DisableUndoRecording();
    // Keeps the earlier factory, because it is shared state that the destructor has to put back.
    previousFinder = SetPerimeterFinderFactory(&FindOnGluePlane);
    model.root = root.get();
    wall = Rectangle(*root, 0, 0, 10, 10);
    window = Definition("Window", true);
    Rectangle(*window, 0, 0, 2, 2);
    Rectangle(*window, 0, 0, 2, 2, 0.5);  // the sill: off the glue plane
  }
  // The component goes first, while the test's factory is still installed, and the earlier factory
  // returns after that.
  ~OpeningTest() override {
    root.reset();
    SetPerimeterFinderFactory(previousFinder);
  }

  CComponentDefinition* Definition(const char* name, bool cuts) {
    CComponentDefinition* definition = MakeDefinition(name);
    definition->GetBehavior()->SetCutsOpening(cuts);
    root->GetDefinitionList()->Add(definition);
    return definition;
  }
  // Without a holder the instance goes into the root and is glued to the wall. With a holder it is
  // merely nested there and gets no relationship, so it can reach the wall only through a glued
  // instance of that holder.
  CComponentInstance* Glue(CComponentDefinition* definition, const CTransformation3d& at, CComponent* holder = nullptr) {
    CComponentInstance* instance = Place(definition, holder != nullptr ? *holder : *root);
    instance->SetTransform(at);
    if (holder == nullptr) {
      auto* relationship = new CRelationship;
      // The wall drives and the instance is driven; the wall finds its openings from the driving
      // side.
      relationship->SetDriving(wall);
      relationship->SetDriven(instance);
      root->GetRelationshipMap()->Add(relationship);
    }
    return instance;
  }
  // Collects the corner points of each opening of the face, in the order the enumerator gives
  // them. The enumerator is created for the caller, who has to delete it.
  std::vector<std::vector<CPoint3d>> Openings(const CFace& face) {
    std::unique_ptr<CEnumOpeningLoopFace> loops(face.NewOpeningEnumerator(nullptr));
    std::vector<std::vector<CPoint3d>> result;
    const COpeningLoop* loop = nullptr;
    while (loops->Next(loop)) {
      // A closed loop has as many corners as edge uses, so three numbers for each edge use hold
      // all the points: 12 for a rectangle.
      std::vector<double> xyz(static_cast<size_t>(loop->GetLoop()->GetNumEdgeUses()) * 3);
      loop->GetPoints(xyz.data(), false);
      std::vector<CPoint3d>& points = result.emplace_back();
      for (size_t i = 0; i < xyz.size(); i += 3) points.push_back(P(xyz[i], xyz[i + 1], xyz[i + 2]));
    }
    return result;
  }

  ActiveModel model;
  Owned<CComponent> root{new CComponent};
  CFace* wall = nullptr;
  CComponentDefinition* window = nullptr;
  PerimeterFinderFactory previousFinder = nullptr;
};

TEST_F(OpeningTest, AGluedCuttingInstanceCutsItsOpeningFacesIntoTheFace) {
  EXPECT_TRUE(Openings(*wall).empty());
  EXPECT_DOUBLE_EQ(wall->GetArea(), 100.0);
  // Of the three glued instances this one alone cuts: the chair's definition cuts no openings and
  // the second window is hidden.
  Glue(window, Moved(3, 4));
  Glue(Definition("Chair", false), Moved(6, 6));
  Glue(window, Moved(7, 1))->SetHidden(true);

  const auto openings = Openings(*wall);
  ASSERT_EQ(openings.size(), 1u);
  // The window's corners from (0, 0) to (2, 2), moved by (3, 4).
  const std::vector<CPoint3d> expected = {P(3, 4), P(5, 4), P(5, 6), P(3, 6)};
  ASSERT_EQ(openings[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(openings[0][i].IsEqual(expected[i], 1e-9)) << i;

  std::unique_ptr<CEnumOpeningLoopFace> loops(wall->NewOpeningEnumerator(nullptr));
  EXPECT_EQ(loops->GetCount(), 1);
  EXPECT_EQ(loops->GetTotalNumVertices(), 4);
  EXPECT_EQ(loops->GetAt(1), nullptr);
  EXPECT_EQ(loops->GetAt(0)->GetHostFace(), wall);
  // The area of an opening is signed: 2 by 2 gives -4, which takes the wall from 100 to 96.
  EXPECT_DOUBLE_EQ(loops->GetAt(0)->GetArea(), -4.0);
  // The face's area loses the opening; a point in it is outside the face.
  EXPECT_DOUBLE_EQ(wall->GetArea(), 96.0);
  EXPECT_EQ(wall->ClassifyPoint(P(4, 5), 0.001, false), 16);
  // The point (4, 5) is the middle of the opening. The last argument alone changes the answer for
  // it.
  EXPECT_EQ(wall->ClassifyPoint(P(4, 5), 0.001, true), 1);
}

TEST_F(OpeningTest, NestedCuttingInstancesArePlacedByBothTransformations) {
  CComponentDefinition* frame = Definition("Frame", true);
  // The frame has no face of its own, so the opening it cuts comes from the window nested in it.
  Glue(window, Moved(1, 0), frame);
  CComponentInstance* placed = Glue(frame, Moved(3, 3));
  const auto openings = Openings(*wall);
  ASSERT_EQ(openings.size(), 1u);
  // The first corner goes from (0, 0) to (1, 0) inside the frame, then to (4, 3) on the wall. The
  // opposite corner goes from (2, 2) to (3, 2), then to (6, 5).
  EXPECT_TRUE(openings[0][0].IsEqual(P(4, 3), 1e-9));
  EXPECT_TRUE(openings[0][2].IsEqual(P(6, 5), 1e-9));

  // One relationship's openings, and the accessors of an opening.
  std::vector<CRelationship*> relationships;
  wall->GetDrivenEntities(relationships);
  // Nesting the window made no relationship, so the glued frame accounts for the single one.
  ASSERT_EQ(relationships.size(), 1u);
  CEnumOpeningLoopFace ofOne(relationships[0], nullptr);
  EXPECT_EQ(ofOne.GetCount(), 1);
  COpening opening;
  ASSERT_TRUE(opening.SetFromRelationship(nullptr, relationships[0]));
  // The accessors answer for the glued frame, not for the nested window, and the placement is the
  // frame's alone, without the window's shift by (1, 0).
  EXPECT_EQ(GetOpeningInstance(opening), placed);
  EXPECT_EQ(GetOpeningDefinition(opening), frame);
  EXPECT_EQ(GetOpeningPerimeterFinder(opening), frame->GetPerimeterFinder());
  EXPECT_TRUE(GetOpeningPlacement(opening).IsEqual(Moved(3, 3), 1e-9));
}

TEST_F(OpeningTest, AMirroredPlacementFlipsTheReversedFlag) {
  Glue(window, Moved(3, 3));
  // The scaling acts first: x from 0 to 2 becomes -2 to 0, then 6 to 8. The opening therefore
  // stays clear of the other one at 3 to 5.
  Glue(window, Moved(8, 3) * CTransformation3d::Scaling(-1, 1, 1));
  std::unique_ptr<CEnumOpeningLoopFace> loops(wall->NewOpeningEnumerator(nullptr));
  ASSERT_EQ(loops->GetCount(), 2);
  // Mirroring turns a counter-clockwise outline into a clockwise one, so exactly one of the two
  // loops is reversed.
  EXPECT_NE(loops->GetAt(0)->IsReversed(), loops->GetAt(1)->IsReversed());
  // Both cut 4 from the face, however they wind.
  EXPECT_DOUBLE_EQ(wall->GetArea(), 92.0);
}

TEST_F(OpeningTest, AnOpeningIsInsideAPolygonWhenAllItsLoopsLieStrictlyInside) {
  Glue(window, Moved(3, 3));
  std::vector<CRelationship*> relationships;
  wall->GetDrivenEntities(relationships);
  ASSERT_EQ(relationships.size(), 1u);
  COpening opening;
  EXPECT_TRUE(opening.IsInside(CPolygon2d())) << "an empty opening";
  ASSERT_TRUE(opening.SetFromRelationship(nullptr, relationships[0]));
  CPolygon2d around;
  wall->GetOuterLoop()->ToPolygon2d(wall->GetPlane(), around);
  EXPECT_TRUE(opening.IsInside(around));
  // The opening runs from x 3 to 5: touching the side x = 5 is not strictly inside.
  Owned<CComponent> holder(new CComponent);
  CPolygon2d beside;
  // Both outlines are flattened with the wall's plane, so the polygon and the opening share the
  // same 2D coordinates.
  Rectangle(*holder, 5, 0, 10, 10)->GetOuterLoop()->ToPolygon2d(wall->GetPlane(), beside);
  EXPECT_FALSE(opening.IsInside(beside));

  // A relationship that glues something that cuts nothing is no opening.
  CComponentInstance* chair = Glue(Definition("Chair", false), Moved(6, 6));
  // The list is emptied before it is filled again, so that it holds the two current relationships
  // and not the earlier one as well.
  relationships.clear();
  wall->GetDrivenEntities(relationships);
  ASSERT_EQ(relationships.size(), 2u);
  // Finds the chair's relationship by its driven entity, so the test does not depend on the order
  // in which they are listed.
  CRelationship* toChair = relationships[0]->GetDriven() == chair ? relationships[0] : relationships[1];
  COpening none;
  EXPECT_FALSE(none.SetFromRelationship(nullptr, toChair));
  // A failed call leaves the opening without a relationship.
  EXPECT_EQ(none.GetRelationship(), nullptr);
}

// The other face is the wall's right half (or a strip sticking out of the wall). The door cuts a
// 1 by 1 opening but its frame runs 6 to the right, off the glue plane: its bounds centre lies 2.5
// right of the opening.
TEST_F(OpeningTest, ACuttingInstanceFollowsItsOpeningsWhenTheFaceIsSplit) {
  CComponentDefinition* door = Definition("Door", true);
  Rectangle(*door, 0, 0, 1, 1);
  // The frame spans x 0 to 6 with its centre at 3, while the opening's centre is at 0.5.
  Rectangle(*door, 0, 0, 6, 1, 0.5);
  struct Case {
    const char* what;
    CComponentDefinition* definition;
    double x;
    double otherRight;
    bool moves;
  } cases[] = {
      {"openings in both", window, 6, 10, true},
      {"openings in both, the other not inside the wall", window, 6, 15, false},
      {"openings in the wall only, centre in the other", door, 2.5, 10, false},
      {"openings in neither, centre in the other", window, 8.5, 10, true},
      {"openings in neither, centre in neither", window, -1.5, 10, false},
  };
  // Openings decide first: at x = 6 the window's opening, 6 to 8, lies in both faces and moves
  // unless the other face leaves the wall. The door's opening at 2.5 to 3.5 keeps it on the wall
  // although its centre, 5.5, is in the other face. At 8.5 the opening runs to 10.5 and fits
  // neither face, so the centre at 9.5 decides and it moves; at -1.5 the centre is -0.5 and it
  // stays.
  for (const Case& c : cases) {
    // Each round has its own holder, so the other face is gone before the next case.
    Owned<CComponent> holder(new CComponent);
    CFace* other = Rectangle(*holder, 5, 0, c.otherRight, 10);
    CComponentInstance* instance = Glue(c.definition, Moved(c.x, 4));
    std::vector<CRelationship*> relationships;
    wall->GetDrivenEntities(relationships);
    ASSERT_EQ(relationships.size(), 1u) << c.what;
    // The pointer is taken before the transfer, because the same relationship object is read
    // afterwards to see which face drives it.
    CRelationship* relationship = relationships[0];
    wall->TransferAttachments(other);
    EXPECT_EQ(relationship->GetDriving(), c.moves ? other : wall) << c.what;
    // Removing the instance takes its relationship off the wall, so the next round again finds
    // exactly one.
    root->RemoveAndEraseEntity(instance);
  }
}

}  // namespace opening_test
