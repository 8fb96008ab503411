// Edge chains: the order AddEdge gives (a run that wraps around a loop's first edge included), the
// walking direction of each edge, closedness and vertices, lines and planes, and the fill from a
// loop or an edge set.
#include "EditingTestSupport.h"
#include "EdgeChain.h"
#include "Loop.h"

#include <memory>
#include <string>

namespace edge_chain_test {

using namespace editing_test;
using kestor::geometry::CLine3d;

class EdgeChainTest : public EditingTest {
 protected:
  CEdge* E(CVertex* a, CVertex* b) {
    auto* edge = new CEdge(a, b, false);
    root->Add(edge);
    return edge;
  }
  // The vertices of a regular polygon of n corners, radius 10, in z = 0.
  static std::vector<CVertex*> PolygonCorners(int n) {
    std::vector<CVertex*> corners;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * std::numbers::pi * i / n;
      corners.push_back(V(10 * std::cos(a), 10 * std::sin(a)));
    }
    return corners;
  }
  static std::vector<CEdge*> Order(const CEdgeChain& chain) {
    return std::vector<CEdge*>(chain.GetEdges(), chain.GetEdges() + chain.GetCount());
  }
  static std::vector<CVertex*> Vertices(const CEdgeChain& chain) {
    std::vector<CVertex*> out;
    std::unique_ptr<CEnumVertex> walk(chain.NewVertexEnumerator());
    for (CVertex* v = nullptr; walk->Next(v);) out.push_back(v);
    return out;
  }
  static CEntitySet SetOf(const std::vector<CEdge*>& edges) {
    CEntitySet set;
    for (CEdge* e : edges) set.Insert(e);
    return set;
  }
};

TEST_F(EdgeChainTest, AddEdgeContinuesTheRunOrPutsTheEdgeFirst) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(2, 0);
  CVertex* d = V(3, 0);
  CEdge* e0 = E(a, b);
  CEdge* e1 = E(b, c);
  CEdge* e2 = E(c, d);
  CEdge* far = E(V(5, 5), V(6, 5));
  CEdgeChain chain(4);
  EXPECT_EQ(chain.GetInsertionIndex(), -1);
  EXPECT_TRUE(chain.AddEdge(e0));
  EXPECT_TRUE(chain.AddEdge(e1));
  EXPECT_TRUE(chain.AddEdge(e2));
  EXPECT_EQ(Order(chain), (std::vector<CEdge*>{e0, e1, e2}));
  EXPECT_FALSE(chain.AddEdge(far));
  EXPECT_EQ(Order(chain), (std::vector<CEdge*>{far, e0, e1, e2}));
  EXPECT_FALSE(chain.IsConnected());
  EXPECT_EQ(chain.GetInsertionIndex(), 0);
  // Full: refused, nothing changes.
  EXPECT_FALSE(chain.AddEdge(E(d, V(4, 0))));
  EXPECT_EQ(chain.GetCount(), 4);
  // A neighbour that shares no vertex counts as forward: the first edge walks forward, the last
  // edge of a chain whose previous edge is detached counts as reversed after the inversion.
  bool reversed = true;
  EXPECT_EQ(chain.GetEdge(0, reversed), far);
  EXPECT_FALSE(reversed);
  CEdgeChain pair(2);
  pair.AddEdge(e0);
  pair.AddEdge(e1);
  CEdgeChain detachedLast(2);
  detachedLast.AddEdge(far);
  detachedLast.AddEdge(e2);  // e2 shares nothing with far: e2, far
  EXPECT_EQ(detachedLast.GetEdge(1, reversed), far);
  EXPECT_TRUE(reversed);
  // Index arguments outside the chain answer null, false and 0.
  EXPECT_EQ(chain.GetEdge(4, reversed), nullptr);
  EXPECT_FALSE(reversed);
  EXPECT_EQ(chain.GetEdge(-1, reversed), nullptr);
  CLine3d line;
  EXPECT_TRUE(pair.GetLineOfRange(0, 1, line));
  EXPECT_FALSE(pair.GetLineOfRange(0, 2, line));
  EXPECT_FALSE(pair.GetLineOfRange(-1, 1, line));
  EXPECT_EQ(chain.SideOfEdge(CPoint3d(0, 1, 0), 9), 0.0);
  EXPECT_EQ(chain.SideOfEdge(CPoint3d(0, 1, 0), -1), 0.0);
  EXPECT_EQ(CEdgeChain(0).GetEdges(), nullptr);
  EXPECT_FALSE(CEdgeChain(0).AddEdge(e0));
}

