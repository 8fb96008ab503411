// The face operations that change topology, the volume of a placed solid and the outlines a
// cutting definition finds on its glue plane, on real faces in real components.

#include "ComponentBehavior.h"
#include "ComponentTestSupport.h"
#include "RingsTestSupport.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PerimeterFinder.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

namespace face_editing_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

// Whether every edge of the face is run once each way by the faces on it.
bool RunsBothWays(const CEdge* edge) {
  // Looks at the first use and its partner. No use at all, or a use without a different partner,
  // counts as false. With one face running the edge from b to c and the other from c to b, the
  // reversed flags differ and the answer is true.
  const auto* first = static_cast<const CEdgeUse*>(edge->GetFirstEdgeUse());
  const auto* second = first != nullptr ? first->GetPartnerUse() : nullptr;
  return second != nullptr && second != first && first->IsReversed() != second->IsReversed();
}

class FaceEditingTest : public EntityTest {
 protected:
  // The fixture is built anew for every test, so recording is off at the start of each one.
  FaceEditingTest() { DisableUndoRecording(); }
};

// --- merging -------------------------------------------------------------------------------------

TEST_F(FaceEditingTest, MergingAcrossAnEdgeMakesOneLoopAndKeepsTheLargerFacesPaint) {
  struct Case {
    const char* name;
    bool paintKept;    // the surviving face (the unit square) is painted
    bool paintOther;   // the absorbed face (the 2 x 1 rectangle) is painted and textured
    bool takesOthers;  // the survivor ends with the absorbed face's material
  };
  // The last flag tells the rule. A painted survivor takes what the larger face has, even when
  // that is no material at all, as in the third case. An unpainted survivor stays unpainted
  // although the larger face has paint.
  for (const Case& c : {Case{"unpainted survivor", false, true, false}, Case{"both painted", true, true, true},
                        Case{"only the survivor painted", true, false, true}}) {
    SCOPED_TRACE(c.name);
    ComponentPtr component(new CComponent);
    auto* mine = new CMaterial;
    mine->SetName(u"Mine");
    auto* theirs = new CMaterial;
    theirs->SetName(u"Theirs");
    component->GetMaterialManager()->AddMaterial(mine);
    component->GetMaterialManager()->AddMaterial(theirs);
    Rings rings(component.get());
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c3 = V(3, 0);
    CVertex* d = V(3, 1);
    CVertex* e = V(1, 1);
    CVertex* f = V(0, 1);
    CFace* kept = rings.Face({a, b, e, f});
    CFace* absorbed = rings.Face({b, c3, d, e});
    if (c.paintKept) kept->SetMaterial(mine);
    if (c.paintOther) {
      absorbed->SetMaterial(theirs);
      TextureProjection side;
      // Any matrix that leaves the side filled would do: the test later asks only whether the side
      // is empty, not what it holds.
      side.SetMatrix(kestor::geometry::CMatrix3x3::Translation(0.5, 0));
      SetFaceTextureCoordsSide(absorbed, true, side);
    }
    // The side both rings already run, from (1, 0) to (1, 1). It is the edge the merge takes out.
    CEdge* shared = rings.Edge(b, e);
    kept->MergeFace(absorbed, shared);
    // MergeFace takes over the other face's outline but leaves the face itself in the component,
    // so the caller removes it.
    component->RemoveAndEraseEntity(absorbed);
    ASSERT_EQ(kept->GetNumLoops(), 1);
    // Two rings of 4 corners share b and e, so 4 + 4 - 2 = 6. Those two stay as corners although
    // they now lie on straight sides.
    EXPECT_EQ(kept->GetNumVertices(), 6);
    EXPECT_NEAR(kept->GetArea(), 3.0, 1e-9);
    EXPECT_EQ(shared->GetNumFaces(), 0);
    EXPECT_EQ(kept->GetNormal().z, 1.0);
    // Comes to theirs only when both faces are painted; in the other two cases the survivor ends
    // without material.
    CMaterialBase* expected = c.takesOthers ? (c.paintOther ? theirs : nullptr) : nullptr;
    EXPECT_EQ(kept->GetMaterial(), expected);
    const CFaceTextureCoords* coords = GetFaceTextureCoords(kept);
    // The texture placement goes with the material: it arrives only if the material was taken and
    // the absorbed face had one.
    EXPECT_EQ(coords != nullptr && !coords->IsSideEmpty(true), c.takesOthers && c.paintOther);
  }
}

