// Solid booleans on real boxes: volumes, closed results, placements, refusals and the fusion of an
// operand's separate pieces.
#include "BoolSolid.h"
#include "EditingTestSupport.h"
#include "EdgeUse.h"
#include "GridBox.h"
#include "SolidOrientation.h"

#include <cmath>
#include <memory>

namespace bool_solid_test {

using namespace editing_test;
using kestor::geometry::CBoundingBox3d;

// Each test builds boxes or prisms in the root, hands their placements to `CBoolSolid` or one of
// its free helper functions, and checks the outcome by measuring it. The fixture supplies both
// ends: `BoxInto`, `AddBox` and `Box` make operands, while `Volume`, `Closed`, `CountFaces` and
// the definition counters read results. Expected volumes are worked out by hand from the overlaps,
// so a change to an operand's corners needs its number changed too. Tests that loop over operation
// codes share one model, so definitions pile up between rounds and the counts are taken again
// inside the loop.
class BoolSolidTest : public EditingTest {
 protected:
  // The six faces of the box [lo, hi] into an empty component.
  static void BoxInto(CComponent& component, const CPoint3d& lo, const CPoint3d& hi) {
    std::vector<CPoint3d> points;
    for (int i = 0; i < 8; ++i) {
      // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary
      // 101) is therefore (hi.x, lo.y, hi.z), and the index table below depends on this numbering.
      points.emplace_back((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    }
    std::vector<FaceBuildPolygon> polygons(6);
    // Each side is wound so that its normal points out of the box. The first runs 0, 2, 3, 1,
    // along y and then along x, which gives -z for the bottom; the second runs 4, 5, 7, 6 and
    // gives +z for the top.
    const int32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int i = 0; i < 6; ++i) polygons[static_cast<std::size_t>(i)].corners.assign(sides[i], sides[i] + 4);
    // A fatal assertion returns from this helper only, so after a failure the caller still carries
    // on with whatever the component holds.
    ASSERT_TRUE(component.BuildFacesFromPoints(points, polygons, nullptr));
  }
  // A box in a component that already holds entities: built aside, then moved in.
  static void AddBox(CComponent& component, const CPoint3d& lo, const CPoint3d& hi) {
    auto* scratch = new CComponent;
    BoxInto(*scratch, lo, hi);
    std::vector<CEntity*> moved;
    // The entities are copied to a separate list first, because the loop takes them out of the
    // very container it would otherwise be walking.
    scratch->SnapshotEntities(moved);
    for (CEntity* entity : moved) {
      // An entity leaves its old component before it joins the new one, so it is never held by two
      // at once. Once the loop is done, scratch is empty and erasing it takes none of the box
      // along.
      scratch->RemoveEntity(static_cast<CDrawingElement*>(entity));
      component.Add(entity);
    }
    scratch->Erase();
  }
  // Every call makes a definition of its own, so two operands never share geometry. The corners
  // are stored in the definition's coordinates, which lets a test move the box afterwards through
  // the placement's transform alone.
  CComponentInstance* Box(const CPoint3d& lo, const CPoint3d& hi, const char16_t* name = u"Box") {
    CComponentDefinition* definition = model->CreateDefinition(kestor_ustring(name), 0);
    AddBox(*definition, lo, hi);
    CComponentInstance* instance = definition->CreateInstance();
    root->AddEntity(instance);
    return instance;
  }
  // The enclosed volume of a placement's definition, as placed.
  static double Volume(const CComponentInstance* instance) {
    double volume = 0;
    EXPECT_TRUE(instance->ComputeVolume(volume));
    // The sign is dropped, so the tests compare the size of the volume and not the direction in
    // which the faces are wound.
    return std::fabs(volume);
  }
  // Every edge of the content is used by exactly two faces.
  static bool Closed(const CComponent& component) {
    // The count makes a component without edges fail. Otherwise an empty result would pass as
    // closed, since no edge in it breaks the rule.
    int edges = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      // The walk goes over raw slots, and a slot can hold the marker value instead of an element.
      // It has to be skipped before `AsEdge` gets the pointer.
      if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
      if (const CEdge* edge = AsEdge(element)) {
        ++edges;
        if (edge->GetNumFaces() != 2) return false;
      }
    }
    return edges > 0;
  }
  static int CountFaces(const CComponent& component) {
    int faces = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      // The marker comparison stands first so that short-circuiting keeps `AsFace` away from a
      // marker slot.
      if (element != OrderedSet<CDrawingElement*>::Marker() && AsFace(element) != nullptr) ++faces;
    }
    return faces;
  }
  int CountDefinitions() const { return static_cast<int>(root->GetDefinitionList()->GetCount()); }
  bool HasDefinitionNamed(const char16_t* prefix) const {
    for (CComponentDefinitionBase* definition : root->GetListedDefinitions()) {
      // A match at position 0 means the name starts with the prefix, so a name with a suffix added
      // to it is found as well.
      if (definition->GetName().Find(kestor_ustring(prefix)) == 0) return true;
    }
    return false;
  }
};

