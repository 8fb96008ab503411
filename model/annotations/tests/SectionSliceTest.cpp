/*
 * Cuts small hand-built solids with section planes and checks the slices, the group of flat edges
 * made from a slice, and picking on planes, cut lines and label quads. SliceTest wires a root
 * component, a model and rendering options together; a test adds geometry and a plane, then asks
 * the plane for its slice, which is built from faces and placements and cached. Cuts are taken in
 * the shifted plane, so z = 2 shows up as 2.001. PickTest adds a context that records what is
 * offered to it, and the recorded points, segments and areas pile up until a test clears them.
 */
#include "AnnotationTestSupport.h"
#include "../../entities/tests/PickerTestSupport.h"

#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "ComponentDefinitionBase.h"
#include "ComponentInstance.h"
#include "ComponentPlacementBase.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "Face.h"
#include "Loop.h"
#include "PickContext.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "SectionPlaneSlice.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace annotation_test {
namespace section_slice_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

// A definition as slicing sees it.
class TestDefinition final : public CComponentDefinitionBase {
 public:
  int32_t GetClassId() const override { return kClassComponentDefinition; }
  int32_t GetDefinitionType() const override { return kPlainComponent; }
  kestor::utils::kestor_ustring GetName() const override { return u"Part"; }
  void SetName(const kestor::utils::kestor_ustring&) override {}
  kestor::utils::kestor_ustring GetPath() const override { return {}; }
  uint32_t GetPlacementCount() const override { return 0; }
  CComponentPlacementBase* GetPlacement(uint32_t) const override { return nullptr; }
  void ClearInsertPoint() override {}
  CComponentBehavior* GetBehavior() const override { return behavior; }
  const kestor::utils::GUID& GetGuid() const override { return guid; }
  kestor::utils::GUID guid{};

  CComponentBehavior* behavior = nullptr;
};

// A placement of a test definition; its box is the definition's, placed.
class TestInstance final : public CComponentPlacementBase {
 public:
  TestInstance(TestDefinition* d, const CTransformation3d& t) : definition(d), transform(t) {}
  int32_t GetClassId() const override { return kClassComponentInstance; }
  CComponentDefinitionBase* GetDefinition() const override { return definition; }
  CTransformation3d GetTransform() const override { return transform; }
  void AccumulateBounds(CBoundingBox3d& box) const override {
    const CBoundingBox3d inner = definition->GetBounds();
    // An empty box has xmin above xmax; an empty definition therefore adds nothing, instead of
    // having its reversed limits transformed into a box that looks real.
    if (inner.xmin <= inner.xmax) box.AddBox(transform.TransformedBox(inner));
  }
  CBoundingBox3d GetBoundingBox() const override {
    CBoundingBox3d box;
    AccumulateBounds(box);
    return box;
  }

  TestDefinition* definition;
  CTransformation3d transform;
};

// A root component in a model with real rendering options; every entity goes with the root.
class SliceTest : public EntityTest {
 protected:
  SliceTest() {
    DisableUndoRecording();
    model.options = &options;
    model.root = root;
    root->SetModel(&model);
    SetActiveModel(&model);
  }
  // The active model is cleared first, then root is erased while options and model, which are
  // members, still exist.
  ~SliceTest() override {
    SetActiveModel(nullptr);
    EraseNow(root);
  }