TEST_F(FaceEditingTest, MergingBringsTheOtherFacesHolesAlong) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* a = V(0, 0);
  CVertex* b = V(4, 0);
  CVertex* c = V(8, 0);
  CVertex* d = V(8, 4);
  CVertex* e = V(4, 4);
  CVertex* f = V(0, 4);
  CFace* kept = rings.Face({a, b, e, f});
  CFace* absorbed = rings.Face({b, c, d, e});
  // The hole lies wholly in the absorbed half, so the survivor can have it only by taking the loop
  // over.
  rings.Hole(absorbed, {V(5, 1), V(7, 1), V(7, 3), V(5, 3)});
  kept->MergeFace(absorbed, rings.Edge(b, e));
  component->RemoveAndEraseEntity(absorbed);
  ASSERT_EQ(kept->GetNumLoops(), 2);
  EXPECT_FALSE(kept->GetLoop(1)->IsOuter());
  // The loop must name its new owner, or it would still point at the face that was just erased.
  EXPECT_EQ(kept->GetLoop(1)->GetFace(), kept);
  // Two 4 x 4 halves give 32 and the 2 x 2 hole takes 4 away.
  EXPECT_NEAR(kept->GetArea(), 32.0 - 4.0, 1e-9);
}

TEST_F(FaceEditingTest, AHoleTouchingTheOuterLoopBecomesANotch) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(3, 0);
  CVertex* d = V(4, 0);
  // The bottom side is broken at (1, 0) and (3, 0), so that the hole below can run along the very
  // same edge b-c and not just lie on top of it.
  CFace* face = rings.Face({a, b, c, d, V(4, 4), V(0, 4)});
  rings.Hole(face, {b, V(1, 2), V(3, 2), c});
  ASSERT_EQ(face->GetNumLoops(), 2);
  face->MergeTouchingLoops();
  ASSERT_EQ(face->GetNumLoops(), 1);
  // The joined ring leaves the bottom at b, climbs through (1, 2) and (3, 2), and comes back at c:
  // the 6 outer corners plus the 2 upper corners of the hole.
  EXPECT_EQ(face->GetNumVertices(), 8);
  EXPECT_NEAR(face->GetArea(), 16.0 - 4.0, 1e-9);
  EXPECT_EQ(rings.Edge(b, c)->GetNumFaces(), 0) << "the shared edge is no longer used";
}

// --- splitting -----------------------------------------------------------------------------------

TEST_F(FaceEditingTest, ABridgedHoleSplitsBackIntoAHole) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* corner = V(0, 0);
  CFace* face = rings.Face({corner, V(4, 0), V(4, 4), V(0, 4)});
  CVertex* holeCorner = V(1, 1);
  // Listed clockwise as seen from above, against the direction of the outer ring.
  CLoop* hole = rings.Hole(face, {holeCorner, V(1, 3), V(3, 3), V(3, 1)});
  CEdge* bridge = rings.Edge(corner, holeCorner);
  // Each of the two loops is named with the vertex where it is opened and the edge it is entered
  // by. The bridge serves for both, as it joins the two vertices.
  ASSERT_TRUE(face->MergeLoopsAtVertices(corner, bridge, face->GetOuterLoop(), holeCorner, bridge, hole));
  ASSERT_EQ(face->GetNumLoops(), 1);
  // Four outer corners and four of the hole, plus a second visit to each end of the bridge: 4 + 4
  // + 2 = 10. The two passes of the bridge cancel in the area, which stays 16 - 4.
  EXPECT_EQ(face->GetNumVertices(), 10) << "the ring passes the bridge both ways";
  EXPECT_NEAR(face->GetArea(), 12.0, 1e-9);

  // The inverse of the merge above: taking out both passes of the bridge leaves two separate
  // rings, and the returned one is the hole.
  CLoop* split = face->SplitAtEdge(bridge);
  ASSERT_NE(split, nullptr);
  EXPECT_FALSE(split->IsOuter());
  ASSERT_EQ(face->GetNumLoops(), 2);
  EXPECT_EQ(face->GetLoop(1), split);
  EXPECT_EQ(bridge->GetNumFaces(), 0);
  EXPECT_NEAR(face->GetArea(), 12.0, 1e-9);
  EXPECT_FALSE(split->IsCounterClockwise(face->GetNormal())) << "a hole runs clockwise";
}