TEST_F(BoolSolidTest, TwoOverlappingBoxesCombineByEachCode) {
  struct Case {
    int32_t code;
    double volume;
    bool keepsFirstPlacement;
  };
  // Each box has volume 8 and they share x from 1 to 2, which is 1 * 2 * 2 = 4. Code 1 gives that
  // common part, code 2 the union 8 + 8 - 4 = 12, code 3 the first less the second, 8 - 4 = 4.
  // Code 4 gives the common part again, but differs from code 1 in placement and in its treatment
  // of locks, as later tests show.
  for (const Case& c : {Case{1, 4, false}, Case{2, 12, false}, Case{3, 4, true}, Case{4, 4, true}}) {
    SCOPED_TRACE(c.code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
    // Counted after both boxes exist, so that their definitions are in the base number and only
    // the result's may come on top.
    const int before = CountDefinitions();
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, c.code, nullptr);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->GetDefinition(), nullptr);
    EXPECT_TRUE(Closed(*result->GetDefinition()));
    EXPECT_NEAR(Volume(result), c.volume, 1e-9);
    EXPECT_EQ(CountDefinitions(), before + 1) << "the operands' copies are gone; the result's definition stays";
    root->RemoveAndEraseEntity(result);
  }
}


// The prism over a counter-clockwise polygon of the ground, from z0 to z1, faces winding outwards.
CComponentInstance* PrismIn(CPlandrixModel& model, CComponent& root, const std::vector<std::pair<double, double>>& ring,
                            double z0, double z1) {
  const auto n = static_cast<int32_t>(ring.size());
  std::vector<CPoint3d> points;
  // The lower ring takes indices 0 to n - 1 and the upper ring n to 2n - 1, so n + i lies straight
  // above i.
  for (const double z : {z0, z1}) {
    for (const auto& [x, y] : ring) points.emplace_back(x, y, z);
  }
  std::vector<FaceBuildPolygon> polygons(static_cast<size_t>(n) + 2);
  // The bottom takes the ring backwards, from n - 1 down to 0, so that it faces down; the top
  // below takes it forwards and faces up.
  for (int32_t i = n; i-- > 0;) polygons[0].corners.push_back(i);
  for (int32_t i = 0; i < n; ++i) polygons[1].corners.push_back(n + i);
  for (int32_t i = 0; i < n; ++i) {
    // The modulo closes the ring. With n = 4 the last side, i = 3, gets j = 0 and the corners 3,
    // 0, 4, 7.
    const int32_t j = (i + 1) % n;
    polygons[static_cast<size_t>(i) + 2].corners = {i, j, n + j, n + i};
  }
  CComponentDefinition* definition = model.CreateDefinition(kestor_ustring(u"Prism"), 0);
  EXPECT_TRUE(definition->BuildFacesFromPoints(points, polygons, nullptr));
  CComponentInstance* instance = definition->CreateInstance();
  root.AddEntity(instance);
  return instance;
}