  // Faces of a polyhedron (each face's corners counter-clockwise seen from outside), sharing
  // vertices and edges; `holes` are inner loops of the face of the same index.
  std::vector<CFace*> AddSolid(CComponent& component, const std::vector<CPoint3d>& points,
                               const std::vector<std::vector<int>>& faces,
                               const std::map<int, std::vector<std::vector<int>>>& holes = {}) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::map<std::pair<int, int>, CEdge*> edges;
    // Keys an edge by its two corner numbers in ascending order, so both neighbours get the same
    // CEdge whichever way they walk it: on a box the bottom goes 1 to 0 and the side y = y0 goes 0
    // to 1, both stored under (0, 1). operator[] puts in a null pointer for a new key, and that
    // null is the signal to create the edge.
    auto edgeOf = [&](int a, int b) {
      const std::pair<int, int> key = std::minmax(a, b);
      auto& edge = edges[key];
      if (edge == nullptr) edge = new CEdge(vertices[static_cast<std::size_t>(key.first)], vertices[static_cast<std::size_t>(key.second)], false);
      return edge;
    };
    // The modulo closes the ring: with four corners, the edge for i = 3 joins the last corner back
    // to the first.
    auto ring = [&](const std::vector<int>& loop) {
      std::vector<CEdge*> out;
      for (std::size_t i = 0; i < loop.size(); ++i) out.push_back(edgeOf(loop[i], loop[(i + 1) % loop.size()]));
      return out;
    };
    std::vector<CFace*> made;
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const auto& loop = faces[f];
      // The first three corners fix the plane, so they must not lie on one line, and their order
      // decides the normal. For the bottom {0, 3, 2, 1} of a box that gives a normal pointing
      // down, out of the solid.
      const CPlane3d plane = CPlane3d::FromThreePoints(points[static_cast<std::size_t>(loop[0])], points[static_cast<std::size_t>(loop[1])],
                                                       points[static_cast<std::size_t>(loop[2])]);
      const std::vector<CEdge*> outer = ring(loop);
      auto* face = new CFace(static_cast<int32_t>(outer.size()), outer.data(), plane);
      if (auto it = holes.find(static_cast<int>(f)); it != holes.end()) {
        for (const auto& hole : it->second) {
          const std::vector<CEdge*> inner = ring(hole);
          face->AddInnerLoop(new CLoop(face->GetNormal(), static_cast<int32_t>(inner.size()), inner.data()));
        }
      }
      made.push_back(face);
    }
    for (CFace* face : made) component.Add(face);
    for (auto& [key, edge] : edges) component.Add(edge);
    component.InvalidateBounds();
    return made;
  }

  // Corners 0 to 3 run counter-clockwise around the bottom seen from above, and corner i + 4 sits
  // straight above corner i; BoxFaces depends on this numbering.
  static std::vector<CPoint3d> BoxPoints(double x0, double y0, double z0, double x1, double y1, double z1) {
    return {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  }
  // Bottom, top, then the sides y = y0, x = x1, y = y1, x = x0.
  static std::vector<std::vector<int>> BoxFaces() {
    return {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  }
  std::vector<CFace*> AddBox(CComponent& component, double x0, double y0, double z0, double x1, double y1, double z1) {
    return AddSolid(component, BoxPoints(x0, y0, z0, x1, y1, z1), BoxFaces());
  }

  // The plane is added before it is activated, because activation goes through the parent and does
  // nothing without one. A new active plane displaces the earlier one in the same component and
  // empties both caches, so slice pointers obtained earlier must not be used afterwards.
  CSectionPlane* AddPlane(CComponent& component, const CPlane3d& p, bool activate = true) {
    auto* plane = new CSectionPlane;
    plane->SetPlane(p);
    component.Add(plane);
    if (activate) plane->Activate();
    return plane;
  }

  TestDefinition* NewDefinition() {
    auto* definition = new TestDefinition;
    root->GetDefinitionList()->Add(definition);
    return definition;
  }
  TestInstance* Place(TestDefinition* definition, CComponent& holder, const CVector3d& offset) {
    auto* instance = new TestInstance(definition, CTransformation3d::Translation(offset));
    holder.Add(instance);
    holder.InvalidateBounds();
    return instance;
  }

  // Half the length of the cross product per triangle, without sign: triangles that overlap add up
  // instead of cancelling, so a wrong tiling shows as too large an area. One or two points left
  // over at the end are ignored.
  static double Area(const SlicePoints& triangles) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
      sum += (triangles[i + 1] - triangles[i]).CrossProduct(triangles[i + 2] - triangles[i]).Length() / 2;
    }
    return sum;
  }
  static double Length(const SlicePoints& segments) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < segments.size(); i += 2) sum += segments[i].Distance(segments[i + 1]);
    return sum;
  }

  CRenderingOptions options;
  TestModel model;
  CComponent* root = new CComponent;
};

TEST_F(SliceTest, BoxCutByAPlaneGivesItsOutlineAndFilledFace) {
  AddBox(*root, 0, 0, 0, 4, 4, 4);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  options.SetSectionCutFilled(true);
  CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  EXPECT_TRUE(slice->HasFills());
  EXPECT_EQ(slice->GetRoot()->GetChildren().size(), 4u) << "the four sides; top and bottom are not cut";
  ASSERT_EQ(slice->GetSegments().size(), 8u);
  EXPECT_NEAR(Length(slice->GetSegments()), 16.0, 1e-6);
  for (const CPoint3d& p : slice->GetSegments()) EXPECT_NEAR(p.z, 2.001, 1e-9) << "cut in the shifted plane";
  EXPECT_NEAR(Area(slice->GetTriangles()), 16.0, 1e-6);
  EXPECT_TRUE(slice->GetOpenEnds().empty());
  EXPECT_TRUE(slice->GetDefinitionSlices().empty());

  // The side face x = 4 is found with the edges its cut starts and ends on.
  CFace* side = nullptr;
  for (const auto& child : slice->GetRoot()->GetChildren()) {
    auto* face = static_cast<CFace*>(child->GetElement());
    if (std::fabs(face->GetPlane().a - 1.0) < 1e-9) side = face;
  }
  ASSERT_NE(side, nullptr);
  EXPECT_NE(slice->FindElementSlice(side), nullptr);
  CEdge* first = nullptr;
  CEdge* second = nullptr;
  // The query point has to lie on the cut itself, at the shifted height 2.001 and between the two
  // edges where the cut enters and leaves the face.
  EXPECT_TRUE(slice->FindCutEdges(side, {4, 2, 2.001}, first, second));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_FALSE(slice->FindCutEdges(side, {0, 2, 2.001}, first, second)) << "not on this face's cut";

  // A plane past the box cuts nothing.
  CSectionPlane* far = AddPlane(*root, CPlane3d(0, 0, 1, -10));
  // Even a plane that misses everything yields a slice object, only an empty one. Activating far
  // dropped the first plane's cache, so slice is not read from here on.
  CSectionPlaneSlice* empty = far->GetSlice(false);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->GetSegments().empty());
  EXPECT_TRUE(empty->GetTriangles().empty());
}

