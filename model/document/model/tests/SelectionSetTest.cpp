// The selection: its kind as a table, whole curves, flags and notifications, batches, hidden
// section planes and layers.
#include "ModelTestSupport.h"

#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "Vertex.h"

#include <memory>

namespace selection_set_test {

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using Codes = std::vector<int32_t>;

// A drawing element that answers the class id the test gives it.
class KindProbe final : public CDrawingElement {
 public:
  explicit KindProbe(int32_t id) : m_id(id) {}
  int32_t GetClassId() const override { return m_id; }

 private:
  int32_t m_id;
};

// Owns what the tests build. A selection declared in a test body is destroyed before this fixture,
// so the probes outlive it.
class SelectionSetTest : public model_test::ModelTest {
 protected:
  ~SelectionSetTest() override {
    // Declared first so that it covers both the probe deletions and the Erase of the component.
    UndoRecordingSuspendScope quiet;
    for (CEntity* entity : m_owned) delete entity;
    if (m_component != nullptr) m_component->Erase();
  }
  CEntity* Probe(int32_t id) {
    // The fixture keeps ownership; a test must not delete the probe it gets.
    m_owned.push_back(new KindProbe(id));
    return m_owned.back();
  }
  // The edges of one arc curve through `count` vertices on a circle, closed or open.
  std::vector<CEdge*> ArcEdges(int32_t count, std::vector<CVertex*>* vertices = nullptr) {
    if (m_component == nullptr) m_component = new CComponent;
    std::vector<CVertex*> points;
    // The loop includes count, because a chain of n edges needs n + 1 vertices. With count 3 the
    // angles are 0, 0.5, 1.0 and 1.5 on the unit circle.
    for (int32_t i = 0; i <= count; ++i) {
      const double angle = 0.5 * i;
      points.push_back(new CVertex(CPoint3d(std::cos(angle), std::sin(angle), 0)));
    }
    // The last argument equals the angle of the last vertex, 1.5 for three edges, so the arc and
    // the vertices describe the same span.
    auto* arc = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 0.5 * count);
    std::vector<CEdge*> edges;
    for (int32_t i = 0; i < count; ++i) {
      // Edge i runs from vertex i to vertex i + 1, so neighbouring edges share a vertex object.
      auto* edge = new CEdge(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(i) + 1], false);
      edge->SetCurve(arc);
      m_component->Add(edge);
      edges.push_back(edge);
    }
    // front() and back() need at least one edge, so count must be 1 or more.
    arc->SetStartEdge(edges.front());
    arc->SetEndEdge(edges.back());
    if (vertices != nullptr) *vertices = points;
    return edges;
  }

 private:
  std::vector<CEntity*> m_owned;
  // Created by the first ArcEdges call and reused by later ones; it stays null in tests without
  // curves.
  CComponent* m_component = nullptr;
};