// Solids that are no axis-aligned boxes: a twelve-sided prism through a box, and a square prism
// turned by 45 degrees across one. Every result is closed and has the volume the shapes give.
TEST_F(BoolSolidTest, PrismsThatAreNotAxisAlignedCombineByVolume) {
  const double pi = std::acos(-1.0);
  std::vector<std::pair<double, double>> round;
  // Radius 0.5 about (1, 1) keeps the ring between 0.5 and 1.5, wholly inside the box's ground.
  // That is why its cases use the same number for area and inBox.
  for (int i = 0; i < 12; ++i) round.emplace_back(1 + 0.5 * std::cos(2 * pi * i / 12), 1 + 0.5 * std::sin(2 * pi * i / 12));
  // Twelve triangles of 0.5 * 0.25 * sin(30 degrees) each, 0.75 in total. It is the area of the
  // polygon, not of the circle around it.
  const double roundArea = 6 * 0.25 * std::sin(2 * pi / 12);
  const double r = std::sqrt(2.0);
  // A square of side 2 centred on (2, 1), in the middle of the box's side x = 2, with its corners
  // r from the centre. Its area is 2 * r * r = 4, and three of its corners lie outside the box's
  // ground.
  const std::vector<std::pair<double, double>> turned = {{2 + r, 1}, {2, 1 + r}, {2 - r, 1}, {2, 1 - r}};
  // Left of x = 2 the square is r - t wide at distance t from y = 1. Summed for y from 0 to 2 this
  // gives 2 * (r - 0.5) = 2r - 1, about 1.828.
  const double turnedInBox = 2 * r - 1;  // the part of the turned square over the box's ground
  struct Case {
    const char* what;
    const std::vector<std::pair<double, double>>* ring;
    double area;   // of the ring
    double inBox;  // of the ring over the box's ground
    int32_t code;
  };
  const Case cases[] = {
      {"round common part", &round, roundArea, roundArea, 1},
      {"round union", &round, roundArea, roundArea, 2},
      {"box less round", &round, roundArea, roundArea, 3},
      {"turned common part", &turned, 2 * r * r, turnedInBox, 1},
      {"turned union", &turned, 2 * r * r, turnedInBox, 2},
      {"box less turned", &turned, 2 * r * r, turnedInBox, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    // The prism reaches from z = -1 to 3, past the box at both ends, so no cap of it lies in a
    // face of the box.
    CComponentInstance* b = PrismIn(*model, *root, *c.ring, -1, 3);
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, c.code, nullptr);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result->GetDefinition(), nullptr);
    EXPECT_TRUE(Closed(*result->GetDefinition()));
    const double common = 2 * c.inBox;
    // The box is 2 high and the prism 4, hence the factors on inBox and area. For the round ring
    // the common part is 1.5, the union 8 + 3 - 1.5 = 9.5 and the difference 6.5.
    const double expected = c.code == 1 ? common : c.code == 2 ? 8 + 4 * c.area - common : 8 - common;
    EXPECT_NEAR(Volume(result), expected, 1e-6);
    root->RemoveAndEraseEntity(result);
  }
}

TEST_F(BoolSolidTest, TheResultIsPlacedByTheCodeAndNothingMovesInTheModel) {
  const CTransformation3d at = CTransformation3d::Translation(CVector3d(10, 5, 0));
  for (int32_t code : {1, 2, 3, 4}) {
    SCOPED_TRACE(code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
    // Both operands move by the same amount, so their overlap stays as it was and just the place
    // of the result is under test.
    a->SetTransform(at);
    b->SetTransform(at);
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, code, nullptr);
    ASSERT_NE(result, nullptr);
    CBoundingBox3d placed;
    result->AccumulateBounds(placed);
    // Along x the operands cover 10 to 12 and 11 to 13. The union spans 10 to 13, the common part
    // of codes 1 and 4 spans 11 to 12, and the difference of code 3 keeps 10 to 11.
    const double low = code == 2 ? 10 : code == 1 || code == 4 ? 11 : 10;
    const double high = code == 2 ? 13 : code == 1 || code == 4 ? 12 : 11;
    EXPECT_NEAR(placed.xmin, low, 1e-9);
    EXPECT_NEAR(placed.xmax, high, 1e-9);
    EXPECT_NEAR(placed.ymin, 5, 1e-9);
    EXPECT_NEAR(placed.zmax, 2, 1e-9);
    const CPoint3d origin = result->GetTransform().TransformedPoint(CPoint3d(0, 0, 0));
    // Codes 3 and 4 keep the first operand's origin even where the content starts elsewhere: under
    // code 4 the origin is at x = 10 while the solid begins at 11. Codes 1 and 2 get a fresh
    // origin at the minimum corner, so the definition's own bounds start at 0.
    if (code >= 3) {
      EXPECT_TRUE(origin.IsEqual(CPoint3d(10, 5, 0), 1e-9)) << "the first operand's placement";
    } else {
      EXPECT_TRUE(origin.IsEqual(CPoint3d(low, 5, 0), 1e-9)) << "the origin at the minimum corner";
      const CBoundingBox3d& own = result->GetDefinition()->GetBounds();
      EXPECT_NEAR(own.xmin, 0, 1e-9);
      EXPECT_NEAR(own.zmin, 0, 1e-9);
    }
    root->RemoveAndEraseEntity(result);
  }
}