TEST_F(FaceEditingTest, AChainAcrossAFaceSplitsItAndTheHolesGoWithTheirSide) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* a = V(0, 0);
  CVertex* b = V(8, 0);
  CVertex* c = V(8, 4);
  CVertex* d = V(0, 4);
  CVertex* top = V(4, 4);
  CVertex* bottom = V(4, 0);
  // The chain must end on vertices of the outer loop, so bottom and top are made corners of the
  // ring from the start.
  CFace* face = rings.Face({a, bottom, b, c, top, d});
  rings.Hole(face, {V(5, 1), V(7, 1), V(7, 3), V(5, 3)});
  rings.Hole(face, {V(1, 1), V(3, 1), V(3, 3), V(1, 3)});
  CEdge* cut = rings.Edge(bottom, top);
  // The chain is passed as a count and an array; a single edge is its own array of one.
  CFace* made = face->SplitWithEdgeChain(1, &cut, face->GetOuterLoop());
  ASSERT_NE(made, nullptr);
  // The new face is handed back without being in the component, and adding it is left to the
  // caller.
  component->Add(made);
  EXPECT_EQ(cut->GetNumFaces(), 2);
  EXPECT_TRUE(RunsBothWays(cut));
  EXPECT_EQ(face->GetNumLoops(), 2);
  EXPECT_EQ(made->GetNumLoops(), 2);
  // Each half is 4 x 4 with a 2 x 2 hole, so 12 on both sides. The test holds whichever half stays
  // with the old face, but a hole left on the wrong side would show in the loop counts.
  EXPECT_NEAR(face->GetArea(), 12.0, 1e-9);
  EXPECT_NEAR(made->GetArea(), 12.0, 1e-9);
  EXPECT_EQ(made->GetNormal().z, 1.0);
  // A hole that changes sides must be given its new owner, and the one that stays must keep the
  // old.
  EXPECT_EQ(made->GetLoop(1)->GetFace(), made);
  EXPECT_EQ(face->GetLoop(1)->GetFace(), face);
}

// --- orientation and neighbours -------------------------------------------------------------------

TEST_F(FaceEditingTest, FacesRunningASharedEdgeAlikeEndUpRunningItApart) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(1, 1);
  CVertex* d = V(0, 1);
  CFace* first = rings.Face({a, b, c, d});
  // Folded up along b-c, with the corners listed so that b-c is run the same way.
  CFace* second = rings.Face({b, c, V(1, 1, 1), V(1, 0, 1)}, CPlane3d(1, 0, 0, -1));
  CEdge* shared = rings.Edge(b, c);
  // Makes sure the start is wrong: both rings run from b to c, so without the repair the later
  // check could not pass.
  ASSERT_FALSE(RunsBothWays(shared));
  first->OrientConnectedFresh();
  EXPECT_TRUE(RunsBothWays(shared));
  // The face the call is made on sets the direction and the neighbour is the one turned over.
  EXPECT_FALSE(first->IsReversed());
  EXPECT_TRUE(second->IsReversed());
  EXPECT_EQ(first->FindSharedEdge(second), shared);
  // Goes from the first face's own use of the edge to the face on the far side.
  EXPECT_EQ(first->FindNeighbourAcross(static_cast<CEdgeUse*>(shared->FindEdgeUseInFace(first))), second);
}