TEST_F(SliceTest, BoxWithAHoleGivesARing) {
  // A 4 x 4 x 4 block with a 2 x 2 shaft through it along z.
  std::vector<CPoint3d> points = BoxPoints(0, 0, 0, 4, 4, 4);
  const std::vector<CPoint3d> shaft = BoxPoints(1, 1, 0, 3, 3, 4);
  points.insert(points.end(), shaft.begin(), shaft.end());
  std::vector<std::vector<int>> faces = BoxFaces();
  // The shaft's walls face inwards.
  faces.push_back({8, 12, 13, 9});
  faces.push_back({9, 13, 14, 10});
  faces.push_back({10, 14, 15, 11});
  faces.push_back({11, 15, 12, 8});
  // The last argument is keyed by face number: face 0, the bottom, and face 1, the top, each get
  // the shaft's ring at their height as an inner loop.
  AddSolid(*root, points, faces, {{0, {{8, 9, 10, 11}}}, {1, {{12, 13, 14, 15}}}});
  options.SetSectionCutFilled(true);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  // Eight walls are cut, four outside and four in the shaft, with two points each. The lengths 16
  // and 8 add up, while the fill is 16 less the 2 by 2 opening.
  EXPECT_EQ(slice->GetSegments().size(), 16u);
  EXPECT_NEAR(Length(slice->GetSegments()), 16.0 + 8.0, 1e-6);
  EXPECT_NEAR(Area(slice->GetTriangles()), 16.0 - 4.0, 1e-6);
  for (std::size_t i = 0; i + 2 < slice->GetTriangles().size(); i += 3) {
    // Weights of 1/4, 1/4 and 1/2 give a point strictly inside the triangle, though not its
    // centroid; the 0.01 margin keeps points at the shaft's rim from counting.
    const CPoint3d c = CPoint3d::Combine(0.5, CPoint3d::Midpoint(slice->GetTriangles()[i], slice->GetTriangles()[i + 1]), 0.5,
                                         slice->GetTriangles()[i + 2]);
    EXPECT_FALSE(c.x > 1.01 && c.x < 2.99 && c.y > 1.01 && c.y < 2.99) << "nothing fills the shaft";
  }
}

TEST_F(SliceTest, InstancesThatSeeThePlaneAlikeShareOneDefinitionSlice) {
  TestDefinition* definition = NewDefinition();
  AddBox(*definition, 0, 0, 0, 2, 2, 2);
  TestInstance* a = Place(definition, *root, {10, 0, 0});
  TestInstance* b = Place(definition, *root, {20, 5, 0});  // moved parallel to the plane
  Place(definition, *root, {0, 0, 0.5});                    // sees the plane at another height
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -1));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  // In the definition's own coordinates a and b both meet the plane at z = 1, while the raised
  // third placement meets it at z = 1 - 0.5 = 0.5. That makes two definition slices for three
  // instance slices.
  ASSERT_EQ(slice->GetDefinitionSlices().size(), 2u);
  ASSERT_EQ(slice->GetRoot()->GetChildren().size(), 3u);
  const auto* sliceA = dynamic_cast<const CInstanceSlice*>(slice->FindElementSlice(a));
  const auto* sliceB = dynamic_cast<const CInstanceSlice*>(slice->FindElementSlice(b));
  ASSERT_NE(sliceA, nullptr);
  ASSERT_NE(sliceB, nullptr);
  EXPECT_EQ(sliceA->GetDefinitionSlice(), sliceB->GetDefinitionSlice());
  EXPECT_EQ(sliceA->GetInstance(), a);
  // The plane 0, 0, -1, 1 is z = 1 with the normal reversed; the lookup takes the unshifted plane
  // in definition coordinates and treats both directions alike.
  EXPECT_EQ(slice->FindDefinitionSlice(definition, CPlane3d(0, 0, -1, 1)), sliceA->GetDefinitionSlice())
      << "either orientation";
  EXPECT_EQ(sliceA->GetDefinitionSlice()->CutSegments().size(), 8u) << "cut once, in the definition's coordinates";

  // Model space: every instance's cut, each at its place.
  ASSERT_EQ(slice->GetSegments().size(), 24u);
  int nearA = 0;
  int nearB = 0;
  for (const CPoint3d& p : slice->GetSegments()) {
    EXPECT_NEAR(p.z, 1.001, 1e-9);
    // The x ranges of the three placements do not overlap, so counting points per range shows that
    // the shared slice was put at both places: a covers x 10..12, b covers x 20..22 with y from 5.
    if (p.x >= 10 && p.x <= 12 && p.y <= 2) ++nearA;
    if (p.x >= 20 && p.x <= 22 && p.y >= 5) ++nearB;
  }
  EXPECT_EQ(nearA, 8);
  EXPECT_EQ(nearB, 8);
}