TEST_F(BoolSolidTest, BoxesApartKeepTheFirstForDifferenceNothingForCommonPartAndBothForUnion) {
  struct Case {
    int32_t code;
    int faces;
  };
  for (const Case& c : {Case{3, 6}, Case{1, 0}, Case{2, 12}}) {
    SCOPED_TRACE(c.code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
    CComponentInstance* b = Box(CPoint3d(3, 0, 0), CPoint3d(4, 1, 1));
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, c.code, nullptr);
    // An empty common part still yields a placement, one whose definition has no faces. Null is
    // what the refusal tests expect instead.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CountFaces(*result->GetDefinition()), c.faces);
    if (c.faces > 0) {
      // A unit box has six faces and volume 1, so faces / 6 is the number of boxes left: 1 for the
      // difference and 2 for the union.
      EXPECT_NEAR(Volume(result), c.faces / 6.0, 1e-9);
    }
    if (c.code == 3) {
      CBoundingBox3d placed;
      result->AccumulateBounds(placed);
      EXPECT_NEAR(placed.xmax, 1, 1e-9) << "the first box stays";
    }
    root->RemoveAndEraseEntity(result);
  }
}

TEST_F(BoolSolidTest, ALockedSecondOperandIsRefusedUnlessTheCodeIgnoresTheLock) {
  for (int32_t code : {1, 2, 3, 4}) {
    SCOPED_TRACE(code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
    b->SetLocked(true);
    // Both counts are taken after the operands are set up, so any trace a refused run left in the
    // model would show as a difference.
    const int definitions = CountDefinitions();
    const int64_t entities = root->GetEntityCount();
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, code, nullptr);
    if (code < 4) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(CountDefinitions(), definitions);
      EXPECT_EQ(root->GetEntityCount(), entities);
      EXPECT_EQ(a->GetParent(), root);
      // A refused run leaves both operands in the root, so they are cleared here before the next
      // code builds its own pair.
      root->RemoveAndEraseEntity(a);
      root->RemoveAndEraseEntity(b);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_NEAR(Volume(result), 4, 1e-9);
    }
  }
}

TEST_F(BoolSolidTest, OperandsOfDifferentParentsAreRefusedAndNothingChanges) {
  CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
  CComponentDefinition* holder = model->CreateDefinition(kestor_ustring(u"Holder"), 0);
  CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
  // The second box is taken out of the root before the holder gets it, which leaves the two
  // operands with different parents. The counts below are read after this move.
  root->RemoveEntity(b);
  holder->AddEntity(b);
  const int definitions = CountDefinitions();
  const int64_t entities = root->GetEntityCount();
  CBoolSolid boolean;
  EXPECT_EQ(boolean.Run(*model, kestor_ustring(u"Result"), {a, b}, 2, nullptr), nullptr);
  EXPECT_EQ(boolean.OuterShell(*model, kestor_ustring(u"Result"), {a, b}, nullptr), nullptr);
  EXPECT_EQ(CountDefinitions(), definitions);
  EXPECT_EQ(root->GetEntityCount(), entities);
  EXPECT_EQ(holder->GetEntityCount(), 1);
}