TEST_F(FaceEditingTest, AFaceFillingAHoleFindsIt) {
  ComponentPtr component(new CComponent);
  Rings rings(component.get());
  CFace* host = rings.Face({V(0, 0), V(4, 0), V(4, 4), V(0, 4)});
  std::vector<CVertex*> inner = {V(1, 1), V(3, 1), V(3, 3), V(1, 3)};
  CLoop* hole = rings.Hole(host, inner);
  // Built on the same vertices as the hole, so filler and hole run the same four edges.
  CFace* filler = rings.Face(inner);
  EXPECT_EQ(filler->FindMatchingInnerLoop(), hole);
  // The host lies around the hole and does not fill it, so its own hole is no answer for it.
  EXPECT_EQ(host->FindMatchingInnerLoop(), nullptr);
  // Off the plane no hole matches.
  CFace* tilted = rings.Face({inner[0], inner[1], V(3, 1, 1)}, CPlane3d(0, -1, 0, 1));
  // This triangle stands on the hole's side from (1, 1) to (3, 1) in the plane y = 1, so one
  // shared edge is not enough for a match.
  EXPECT_EQ(tilted->FindMatchingInnerLoop(), nullptr);
}

// --- volume --------------------------------------------------------------------------------------

// The unit cube with outward planes, or without its top.
void UnitBox(CComponent& component, bool open) {
  Rings rings(&component);
  CVertex* v[8];
  // The bits of the index are the coordinates: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5,
  // binary 101, is (1, 0, 1).
  for (int i = 0; i < 8; ++i) v[i] = V(i & 1, (i >> 1) & 1, (i >> 2) & 1);
  // The ring has to run counter-clockwise as seen from outside to agree with its plane. For the
  // bottom that means from below: (0, 0, 0), (0, 1, 0), (1, 1, 0), (1, 0, 0).
  rings.Face({v[0], v[2], v[3], v[1]}, CPlane3d(0, 0, -1, 0));
  if (!open) rings.Face({v[4], v[5], v[7], v[6]}, CPlane3d(0, 0, 1, -1));
  rings.Face({v[0], v[1], v[5], v[4]}, CPlane3d(0, -1, 0, 0));
  rings.Face({v[2], v[6], v[7], v[3]}, CPlane3d(0, 1, 0, -1));
  rings.Face({v[0], v[4], v[6], v[2]}, CPlane3d(-1, 0, 0, 0));
  rings.Face({v[1], v[3], v[7], v[5]}, CPlane3d(1, 0, 0, -1));
}

TEST_F(FaceEditingTest, APlacedBoxMeasuresItsScaledVolume) {
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("Box");
  root->GetDefinitionList()->Add(definition);
  UnitBox(*definition, false);
  CComponentInstance* instance = Place(definition, *root);
  instance->SetTransform(CTransformation3d::Translation(CVector3d(5, -3, 2)) * CTransformation3d::Scaling(2, 2, 2));
  double volume = -1;
  ASSERT_TRUE(instance->ComputeVolume(volume));
  // The unit cube doubled in three directions gives 2 x 2 x 2 = 8. The translation adds nothing.
  EXPECT_NEAR(volume, 8.0, 1e-9);
  const CTransformation3d stretch = CTransformation3d::Scaling(1, 1, 3);
  // The extra transformation comes on top of the placement's own scaling, so 8 x 3 = 24.
  ASSERT_TRUE(instance->ComputeVolume(volume, &stretch));
  EXPECT_NEAR(volume, 24.0, 1e-9);
  Unplace(instance);
}