TEST_F(SliceTest, NestedPlanesHiddenLayersAndFacingDefinitions) {
  // A definition with its own active plane x >= 1: what the outer plane meets is cut by it too.
  TestDefinition* definition = NewDefinition();
  AddBox(*definition, 0, 0, 0, 2, 2, 2);
  CSectionPlane* inner = AddPlane(*definition, CPlane3d(1, 0, 0, -1));
  Place(definition, *root, {0, 0, 0});
  options.SetSectionCutFilled(true);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -1));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  EXPECT_NE(inner->GetCachedSlice(), nullptr) << "the nested plane's slice is built on the way";
  // The full outline at this height is 8 long. Keeping x from 1.001 leaves the side x = 2 with
  // length 2 and two pieces of 0.999, together 3.998; the line along the inner cut is held apart
  // as a nested segment and not counted here.
  EXPECT_NEAR(Length(slice->GetSegments()), 4.0 - 0.002, 1e-6) << "what the inner plane leaves of the outline";
  ASSERT_EQ(slice->GetDefinitionSlices().size(), 1u);
  const SlicePoints& nested = slice->GetDefinitionSlices()[0]->NestedCutSegments();
  ASSERT_EQ(nested.size(), 2u) << "the inner cut face meets the outer plane in one merged segment";
  EXPECT_NEAR(nested[0].x, 1.001, 1e-6);
  // Only with the nested segment is the remaining outline closed and fillable: 0.999 by 2 is
  // 1.998, within 0.01 of 2.
  EXPECT_NEAR(Area(slice->GetTriangles()), 1.0 * 2.0, 0.01) << "closed by the nested cut";

  // An instance on a hidden layer, or of a definition that faces the camera, is not cut.
  CLayer hiddenLayer;
  hiddenLayer.hidden = true;
  TestDefinition* other = NewDefinition();
  AddBox(*other, 0, 0, 0, 2, 2, 2);
  TestInstance* onHidden = Place(other, *root, {5, 0, 0});
  onHidden->SetLayer(&hiddenLayer);
  CComponentBehavior facing;
  facing.SetAlwaysFaceCamera(true);
  TestDefinition* billboard = NewDefinition();
  billboard->behavior = &facing;
  AddBox(*billboard, 0, 0, 0, 2, 2, 2);
  Place(billboard, *root, {9, 0, 0});
  // The cached slice was built before these two placements existed, so a rebuild is forced; the
  // one child left is the first placement.
  const CSectionPlaneSlice* again = plane->GetSlice(true);
  EXPECT_EQ(again->GetRoot()->GetChildren().size(), 1u);
  // hiddenLayer is a local, so the instance lets go of it and is removed from root before the
  // layer disappears.
  onHidden->SetLayer(nullptr);
  root->RemoveEntity(onHidden);
  onHidden->Erase();
}

TEST_F(SliceTest, HiddenFacesCloseTheFillButShowNoLine) {
  std::vector<CFace*> faces = AddBox(*root, 0, 0, 0, 4, 4, 4);
  faces[3]->SetHidden(true);  // the side x = 4
  options.SetSectionCutFilled(true);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  // Three visible sides of 4 make 12. The fourth line goes to the hidden segments, where the fill
  // still uses it to close the outline, so the area stays 16.
  EXPECT_NEAR(Length(slice->GetSegments()), 12.0, 1e-6);
  EXPECT_NEAR(Area(slice->GetTriangles()), 16.0, 1e-6);
  EXPECT_EQ(slice->GetRoot()->HiddenSegments().size(), 2u);

  options.SetDrawHidden(true);
  EXPECT_NEAR(Length(plane->GetSlice(true)->GetSegments()), 16.0, 1e-6) << "drawn hidden, it shows";
}

TEST_F(SliceTest, AnOpenCutKeepsItsFreeEnds) {
  // Three walls of a box: the cut outline is a U.
  AddSolid(*root, BoxPoints(0, 0, 0, 4, 4, 4), {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
  options.SetSectionCutFilled(true);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  // The side x = 0 is missing, so the outline runs from (0, 0) by way of x = 4 to (0, 4) and never
  // closes: no triangles, and the two loose ends are reported.
  EXPECT_TRUE(slice->GetTriangles().empty());
  ASSERT_EQ(slice->GetOpenEnds().size(), 2u);
  for (const CPoint3d& p : slice->GetOpenEnds()) {
    EXPECT_NEAR(p.x, 0.0, 1e-6);
    EXPECT_NEAR(p.z, 2.001, 1e-6);
  }
}

TEST_F(SliceTest, GetSliceRebuildsWhenAskedOrWhenFillsBecameWanted) {
  AddBox(*root, 0, 0, 0, 4, 4, 4);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  EXPECT_EQ(plane->GetCachedSlice(), nullptr);
  const CSectionPlaneSlice* first = plane->GetSlice(false);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->HasFills());
  EXPECT_TRUE(first->GetTriangles().empty());
  EXPECT_EQ(plane->GetSlice(false), first) << "cached";

  options.SetSectionCutFilled(true);
  // False still rebuilds here, since the cached slice was made without fills and they are now
  // wanted. The check goes by HasFills and not by a changed address, as a new slice could land in
  // the memory of the old one.
  const CSectionPlaneSlice* filled = plane->GetSlice(false);
  ASSERT_NE(filled, nullptr);
  EXPECT_TRUE(filled->HasFills());
  EXPECT_NEAR(Area(filled->GetTriangles()), 16.0, 1e-6);
  EXPECT_EQ(plane->GetSlice(false), filled);

  // Fills no longer wanted: the slice with fills stays.
  options.SetSectionCutFilled(false);
  EXPECT_EQ(plane->GetSlice(false), filled);
  EXPECT_FALSE(plane->GetSlice(true)->HasFills()) << "rebuilt";

  // Moving the plane or changing the active plane drops the cache.
  plane->SetPlane(CPlane3d(0, 0, 1, -3));
  EXPECT_EQ(plane->GetCachedSlice(), nullptr);
  plane->EnsureSlice();
  EXPECT_NE(plane->GetCachedSlice(), nullptr);
  CSectionPlane* other = AddPlane(*root, CPlane3d(1, 0, 0, -1), false);
  other->EnsureSlice();
  // Activation empties both caches, that of the plane losing its place and that of the plane
  // taking it, although the latter was only just built.
  other->Activate();
  EXPECT_EQ(plane->GetCachedSlice(), nullptr);
  EXPECT_EQ(other->GetCachedSlice(), nullptr);
  EXPECT_TRUE(other->IsActive());
  EXPECT_FALSE(plane->IsActive());

  // Without a component there is nothing to cut.
  CSectionPlane loose;
  EXPECT_EQ(loose.GetSlice(false), nullptr);
}

TEST_F(SliceTest, ADefinitionThatPlacesItselfIsEnteredOnce) {
  TestDefinition* definition = NewDefinition();
  AddBox(*definition, 0, 0, 0, 2, 2, 2);
  Place(definition, *root, {0, 0, 0});
  auto* self = new TestInstance(definition, CTransformation3d::Translation({0, 1, 0}));
  definition->Add(self);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -1));
  const CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  // The shift of 1 along y is parallel to the plane, so the inner placement would need the same
  // definition slice that is still being built. It is skipped, which ends the recursion and leaves
  // the 8 points of one box.
  EXPECT_EQ(slice->GetDefinitionSlices().size(), 1u);
  EXPECT_EQ(slice->GetSegments().size(), 8u);
}