TEST_F(BoolSolidTest, AnOperandOfTwoSeparateBoxesIsFusedFirstAndItsTemporariesGo) {
  // Both boxes lie loose in one definition, so the first operand is a single placement whose
  // content falls into two pieces that do not touch.
  CComponentDefinition* pair = model->CreateDefinition(kestor_ustring(u"Pair"), 0);
  AddBox(*pair, CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
  AddBox(*pair, CPoint3d(2, 0, 0), CPoint3d(3, 1, 1));
  CComponentInstance* a = pair->CreateInstance();
  root->AddEntity(a);
  CComponentInstance* bar = Box(CPoint3d(0.5, 0.25, 0.25), CPoint3d(2.5, 0.75, 0.75));
  CBoolSolid boolean;
  CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, bar}, 2, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(Closed(*result->GetDefinition()));
  // The bar has volume 2 * 0.5 * 0.5 = 0.5 and reaches 0.5 into each unit box, sharing 0.5 * 0.5 *
  // 0.5 = 0.125 with each. That leaves 2.25, joined into one solid.
  EXPECT_NEAR(Volume(result), 1 + 1 + 0.5 - 2 * 0.125, 1e-9);
  EXPECT_FALSE(HasDefinitionNamed(u"TempInstance"));
  EXPECT_FALSE(HasDefinitionNamed(u"TempGroup"));
}

TEST_F(BoolSolidTest, ABoxLessABarThroughItHasAWindow) {
  CComponentInstance* box = Box(CPoint3d(0, 0, 0), CPoint3d(3, 3, 3));
  // The bar sticks out of the box by 1 at both ends in y. Within the box it takes 1 * 3 * 1 = 3 of
  // the 27.
  CComponentInstance* bar = Box(CPoint3d(1, -1, 1), CPoint3d(2, 4, 2));
  CBoolSolid boolean;
  CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {box, bar}, 3, nullptr);
  ASSERT_NE(result, nullptr);
  CComponentDefinition* definition = result->GetDefinition();
  EXPECT_TRUE(Closed(*definition));
  EXPECT_NEAR(Volume(result), 27 - 3, 1e-9);
  int pierced = 0;
  for (CDrawingElement* element : EntitySlots(definition->GetEntities())) {
    CFace* face = element != OrderedSet<CDrawingElement*>::Marker() ? AsFace(element) : nullptr;
    // Normals here run along an axis, so 0.5 separates the sides facing along y from all others,
    // including the walls of the tunnel. The null test has to come before the normal is read.
    if (face == nullptr || std::fabs(face->GetNormal().y) < 0.5) continue;
    // Two loops mean an outline and one window. The sides at y = 0 and y = 3 should each have one,
    // which makes the 2 expected below.
    if (face->GetNumLoops() == 2) ++pierced;
  }
  EXPECT_EQ(pierced, 2);
}

