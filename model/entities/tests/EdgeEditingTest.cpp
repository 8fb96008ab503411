/*
 * Checks topology edits on edges against small hand-built models: folding twins, splitting,
 * erasing, joining, dividing, changing a length and repairing duplicates. A test builds vertices,
 * edges and faces through the fixture's helpers, performs one edit, then checks which entities
 * survive, how many uses each edge has and whether the loops still close. The fixture installs its
 * own face operations in the global slot and restores the earlier ones afterwards. Erased entities
 * stay readable through the undo double, so the tests may question a pointer after its entity was
 * destroyed.
 */
#include "BackReferenceTable.h"
#include "EdgeFaceOperations.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace edge_editing_test {

using namespace entity_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

constexpr double kPi = std::numbers::pi;

// Holds what it is given; erasing goes through the open undo operation, which keeps the erased
// entities (marked destroyed) until the test ends.
class EditComponent final : public CComponentBase {
 public:
  // Erases at once and reports success without a condition. There is no relationship map here, so
  // unlike TestComponent it cuts no relationships first.
  bool RemoveAndEraseEntity(CDrawingElement* element) override {
    removed.push_back(element);
    element->Erase();
    return true;
  }
  CRelationshipMap* GetRelationshipMap() const override { return nullptr; }
  void AddEntity(CDrawingElement* element) override {
    element->SetParent(this);
    added.push_back(element);
  }
  // Counts additions; erasing an element does not lower it.
  int64_t GetEntityCount() const override { return static_cast<int64_t>(added.size()); }
  IEntityIterator* NewIterator() override { return nullptr; }
  void GetComponentDefinitions(std::vector<CComponentBase*>&) const override {}
  CComponentBase* GetPlacedDefinition(const CDrawingElement*) const override { return nullptr; }
  int32_t GetClassId() const override { return kClassComponent; }
  // Counts the calls and ignores the point, so a test can see that an edit asked for the bounds to
  // be checked.
  void InvalidateBoundsIfOutside(const CPoint3d&) override { ++boundsChecks; }

  bool WasRemoved(const CEntity* entity) const { return std::find(removed.begin(), removed.end(), entity) != removed.end(); }

  std::vector<CDrawingElement*> added;
  std::vector<CDrawingElement*> removed;
  int boundsChecks = 0;
};

// The face steps through the loops' own surgery, as the face editing code does it.
class LoopFaceOperations final : public IEdgeFaceOperations {
 public:
  // Goes from the edge to its use in the face, then to that use's loop, and lets the loop split
  // itself. Null comes back if the edge is not in the face or the loop makes no new ring.
  CLoop* SplitAtEdge(CFace& face, CEdge& edge) override {
    // Counts attempts, including those that return null below.
    ++splits;
    CEdgeUseBase* use = edge.FindEdgeUseInFace(&face);
    auto* loop = use != nullptr ? static_cast<CLoop*>(use->GetLoop()) : nullptr;
    CLoop* made = loop != nullptr ? loop->SplitAtEdge(&edge) : nullptr;
    if (made == nullptr) return nullptr;
    // A ring that turns out to be an outer boundary needs a face of its own, made in the same
    // plane. Any other ring becomes a hole of the face that was split. The new face is not added
    // to a component here; callers reach it through the returned loop.
    if (made->IsOuter()) {
      new CFace(face.GetPlane(), made);
    } else {
      face.AddInnerLoop(made);
    }
    return made;
  }
  // Joins the two loops that meet at the edge and leaves `other` standing; erasing it is up to the
  // caller. If the edge is missing from either face, nothing but the counter changes.
  void MergeFace(CFace& face, CFace& other, CEdge& edge) override {
    ++merges;
    auto* mine = static_cast<CLoop*>(edge.GetLoopInFace(&face));
    auto* theirs = static_cast<CLoop*>(edge.GetLoopInFace(&other));
    if (mine != nullptr && theirs != nullptr) mine->MergeLoop(*theirs, &edge);
  }
  // The loop of `use` survives and is returned. Both uses must belong to a loop, as neither
  // pointer is tested.
  CLoop* MergeLoopsAtEdge(CFace& face, CEdgeUse& use, CEdgeUse& otherUse) override {
    auto* mine = static_cast<CLoop*>(use.GetLoop());
    auto* theirs = static_cast<CLoop*>(otherUse.GetLoop());
    mine->MergeLoop(*theirs, use.GetEdge());
    // Comes after the merge, because MergeLoop still has to read the other loop and take over its
    // uses.
    face.RemoveLoop(theirs, true);
    return mine;
  }
  int splits = 0;
  int merges = 0;
};

// Fixture that owns the component, the undo double and the face operations, and offers short
// helpers for building geometry. Elements reach the final clean-up either through
// `component.added` or through Track.
class EdgeEditTest : public EntityTest {
 protected:
  // The initializer reads the current operations before the body replaces them. The other way
  // round the fixture would save its own object and leave a dangling pointer behind for the next
  // test.
  EdgeEditTest() : m_installed(GetEdgeFaceOperations()) { SetEdgeFaceOperations(&m_operations); }
  ~EdgeEditTest() override {
    // Undoes whatever a test installed, null included. It comes before the erasing, so the
    // clean-up runs with the library's operations.
    SetEdgeFaceOperations(m_installed);
    // What the test left alive goes now: faces first (with loops and uses), then edges (with
    // vertices and curves).
    std::vector<CDrawingElement*> all = m_made;
    all.insert(all.end(), component.added.begin(), component.added.end());
    // Two passes over the same list: the first erases faces, the second everything else.
    for (bool faces : {true, false}) {
      for (CDrawingElement* element : all) {
        // An element is skipped if it is already gone or belongs to the other pass. The state is
        // asked right before erasing, since an earlier erase, or an entry listed twice, may have
        // dealt with it already.
        if (element->IsDestroyed() || (dynamic_cast<CFace*>(element) != nullptr) != faces) continue;
        element->Erase();
      }
    }
    // The list is static and would otherwise carry its entries into the next test.
    CurveCheckList::Clear();
  }

