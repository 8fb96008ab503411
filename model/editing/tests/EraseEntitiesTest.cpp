// Erasing entities with their dependents: soft edges whose faces all go, soft edges left with no
// face, locked elements of the selection kept and still selected, vertices only leaving the set.
#include "EditingTestSupport.h"
#include "EraseController.h"
#include "OperationScope.h"
#include "SelectionSet.h"
#include "UndoManager.h"

#include <functional>
#include <map>
#include <string>

namespace erase_entities_test {

using namespace editing_test;

class EraseEntitiesTest : public EditingTest {
 protected:
  // Erases as the interface does (recording on, inside an operation) or with recording off.
  void Erase(bool recorded, const std::function<void()>& erase) {
    if (!recorded) {
      erase();
      return;
    }
    EnableUndoRecording();
    {
      OperationScope scope(model->GetUndoManager(), 4711);
      erase();
    }
    DisableUndoRecording();
  }
  void Erase(bool recorded, std::vector<CEntity*> entities) {
    Erase(recorded, [&] {
      CEntitySet set;
      set.InsertVector(entities);
      CEraseController controller;
      EraseEntities(&controller, set, model);
      EXPECT_TRUE(set.IsEmpty());
    });
  }
  void EraseSelection() {
    CEraseController controller;
    EraseEntities(&controller, model->GetSelection(), model);
  }
  // Compared only: the entity may be gone.
  bool InRoot(const CEntity* entity) const {
    for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
      if (element == entity) return true;
    }
    return false;
  }
};

struct SharedEdgeCase {
  const char* name;
  bool soft;
  bool recorded;
  size_t edgesLeft;
};

TEST_F(EraseEntitiesTest, TwoFacesTakeTheirSharedSoftEdgeAlongAndLeaveAHardOne) {
  // Without the soft edge the outline's straight halves join at the two freed vertices.
  const SharedEdgeCase cases[] = {
      {"soft", true, false, 4}, {"soft, recorded", true, true, 4}, {"hard", false, false, 7}, {"hard, recorded", false, true, 7}};
  for (const SharedEdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    root->EraseAllEntities();
    TwoSquares squares = Squares(*root);
    squares.shared->SetSoft(c.soft);
    Erase(c.recorded, std::vector<CEntity*>{squares.left, squares.right});
    EXPECT_TRUE(Faces().empty());
    EXPECT_EQ(InRoot(squares.shared), !c.soft);
    EXPECT_EQ(Edges().size(), c.edgesLeft);
  }
}

TEST_F(EraseEntitiesTest, OneOfTwoFacesLeavesTheirSharedSoftEdgeWithTheOther) {
  // Either square, so that the edge's first face is once the erased one and once the kept one.
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    root->EraseAllEntities();
    TwoSquares squares = Squares(*root);
    squares.shared->SetSoft(true);
    CFace* erased = left ? squares.left : squares.right;
    CFace* kept = left ? squares.right : squares.left;
    Erase(false, std::vector<CEntity*>{erased});
    ASSERT_EQ(Faces().size(), 1u);
    EXPECT_EQ(Faces()[0], kept);
    EXPECT_TRUE(InRoot(squares.shared));
    EXPECT_EQ(squares.shared->GetNumFaces(), 1);
    EXPECT_EQ(Edges().size(), 7u) << "the erased square's hard edges stay";
  }
}

TEST_F(EraseEntitiesTest, ASoftEdgeLeftWithNoFaceGoesAndOneStillUsedStays) {
  for (const bool soft : {true, false}) {
    SCOPED_TRACE(soft ? "soft" : "hard");
    root->EraseAllEntities();
    TwoSquares squares = Squares(*root);
    // The left square's edges in ring order: bottom, shared, top, left side.
    std::vector<CEdge*> edges = Edges();
    CEdge* bottom = edges[0];
    CEdge* top = edges[2];
    CEdge* side = edges[3];
    top->SetSoft(soft);
    side->SetSoft(soft);
    squares.shared->SetSoft(soft);
    // The bottom edge takes the left square with it; its soft sides then bound nothing.
    Erase(false, std::vector<CEntity*>{bottom});
    ASSERT_EQ(Faces().size(), 1u);
    EXPECT_EQ(Faces()[0], squares.right);
    EXPECT_EQ(InRoot(top), !soft);
    EXPECT_EQ(InRoot(side), !soft);
    EXPECT_TRUE(InRoot(squares.shared)) << "the right square still uses it";
    EXPECT_EQ(Edges().size(), soft ? 4u : 6u);
  }
}

// An n x n grid of unit quads in z = 0 whose inner edges are soft; the faces and the inner edges.
struct Grid {
  std::vector<CEntity*> faces;
  std::vector<CEntity*> inner;
};