TEST_F(SliceTest, CreateGroupLaysTheCutLinesFlatInNewDefinitions) {
  AddBox(*root, 0, 0, 0, 4, 4, 4);
  TestDefinition* part = NewDefinition();
  AddBox(*part, 0, 0, 0, 2, 2, 2);
  Place(part, *root, {10, 0, 0});
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -1));
  CSectionPlaneSlice* slice = plane->GetSlice(false);
  ASSERT_NE(slice, nullptr);
  // Counted after the slice exists, so the difference of 2 below is due to CreateGroup alone: one
  // definition for the group and one for the cut of the part.
  const std::size_t definitionsBefore = root->GetDefinitionList()->GetDefinitions().size();

  CComponentInstance* group = slice->CreateGroup(&model, nullptr, u"Section", u"Cut");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetParent(), root) << "the root, as the model keeps no active component";
  auto* groupDefinition = dynamic_cast<CComponentDefinition*>(group->GetDefinition());
  ASSERT_NE(groupDefinition, nullptr);
  EXPECT_EQ(groupDefinition->GetDefinitionType(), CComponentDefinitionBase::kGroupDefinition);
  EXPECT_EQ(Utf8(groupDefinition->GetName()).rfind("Section", 0), 0u);
  ASSERT_EQ(root->GetDefinitionList()->GetDefinitions().size(), definitionsBefore + 2);
  CComponentDefinitionBase* cutPart = root->GetDefinitionList()->GetDefinitions().back();
  EXPECT_EQ(Utf8(cutPart->GetName()), "Part-Cut");

  // Four cut lines each, flat in their definition's xy plane; the group places the part's cut
  // where the instance stood.
  int edges = 0;
  CComponentInstance* nested = nullptr;
  for (CDrawingElement* element : EntitySlots(groupDefinition->GetEntities())) {
    // The slot list can hold a marker that is not an entity, so it has to be passed over before
    // dynamic_cast looks at the object.
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    if (auto* edge = dynamic_cast<CEdge*>(element)) {
      ++edges;
      EXPECT_NEAR(edge->GetStartVertex()->GetPosition().z, 0.0, 0.002);
      EXPECT_NEAR(edge->GetEndVertex()->GetPosition().z, 0.0, 0.002);
    } else if (auto* instance = dynamic_cast<CComponentInstance*>(element)) {
      nested = instance;
    }
  }
  EXPECT_EQ(edges, 4);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetDefinition(), cutPart);
  const CPoint3d offset = nested->GetTransform().TransformedPoint({0, 0, 0});
  // The part stood at x = 10. The axes chosen within the plane may turn that offset, so its length
  // is tested and not its direction.
  EXPECT_NEAR(std::hypot(offset.x, offset.y), 10.0, 1e-9);
  EXPECT_NEAR(offset.z, 0.0, 1e-9);
  EXPECT_EQ(cutPart->GetEntityCount(), 4);
  EXPECT_EQ(slice->GetRoot()->GetTargetDefinition(), nullptr) << "targets are cleared";

  CSectionPlane* past = AddPlane(*root, CPlane3d(0, 0, 1, -50), false);
  EXPECT_EQ(past->GetSlice(false)->CreateGroup(&model, nullptr, u"Section", u"Cut"), nullptr);
}