  // Vertices are not registered anywhere; they go with their edges. One that never gets an edge
  // has to be erased by the test itself.
  CVertex* V(double x, double y, double z = 0) { return new CVertex(P(x, y, z)); }
  // Makes a new edge even if the two vertices are already joined, which is how the tests get
  // twins.
  CEdge* Edge(CVertex* a, CVertex* b) {
    auto* edge = new CEdge(a, b, false);
    component.AddEntity(edge);
    return edge;
  }
  // A face over the vertices in order, reusing edges that already join them.
  CFace* Face(const std::vector<CVertex*>& corners, const CPlane3d& plane = CPlane3d(0, 0, 1, 0)) {
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < corners.size(); ++i) {
      CVertex* a = corners[i];
      // The modulo closes the ring: with four corners, corner 3 is joined to corner 0.
      CVertex* b = corners[(i + 1) % corners.size()];
      // The search finds an edge whichever way it runs. That is how two faces listed one after the
      // other come to share an edge.
      CEdge* edge = a->FindEdgeTo(b);
      edges.push_back(edge != nullptr ? edge : Edge(a, b));
    }
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane);
    component.AddEntity(face);
    return face;
  }
  // Uses exactly the edges given, in that order. Tests with twins need this, because Face would
  // look up an edge by its vertices and might pick the wrong one of the two.
  CFace* FaceFrom(std::vector<CEdge*> edges) {
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0));
    component.AddEntity(face);
    return face;
  }
  // For elements without a parent, which the component's list does not know and the destructor
  // would miss.
  void Track(CDrawingElement* element) { m_made.push_back(element); }
  static bool Alive(const CEntity* entity) { return !entity->IsDestroyed(); }
  // Every use's end is the next use's start.
  static bool RingIsClosed(const CLoop& loop) {
    bool closed = true;
    // Once false, `closed` stays false through the remaining uses. A loop without uses counts as
    // closed.
    loop.ForEachEdgeUse([&](CEdgeUse* use) {
      closed = closed && use->GetEndVertex() == use->GetNext()->GetStartVertex();
      return closed;
    });
    return closed;
  }

  // Declared first, so that they outlive the entities that use them.
  CMaterial red;
  CMaterial blue;
  CLayer hiddenLayer;
  // Declared before the component and so destroyed after it. It is also still there while the
  // destructor body erases the leftovers.
  FakeUndoManager undo;
  EditComponent component;
  LoopFaceOperations m_operations;

  // The library's own face operations.
  IEdgeFaceOperations* m_installed;

 private:
  std::vector<CDrawingElement*> m_made;
};

// --- folding --------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, FoldingHandsOverUsesAndVisibility) {
  ActiveModel model;
  struct Case {
    bool opposite;
    bool keptHidden;
    bool otherHidden;
    bool hiddenAfter;
  };
  // The merged edge is hidden only if both were: visible with hidden gives visible in either
  // order, and hidden with hidden stays hidden. The opposite direction is covered for both
  // outcomes.
  for (const Case& c : {Case{false, false, true, false}, Case{true, true, false, false}, Case{true, true, true, true}}) {
    SCOPED_TRACE(c.opposite);
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CEdge* kept = Edge(a, b);
    // Built before the twin exists, so the lookup by vertices can only find `kept`.
    Face({a, b, V(0.5, 1)});
    CEdge* other = c.opposite ? Edge(b, a) : Edge(a, b);
    CVertex* d = V(0.5, -1);
    // The other two edges follow the twin's direction: b to d to a when it runs from a to b, and a
    // to d to b when it runs back.
    FaceFrom({other, Edge(c.opposite ? a : b, d), Edge(d, c.opposite ? b : a)});
    kept->SetHidden(c.keptHidden);
    other->SetHidden(c.otherHidden);
    // Fetched before the merge, because afterwards the folded edge has no uses left to ask.
    auto* moved = static_cast<CEdgeUse*>(other->GetFirstEdgeUse());
    const bool wasReversed = moved->IsReversed();
    ProbeEntity referrer;
    AddBackReference(other, &referrer);

    kept->MergeWith(other, &component);
    EXPECT_EQ(moved->GetEdge(), kept);
    // The flag flips exactly when the edges run opposite ways. An unreversed use of the edge from
    // b to a must be reversed on the edge from a to b to keep its direction: false != true gives
    // true.
    EXPECT_EQ(moved->IsReversed(), wasReversed != c.opposite) << "the use still runs from b to a";
    EXPECT_EQ(kept->GetNumFaces(), 2);
    EXPECT_EQ(other->GetFirstEdgeUse(), nullptr);
    EXPECT_EQ(kept->IsHidden(), c.hiddenAfter);
    ASSERT_FALSE(referrer.notices.empty());
    EXPECT_EQ(referrer.notices.front().code, kBackRefMerged);
    EXPECT_EQ(referrer.notices.front().data, kept);
    // The referrer lives for one pass of the loop, so its entry must leave the table before it is
    // destroyed.
    RemoveBackReference(other, &referrer);
  }

  // An edge between other vertices is left alone.
  CEdge* kept = Edge(V(5, 0), V(6, 0));
  // One common vertex is not enough: both start at (5, 0), but one ends at (6, 0) and the other at
  // (7, 1).
  CEdge* stranger = Edge(kept->GetStartVertex(), V(7, 1));
  Face({stranger->GetStartVertex(), stranger->GetEndVertex(), V(5, 3)});
  kept->MergeWith(stranger, &component);
  EXPECT_EQ(stranger->GetNumFaces(), 1);
}