TEST_F(EdgeChainTest, ARunThatWrapsAroundTheFirstLoopEdgeComesOutInWalkingOrder) {
  std::vector<CEdge*> e = Ring(*root, PolygonCorners(6));
  CEdgeChain chain(6);
  EXPECT_TRUE(chain.AddEdge(e[0]));
  EXPECT_TRUE(chain.AddEdge(e[1]));
  EXPECT_FALSE(chain.AddEdge(e[4]));
  EXPECT_EQ(Order(chain), (std::vector<CEdge*>{e[4], e[0], e[1]}));  // read while the run is open
  EXPECT_TRUE(chain.AddEdge(e[5]));
  EXPECT_EQ(Order(chain), (std::vector<CEdge*>{e[4], e[5], e[0], e[1]}));
  EXPECT_TRUE(chain.IsConnected());
  EXPECT_EQ(chain.GetInsertionIndex(), 1);
  CLine3d line;
  EXPECT_FALSE(chain.GetLine(line));

  // A copy has its own array.
  CEdgeChain copy(chain);
  chain.Reverse();
  EXPECT_EQ(Order(chain), (std::vector<CEdge*>{e[1], e[0], e[5], e[4]}));
  EXPECT_EQ(chain.GetInsertionIndex(), 1);
  EXPECT_EQ(Order(copy), (std::vector<CEdge*>{e[4], e[5], e[0], e[1]}));
  EXPECT_EQ(copy.GetCapacity(), 6);
}

TEST_F(EdgeChainTest, WalkingDirectionVerticesAndClosedness) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(2, 0);
  CVertex* d = V(3, 0);
  // Three collinear edges stored with alternating ends: A->B, C->B, C->D.
  CEdgeChain straight(3);
  straight.AddEdge(E(a, b));
  straight.AddEdge(E(c, b));
  straight.AddEdge(E(c, d));
  EXPECT_EQ(Vertices(straight), (std::vector<CVertex*>{a, b, c, d}));
  EXPECT_FALSE(straight.IsClosed());
  CLine3d line;
  ASSERT_TRUE(straight.GetLine(line));
  EXPECT_TRUE(line.origin.IsEqual(a->GetPosition(), 1e-12));
  EXPECT_NEAR(line.direction.x, 1.0, 1e-12);
  ASSERT_TRUE(straight.GetLineOfRange(2, 1, line));  // swapped: the line of edge 1, walked from C to B
  EXPECT_TRUE(line.origin.IsEqual(b->GetPosition(), 1e-12));
  bool reversed = false;
  straight.GetEdge(1, reversed);
  EXPECT_TRUE(reversed);
  straight.GetEdge(2, reversed);  // the last edge: the previous uses its start, inverted to forward
  EXPECT_FALSE(reversed);
  // No plane through three collinear vertices: the plane stays z = 0, planar false.
  EXPECT_FALSE(straight.IsPlanar());
  straight.UpdatePlane();
  EXPECT_FALSE(straight.IsPlanar());
  EXPECT_EQ(straight.GetPlane().c, 1.0);

  // Turning a corner is not straight.
  CEdgeChain corner(2);
  corner.AddEdge(E(a, V(0, 1)));
  corner.AddEdge(E(a, V(1, 1)));
  EXPECT_FALSE(corner.GetLine(line));
  EXPECT_TRUE(corner.GetLineOfRange(1, 1, line));

  // Two edges between the same two vertices: closed with two vertices.
  CEdgeChain pair(2);
  pair.AddEdge(E(a, b));
  pair.AddEdge(E(a, b));
  EXPECT_TRUE(pair.IsClosed());
  EXPECT_EQ(pair.GetVertexCount(), 2);
  EXPECT_EQ(Vertices(pair), (std::vector<CVertex*>{b, a}));

  // A closed square: four vertices, none past them; SameEnds takes the walk start of its last edge.
  std::vector<CVertex*> q = {V(0, 0), V(10, 0), V(10, 10), V(0, 10)};
  std::vector<CEdge*> sides = Ring(*root, q);
  CEdgeChain square(4);
  for (CEdge* side : sides) square.AddEdge(side);
  EXPECT_TRUE(square.IsClosed());
  EXPECT_EQ(square.GetVertexCount(), 4);
  EXPECT_EQ(square.GetVertex(3), q[3]);
  EXPECT_EQ(square.GetVertex(4), nullptr);
  EXPECT_EQ(square.GetVertex(-1), nullptr);
  CEdgeChain open(3);
  for (int i = 0; i < 3; ++i) open.AddEdge(sides[static_cast<size_t>(i)]);
  EXPECT_TRUE(square.SameEnds(open));
  EXPECT_TRUE(open.SameEnds(square));
  EXPECT_FALSE(square.SameEnds(straight));
  EXPECT_FALSE(square.SameEnds(CEdgeChain(1)));
  square.UpdatePlane();
  ASSERT_TRUE(square.IsPlanar());
  EXPECT_NEAR(square.GetPlane().c, 1.0, 1e-12);  // counter-clockwise seen from +z
  EXPECT_GT(square.SideOfEdge(CPoint3d(5, 5, 0), 0), 0.0);
  EXPECT_LT(square.SideOfEdge(CPoint3d(5, -5, 0), 0), 0.0);
  square.OrientAgainst(CVector3d(0, 0, -1));  // already against
  EXPECT_EQ(square.GetEdges()[0], sides[0]);
  square.OrientAgainst(CVector3d(0, 0, 1));
  EXPECT_EQ(square.GetEdges()[0], sides[3]);
  EXPECT_NEAR(square.GetPlane().c, -1.0, 1e-12);

  // A vertex a millimetre off the plane is too far.
  std::vector<CVertex*> bent = {V(0, 0), V(10, 0), V(10, 10, 0.01), V(0, 10)};
  CEdgeChain warped(4);
  for (CEdge* side : Ring(*root, bent)) warped.AddEdge(side);
  CPlane3d plane(1, 0, 0, 7);
  EXPECT_FALSE(warped.FitPlane(plane));
  EXPECT_EQ(plane.a, 1.0);
  EXPECT_EQ(plane.d, 7.0);
}