TEST(SliceHelpersTest, FaceCutSegmentMergeAndClassifications) {
  // Collinear pieces that touch become one; a copy is absorbed.
  SlicePoints segments = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0}};
  // The third piece, 1 to 2, bridges 0 to 1 and 2 to 3, and the fourth is the same piece
  // backwards. One segment of length 3 remains; which end comes first is left open, hence the
  // fabs.
  MergeSegments(segments, 1e-20);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(std::fabs(segments[0].x - segments[1].x), 3.0);

  SlicePoints crossings;
  IntersectTrianglesWithPlane({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, CPlane3d(1, 0, 0, -1),
                              crossings);
  ASSERT_EQ(crossings.size(), 2u);
  EXPECT_NEAR(crossings[0].x, 1.0, 1e-12);
  EXPECT_NEAR(crossings[1].x, 1.0, 1e-12);

  const CPoint3d t0(0, 0, 0), t1(4, 0, 0), t2(0, 4, 0);
  // Near a corner a point is also near two edges, and the vertex answer wins. 0.0005 is inside the
  // tolerance, both here and for the edge below.
  EXPECT_EQ(ClassifyPointInTriangle({0.0005, 0, 0}, t0, t1, t2), kSliceOnVertex);
  EXPECT_EQ(ClassifyPointInTriangle({2, 0.0005, 0}, t0, t1, t2), kSliceOnEdge);
  EXPECT_EQ(ClassifyPointInTriangle({1, 1, 0}, t0, t1, t2), kSliceInside);
  EXPECT_EQ(ClassifyPointInTriangle({3, 3, 0}, t0, t1, t2), kSliceOutside);
  EXPECT_FALSE(IsPointInTriangles({1, 1, 0}, {t0, t1})) << "not in threes";

  const std::vector<std::pair<float, float>> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  EXPECT_EQ(ClassifyPointInPolygon2d(2, 2, square), kSliceInside);
  EXPECT_EQ(ClassifyPointInPolygon2d(6, 2, square), kSliceOutside);
  EXPECT_EQ(ClassifyPointInPolygon2d(4, 4, square), kSliceOnVertex);
}

// --- picking ----------------------------------------------------------------------------------------

// A pick along a ray: segments and points within 0.01 of the ray are hit.
class TestPickContext final : public entity_test::QuietPicker<IPickContext> {
 public:
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement*) const override { return true; }
  bool TakesEveryEdge() const override { return false; }
  int32_t GetState() const override { return 0; }
  CLine3d GetPickRay() const override { return ray; }
  double GetPickTolerance(const CPoint3d&) const override { return kTolerance; }
  int32_t TestPoint(const CPoint3d& p) override {
    points.push_back(p);
    return p.DistanceToLine(ray) < kTolerance ? kPickHit : 0;
  }
  int32_t TestSegment(const CPoint3d& a, const CPoint3d& b) override {
    segments.emplace_back(a, b);
    CPoint3d onRay;
    CPoint3d onSegment;
    CVector3d d = b - a;
    // Measured before Normalize turns d into a unit vector. With a unit direction the parameter t
    // is the distance from a, so 0..length covers exactly the segment: for one of length 4, a
    // closest point at t = 5 is a miss. A segment of zero length, or a ray for which ClosestPoints
    // fails, is a miss as well.
    const double length = d.Length();
    if (!d.Normalize()) return 0;
    const CLine3d line(a, CUnitVector3d(d));
    if (!ray.ClosestPoints(line, onRay, onSegment)) return 0;
    const double t = line.Parameter(onSegment);
    return t >= 0 && t <= length && onRay.Distance(onSegment) < kTolerance ? kPickHit : 0;
  }
  int32_t TestBox(const CBoundingBox3d&) override { return kPickHit; }
  int32_t TestLine(const kestor::geometry::CBoundedLine3d&) override { return 0; }
  CPlane3d GetBoundingPlane(int32_t) const override { return {}; }
  IDrawingContext* GetDrawingContext() const override { return nullptr; }
  const IRenderingSettings& GetRenderingOptions() const override { return *options; }
  const CSectionCutPlanes* GetSectionCutPlanes() const override { return &cuts; }

  CRenderingOptions* GetViewRenderingOptions() const override { return options; }
  CVector3d GetViewDirection() const override { return view; }
  double GetModelLengthOfPixels(const CPoint3d&, double pixels) const override { return pixels * pixelLength; }
  bool HasAreaReceiver() const override { return receiver; }
  bool OfferAreaPoint(const CPoint3d& p) override {
    area.push_back(p);
    return true;
  }
  void ReportHit(int32_t kind) override { kinds.push_back(kind); }

  static constexpr double kTolerance = 0.01;
  int32_t mode = kPickPoint;
  CLine3d ray;
  CVector3d view{0, 0, -1};
  double pixelLength = 0.01;
  bool receiver = true;
  CRenderingOptions* options = nullptr;
  CSectionCutPlanes cuts;
  std::vector<CPoint3d> points;
  std::vector<std::pair<CPoint3d, CPoint3d>> segments;
  std::vector<CPoint3d> area;
  std::vector<int32_t> kinds;
};

class PickTest : public SliceTest {
 protected:
  PickTest() { context.options = &options; }
  // Sets ray and view together so that they agree, and forgets only the reported kinds. The ray
  // gets a unit direction, while the view keeps the length it was given.
  void Aim(const CPoint3d& origin, const CVector3d& direction) {
    context.ray = CLine3d(origin, CUnitVector3d(direction));
    context.view = direction;
    context.kinds.clear();
  }
  TestPickContext context;
};