TEST_F(EdgeEditTest, FoldingTwoEdgesOfOneCurveLeavesItOneEdgeShorter) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(2, 1);
  CEdge* twin = Edge(a, b);
  CEdge* ab = Edge(a, b);
  CEdge* bc = Edge(b, c);
  auto* curve = new CCurve;
  for (CEdge* edge : {twin, ab, bc}) edge->SetCurve(curve);
  // The edge about to be folded away is the curve's start edge, so the fold has to pass that role
  // on to `ab` as well as drop the edge from the curve.
  curve->SetStartEdge(twin);
  curve->SetEndEdge(bc);

  ab->MergeWith(twin, &component);
  EXPECT_EQ(curve->GetEdgeCount(), 2);
  EXPECT_EQ(curve->GetStartEdge(), ab);
  EXPECT_EQ(twin->GetCurve(), nullptr);
  EXPECT_GT(undo.Operation().ChangesOf(curve), 0);

  // An edge of another curve dissolves that curve.
  auto* lone = new CCurve;
  // Runs against `ab` and is the sole edge of its curve. Folding it leaves that curve with no edge
  // at all, while `ab` stays in its own curve of two.
  CEdge* third = Edge(b, a);
  third->SetCurve(lone);
  lone->SetStartEdge(third);
  lone->SetEndEdge(third);
  ab->MergeWith(third, &component);
  EXPECT_EQ(third->GetCurve(), nullptr);
  EXPECT_TRUE(lone->IsDestroyed());
  EXPECT_EQ(curve->GetEdgeCount(), 2);
}

TEST_F(EdgeEditTest, FoldingALoopOntoItselfRemovesTheSpike) {
  // The loop a b a c d runs out to b along one edge and back along its twin.
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CEdge* out = Edge(a, b);
  CEdge* back = Edge(b, a);
  CVertex* c = V(-1, 0);
  CVertex* d = V(0, -1);
  // Built by hand, since Face would use one edge for both a to b and b to a.
  auto* loop = new CLoop;
  CEdgeUse* use = nullptr;
  // Each use is chained to the one before it, and the first gets null. The braces create the edges
  // from left to right, which gives the ring a, b, a, c, d with five uses.
  for (CEdge* edge : {out, back, Edge(a, c), Edge(c, d), Edge(d, a)}) use = new CEdgeUse(edge, false, use, loop);
  auto* face = new CFace(CPlane3d(0, 0, 1, 0), loop);
  component.AddEntity(face);
  ASSERT_EQ(loop->GetNumEdgeUses(), 5);

  out->MergeWith(back, &component);
  // After the fold both uses of the spike lie on `out`, and one split at that edge cuts them off:
  // five uses less two leaves three.
  EXPECT_EQ(m_operations.splits, 1);
  EXPECT_EQ(out->GetNumFaces(), 0) << "the spike left the loop";
  EXPECT_EQ(loop->GetNumEdgeUses(), 3);
  EXPECT_TRUE(RingIsClosed(*loop));
  EXPECT_TRUE(Alive(face)) << "three vertices are left";
  EXPECT_TRUE(Alive(out)) << "it has a parent";
}

// --- splitting ------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, SplittingFoldsAnEdgeThatAlreadyJoinsTheVertexToAnEnd) {
  CVertex* a = V(0, 0);
  CVertex* b = V(2, 0);
  CVertex* v = V(1, 0);
  CEdge* ab = Edge(a, b);
  CFace* top = Face({a, b, V(1, 1)});
  // Runs from v to a, against `ab`, so the fold also has to cope with opposite directions. The
  // face below picks this edge up through the lookup.
  CEdge* va = Edge(v, a);
  Face({v, a, V(0.5, -1)});

  // The split shortens `ab` to a-v, which `va` already joins, so `va` is folded into it. The new
  // edge takes the rest, v-b.
  CEdge* added = ab->Split(v);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(ab->GetEndVertex(), v);
  EXPECT_EQ(added->GetStartVertex(), v);
  EXPECT_EQ(added->GetEndVertex(), b);
  EXPECT_EQ(added->GetParent(), &component);
  EXPECT_TRUE(va->IsDestroyed());
  int between = 0;
  // Looks at a's edges that also touch v. Two of them would mean that the duplicate survived the
  // split.
  for (CEdge* edge : a->GetEdgeList()) between += edge->UsesVertex(v) ? 1 : 0;
  EXPECT_EQ(between, 1);
  EXPECT_EQ(ab->GetNumFaces(), 2) << "the uses of both";
  // The new edge borders the upper triangle alone. That triangle goes from three uses to four,
  // because one side now consists of two edges.
  EXPECT_EQ(added->GetNumFaces(), 1);
  EXPECT_EQ(top->GetOuterLoop()->GetNumEdgeUses(), 4);
  EXPECT_TRUE(RingIsClosed(*top->GetOuterLoop()));

  // By now v is the end of `ab`, so there is no inside point left to split at.
  EXPECT_EQ(ab->Split(v), nullptr) << "at its own vertex";
}