TEST_F(BoolSolidTest, TheOuterShellOfOverlappingBoxesIsTheirSkin) {
  CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
  CComponentInstance* b = Box(CPoint3d(1, 0.5, 0.5), CPoint3d(3, 1.5, 1.5));
  CBoolSolid boolean;
  CComponentInstance* result = boolean.OuterShell(*model, kestor_ustring(u"Skin"), {a, b}, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(Closed(*result->GetDefinition()));
  // The second box has volume 2 * 1 * 1 = 2, of which half lies inside the first, so it adds 1 to
  // the 8.
  EXPECT_NEAR(Volume(result), 8 + 1, 1e-9);
}

TEST_F(BoolSolidTest, TheOuterShellOfASelectionMovesItIntoANewPlacement) {
  // This box goes into the root itself as loose faces and edges, while the second one is a
  // placement, so the selection mixes both kinds.
  AddBox(*root, CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
  CComponentInstance* inner = Box(CPoint3d(1, 0.5, 0.5), CPoint3d(3, 1.5, 1.5));
  CEntitySet selection;
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    // Edges are left out of the selection on purpose: the root is expected to hold nothing but the
    // result afterwards, so the edges of the chosen faces must go along with them.
    if (element != OrderedSet<CDrawingElement*>::Marker() && (AsFace(element) != nullptr || element == inner)) {
      selection.Insert(element);
    }
  }
  CBoolSolid boolean;
  CComponentInstance* result = boolean.OuterShellOfSelection(*model, kestor_ustring(u"Skin"), selection, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(root->GetEntityCount(), 1) << "only the result is left in the root";
  EXPECT_TRUE(Closed(*result->GetDefinition()));
  EXPECT_NEAR(Volume(result), 9, 1e-9);
  CEntitySet none;
  EXPECT_EQ(boolean.OuterShellOfSelection(*model, kestor_ustring(u"Skin"), none, nullptr), nullptr);
}

TEST_F(BoolSolidTest, OnlyFacesFartherThanATenthOfTheToleranceFromTheirPlaneAreTriangulated) {
  // The two values stand on either side of the limit. Three corners lie in the plane z = 0 given
  // to the face and the fourth is lifted by off. The 0.00015 in the checks merely tells the two
  // rounds apart.
  for (const double off : {0.0002, 0.0001}) {
    SCOPED_TRACE(off);
    auto* component = new CComponent;
    std::vector<CEdge*> ring = Ring(*component, {V(0, 0), V(1, 0), V(1, 1, off), V(0, 1)});
    Face(*component, ring, CPlane3d(0, 0, 1, 0));
    EXPECT_EQ(TriangulateWarpedFaces(*component), off > 0.00015);
    // A quad that is triangulated becomes two faces; one that is near enough to its plane stays a
    // single face.
    EXPECT_EQ(CountFaces(*component), off > 0.00015 ? 2 : 1);
    component->Erase();
  }
}

TEST_F(BoolSolidTest, ASegmentAlongTheBoundaryIsFoundBothWays) {
  auto* component = new CComponent;
  // A square with its bottom side split in two: the segment runs over two edges.
  std::vector<CEdge*> ring = Ring(*component, {V(0, 0), V(1, 0), V(2, 0), V(2, 2), V(0, 2)});
  CFace* face = Face(*component, ring, CPlane3d(0, 0, 1, 0));
  EXPECT_TRUE(IsSegmentOnFaceBoundary(CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), *face));
  EXPECT_TRUE(IsSegmentOnFaceBoundary(CPoint3d(2, 0, 0), CPoint3d(0, 0, 0), *face)) << "walked backwards";
  EXPECT_TRUE(IsSegmentOnFaceBoundary(CPoint3d(2, 2, 0), CPoint3d(0, 2, 0), *face));
  // Both ends are corners of the square, yet the diagonal between them crosses the inside, so
  // finding the end points on the boundary is not enough.
  EXPECT_FALSE(IsSegmentOnFaceBoundary(CPoint3d(0, 0, 0), CPoint3d(2, 2, 0), *face));
  EXPECT_FALSE(IsSegmentOnFaceBoundary(CPoint3d(0.5, 0.5, 0), CPoint3d(1, 1, 0), *face));
  component->Erase();
}

TEST_F(BoolSolidTest, SelectionChecksCountSolidsAndOrderByDistance) {
  CComponentInstance* far = Box(CPoint3d(5, 0, 0), CPoint3d(6, 1, 1));
  CComponentInstance* near = Box(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
  CComponentInstance* tie = Box(CPoint3d(0, 0, 0), CPoint3d(2, 1, 1));
  CEntitySet set;
  for (CEntity* entity : {static_cast<CEntity*>(far), static_cast<CEntity*>(near), static_cast<CEntity*>(tie)}) set.Insert(entity);
  EXPECT_EQ(CountSolidsInSet(set, false), 3);
  near->SetLocked(true);
  // With one of the three locked, the last argument decides: false leaves the locked placement out
  // and gives 2, true counts it and gives 3.
  EXPECT_EQ(CountSelectedSolids(set, near, false, false), 2);
  EXPECT_EQ(CountSelectedSolids(set, near, false, true), 3);
  near->SetLocked(false);

  // The farthest box comes first, so the input order cannot pass for the right answer. The other
  // two both start at the origin and form the tie.
  std::vector<CEntity*> input{far, near, tie};
  // The iterator owns its list, so it can also be built from a temporary. At the end `Next`
  // returns false and leaves the caller's pointer as it was.
  struct VectorIterator final : IEntityIterator {
    explicit VectorIterator(std::vector<CEntity*> items) : entities(std::move(items)) {}
    void Reset() override { next = 0; }
    bool Next(CEntity*& entity) override {
      if (next >= entities.size()) return false;
      entity = entities[next++];
      return true;
    }
    std::vector<CEntity*> entities;
    std::size_t next = 0;
  };
  VectorIterator walk(input);
  std::vector<CComponentInstance*> out;
  ASSERT_TRUE(OrderInstancesByDistance(walk, out));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], near) << "ties keep their input order";
  EXPECT_EQ(out[1], tie);
  EXPECT_EQ(out[2], far);
  std::vector<CComponentInstance*> none;
  auto* edge = new CEdge(V(0, 0), V(1, 0), false);
  root->AddEntity(edge);
  // One entity that is no placement makes the whole ordering fail, even with a valid placement
  // ahead of it.
  VectorIterator withEdge({near, edge});
  EXPECT_FALSE(OrderInstancesByDistance(withEdge, none));
  CEntitySet edgeSet;
  edgeSet.Insert(edge);
  EXPECT_EQ(CountSelectedSolids(edgeSet, nullptr, false, false), 0);
}