TEST_F(PickTest, APlaneNeitherShownNorCutIsPassedOver) {
  AddBox(*root, 0, 0, -1, 4, 4, 1);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, 0), false);
  options.SetDisplaySectionPlanes(false);
  Aim({2, 2, 10}, {0, 0, -1});
  for (int32_t mode : {1, 2, 3, 4}) {
    context.mode = mode;
    EXPECT_EQ(plane->Pick(static_cast<IPicker&>(context)), kPickCutAway);
  }
  EXPECT_TRUE(context.segments.empty());
  EXPECT_TRUE(context.area.empty());
  EXPECT_TRUE(context.kinds.empty());
  plane->SetSelected(true);
  context.mode = kPickPoint;
  EXPECT_EQ(plane->Pick(context), kPickHit) << "a selected plane is shown";
}

TEST_F(PickTest, FrameEdgesAreaAndArrows) {
  AddBox(*root, 0, 0, -1, 4, 4, 1);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, 0), false);
  options.SetDisplaySectionPlanes(true);
  plane->UpdateFrameRect();
  CPoint3d corners[4];
  plane->GetPickCorners(context, corners);
  // The frame is the box's footprint grown by a tenth of its mean side: 4.8 x 4.8.
  EXPECT_NEAR(corners[0].Distance(corners[1]), 4.8, 1e-9);
  EXPECT_NEAR(corners[1].Distance(corners[2]), 4.8, 1e-9);

  // A frame edge, from above: kind 1 at the ray's distance.
  const CPoint3d edgeMiddle = CPoint3d::Midpoint(corners[0], corners[1]);
  Aim(edgeMiddle + CVector3d(0, 0, 10), {0, 0, -1});
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.kinds, std::vector<int32_t>{kSectionPickFrame});
  // Measured to z = 0: the frame is picked in the plane itself, not in the plane shifted by 0.001
  // that cuts are made in.
  EXPECT_NEAR(plane->GetPickDepth(), 10.0, 1e-9);

  // Inside the frame: the area, after the arrows missed; the depth measures to the plane.
  Aim({2, 2, 7}, {0, 0, -1});
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.kinds, std::vector<int32_t>{kSectionPickArea});
  double nearest = 0;
  double farthest = 0;
  EXPECT_TRUE(plane->GetPickDepth(context, nearest, farthest));
  EXPECT_NEAR(nearest, 7.0, 1e-9);
  EXPECT_EQ(nearest, farthest);

  // An arrow at a corner, seen edge-on along the plane.
  Aim({2, 20, 0.05}, {0, -1, 0});
  CUnitVector3d x;
  CUnitVector3d y;
  plane->GetPlane().Normal().GetArbitraryAxes(x, y);
  // Works out where the arrow at corner 2 stands. Half the diagonal of the 4 by 4 by 2 box is 3,
  // and a twentieth of that gives a = 0.15; b is a divided by the root of 2, about 0.106.
  const double a = 0.05 * 0.5 * std::sqrt(16.0 + 16.0 + 4.0);
  const double b = a / std::sqrt(2.0);
  // e is the in-plane axis closer to y, the direction looked along, turned to point back at the
  // viewer; g is square to it within the plane, and o is g turned away from the centre.
  CVector3d e = std::fabs(x.y) >= std::fabs(y.y) ? CVector3d(x) : CVector3d(y);
  if (e.Dot(context.view) >= 0) e = -e;
  CVector3d g = plane->GetPlane().Normal().CrossProduct(e);
  const CPoint3d centre(2, 2, 0);
  const CVector3d o = (corners[2] - centre).Dot(g) >= 0 ? g : -g;
  const CPoint3d base = corners[2] + o * b;
  // The ray runs 0.5 * a = 0.075 above the plane, more than the 0.01 tolerance, so it cannot touch
  // a frame edge and only the arrow can give the hit. Starting 20 in front of the arrow makes the
  // depth 20.
  Aim(base + e * 20 + CVector3d(0, 0, 0.5 * a), -e);
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.kinds, std::vector<int32_t>{kSectionPickFrame});
  EXPECT_NEAR(plane->GetPickDepth(), 20.0, 1e-9);

  // Nothing near: missed.
  Aim({50, 50, 10}, {0, 0, -1});
  EXPECT_EQ(plane->Pick(context), 0);
  EXPECT_TRUE(context.kinds.empty());
  EXPECT_TRUE(plane->GetPickDepth(context, nearest, farthest));
  EXPECT_NEAR(nearest, 10.0, 1e-9) << "nothing hit: the distance to the plane";
}

TEST_F(PickTest, CutLinesAndCutFacesOfTheActivePlane) {
  AddBox(*root, 0, 0, 0, 4, 4, 4);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, -2));
  options.SetDisplaySectionPlanes(false);
  options.SetDisplaySectionCuts(true);
  options.SetSectionCutFilled(true);

  // Across the cut line of the side x = 0.
  Aim({-5, 2, 7.001}, {1, 0, -1});
  // From x = -5 the ray reaches x = 0 after dropping 5, at z = 2.001, right on the cut line; the
  // way there is 5 times the root of 2.
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.kinds, std::vector<int32_t>{kSectionPickCutLine});
  EXPECT_NEAR(plane->GetPickDepth(), 5.0 * std::sqrt(2.0), 1e-6);
  ASSERT_NE(plane->GetCachedSlice(), nullptr);
  EXPECT_TRUE(plane->GetCachedSlice()->HasFills());

  // Down onto the cut face.
  Aim({2, 2, 10}, {0, 0, -1});
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.kinds, std::vector<int32_t>{kSectionPickCutFace});

  // Without fills the face is not there to hit.
  options.SetSectionCutFilled(false);
  Aim({2, 2, 10}, {0, 0, -1});
  // The cached slice may still hold its triangles, since switching fills off does not make it out
  // of date; the result has to follow the option's present value.
  EXPECT_EQ(plane->Pick(context), 0);

  // The cut points and fills offered to a host.
  options.SetSectionCutFilled(true);
  context.points.clear();
  context.area.clear();
  EXPECT_FALSE(plane->OfferSlice(context, true)) << "the point test refuses points off the ray";
  // The ray at (2, 2) is far from every corner of the cut, so the first point is refused and the
  // offer stops before the other points and the fills.
  EXPECT_EQ(context.points.size(), 1u);
  EXPECT_TRUE(context.area.empty());
}