TEST_F(EdgeEditTest, SplittingAtAPointNeedsAPointInsideTheSegment) {
  struct Case {
    CPoint3d at;
    bool splits;
  };
  // Both points sit beside the middle of the segment from (0, 0) to (2, 0). A distance of 0.002 is
  // refused and 0.0005 accepted, so the tolerance lies between the two.
  for (const Case& c : {Case{P(1, 0.002), false}, Case{P(1, 0.0005), true}}) {
    SCOPED_TRACE(c.at.y);
    CVertex* a = nullptr;
    CVertex* b = nullptr;
    {
      // The vertices need this as well, because a change of `b` is among those the undo operation
      // is asked about at the end.
      UndoRecordingSuspendScope suspend;
      a = V(0, 0);
      b = V(2, 0);
    }
    CEdge* ab = nullptr;
    CFace* face = nullptr;
    auto* curve = new CCurve;
    {
      // Made outside the operation, so that it records the changes.
      UndoRecordingSuspendScope suspend;
      ab = Edge(a, b);
      face = Face({a, b, V(1, 1)});
      ab->SetCurve(curve);
      // A curve with a single edge has it as start and end. The split must leave the start alone
      // and move the end to the new edge.
      curve->SetStartEdge(ab);
      curve->SetEndEdge(ab);
    }
    auto* use = ab->GetFirstEdgeUse();
    auto* v = new CVertex(c.at);

    CEdge* added = ab->SplitAtPoint(v);
    if (!c.splits) {
      EXPECT_EQ(added, nullptr);
      EXPECT_EQ(ab->GetEndVertex(), b);
      // The refused vertex has no edge through which the clean-up could reach it.
      v->Erase();
      continue;
    }
    ASSERT_NE(added, nullptr);
    // Without a parent the edge is not in the component's list, so it is registered here to be
    // erased at the end.
    Track(added);
    EXPECT_EQ(added->GetParent(), nullptr) << "the caller adds it";
    EXPECT_EQ(curve->GetEdgeCount(), 2);
    EXPECT_EQ(curve->GetStartEdge(), ab);
    EXPECT_EQ(curve->GetEndEdge(), added);
    EXPECT_EQ(face->GetOuterLoop()->GetNumEdgeUses(), 4);
    EXPECT_TRUE(RingIsClosed(*face->GetOuterLoop()));
    // The list type is spelled out because the pointers have different types, from which a plain
    // brace list could not be deduced.
    for (CEntity* changed : std::initializer_list<CEntity*>{ab, b, use, curve}) EXPECT_GT(undo.Operation().ChangesOf(changed), 0);
  }
  CVertex* a = V(5, 0);
  CEdge* edge = Edge(a, V(6, 0));
  EXPECT_EQ(edge->SplitAtPoint(a), nullptr) << "its own vertex";
}

// --- erasing --------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, ErasingBetweenCoplanarFacesMergesThem) {
  // Two of the runs install the library's own operations, so these have to be registered before
  // the test starts.
  ASSERT_NE(m_installed, nullptr);
  // Covers healing with both sets of operations and one run without healing. The cast gives all
  // three pairs the same type, which the brace list needs.
  for (auto [heal, operations] : {std::pair{true, m_installed}, std::pair{true, static_cast<IEdgeFaceOperations*>(&m_operations)},
                                  std::pair{false, m_installed}}) {
    SCOPED_TRACE(heal);
    SetEdgeFaceOperations(operations);
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c = V(1, 1);
    CVertex* d = V(0, 1);
    // Two unit squares side by side that share the edge from (1, 0) to (1, 1).
    CFace* left = Face({a, b, c, d});
    CFace* right = Face({b, V(2, 0), V(2, 1), c});
    CEdge* shared = b->FindEdgeTo(c);
    ASSERT_EQ(shared->GetNumFaces(), 2);
    CFace* kept = nullptr;
    CFace* absorbed = nullptr;
    // Asked before erasing, to learn which face should stay. The test accepts either one, but the
    // erase has to keep to this choice.
    ASSERT_TRUE(shared->FindCoplanarFacePair(kept, absorbed, true));

    EXPECT_TRUE(shared->EraseMergingFaces(&component, true, heal));
    EXPECT_TRUE(shared->IsDestroyed());
    EXPECT_TRUE(Alive(kept));
    EXPECT_TRUE(absorbed->IsDestroyed());
    EXPECT_TRUE(kept == left || kept == right);
    // Healing joins the two straight runs through b and c.
    EXPECT_EQ(kept->GetNumVertices(), heal ? 4 : 6);
    EXPECT_TRUE(RingIsClosed(*kept->GetOuterLoop()));
    // Without healing the outline has the six vertices (0, 0), (1, 0), (2, 0), (2, 1), (1, 1) and
    // (0, 1). The two at x = 1 lie in the middle of straight sides, and healing takes them out.
    EXPECT_EQ(b->IsDestroyed(), heal);
  }
}