TEST_F(BoolSolidTest, LaterOperandsCombineWithTheResultSoFar) {
  struct Case {
    int32_t code;
    double volume;
  };
  // The union grows from x = 0 to 3 and then to 4, so 4 * 2 * 2 = 16. The common part shrinks from
  // 1 to 2 down to 1.5 to 2, so 0.5 * 2 * 2 = 2.
  for (const Case& c : {Case{2, 16}, Case{1, 2}, Case{3, 2}}) {
    SCOPED_TRACE(c.code);
    CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(2, 2, 2));
    CComponentInstance* b = Box(CPoint3d(1, 0, 0), CPoint3d(3, 2, 2));
    // For the union the third box overlaps the far end of the first result. For the other codes it
    // is larger than the operands in y and z, so it can cut them in x only.
    CComponentInstance* third = c.code == 2 ? Box(CPoint3d(2.5, 0, 0), CPoint3d(4, 2, 2))
                                            : Box(CPoint3d(1.5, -1, -1), CPoint3d(2.5, 3, 3));
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {a, b, third}, c.code, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(Closed(*result->GetDefinition()));
    // Difference: [0,2] less [1,3] leaves [0,1]; the third operand then takes nothing more.
    EXPECT_NEAR(Volume(result), c.code == 3 ? 4 : c.volume, 1e-9);
    for (CDrawingElement* element : EntitySlots(result->GetDefinition()->GetEntities())) {
      CFace* face = element != OrderedSet<CDrawingElement*>::Marker() ? AsFace(element) : nullptr;
      if (face != nullptr) {
        EXPECT_GE(bool_labels::Of(face), 3u) << "every face carries the label of its operand or merge";
      }
    }
    root->RemoveAndEraseEntity(result);
  }
}

// Hears what the operations tell an annotation attached to an operand's face.
class DetachRecorder final : public CDrawingElement, public IAttachedAnnotation {
 public:
  // Registering as a back reference on the target is how the operations find this annotation. The
  // destructor undoes it, unless a detach has already done so.
  explicit DetachRecorder(CEntity* target) : m_target(target) { AddBackReference(target, this); }
  ~DetachRecorder() override {
    if (m_target != nullptr) RemoveBackReference(m_target, this);
  }
  bool RefersIntoPlacement(const CEntity*) const override { return false; }
  void GatherReferencedEntities(CEntitySet&, bool) const override {}
  void ReplaceReferencedEntity(CEntity*, CEntity*) override {}
  void ReplaceReference(CEntity*, const EntityCopyMap*) override {}
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override {
    // An empty set with markOnly false is the signal to let go; other calls are ignored. Clearing
    // the target keeps the destructor from removing the back reference a second time.
    if (set.IsEmpty() && !markOnly) {
      ++detached;
      RemoveBackReference(m_target, this);
      m_target = nullptr;
    }
  }
  void TransformFollowing(const CTransformation3d&, const CTransformation3d&, int32_t, int32_t, const CInstancePath*) override {}
  CEntity* m_target;
  int detached = 0;
};

TEST_F(BoolSolidTest, AnnotationsOutsideAnOperandAreDetachedWhenItIsPrepared) {
  CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
  CFace* face = nullptr;
  for (CDrawingElement* element : EntitySlots(a->GetDefinition()->GetEntities())) {
    // Any face will do, so the loop simply keeps the last one it meets.
    if (element != OrderedSet<CDrawingElement*>::Marker() && AsFace(element) != nullptr) face = AsFace(element);
  }
  ASSERT_NE(face, nullptr);
  auto* outside = new DetachRecorder(face);
  // The recorder lives in the root while its face belongs to the operand's definition, and that is
  // what makes it an outside annotation.
  root->AddEntity(outside);
  DetachOutsideAnnotations(*model, *a->GetDefinition());
  EXPECT_EQ(outside->detached, 1);
  // The first call removed the back reference, so the second finds nothing to tell and the counter
  // stays at 1.
  DetachOutsideAnnotations(*model, *a->GetDefinition());
  EXPECT_EQ(outside->detached, 1) << "nothing is attached any more";
}