TEST_F(SelectionSetTest, TheKindOfASelection) {
  struct Case {
    const char* what;
    std::vector<int32_t> classes;
    bool answer;
    // Compared when the answer is true or the selection is empty; the 0 in the other false rows is
    // not checked.
    int32_t code;
  };
  // One class answers its own id. Two related classes answer a code of their own, 12 for the mixed
  // dimensions and 2005 for an instance with a group, and adding a class from outside turns the
  // answer to false.
  const Case cases[] = {
      {"empty", {}, false, -1},
      {"one vertex", {kClassVertex}, true, kClassVertex},
      {"two linear dimensions", {kClassDimensionLinear, kClassDimensionLinear}, true, kClassDimensionLinear},
      {"linear and radial dimensions", {kClassDimensionLinear, kClassDimensionRadial}, true, 12},
      {"dimensions and a text", {kClassDimensionLinear, kClassDimensionRadial, kClassText}, false, 0},
      {"an instance and a group", {kClassComponentInstance, kClassGroup}, true, 2005},
      {"placements and a face", {kClassComponentInstance, kClassGroup, kClassFace}, false, 0},
      {"two instances of no solid", {kClassComponentInstance, kClassComponentInstance}, true, kClassComponentInstance},
      {"an edge and a face", {kClassEdge, kClassFace}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSelectionSet selection;
    for (int32_t id : c.classes) selection.Add(Probe(id), false);
    // Starts at 0, so the -1 expected for the empty selection has to be written by the call.
    int32_t code = 0;
    EXPECT_EQ(selection.GetSelectionKind(code), c.answer);
    if (c.answer || c.classes.empty()) {
      EXPECT_EQ(code, c.code);
    }
  }
}

TEST_F(SelectionSetTest, AWholeCurveIsOneKindWithOrWithoutItsVertices) {
  std::vector<CVertex*> vertices;
  const std::vector<CEdge*> edges = ArcEdges(3, &vertices);
  CSelectionSet selection;
  for (CEdge* edge : edges) selection.Add(edge, false);
  int32_t code = 0;
  ASSERT_TRUE(selection.GetSelectionKind(code));
  EXPECT_EQ(code, 1) << "the edges of one arc curve";
  for (CVertex* vertex : vertices) selection.Add(vertex, false);
  ASSERT_TRUE(selection.GetSelectionKind(code));
  EXPECT_EQ(code, 1) << "vertices may come along";
  // The vertices go first, so the one missing edge is what separates this selection from the whole
  // curve.
  for (CVertex* vertex : vertices) selection.Remove(vertex, false);
  selection.Remove(edges.back(), false);
  ASSERT_TRUE(selection.GetSelectionKind(code));
  EXPECT_EQ(code, kClassEdge) << "part of the curve is plain edges";
  selection.Clear(false);
  // One edge of three answers 1, while two of three answered kClassEdge above: a lone edge on an
  // arc does not count as plain edges.
  selection.Add(edges.front(), false);
  ASSERT_TRUE(selection.GetSelectionKind(code));
  EXPECT_EQ(code, 1) << "one edge on an arc";
}

// The codes in the log follow the calls: 0 for an entity added, 1 for one removed, 2 for a clear
// and 3 for several or held-back changes sent as a batch.
TEST_F(SelectionSetTest, FlagsPostsAndObserversFollowTheChanges) {
  CSelectionSet selection;
  model_test::SelectionLog log;
  selection.AddObserver(&log);
  selection.AddObserver(&log);
  auto* element = static_cast<CDrawingElement*>(Probe(kClassFace));
  entity_test::NotificationRecorder changes;
  EXPECT_TRUE(selection.Add(element, true));
  EXPECT_TRUE(element->IsSelected());
  EXPECT_EQ(log.codes, Codes{}) << "notifications are off until enabled";
  EXPECT_TRUE(selection.IsChangePending());
  selection.EnableNotifications(true);
  EXPECT_EQ(log.codes, Codes{3}) << "the pending change as one batch, to an observer registered once";

  // Clears the flag without telling the selection, so the element is still a member while its flag
  // says otherwise.
  element->SetSelected(false);
  // Counted after SetSelected, so the comparison below measures the second Add alone.
  const std::size_t posted = changes.Changed().size();
  EXPECT_FALSE(selection.Add(element, true));
  EXPECT_TRUE(element->IsSelected()) << "the flag is set again";
  EXPECT_EQ(changes.Changed().size(), posted) << "nothing posted for an entity already in";
  EXPECT_EQ(log.codes, Codes{3});

  // The element was in the selection, so Toggle takes it out and returns false; this logs the
  // first 1.
  EXPECT_FALSE(selection.Toggle(element, true));
  EXPECT_FALSE(element->IsSelected());
  // Action 1 adds and -1 removes, which logs the 0 and the last 1 of the sequence below.
  EXPECT_TRUE(selection.Select(element, 1, true));
  EXPECT_EQ(selection.GetFirstAdded(), element);
  EXPECT_FALSE(selection.Select(element, 2, true)) << "an unknown action does nothing";
  EXPECT_TRUE(selection.Select(element, -1, true));
  EXPECT_EQ(selection.GetLastAdded(), nullptr);
  EXPECT_EQ(log.codes, (Codes{3, 1, 0, 1}));

  // Suspended: enabling drops the pending change, so resuming sends nothing.
  selection.Suspend();
  selection.Add(element, true);
  selection.EnableNotifications(true);
  selection.Resume();
  EXPECT_EQ(log.codes, (Codes{3, 1, 0, 1}));
  selection.Clear(true);
  EXPECT_FALSE(element->IsSelected());
  EXPECT_EQ(log.codes.back(), 2);
}

TEST_F(SelectionSetTest, LockedAndUnlockedAreCachedUntilTheNextChange) {
  CSelectionSet selection;
  auto* locked = static_cast<CDrawingElement*>(Probe(kClassFace));
  locked->SetLocked(true);
  selection.Add(locked, false);
  // Asking before the second Add puts a true answer in the cache; without this call a stale cache
  // could not show.
  EXPECT_TRUE(selection.IsAllLocked());
  selection.Add(Probe(kClassEdge), false);
  EXPECT_FALSE(selection.IsAllLocked()) << "the change cleared the cache";
  EXPECT_TRUE(selection.IsAnyLocked());
  CEntitySet out;
  selection.GetUnlocked(out);
  EXPECT_EQ(out.GetSize(), 1u);
}

TEST_F(SelectionSetTest, HiddenSectionPlanesLeaveTheSelectionInOneBatch) {
  CPlandrixModel* model = NewModel();
  CSelectionSet& selection = model->GetSelection();
  model_test::SelectionLog log;
  selection.AddObserver(&log);
  auto* plane = new CSectionPlane;
  auto* other = static_cast<CDrawingElement*>(Probe(kClassFace));
  model->GetRoot()->AddEntity(plane);
  selection.Add(plane, true);
  selection.Add(other, true);
  // Drops the codes of the two adds, leaving those caused by the display option.
  log.codes.clear();
  CRenderingOptions* options = model->GetModelRenderingOptions();
  // Switched on first so that the next call is a real change from on to off, whatever the default
  // is.
  options->SetDisplaySectionPlanes(true);
  options->SetDisplaySectionPlanes(false);
  EXPECT_FALSE(selection.Contains(plane));
  EXPECT_FALSE(plane->IsSelected());
  EXPECT_TRUE(selection.Contains(other));
  EXPECT_EQ(log.codes, Codes{3}) << "the removals held back for one batch";
}

TEST_F(SelectionSetTest, ACopyKeepsTheEntitiesButNoObservers) {
  CSelectionSet selection;
  model_test::SelectionLog log;
  selection.AddObserver(&log);
  // Notifications are on after this call even with false as the argument: the Add below reaches
  // the log as 0.
  selection.EnableNotifications(false);
  CEntity* entity = Probe(kClassFace);
  selection.Add(entity, false);
  CSelectionSet copy(selection);
  EXPECT_TRUE(copy.Contains(entity));
  EXPECT_EQ(copy.GetFirstAdded(), entity);
  // Had the observer been copied too, this removal would have appended a 1 to the log.
  copy.Remove(entity, false);
  EXPECT_EQ(log.codes, Codes{0}) << "the copy tells nobody";
}

}  // namespace selection_set_test