// A 3 x 3 grid whose eight outer quads are merged into one face across all but one of the edges
// between them: that face's single loop runs around the middle quad and along the edge left
// (once each way), so that every edge of the middle quad is shared with it in one run.
// Merging the two, whichever loop survives, cuts the run out and leaves each ring whole.
TEST_F(EdgeEditTest, AFaceWhoseNeighbourRunsAllAroundItMergesAndBothRingsStayWhole) {
  // Each loop's ring: its own uses, alive, each ending where the next starts.
  const auto whole = [](const CLoop& loop) {
    bool ok = RingIsClosed(loop);
    loop.ForEachEdgeUse([&](CEdgeUse* use) {
      ok = ok && Alive(use) && use->GetLoop() == &loop;
      return ok;
    });
    return ok;
  };
  // The first two values call MergeLoop directly, once with each loop as the survivor. The last
  // two take the whole path through the edge, with the test's face operations and then with the
  // library's.
  enum class Via { kKeepAround, kKeepMiddle, kEraseEdge, kEraseEdgeLibraryFaces };
  for (const Via via : {Via::kKeepAround, Via::kKeepMiddle, Via::kEraseEdge, Via::kEraseEdgeLibraryFaces}) {
    SCOPED_TRACE(static_cast<int>(via));
    // Chosen before the grid is built, so the merges that prepare the outer face run through the
    // same operations as the step under test.
    SetEdgeFaceOperations(via == Via::kEraseEdgeLibraryFaces ? m_installed : &m_operations);
    CVertex* g[4][4];
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 4; ++j) g[i][j] = V(i, j);
    }
    CFace* quads[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) quads[i][j] = Face({g[i][j], g[i + 1][j], g[i + 1][j + 1], g[i][j + 1]});
    }
    // The edges between neighbouring outer quads, going round; the first one stays.
    const std::pair<CVertex*, CVertex*> between[] = {{g[1][0], g[1][1]}, {g[2][0], g[2][1]}, {g[3][1], g[2][1]},
                                                     {g[3][2], g[2][2]}, {g[2][3], g[2][2]}, {g[1][3], g[1][2]},
                                                     {g[0][2], g[1][2]}, {g[0][1], g[1][1]}};
    // Starts at 1 to spare the first edge. Seven erased edges turn eight quads into one face.
    // Erasing the eighth too would cut the outline from the inner ring and leave two loops.
    for (size_t k = 1; k < std::size(between); ++k) {
      // Healing is off so that every grid vertex survives; the lookups through `g` further down
      // depend on that.
      ASSERT_TRUE(between[k].first->FindEdgeTo(between[k].second)->EraseMergingFaces(&component, true, false));
    }
    CFace* middle = quads[1][1];
    CFace* around = nullptr;
    // Which quad absorbs the others is left open, so the survivor is found by looking for the one
    // living face besides the middle.
    for (auto& row : quads) {
      for (CFace* face : row) {
        if (face != middle && Alive(face)) around = face;
      }
    }
    ASSERT_NE(around, nullptr);
    auto* aroundLoop = static_cast<CLoop*>(around->GetOuterLoop());
    auto* middleLoop = static_cast<CLoop*>(middle->GetOuterLoop());
    ASSERT_EQ(around->GetNumLoops(), 1);
    // Twelve uses for the outline, three on each side; two for both sides of the spared edge; four
    // round the middle quad.
    ASSERT_EQ(aroundLoop->GetNumEdgeUses(), 12 + 2 + 4);
    ASSERT_TRUE(whole(*aroundLoop));

    // The bottom side of the middle quad. All four sides are shared with the outer face, so
    // merging at this one has to remove the whole run.
    CEdge* shared = g[1][1]->FindEdgeTo(g[2][1]);
    if (via == Via::kKeepAround || via == Via::kKeepMiddle) {
      CLoop* kept = via == Via::kKeepAround ? aroundLoop : middleLoop;
      CLoop* absorbed = via == Via::kKeepAround ? middleLoop : aroundLoop;
      kept->MergeLoop(*absorbed, shared);
      // The outline and both sides of the edge left stay; the shared run's other copy stays
      // with the absorbed loop, to go with its face.
      EXPECT_EQ(kept->GetNumEdgeUses(), 12 + 2);
      EXPECT_TRUE(whole(*kept));
      EXPECT_EQ(absorbed->GetNumEdgeUses(), 4);
      EXPECT_TRUE(whole(*absorbed));
      continue;
    }
    CFace* kept = nullptr;
    CFace* absorbed = nullptr;
    ASSERT_TRUE(shared->FindCoplanarFacePair(kept, absorbed, true));
    ASSERT_TRUE(shared->EraseMergingFaces(&component, true, false));
    EXPECT_TRUE(absorbed->IsDestroyed());
    ASSERT_TRUE(Alive(kept));
    ASSERT_EQ(kept->GetNumLoops(), 1);
    // Eighteen uses less the four of the shared run, whichever of the two faces was kept.
    EXPECT_EQ(kept->GetOuterLoop()->GetNumEdgeUses(), 12 + 2);
    EXPECT_TRUE(whole(*static_cast<CLoop*>(kept->GetOuterLoop())));
    // The middle quad's other sides bound no face now.
    for (const auto& [a, b] : {std::pair{g[2][1], g[2][2]}, std::pair{g[2][2], g[1][2]}, std::pair{g[1][2], g[1][1]}}) {
      EXPECT_EQ(a->FindEdgeTo(b)->GetNumFaces(), 0);
    }
    // The count goes by uses, so an edge passed twice by one loop reports 2 although there is a
    // single face.
    EXPECT_EQ(between[0].first->FindEdgeTo(between[0].second)->GetNumFaces(), 2) << "both sides in the one loop";
  }
}