TEST_F(BoolSolidTest, StrippingKeepsFacesAndEdgesAndSolidPlacementsAreCounted) {
  CComponentInstance* a = Box(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
  CComponentInstance* b = Box(CPoint3d(2, 0, 0), CPoint3d(3, 1, 1));
  CComponentDefinition* holder = model->CreateDefinition(kestor_ustring(u"Holder"), 0);
  EXPECT_EQ(CountSolidInstances(*holder), 0) << "empty";
  root->RemoveEntity(a);
  root->RemoveEntity(b);
  holder->AddEntity(a);
  holder->AddEntity(b);
  EXPECT_EQ(CountSolidInstances(*holder), 2);
  CComponentInstance* outer = holder->CreateInstance();
  root->AddEntity(outer);
  CEntitySet one;
  one.Insert(outer);
  // The set holds only the outer placement, which has no faces of its own. With the third argument
  // true the count goes into it and finds the two boxes.
  EXPECT_EQ(CountSelectedSolids(one, nullptr, true, false), 2);
  EXPECT_EQ(CountSolidsInSet(one, true), 2);
  b->SetLocked(true);
  // One locked placement brings the count for the whole holder to 0, not to 1.
  EXPECT_EQ(CountSolidInstances(*holder), 0) << "a locked placement is not editable";
  b->SetLocked(false);

  CComponentInstance* nested = Box(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1));
  root->RemoveEntity(nested);
  // A placement inside the box's own definition is enough to stop it counting as an editable
  // solid. Stripping removes it and leaves the 6 faces and 12 edges of a plain box.
  a->GetDefinition()->AddEntity(nested);
  EXPECT_FALSE(a->IsEditableSolid(false));
  StripToFacesAndEdges(*a);
  EXPECT_TRUE(a->IsEditableSolid(false));
  EXPECT_EQ(a->GetDefinition()->GetEntityCount(), 6 + 12);
}

// Two boxes of quad grids shifted by fractions of a cell: the common part is one box again.
// Merging its grid back into six faces meets faces that another face's loop runs all around.
TEST_F(BoolSolidTest, TheCommonPartOfTwoGridBoxesMergesIntoOneBox) {
  constexpr int64_t m = 22;
  constexpr double half = static_cast<double>(m) / 2;
  CComponentInstance* operands[2] = {};
  // The second box is shifted by 11.25, 5.875 and 5.8125, so its grid lines never coincide with
  // those of the first. These offsets are exact in binary, so the corners carry no rounding of
  // their own.
  const CPoint3d corners[2] = {CPoint3d(0, 0, 0), CPoint3d(half + 0.25, half / 2 + 0.375, half / 2 + 0.3125)};
  for (int i = 0; i < 2; ++i) {
    CComponentDefinition* definition = model->CreateDefinition(kestor_ustring(u"Box"), 0);
    ASSERT_TRUE(BuildGridBox(*definition, m, corners[i]));
    operands[i] = definition->CreateInstance();
    root->AddEntity(operands[i]);
  }
  CBoolSolid boolean;
  CComponentInstance* result = boolean.Run(*model, kestor_ustring(u"Result"), {operands[0], operands[1]}, 1, nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(Closed(*result->GetDefinition()));
  // Faces and edges are counted together, so a grid edge left over from an incomplete merge would
  // show up here.
  EXPECT_EQ(result->GetDefinition()->GetEntityCount(), 6 + 12);
  EXPECT_EQ(CountFaces(*result->GetDefinition()), 6);
  // Each factor is what remains of the side m after the shift: 10.75 * 16.125 * 16.1875, about
  // 2806.
  EXPECT_NEAR(Volume(result), (m - half - 0.25) * (m - half / 2 - 0.375) * (m - half / 2 - 0.3125), 1e-6);
}

}  // namespace bool_solid_test