TEST_F(FaceEditingTest, AFlippedFaceCountsOutwardsAndAnOpenBoxHasNoVolume) {
  ComponentPtr root(new CComponent);
  auto* closed = MakeDefinition("Closed");
  auto* open = MakeDefinition("Open");
  root->GetDefinitionList()->Add(closed);
  root->GetDefinitionList()->Add(open);
  UnitBox(*closed, false);
  UnitBox(*open, true);
  std::unique_ptr<IEntityIterator> entities(closed->NewIterator());
  for (CEntity* entity = nullptr; entities->Next(entity);) {
    if (entity->GetClassId() == kClassFace) {
      // One reversed face is enough, and it does not matter which the iterator finds first. If its
      // part were summed with the stored direction, it would count against the other five.
      static_cast<CFace*>(entity)->Reverse();
      break;
    }
  }
  CComponentInstance* placedClosed = Place(closed, *root);
  CComponentInstance* placedOpen = Place(open, *root);
  double volume = -1;
  ASSERT_TRUE(placedClosed->ComputeVolume(volume));
  EXPECT_NEAR(volume, 1.0, 1e-9);
  // Set back because the closed box has just written its volume here, and the next check must see
  // whether the failed call writes.
  volume = -1;
  EXPECT_FALSE(placedOpen->ComputeVolume(volume));
  EXPECT_EQ(volume, -1) << "untouched";
  Unplace(placedClosed);
  Unplace(placedOpen);
}

// --- perimeter finder ----------------------------------------------------------------------------

// A face finder over edges in z = 0: from each side of the edge it walks on, turning at every
// vertex to the first edge clockwise from the way it came, and makes a face of every ring it
// closes counter-clockwise that no face already bounds.
class PlanarFaceFinder final : public IFaceFinder {
 public:
  PlanarFaceFinder(IEntityIterator& faces, std::vector<CEdge*>& edges) : m_faces(faces), m_edges(edges) {}

  bool FindFaces(CEdge* edge) override {
    // Forgets the faces of the last call without deleting them; they belong to whoever asked for
    // them.
    m_made.clear();
    // Starting at either end walks the edge in both directions, which covers the region on each
    // side of it. An edge between two regions can so yield two faces in one call.
    for (CVertex* from : {edge->GetStartVertex(), edge->GetEndVertex()}) {
      std::vector<CEdge*> ring;
      if (Walk(edge, from, ring) && !Bounded(ring)) {
        m_made.push_back(new CFace(static_cast<int32_t>(ring.size()), ring.data(), kUp));
      }
    }
    return !m_made.empty();
  }
  int32_t GetFaceCount() const override { return static_cast<int32_t>(m_made.size()); }
  CFace* GetFace(int32_t index) const override { return m_made[static_cast<size_t>(index)]; }

 private:
  static double Angle(const CVertex* from, const CVertex* to) {
    const CPoint3d p = from->GetPosition();
    const CPoint3d q = to->GetPosition();
    // Direction from one vertex to the other in the plane, between -pi and pi.
    return std::atan2(q.y - p.y, q.x - p.x);
  }
  bool Walk(CEdge* first, CVertex* from, std::vector<CEdge*>& ring) const {
    CEdge* edge = first;
    CVertex* at = from;
    double area = 0;
    // The bound ends a walk that runs into a cycle without coming back to its start. A simple ring
    // over all the edges still closes within it.
    for (size_t steps = 0; steps <= m_edges.size(); ++steps) {
      CVertex* to = edge->GetOtherVertex(at);
      const CPoint3d p = at->GetPosition();
      const CPoint3d q = to->GetPosition();
      // Sums to twice the signed area of the ring, positive when it runs counter-clockwise.
      area += p.x * q.y - q.x * p.y;
      ring.push_back(edge);
      const double back = Angle(to, at);
      CEdge* next = nullptr;
      // Larger than any turn, which is 2 pi at most, so the first candidate is always taken.
      double best = 4 * std::numbers::pi;
      for (CEdge* candidate : to->GetEdgeList()) {
        // Going back along the same edge is allowed only at a dead end, where the vertex has no
        // other edge.
        if (candidate == edge && to->GetNumEdges() > 1) continue;
        // How far clockwise the candidate lies from the way back, brought into the range above 0
        // up to 2 pi. Coming from (0, 0) to (3, 0), the way back points at pi. An edge going up
        // turns by pi / 2 and one going straight on by pi, so the walk goes up and keeps the
        // region on its left.
        double turn = back - Angle(to, candidate->GetOtherVertex(to));
        while (turn <= 0) turn += 2 * std::numbers::pi;
        if (turn < best) {
          best = turn;
          next = candidate;
        }
      }
      if (next == nullptr) return false;
      // Both the edge and the starting vertex must match, since a walk can pass its first edge in
      // the other direction. The ring around the outside of a figure closes as well, but with
      // negative area, and is turned down here.
      if (next == first && to == from) return area > 0;
      edge = next;
      at = to;
    }
    return false;
  }
  bool Bounded(const std::vector<CEdge*>& ring) const {
    // The iterator is shared by all calls and stands wherever the last search left it.
    m_faces.Reset();
    for (CEntity* entity = nullptr; m_faces.Next(entity);) {
      auto* face = static_cast<CFace*>(entity);
      // An equal number of vertices together with every ring edge in the outer loop means the same
      // ring. The iterator must deliver faces only, as the cast above does not check.
      if (face == nullptr || face->GetNumVertices() != static_cast<int32_t>(ring.size())) continue;
      if (std::all_of(ring.begin(), ring.end(), [&](CEdge* e) { return face->GetOuterLoop()->UsesEdge(e); })) return true;
    }
    // Faces made earlier in this same call are looked at too, since the iterator need not deliver
    // them.
    return std::any_of(m_made.begin(), m_made.end(), [&](CFace* face) {
      return std::all_of(ring.begin(), ring.end(), [&](CEdge* e) { return face->GetOuterLoop()->UsesEdge(e); });
    });
  }