TEST_F(EdgeChainTest, FillFromALoopOrAnEdgeSet) {
  std::vector<CVertex*> q = {V(0, 0), V(10, 0), V(10, 10), V(0, 10)};
  std::vector<CEdge*> sides = Ring(*root, q);
  CFace* face = Face(*root, sides, CPlane3d(0, 0, 1, 0));
  CEdgeChain fromLoop;
  EXPECT_FALSE(fromLoop.InitFromLoop(nullptr));
  ASSERT_TRUE(fromLoop.InitFromLoop(face->GetOuterLoop()));
  EXPECT_EQ(fromLoop.GetCount(), 4);
  EXPECT_TRUE(fromLoop.IsConnected());
  EXPECT_TRUE(fromLoop.IsPlanar());
  EXPECT_TRUE(fromLoop.IsClosed());
  EXPECT_EQ(fromLoop.GetInsertionIndex(), 3);

  // Three edges at one vertex: refused, the chain left empty.
  CVertex* hub = V(20, 0);
  std::vector<CEdge*> star = {E(hub, V(21, 0)), E(hub, V(20, 1)), E(hub, V(19, 0))};
  CEdgeChain branched(5);
  EXPECT_FALSE(branched.InitFromEdgeSet(SetOf(star)));
  EXPECT_EQ(branched.GetCount(), 0);
  EXPECT_EQ(branched.GetCapacity(), 0);
  EXPECT_EQ(branched.GetInsertionIndex(), -1);
  EXPECT_FALSE(branched.IsConnected());
  // Anything but edges: refused.
  CEntitySet mixed = SetOf({sides[0]});
  mixed.Insert(face);
  EXPECT_FALSE(branched.InitFromEdgeSet(mixed));
  EXPECT_FALSE(branched.InitFromEdgeSet(CEntitySet()));

  // An open run in set order: the first edge (in that order) with a free end comes first and is
  // walked away from that end.
  std::vector<CVertex*> p = {V(0, 30), V(1, 30), V(2, 31), V(3, 30), V(4, 31)};
  std::vector<CEdge*> run = {E(p[1], p[0]), E(p[1], p[2]), E(p[3], p[2]), E(p[3], p[4])};
  const CEntitySet runSet = SetOf(run);
  std::vector<CEntity*> setOrder;
  runSet.ToVector(setOrder);
  CVertex* expectedFirst = nullptr;
  for (CEntity* entity : setOrder) {
    auto* edge = static_cast<CEdge*>(entity);
    if (edge == run.front() || edge == run.back()) {
      expectedFirst = edge == run.front() ? p[0] : p[4];
      break;
    }
  }
  CEdgeChain chain;
  ASSERT_TRUE(chain.InitFromEdgeSet(runSet));
  EXPECT_EQ(chain.GetCount(), 4);
  EXPECT_TRUE(chain.IsConnected());
  EXPECT_EQ(chain.GetInsertionIndex(), 3);
  EXPECT_EQ(chain.GetVertex(0), expectedFirst);
  EXPECT_EQ(chain.GetVertex(4), expectedFirst == p[0] ? p[4] : p[0]);
  EXPECT_TRUE(chain.IsPlanar());

  // A ring: the first edge in set order stays first, and the next is the one at its start vertex.
  const CEntitySet ringSet = SetOf(sides);
  std::vector<CEntity*> ringOrder;
  ringSet.ToVector(ringOrder);
  auto* firstEdge = static_cast<CEdge*>(ringOrder.front());
  CEdgeChain ring;
  ASSERT_TRUE(ring.InitFromEdgeSet(ringSet));
  EXPECT_EQ(ring.GetEdges()[0], firstEdge);
  EXPECT_TRUE(ring.GetEdges()[1]->UsesVertex(firstEdge->GetStartVertex()));
  EXPECT_EQ(ring.GetVertex(0), firstEdge->GetEndVertex());
  EXPECT_TRUE(ring.IsClosed());
  EXPECT_TRUE(ring.IsPlanar());
}