TEST_F(PickTest, WindowModesOfferTheFrame) {
  AddBox(*root, 0, 0, -1, 4, 4, 1);
  CSectionPlane* plane = AddPlane(*root, CPlane3d(0, 0, 1, 0), false);
  options.SetDisplaySectionPlanes(true);

  context.mode = kPickWindow;
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.area.size(), 4u) << "the four corners without cut planes";

  // Cut planes clip the frame's two triangles.
  CSectionPlane cutter;
  cutter.SetPlane(CPlane3d(1, 0, 0, -2));
  context.cuts.Push(&cutter);
  context.area.clear();
  EXPECT_EQ(plane->Pick(context), kPickHit);
  ASSERT_FALSE(context.area.empty());
  EXPECT_EQ(context.area.size() % 3, 0u);
  for (const CPoint3d& p : context.area) EXPECT_GE(p.x, 2.0 - 1e-9);
  context.receiver = false;
  EXPECT_EQ(plane->Pick(context), 0) << "no receiver";
  context.cuts.Pop();

  context.mode = kPickWindowNoBoxTest;
  context.segments.clear();
  EXPECT_EQ(plane->Pick(context), kPickHit);
  EXPECT_EQ(context.segments.size(), 4u);

  // An empty component's frame is grown from the 100-pixel size.
  CComponent* empty = new CComponent;
  // This component is not part of root, so the fixture does not erase it and the test does so at
  // the end.
  CSectionPlane* lone = AddPlane(*empty, CPlane3d(0, 0, 1, 0), false);
  lone->UpdateFrameRect();
  CPoint3d corners[4];
  lone->GetPickCorners(context, corners);
  EXPECT_NEAR(corners[0].Distance(corners[1]), 1.0 + 2 * 0.1, 1e-9) << "100 pixels, then a tenth of the mean side all round";
  EraseNow(empty);
}

TEST_F(PickTest, LabelQuadsPickAsFacesAtAPoint) {
  const CPoint3d quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  context.mode = kPickPoint;
  Aim(CPoint3d(1, 0.5, 5), CVector3d(0, 0, -1));
  EXPECT_EQ(PickQuadAsFace(context, quad, false, nullptr), kPickHit);
  Aim(CPoint3d(5, 5, 5), CVector3d(0, 0, -1));
  // A plain miss beside the 2 by 1 quad gives 0, whereas a quad that is cut away entirely gives
  // kPickCutAway.
  EXPECT_EQ(PickQuadAsFace(context, quad, false, nullptr), 0);

  // A cut plane keeping x > 3 leaves nothing of the quad.
  CSectionPlane cutter;
  cutter.SetPlane(CPlane3d(1, 0, 0, -3));
  context.cuts.Push(&cutter);
  Aim(CPoint3d(1, 0.5, 5), CVector3d(0, 0, -1));
  EXPECT_EQ(PickQuadAsFace(context, quad, false, nullptr), kPickCutAway);
}

TEST_F(PickTest, LabelQuadsInWindowMode) {
  const CPoint3d quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  context.mode = kPickWindowNoBoxTest;
  EXPECT_EQ(PickQuadAsFace(context, quad, false, nullptr), kPickHit);
  EXPECT_EQ(context.points.size(), 4u);

  // A cut plane across the quad: the kept part of each edge is offered by its ends.
  CSectionPlane cutter;
  cutter.SetPlane(CPlane3d(1, 0, 0, -1));
  context.cuts.Push(&cutter);
  context.points.clear();
  EXPECT_EQ(PickQuadAsFace(context, quad, false, nullptr), kPickHit);
  // The edge at x = 0 is lost, the one at x = 2 stays whole and the other two keep x from 1 to 2.
  // Three edges with two ends each make 6, so shared corners appear twice.
  EXPECT_EQ(context.points.size(), 6u) << "three edges keep a part";
  for (const CPoint3d& p : context.points) EXPECT_GE(p.x, 1.0 - 1e-9);

  // A quad lying in a cut plane is offered whole.
  CSectionPlane flat;
  flat.SetPlane(CPlane3d(0, 0, 1, 0));
  // The first cutter is still on the stack. Four points and not six show that a plane containing
  // the quad turns off clipping by the other one too.
  context.cuts.Push(&flat);
  context.points.clear();
  PickQuadAsFace(context, quad, false, nullptr);
  EXPECT_EQ(context.points.size(), 4u);
}

}  // namespace section_slice_test
}  // namespace annotation_test