  IEntityIterator& m_faces;
  std::vector<CEdge*>& m_edges;
  std::vector<CFace*> m_made;
};

IFaceFinder* MakePlanarFaceFinder(IEntityIterator& faces, std::vector<CEdge*>& edges) {
  return new PlanarFaceFinder(faces, edges);
}

class PerimeterFinderTest : public FaceEditingTest {
 protected:
  // The factory in use is saved before the test's own replaces it, and the destructor puts it
  // back, so other tests in the program are not affected.
  PerimeterFinderTest() : m_previous(GetFaceFinderFactory()) { SetFaceFinderFactory(&MakePlanarFaceFinder); }
  ~PerimeterFinderTest() override { SetFaceFinderFactory(m_previous); }

  // A cutting definition in the root's list.
  CComponentDefinition* Cutter(CComponent& root, const char* name) {
    CComponentDefinition* definition = MakeDefinition(name);
    definition->GetBehavior()->SetCutsOpening(true);
    root.GetDefinitionList()->Add(definition);
    return definition;
  }
  static CPerimeterFinder* Finder(CComponentDefinition* definition) {
    // Gives null if the definition has no finder or one of another type, so callers check before
    // use.
    return dynamic_cast<CPerimeterFinder*>(definition->GetPerimeterFinder());
  }

 private:
  FaceFinderFactory m_previous;
};