TEST_F(EdgeEditTest, ErasingBetweenFacesAtAnAngleErasesThemUnlessOnAHiddenLayer) {
  // Set once for both runs; the layer has no effect until the second run puts the wall on it.
  hiddenLayer.hidden = true;
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    CVertex* a = V(0, 0);
    CVertex* b = V(0, 1);
    CFace* floor = Face({a, V(1, 0), V(1, 1), b});
    // Stands upright in the plane x = 0 and reuses the floor's edge between a and b as its closing
    // side, so the two faces meet at a right angle.
    CFace* wall = Face({b, V(0, 1, 1), V(0, 0, 1), a}, CPlane3d(1, 0, 0, 0));
    CEdge* shared = a->FindEdgeTo(b);
    ASSERT_EQ(shared->GetNumFaces(), 2);
    if (hide) wall->SetLayer(&hiddenLayer);

    // The faces are not coplanar, so they cannot merge and go with the edge. A face on a hidden
    // layer is spared; the edge must then stay too and the result is false. The visible floor is
    // erased either way.
    const bool erased = shared->RemoveFromComponent(&component);
    EXPECT_EQ(erased, !hide);
    EXPECT_TRUE(floor->IsDestroyed());
    EXPECT_EQ(wall->IsDestroyed(), !hide);
    EXPECT_EQ(shared->IsDestroyed(), !hide);
    if (hide) {
      EXPECT_EQ(shared->GetLayer(), &hiddenLayer) << "the edge stays with the hidden face";
      EXPECT_EQ(shared->GetNumFaces(), 1);
    } else {
      // The counter belongs to the fixture and runs on across passes. It is checked in the first
      // pass, before the second can add to it.
      EXPECT_GE(component.boundsChecks, 2);
    }
  }
}

TEST_F(EdgeEditTest, ACoplanarPairStaysWithoutTheFaceOperations) {
  CVertex* b = V(1, 0);
  CVertex* c = V(1, 1);
  CFace* left = Face({V(0, 0), b, c, V(0, 1)});
  CFace* right = Face({b, V(2, 0), V(2, 1), c});
  CEdge* shared = b->FindEdgeTo(c);
  // Merging coplanar faces needs the face operations. With none installed the erase must refuse
  // and leave both faces and the edge as they were. The fixture puts the saved ones back.
  SetEdgeFaceOperations(nullptr);
  EXPECT_FALSE(shared->EraseMergingFaces(&component, true, true));
  EXPECT_TRUE(Alive(shared) && Alive(left) && Alive(right));
  EXPECT_EQ(shared->GetNumFaces(), 2);
}

TEST_F(EdgeEditTest, FacesWhoseUsesRunOneWayAreNoPairWhenOrientationCounts) {
  CVertex* b = V(1, 0);
  CVertex* c = V(1, 1);
  Face({V(0, 0), b, c, V(0, 1)});
  // Wound like its neighbour but facing the other way: the two disagree about the side.
  CFace* right = Face({b, V(2, 0), V(2, 1), c});
  // Turns the plane but not the loop, so the normal points down while the vertices keep their
  // winding.
  right->ReversePlane();
  ASSERT_LT(right->GetNormal().z, 0);
  CEdge* shared = b->FindEdgeTo(c);
  CFace* kept = nullptr;
  CFace* absorbed = nullptr;
  // With the last argument true the faces must agree about the side, and here they do not. With
  // false the same two faces are accepted as a pair.
  EXPECT_FALSE(shared->FindCoplanarFacePair(kept, absorbed, true));
  EXPECT_TRUE(shared->FindCoplanarFacePair(kept, absorbed, false));
  EXPECT_NE(kept, absorbed);
}

TEST_F(EdgeEditTest, ErasingAnEdgeHealsItsVertices) {
  for (bool heal : {true, false}) {
    SCOPED_TRACE(heal);
    // The three vertices lie on one line and the spur rises from the middle one. Once it is gone,
    // b joins just two straight edges, which healing turns into a single edge from a to c.
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c = V(2, 0);
    CEdge* ab = Edge(a, b);
    CEdge* bc = Edge(b, c);
    CEdge* spur = Edge(b, V(1, 1));
    EXPECT_TRUE(spur->EraseMergingFaces(&component, true, heal));
    EXPECT_TRUE(spur->IsDestroyed());
    EXPECT_EQ(bc->IsDestroyed(), heal);
    // Compares a yes or no with `heal`: the edge reaches c exactly when healing was asked for.
    EXPECT_EQ(ab->GetEndVertex() == c, heal);
    EXPECT_EQ(b->IsDestroyed(), heal);
  }
}