TEST_F(EraseEntitiesTest, AGridGoesWholeWhicheverComesFirstItsFacesOrTheirEdges) {
  const auto build = [&](int n) {
    std::vector<CVertex*> v;
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) v.push_back(V(i, j));
    }
    const auto at = [&](int i, int j) { return v[static_cast<size_t>(j * (n + 1) + i)]; };
    std::map<std::pair<CVertex*, CVertex*>, CEdge*> edges;
    Grid grid;
    const auto edge = [&](CVertex* a, CVertex* b, bool rim) {
      CEdge*& e = edges[{a, b}];
      if (e == nullptr) {
        e = new CEdge(a, b, false);
        e->SetSoft(!rim);
        root->Add(e);
        if (!rim) grid.inner.push_back(e);
      }
      return e;
    };
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        grid.faces.push_back(Face(*root,
                                  {edge(at(i, j), at(i + 1, j), j == 0), edge(at(i + 1, j), at(i + 1, j + 1), i + 1 == n),
                                   edge(at(i, j + 1), at(i + 1, j + 1), j + 1 == n), edge(at(i, j), at(i, j + 1), i == 0)},
                                  CPlane3d(0, 0, 1, 0)));
      }
    }
    return grid;
  };
  // The set in address order takes edges and faces in any mix; named edges go as the soft ones
  // do, and the rim's straight runs join into the four sides.
  for (const bool named : {false, true}) {
    for (const bool recorded : {false, true}) {
      SCOPED_TRACE(std::string(named ? "edges named" : "faces only") + (recorded ? ", recorded" : ""));
      root->EraseAllEntities();
      Grid grid = build(4);
      std::vector<CEntity*> erased = grid.faces;
      if (named) erased.insert(erased.end(), grid.inner.begin(), grid.inner.end());
      Erase(recorded, erased);
      EXPECT_TRUE(Faces().empty());
      EXPECT_EQ(Edges().size(), 4u);
      EXPECT_EQ(model->CheckModelValidity(kValidityReport, false), kValid);
      if (recorded) {
        EnableUndoRecording();
        model->GetUndoManager()->Undo(true);
        DisableUndoRecording();
        EXPECT_EQ(Faces().size(), 16u);
        EXPECT_EQ(Edges().size(), 40u);
        EXPECT_EQ(model->CheckModelValidity(kValidityReport, false), kValid);
      }
    }
  }
}

TEST_F(EraseEntitiesTest, ALockedFaceOfTheSelectionStaysSelected) {
  TwoSquares squares = Squares(*root);
  squares.left->SetLocked(true);
  CSelectionSet& selection = model->GetSelection();
  selection.Add(squares.left, true);
  selection.Add(squares.right, true);
  EraseSelection();
  ASSERT_EQ(Faces().size(), 1u);
  EXPECT_EQ(Faces()[0], squares.left);
  EXPECT_EQ(selection.GetSize(), 1u);
  EXPECT_TRUE(selection.Contains(squares.left));
  EXPECT_TRUE(squares.left->IsSelected());
  EXPECT_TRUE(InRoot(squares.shared));
}

TEST_F(EraseEntitiesTest, ASelectionOfLockedElementsOnlyIsLeftAlone) {
  TwoSquares squares = Squares(*root);
  squares.left->SetLocked(true);
  squares.shared->SetLocked(true);
  CSelectionSet& selection = model->GetSelection();
  selection.Add(squares.left, true);
  selection.Add(squares.shared, true);
  EraseSelection();
  EXPECT_EQ(Faces().size(), 2u);
  EXPECT_EQ(Edges().size(), 7u);
  EXPECT_EQ(selection.GetSize(), 2u);
}

TEST_F(EraseEntitiesTest, AVertexOnlyLeavesTheSet) {
  TwoSquares squares = Squares(*root);
  squares.shared->SetSoft(true);
  CEntitySet set;
  set.Insert(squares.shared->GetStartVertex());
  CEraseController controller;
  EraseEntities(&controller, set, model);
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(Faces().size(), 2u);
  EXPECT_EQ(Edges().size(), 7u) << "the soft edge at the vertex still bounds its faces";
}

TEST_F(EraseEntitiesTest, TheTopOfABoxWithAWindowGoesAlone) {
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "recorded" : "not recorded");
    root->EraseAllEntities();
    BoxFaces box = Box(*root, true);
    const size_t edges = Edges().size();
    Erase(recorded, std::vector<CEntity*>{box.top});
    EXPECT_EQ(Faces().size(), 6u);
    EXPECT_FALSE(InRoot(box.top));
    EXPECT_TRUE(InRoot(box.window));
    EXPECT_EQ(Edges().size(), edges);
  }
}

TEST_F(EraseEntitiesTest, TheHelperNullsTheCandidatesErasedMeanwhile) {
  TwoSquares squares = Squares(*root);
  std::vector<CEdge*> edges = Edges();
  CEntitySet set;
  set.Insert(squares.left);
  CDeleteHelper helper(&set, {edges[0], squares.shared});
  root->RemoveAndEraseEntity(squares.left);
  root->RemoveAndEraseEntity(edges[0]);
  EXPECT_TRUE(set.IsEmpty()) << "heard without recording";
  EXPECT_EQ(helper.GetCandidates(), (std::vector<CEdge*>{nullptr, squares.shared}));
}

}  // namespace erase_entities_test