TEST_F(PerimeterFinderTest, OutlinesOnTheGluePlaneBecomeOpenings) {
  struct Case {
    const char* name;
    std::function<void(CComponent&, Rings&)> draw;
    int openings;
    double area;
  };
  const std::vector<Case> cases = {
      {"nothing on the plane",
       [](CComponent&, Rings& rings) {
         // The ring lies one unit above the plane, and the upright edge only touches the plane
         // with one end. Neither can bound anything on it.
         rings.Ring({V(0, 0, 1), V(1, 0, 1), V(1, 1, 1)});
         rings.Edge(V(0, 0), V(0, 0, 2));
       },
       0, 0},
      {"a rectangle with a dangling edge",
       [](CComponent&, Rings& rings) {
         // The tail of two edges hangs on a corner of the ring and must not disturb the outline,
         // which measures 3 x 2 = 6.
         CVertex* corner = V(0, 0);
         rings.Ring({corner, V(3, 0), V(3, 2), V(0, 2)});
         CVertex* tail = V(-1, -1);
         rings.Edge(corner, tail);
         rings.Edge(tail, V(-2, -1));
       },
       1, 6},
      {"two rectangles sharing a side",
       [](CComponent&, Rings& rings) {
         // Both rings use the same edge between b and e. The two regions, 2 x 2 and 3 x 2, become
         // one opening of 10, without the side between them.
         CVertex* b = V(2, 0);
         CVertex* e = V(2, 2);
         rings.Ring({V(0, 0), b, e, V(0, 2)});
         rings.Ring({b, V(5, 0), V(5, 2), e});
       },
       1, 10},
      {"a rectangle inside another",
       [](CComponent&, Rings& rings) {
         // The inner ring does not become a hole: the opening has the full 6 x 4 = 24, not 23.
         rings.Ring({V(0, 0), V(6, 0), V(6, 4), V(0, 4)});
         rings.Ring({V(1, 1), V(2, 1), V(2, 2), V(1, 2)});
       },
       1, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentPtr root(new CComponent);
    CComponentDefinition* window = Cutter(*root, "Window");
    Rings rings(window);
    c.draw(*window, rings);
    const int64_t before = window->GetEntityCount();
    CPerimeterFinder* finder = Finder(window);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(finder->GetNumOpenings(), c.openings);
    EXPECT_EQ(finder->GetTotalNumOpenings(), c.openings);
    EXPECT_EQ(window->GetEntityCount(), before) << "the definition's own geometry is left alone";
    if (c.openings != 1) continue;
    CFace* opening = finder->GetOpeningFace(0);
    ASSERT_NE(opening, nullptr);
    EXPECT_EQ(opening->GetNumLoops(), 1);
    EXPECT_NEAR(opening->GetArea(), c.area, 1e-9);
    EXPECT_EQ(opening->GetNormal().z, -1.0) << "against the plane normal";
    EXPECT_EQ(opening->GetParent(), nullptr);
    // Edges that bound no opening, such as the tail or the shared side, must not be left in the
    // finder's list.
    for (CEdge* edge : finder->GetEdges()) EXPECT_GT(edge->GetNumFaces(), 0);
    const int32_t n = finder->GetOpeningNumVertices(0);
    // Three numbers for each vertex, so the z of vertex i is at 3 * i + 2. The outline lies in z =
    // 0 and the shift by 10 must show in all of them.
    std::vector<double> points(static_cast<size_t>(3 * n));
    finder->GetOpeningPoints(0, points.data(), CTransformation3d::Translation(CVector3d(0, 0, 10)));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(points[static_cast<size_t>(3 * i + 2)], 10.0);
  }
}

TEST_F(PerimeterFinderTest, NestedCuttersOnTheSamePlaneAreListedNotCut) {
  ComponentPtr root(new CComponent);
  CComponentDefinition* outer = Cutter(*root, "Frame");
  CComponentDefinition* inner = Cutter(*root, "Pane");
  // Made without Cutter, so it never asks to cut an opening.
  CComponentDefinition* plain = MakeDefinition("Plain");
  root->GetDefinitionList()->Add(plain);
  Rings paneRings(inner);
  paneRings.Ring({V(0, 0), V(1, 0), V(1, 1), V(0, 1)});
  CComponentInstance* same = Place(inner, *outer);
  CComponentInstance* flipped = Place(inner, *outer);
  // Half a turn about the x axis keeps the pane in z = 0 but upside down, which still counts as
  // being on the plane.
  flipped->SetTransform(CTransformation3d::Rotation(CPoint3d(0, 0, 0), kestor::geometry::CUnitVector3d(1, 0, 0), std::numbers::pi));
  CComponentInstance* lifted = Place(inner, *outer);
  lifted->SetTransform(CTransformation3d::Translation(CVector3d(0, 0, 1)));
  CComponentInstance* notCutting = Place(plain, *outer);
  CPerimeterFinder* finder = Finder(outer);
  ASSERT_NE(finder, nullptr);
  // The frame has no edges of its own, so the openings of the panes must not be reported as its
  // own.
  EXPECT_EQ(finder->GetNumOpenings(), 0);
  ASSERT_EQ(finder->GetNumInstances(), 2);
  EXPECT_EQ(finder->GetInstance(0), same);
  EXPECT_EQ(finder->GetInstance(1), flipped);
  EXPECT_EQ(finder->GetTotalNumOpenings(), 2) << "one opening of the pane, twice";
  for (CComponentInstance* instance : {same, flipped, lifted, notCutting}) Unplace(instance);
}

}  // namespace face_editing_test