// --- joining --------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, JoiningKeepsTheMaterialOfTheLongerEdge) {
  struct Case {
    double keptLength;
    double otherLength;
    bool keptHasMaterial;
    CMaterialBase* expected;
  };
  // The longer edge's material wins, and on equal lengths the kept edge's does. A kept edge
  // without a material takes the other's even if that edge is shorter, as in the last case.
  for (const Case& c : {Case{1, 2, true, &blue}, Case{2, 1, true, &red}, Case{1, 1, true, &red}, Case{2, 1, false, &blue}}) {
    SCOPED_TRACE(c.keptLength * 10 + c.otherLength);
    CVertex* v = V(c.keptLength, 0);
    CVertex* far = V(c.keptLength + c.otherLength, 0);
    CEdge* kept = Edge(V(0, 0), v);
    CEdge* other = Edge(v, far);
    if (c.keptHasMaterial) kept->SetMaterial(&red);
    other->SetMaterial(&blue);
    // Null for the vertex lets the edges find their common one themselves; below it is passed
    // explicitly.
    ASSERT_TRUE(kept->JoinAtVertex(other, nullptr, &component, false));
    EXPECT_EQ(kept->GetEndVertex(), far);
    EXPECT_TRUE(other->IsDestroyed());
    EXPECT_TRUE(v->IsDestroyed());
    EXPECT_EQ(kept->GetMaterial(), c.expected);
  }

  // A vertex of three edges, and two edges of one curve, are not joined.
  CVertex* v = V(10, 0);
  CEdge* left = Edge(V(9, 0), v);
  CEdge* right = Edge(v, V(11, 0));
  CEdge* up = Edge(v, V(10, 1));
  EXPECT_FALSE(left->JoinAtVertex(right, v, &component, false));
  // Removes the third edge without healing, which would already join the other two. The next
  // refusal can then come from the shared curve alone.
  up->EraseMergingFaces(&component, true, false);
  auto* curve = new CCurve;
  left->SetCurve(curve);
  right->SetCurve(curve);
  curve->SetStartEdge(left);
  curve->SetEndEdge(right);
  EXPECT_FALSE(left->JoinAtVertex(right, v, &component, false));
}

TEST_F(EdgeEditTest, JoiningTwoArcsOfOneCircleJoinsTheirCurves) {
  auto arcOf = [&](double from, double to, const std::vector<CVertex*>& points) {
    // The arc's angles count from its own start direction, so they run from 0 to `to - from`. The
    // second arc, from 90 to 180 degrees, also covers 0 to 90 degrees in its own terms.
    auto* arc = new CArcCurve(P(0, 0), CVector3d(std::cos(from), std::sin(from), 0), CVector3d(0, 0, 1), 0, to - from);
    std::vector<CEdge*> edges;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      edges.push_back(Edge(points[i], points[i + 1]));
      edges.back()->SetCurve(arc);
    }
    // Needs at least one edge, so callers pass two points or more.
    arc->SetStartEdge(edges.front());
    arc->SetEndEdge(edges.back());
    return std::pair{arc, edges};
  };
  const double s = std::sqrt(0.5);
  CVertex* top = V(0, 1);
  auto [first, firstEdges] = arcOf(0, kPi / 2, {V(1, 0), V(s, s), top});
  auto [second, secondEdges] = arcOf(kPi / 2, kPi, {top, V(-s, s), V(-1, 0)});
  CEdge* kept = firstEdges.back();
  CEdge* other = secondEdges.front();

  // The two edges that meet at the top become one, and the second arc's remaining edge moves to
  // the first arc. Two and two edges less the absorbed one give 3, and the sweeps of 90 degrees
  // add up to 180.
  ASSERT_TRUE(kept->JoinAtVertex(other, top, &component, false));
  EXPECT_TRUE(other->IsDestroyed());
  EXPECT_TRUE(top->IsDestroyed());
  EXPECT_TRUE(second->IsDestroyed());
  EXPECT_EQ(secondEdges.back()->GetCurve(), first);
  EXPECT_EQ(first->GetEdgeCount(), 3);
  EXPECT_EQ(first->GetStartEdge(), firstEdges.front());
  EXPECT_EQ(first->GetEndEdge(), secondEdges.back());
  EXPECT_NEAR(first->GetArc()->end - first->GetArc()->start, kPi, 1e-9);

  // Arcs of another circle are not joined.
  auto [small, smallEdges] = arcOf(kPi, 1.5 * kPi, {secondEdges.back()->GetEndVertex(), V(-s, -s), V(0, -1)});
  // The vertices continue the unit circle, so the altered radius is what sets this arc apart from
  // its neighbour.
  small->Arc().radius = 2;
  EXPECT_FALSE(secondEdges.back()->JoinAtVertex(smallEdges.front(), nullptr, &component, false));
}

// --- dividing -------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, DividingAStraightEdgeMakesEqualParts) {
  CVertex* a = V(0, 0);
  CVertex* b = V(3, 0);
  CEdge* ab = Edge(a, b);
  CFace* face = Face({a, b, V(1, 2)});
  std::vector<CEdge*> made;
  // One part means no change, so nothing is reported as made.
  ab->Divide(1, made);
  EXPECT_TRUE(made.empty());

  ab->Divide(3, made);
  // The edge itself shrinks to the first third and is not in the list, so three parts yield two
  // new edges. The triangle's loop grows from three uses to five.
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NEAR(ab->GetLength(), 1, 1e-12);
  for (CEdge* edge : made) {
    EXPECT_NEAR(edge->GetLength(), 1, 1e-12);
    EXPECT_EQ(edge->GetParent(), &component);
    EXPECT_EQ(edge->GetNumFaces(), 1);
  }
  EXPECT_EQ(made.back()->GetEndVertex(), b);
  EXPECT_EQ(face->GetOuterLoop()->GetNumEdgeUses(), 5);
  EXPECT_TRUE(RingIsClosed(*face->GetOuterLoop()));
}