// Edges built in the set's order (address order), then given their vertices, so that each case
// fixes which edge the fill meets first. A letter is a vertex, '-' a missing one.
TEST_F(EdgeChainTest, FillFromAnEdgeSetFollowsTheSetsCurrentOrder) {
  struct Case {
    const char* what;
    std::vector<const char*> edges;  // in set order: start and end letters
    std::vector<const char*> others;  // edges at the same vertices, not in the set
    std::vector<size_t> order;        // by set order; empty: refused
  };
  const std::vector<Case> cases = {
      // P is the only free end: PH moves to the front and HA to PH's place, so at H the first of
      // HA and BH in the current order is BH.
      {"a branch after the first swap", {"HA", "BH", "PH", "AB"}, {}, {2, 1, 3, 0}},
      {"a self-loop inside a run", {"BC", "BB", "AB"}, {}, {0, 1, 2}},
      {"two self-loops at one vertex", {"XX", "XX"}, {}, {0, 1}},
      {"a self-loop apart from a run", {"AB", "CC"}, {}, {}},
      {"an edge at the free end outside the set", {"BC", "AB"}, {"CZ", "BY"}, {0, 1}},
      {"two edges between the same two vertices", {"AB", "AB"}, {}, {0, 1}},
      {"a run that ends at a missing vertex", {"AB", "B-"}, {}, {0, 1}},
      {"a lone edge without its end", {"A-"}, {}, {0}},
      // Eleven edges at H: each return to H takes the first of its edges in the current order. HB,
      // displaced to the back when HA is placed, is the one H takes last but one.
      {"a vertex of many edges met again and again",
       {"HA", "AF", "FH", "HB", "BG", "HC", "CI", "IH", "HD", "DJ", "JH", "HE", "EK", "KH", "PH", "GH"},
       {},
       {14, 2, 1, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 4, 15}},
  };
  // Both ways of numbering the vertices give the same chains.
  struct HashNumbering {
    ~HashNumbering() { SetEdgeChainHashNumbering(false); }
  } restore;
  for (const bool hashed : {false, true}) {
    SetEdgeChainHashNumbering(hashed);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (hashed ? ", numbered through the hash table" : ""));
      std::map<char, CVertex*> vertices;
      const auto vertex = [&](char name) -> CVertex* {
        if (name == '-') return nullptr;
        auto [it, fresh] = vertices.try_emplace(name, nullptr);
        if (fresh) it->second = new CVertex(CPoint3d(name % 8, name / 8 % 8, 0));
        return it->second;
      };
      std::vector<CEdge*> edges;
      for (size_t i = 0; i < c.edges.size(); ++i) edges.push_back(new CEdge(nullptr, nullptr, false));
      std::sort(edges.begin(), edges.end());
      CEntitySet set;
      for (size_t i = 0; i < edges.size(); ++i) {
        edges[i]->SetStartVertex(vertex(c.edges[i][0]), false);
        edges[i]->SetEndVertex(vertex(c.edges[i][1]), false);
        root->Add(edges[i]);
        set.Insert(edges[i]);
      }
      for (const char* other : c.others) E(vertex(other[0]), vertex(other[1]));
      CEdgeChain chain;
      if (c.order.empty()) {
        EXPECT_FALSE(chain.InitFromEdgeSet(set));
        EXPECT_EQ(chain.GetCount(), 0);
        continue;
      }
      ASSERT_TRUE(chain.InitFromEdgeSet(set));
      std::vector<CEdge*> expected;
      for (size_t i : c.order) expected.push_back(edges[i]);
      EXPECT_EQ(Order(chain), expected);
      // The plane found while filling is the one the chain's own vertices give.
      CPlane3d plane(1, 0, 0, 7);
      const bool planar = chain.FitPlane(plane);
      EXPECT_EQ(chain.IsPlanar(), planar);
      if (planar) {
        EXPECT_EQ(chain.GetPlane().a, plane.a);
        EXPECT_EQ(chain.GetPlane().b, plane.b);
        EXPECT_EQ(chain.GetPlane().c, plane.c);
        EXPECT_EQ(chain.GetPlane().d, plane.d);
      }
    }
  }
}

}  // namespace edge_chain_test