TEST_F(EdgeEditTest, DividingAnArcMakesArcPiecesInItsLoops) {
  // A half disc: four edges of a half circle and the diameter.
  auto* arc = new CArcCurve(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  std::vector<CVertex*> points;
  // Points at 0, 45, 90, 135 and 180 degrees on the unit circle.
  for (int i = 0; i <= 4; ++i) points.push_back(V(std::cos(kPi * i / 4), std::sin(kPi * i / 4)));
  std::vector<CEdge*> chain;
  for (int i = 0; i < 4; ++i) {
    chain.push_back(Edge(points[i], points[i + 1]));
    chain.back()->SetCurve(arc);
  }
  arc->SetStartEdge(chain.front());
  arc->SetEndEdge(chain.back());
  // The first four sides find the chain's edges; the last one, from 180 back to 0 degrees, is
  // created as the diameter.
  CFace* disc = Face(points);

  std::vector<CEdge*> made;
  chain[1]->Divide(2, made);
  EXPECT_TRUE(made.empty()) << "only through the arc's end edge";

  chain.back()->Divide(2, made);
  // Two parts with two edges each. Unlike a straight edge, which keeps its first part, an arc
  // replaces all of its old edges.
  ASSERT_EQ(made.size(), 4u);
  for (CEdge* old : chain) EXPECT_TRUE(old->IsDestroyed());
  EXPECT_EQ(made.front()->GetStartVertex(), points.front());
  EXPECT_EQ(made.back()->GetEndVertex(), points.back());
  EXPECT_EQ(made[0]->GetEndVertex(), points[1]) << "the pieces keep the arc's vertices where they pass";
  // Lies at 90 degrees, where the first piece ends and the second begins.
  EXPECT_TRUE(Alive(points[2]));
  EXPECT_NE(made[0]->GetCurve(), made[3]->GetCurve());
  EXPECT_EQ(made[0]->GetCurve(), made[1]->GetCurve());
  EXPECT_EQ(made[0]->GetCurve()->GetEdgeCount(), 2);
  for (CEdge* edge : made) {
    EXPECT_EQ(edge->GetNumFaces(), 1);
    EXPECT_EQ(edge->GetParent(), &component);
  }
  // Four pieces and the diameter, as many uses as before.
  EXPECT_EQ(disc->GetOuterLoop()->GetNumEdgeUses(), 5);
  EXPECT_TRUE(RingIsClosed(*disc->GetOuterLoop()));
}

// --- measures ------------------------------------------------------------------------------------

TEST_F(EdgeEditTest, LengthFromTheFixedEndMovesTheFreeEnd) {
  CVertex* a = V(0, 0);
  CVertex* b = V(2, 0);
  CEdge* ab = Edge(a, b);
  // A second edge at b pins that end, so a change of length has to move a.
  Edge(b, V(2, 5));
  EXPECT_EQ(ab->SetLengthFromFixedEnd(5), a) << "the end vertex has another edge";
  // Five units back from b at x = 2 puts a at x = -3.
  EXPECT_TRUE(a->GetPosition().IsEqual(P(-3, 0), 1e-12));
  // Now both ends carry another edge, so neither is free to move and the next call returns null.
  Edge(a, V(-3, 5));
  EXPECT_EQ(ab->SetLengthFromFixedEnd(1), nullptr);

  // The direction starts at whichever end is given: from the left end it points along x, from the
  // right end against it.
  EXPECT_TRUE(ab->GetDirectionAwayFrom(P(-3, 0)).IsEqual(CVector3d(1, 0, 0), 1e-12));
  EXPECT_TRUE(ab->GetDirectionAwayFrom(P(2, 0)).IsEqual(CVector3d(-1, 0, 0), 1e-12));
  CPoint3d snap;
  EXPECT_EQ(ab->FindCurveSnapPoint(snap), 0) << "no curve";
}

TEST_F(EdgeEditTest, AValidityRepairFoldsDuplicateEdges) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CEdge* kept = Edge(a, b);
  Face({a, b, V(0.5, 1)});
  // Made after the first face, so that face is certain to use `kept` and the twin gets a face of
  // its own.
  CEdge* twin = Edge(b, a);
  CVertex* d = V(0.5, -1);
  FaceFrom({twin, Edge(a, d), Edge(d, b)});
  // Empties the collected messages, so the text found below stems from this check.
  ClearValidityProblems();
  // The check is called on the duplicate, which folds itself into the older edge. The result is
  // valid because the problem was repaired, and the message still reports it.
  EXPECT_EQ(twin->CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_NE(Problems().find("connect the same 2 vertices - fixed"), std::string::npos) << Problems();
  EXPECT_TRUE(twin->IsDestroyed());
  EXPECT_EQ(kept->GetNumFaces(), 2);
  // The kept edge, the side up to (0.5, 1) and the side down to d; the twin no longer counts.
  EXPECT_EQ(a->GetNumEdges(), 3);
}

}  // namespace edge_editing_test
