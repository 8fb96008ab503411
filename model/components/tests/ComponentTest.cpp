/*
 * Tests how a component holds its entities: adding and removing, undo records and change notices,
 * cached bounds, section planes, validity checks, and the record it writes to and reads from an
 * archive. The tests build small models by hand from box elements, edges, faces and placed
 * definitions, act on one component, then compare its state or its bytes. Fake undo managers and
 * notification recorders exist just for the scope whose effects they capture. Entities left in a
 * component stay with it, while a test erases what it has taken out and breaks placement cycles
 * before the model goes away. The archive tests go in two steps: store a source model into bytes,
 * then load those bytes with a version map and inspect the result.
 */
#include "ComponentTestSupport.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "MaterialManager.h"
#include "PageListModel.h"
#include "Validity.h"
#include "Relationship.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace component_test {

using namespace entity_test;
using namespace component_test;
using archive_test::ArchiveCause;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;

using ComponentTest = EntityTest;

// Erases with recording off, so that everything goes at once.
CBoundingBox3d Box(double x0, double x1) { return CBoundingBox3d(x0, x1, x0, x1, x0, x1); }

// A fresh component has its definition list, managers and relationship map from the start, with
// the first three pointing back to it as parent. A clone gets null pointers for the definition
// list and material manager, so code working on a clone must not count on them.
TEST_F(ComponentTest, NewComponentOwnsEmptyObjects) {
  ComponentPtr component(new CComponent);
  ASSERT_NE(component->GetDefinitionList(), nullptr);
  ASSERT_NE(component->GetMaterialManager(), nullptr);
  ASSERT_NE(component->GetRelationshipMap(), nullptr);
  // The component hands out its layer manager through a more general type, so the cast also proves
  // which concrete class was created.
  ASSERT_NE(dynamic_cast<CLayerManager*>(component->GetLayerManager()), nullptr);
  EXPECT_TRUE(component->GetDefinitionList()->IsEmpty());
  EXPECT_TRUE(component->GetMaterialManager()->IsEmpty());
  EXPECT_TRUE(component->GetRelationshipMap()->IsEmpty());
  EXPECT_EQ(component->GetDefinitionList()->GetParent(), component.get());
  EXPECT_EQ(component->GetMaterialManager()->GetParent(), component.get());
  EXPECT_EQ(component->GetLayerManager()->GetParent(), component.get());
  EXPECT_EQ(component->GetEntities().GetSlotCount(), 0u);
  EXPECT_EQ(component->GetClassId(), kClassComponent);
  EXPECT_TRUE(component->IsEmpty());

  std::unique_ptr<CComponent> clone(static_cast<CComponent*>(component->Clone()));
  EXPECT_EQ(clone->GetDefinitionList(), nullptr) << "undo's clones own nothing";
  EXPECT_EQ(clone->GetMaterialManager(), nullptr);
}

// Null and repeated additions are ignored: null, a, text and a again leave a count of 2, in the
// order first added. Text also lands in the annotation set and must leave that set when it is
// removed.
TEST_F(ComponentTest, AddRemoveIterateAndAnnotationSet) {
  ComponentPtr component(new CComponent);
  NotificationRecorder notices;
  auto* a = new BoxElement(Box(0, 1));
  auto* text = new BoxElement(Box(2, 3), kClassText);
  component->Add(nullptr);
  component->AddEntity(a);
  component->AddEntity(text);
  component->AddEntity(a);
  EXPECT_EQ(component->GetCount(), 2);
  EXPECT_EQ(a->GetParent(), component.get());
  EXPECT_TRUE(component->Contains(a));
  EXPECT_TRUE(component->GetAnnotationSet().Contains(text));
  EXPECT_FALSE(component->GetAnnotationSet().Contains(a));
  EXPECT_EQ(component->GetAt(0), a);
  EXPECT_EQ(component->GetAt(1), text);
  // An index one past the last entity answers null instead of failing, which callers that walk by
  // index can lean on.
  EXPECT_EQ(component->GetAt(2), nullptr);

  std::unique_ptr<IEntityIterator> iterator(component->NewIterator());
  std::vector<CEntity*> seen;
  // Next writes the entity into its argument and returns false at the end, so the loop needs no
  // count.
  for (CEntity* e = nullptr; iterator->Next(e);) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<CEntity*>{a, text}));
  // The iterator goes before the removals below change the set it walks.
  iterator.reset();

  BoxElement stranger(Box(0, 0));
  // Drops the notices from the additions above, so that the comparison below covers the failed
  // removal alone.
  notices.Clear();
  EXPECT_FALSE(component->RemoveEntity(&stranger));
  EXPECT_EQ(notices.Changed(), std::vector<const void*>{&stranger}) << "a changed notice even when absent";
  EXPECT_TRUE(component->RemoveEntity(text));
  EXPECT_EQ(text->GetParent(), nullptr);
  EXPECT_FALSE(component->GetAnnotationSet().Contains(text));
  EXPECT_EQ(component->GetAt(1), nullptr);
  // Removal cleared the parent, so the component no longer answers for text and the test has to
  // erase it. The element a is still inside and stays with the component.
  EraseNow(text);
}

// AddEntity and RemoveEntity record for undo, while Add changes the set without a record. Both a
// and b go in during the same operation, yet the added list holds a alone.
TEST_F(ComponentTest, UndoRecordsComponentOperationsOnly) {
  ComponentPtr component(new CComponent);
  auto* a = new BoxElement(Box(0, 1));
  auto* b = new BoxElement(Box(0, 1));
  {
    // The inner block ends the fake manager before a is erased, so the erasure is not part of the
    // operation under test.
    FakeUndoManager undo;
    component->AddEntity(a);
    component->Add(b);
    EXPECT_EQ(undo.Operation().added, std::vector<CEntity*>{a});
    EXPECT_TRUE(component->RemoveEntity(a));
    // The second removal finds nothing, returns false and must not add a second record; the
    // removed list below still holds a once.
    EXPECT_FALSE(component->RemoveEntity(a));
    EXPECT_EQ(undo.Operation().removed, std::vector<CEntity*>{a});
  }
  EraseNow(a);
}

// Adding a face brings in its edges too, so a list can name the same element directly and through
// a face. The result must hold it once, and the marks used for telling repeats apart must be back
// at zero afterwards.
TEST_F(ComponentTest, AddingAListTakesEachElementOnceAndLeavesNoMark) {
  ComponentPtr component(new CComponent);
  CVertex* corners[] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), new CVertex(CPoint3d(1, 1, 0)),
                        new CVertex(CPoint3d(0, 1, 0))};
  std::vector<CEdge*> edges;
  // The modulo closes the ring: edge 3 runs from corner 3 back to corner 0.
  for (int i = 0; i < 4; ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
  auto* face = new CFace(4, edges.data(), kestor::geometry::CPlane3d(0, 0, 1, 0));
  // The face twice, an edge it brings along listed before and after it, and another one after.
  const std::vector<CEntity*> list{edges[1], face, nullptr, face, edges[1], edges[3]};
  std::vector<CEntity*> elements(edges.begin(), edges.end());
  elements.push_back(face);
  // On the second pass the component already holds the five elements. The undo record lists five
  // additions again while the count stays 5, so recording does not depend on an element being new
  // to the set.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    FakeUndoManager undo;
    component->AddEntities(list);
    std::vector<CEntity*> added = undo.Operation().added;
    // Six entries boil down to five elements: edges[1] and the face come from the list itself,
    // edges[0] and edges[2] arrive through the face, and edges[3] is reached both ways.
    ASSERT_EQ(added.size(), 5u);
    EXPECT_EQ(added[0], edges[1]);
    EXPECT_EQ(added[1], face);
    // The order is fixed for the first two elements; for the rest just membership counts, so both
    // vectors are sorted by address before they are compared.
    std::sort(added.begin(), added.end());
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(added, elements);
    EXPECT_EQ(component->GetCount(), 5);
    // The second pass takes everything again: no mark of the first stays behind.
    for (CEntity* element : elements) EXPECT_EQ(static_cast<CDrawingElement*>(element)->GetPassMarks(), 0u);
  }
}

// The bounds cache has two ways to change. Adding to valid bounds widens the box in place, while
// removal discards it, since a union cannot be shrunk without asking the remaining elements again.
TEST_F(ComponentTest, BoundsAreCachedGrownAndRecomputedLazily) {
  ComponentPtr component(new CComponent);
  auto* a = new BoxElement(Box(0, 1));
  auto* b = new BoxElement(Box(5, 6));
  component->Add(a);
  EXPECT_FALSE(component->AreBoundsValid()) << "adding to an empty set invalidates";
  EXPECT_EQ(component->GetBounds().xmax, 1);
  EXPECT_TRUE(component->AreBoundsValid());
  // The counter is read once the bounds are valid. If it is unchanged after b has been added and
  // the bounds read again, the wider box came from the cache and not from another question to a.
  const int callsBefore = a->calls;
  component->Add(b);
  EXPECT_TRUE(component->AreBoundsValid()) << "a valid cache only grows";
  EXPECT_EQ(component->GetBounds().xmax, 6);
  EXPECT_EQ(a->calls, callsBefore);
  component->RemoveEntity(b);
  EXPECT_FALSE(component->AreBoundsValid());
  // With b gone the box is rebuilt from a alone, so xmax falls from 6 back to 1. This read also
  // makes the cache valid again, which the checks below need as their starting point.
  EXPECT_EQ(component->GetBounds().xmax, 1);
  EraseNow(b);

  component->InvalidateBoundsIfOutside(CPoint3d(0.5, 0.5, 0.5));
  EXPECT_TRUE(component->AreBoundsValid());
  // The box spans 0 to 1, so this point is inside by 0.0005. A point that close to a face may be
  // what holds the box out, and moving it could shrink the bounds; hence the cache is dropped
  // although the point is not outside.
  component->InvalidateBoundsIfOutside(CPoint3d(0.9995, 0.5, 0.5));
  EXPECT_FALSE(component->AreBoundsValid()) << "within the tolerance of a face";
}

// A set holding nothing but section planes counts as empty for the bounds cache: adding the first
// ordinary element invalidates it instead of widening it.
TEST_F(ComponentTest, SectionPlanesAndViewDependentContent) {
  ComponentPtr component(new CComponent);
  auto* plane = new BoxElement(Box(0, 0), kClassSectionPlane);
  component->Add(plane);
  auto* a = new BoxElement(Box(1, 2));
  component->Add(a);
  EXPECT_FALSE(component->AreBoundsValid()) << "the set held section planes only";
  EXPECT_TRUE(component->HasSectionPlanes());
  EXPECT_EQ(component->GetSectionPlanes(), std::vector<CDrawingElement*>{plane});
  EXPECT_FALSE(component->HasViewDependentContent());
  component->Add(new BoxElement(Box(1, 1), kClassConstructionLine));
  // Forces the flag to come from a full recomputation. The other route, flags picked up while
  // valid bounds grow, has a test of its own below.
  component->InvalidateBounds();
  EXPECT_TRUE(component->HasViewDependentContent());

  component->SetActiveSectionPlane(plane);
  EXPECT_EQ(component->GetActiveSectionPlane(), plane);
  EXPECT_TRUE(component->HasActiveSectionPlaneInside());
}

// Valid bounds only grow by what is added later, and the flags grow with them.
TEST_F(ComponentTest, ElementsAddedToValidBoundsBringTheirFlags) {
  // One row for each kind of element added later, with the two flags it should switch on.
  // Construction lines and text depend on the view, section planes set the other flag, and a plain
  // drawing element sets neither.
  struct Case {
    int32_t classId;
    bool viewDependent;
    bool sectionPlanes;
  };
  for (const Case& c : {Case{kClassConstructionLine, true, false}, Case{kClassText, true, false},
                        Case{kClassSectionPlane, false, true}, Case{kClassDrawingElement, false, false}}) {
    SCOPED_TRACE(c.classId);
    ComponentPtr component(new CComponent);
    component->Add(new BoxElement(Box(0, 1)));
    // Asking for a flag also brings the bounds up to date. Without these two queries the cache
    // would still be invalid from the first addition, and the second one would not go through the
    // growing path.
    EXPECT_FALSE(component->HasViewDependentContent());
    EXPECT_FALSE(component->HasSectionPlanes());
    component->Add(new BoxElement(Box(2, 3), c.classId));
    EXPECT_TRUE(component->AreBoundsValid());
    // The boxes 0 to 1 and 2 to 3 join to an xmax of 3, and this holds for the section plane as
    // well.
    EXPECT_EQ(component->GetBounds().xmax, 3);
    EXPECT_EQ(component->HasViewDependentContent(), c.viewDependent);
    EXPECT_EQ(component->HasSectionPlanes(), c.sectionPlanes);
  }
}

// A change of active plane clears the slices of both the plane that stops cutting and the one that
// starts. Copying planes into another component makes separate objects, sized to the content of
// the component that receives them.
TEST_F(ComponentTest, ActivatingDropsBothSlicesAndCopiesOfPlanesTakeTheCopiersBounds) {
  ComponentPtr component(new CComponent);
  auto* first = new CSectionPlane;
  auto* second = new CSectionPlane;
  second->plane = kestor::geometry::CPlane3d(1, 0, 0, -2);
  component->Add(first);
  component->Add(second);
  component->Add(new BoxElement(Box(1, 3)));
  component->SetActiveSectionPlane(first);
  EXPECT_EQ(first->slicesCleared, 1);
  component->SetActiveSectionPlane(second);
  // Running count for the first plane: 1 when it was activated, 2 when the second plane replaced
  // it.
  EXPECT_EQ(first->slicesCleared, 2) << "the old plane no longer cuts";
  EXPECT_EQ(second->slicesCleared, 1) << "the new plane cuts";
  component->SetActiveSectionPlane(second);
  EXPECT_EQ(second->slicesCleared, 1) << "unchanged: nothing";
  EXPECT_TRUE(component->HasSectionPlanes());

  ComponentPtr copier(new CComponent);
  // The range 10 to 20 does not overlap the source's 1 to 3, so an extent ending at 20 can only
  // have come from the copier.
  copier->Add(new BoxElement(Box(10, 20)));
  EXPECT_EQ(copier->CopySectionPlanesFrom(*component), 2);
  EXPECT_EQ(copier->GetCount(), 1) << "the copies are not entities";
  auto* active = dynamic_cast<CSectionPlane*>(copier->GetActiveSectionPlaneField());
  ASSERT_NE(active, nullptr);
  EXPECT_NE(active, second);
  EXPECT_TRUE(active->plane.IsEqual(second->plane, true, 1e-12));
  EXPECT_EQ(active->GetParent(), copier.get());
  EXPECT_EQ(active->extent.xmax, 20) << "the extent of the copier's content";
  EXPECT_EQ(active->slicesCleared, 1);
  ASSERT_EQ(copier->GetSectionPlanes().size(), 2u);
  // The pointers are copied out because the erasing below should not walk a list that belongs to
  // the component.
  std::vector<CEntity*> copies(copier->GetSectionPlanes().begin(), copier->GetSectionPlanes().end());
  EXPECT_TRUE(static_cast<CSectionPlane*>(copies[0])->plane.IsEqual(first->plane, true, 1e-12));
  EXPECT_TRUE(static_cast<CSectionPlane*>(copies[1])->plane.IsEqual(second->plane, true, 1e-12));
  // The component must let go of its active plane before that plane is erased, or it would keep a
  // pointer to a dead object.
  copier->SetActiveSectionPlane(nullptr);
  // The active copy is separate from the two listed ones, so three objects are erased. They are
  // not entities of the copier, which is why the test disposes of them itself.
  copies.push_back(active);
  for (CEntity* copy : copies) EraseNow(copy);
}

// Adding an edge numbers the edge first and its vertices after it: 1000 for the edge, 1001 for the
// start. The end vertex was given 7 beforehand and keeps it, and the edge's own number shows that
// the model's sequence is not disturbed by that.
TEST_F(ComponentTest, AnAddedEdgeAndItsVerticesGetIdsInTheModelsOrder) {
  ActiveModel model;
  ComponentPtr component(new CComponent);
  auto* start = new CVertex(CPoint3d(0, 0, 0));
  auto* end = new CVertex(CPoint3d(1, 0, 0));
  auto* edge = new CEdge(start, end, false);
  end->SetPersistentId(7);
  component->Add(edge);
  EXPECT_EQ(edge->GetPersistentId(), 1000u);
  EXPECT_EQ(start->GetPersistentId(), 1001u);
  EXPECT_EQ(end->GetPersistentId(), 7u) << "an id it has is kept";
}

// A page of the model: not a drawing element, checked with the root component's content.
class Page final : public CEntity {
 public:
  explicit Page(int32_t answer, int32_t id = kClassPlandrixPage) : result(answer), classId(id) {}
  int32_t GetClassId() const override { return classId; }
  // Answers from the cache when a result is stored for this page. Otherwise it counts the check
  // and passes the fixed answer on together with the cache.
  int32_t CheckValidity(int32_t, ValidityCache* cache) override {
    int32_t stored = kValid;
    if (validity_detail::LookUp(this, cache, stored)) return stored;
    ++checks;
    return SetValidityResult(this, result, cache);
  }
  // The answer this page gives whenever it is really checked.
  int32_t result;
  int32_t classId;
  // Counts real checks, not calls: a call answered from the cache leaves it alone.
  int checks = 0;
};

// A bare list whose pages can be reached through GetCount and GetAt alone. Contains answers false,
// the changing methods do nothing and NewIterator returns null, so code using this list must walk
// it by index. It does not own the pages.
class Pages final : public IEntityContainer {
 public:
  int32_t GetCount() const override { return static_cast<int32_t>(pages.size()); }
  bool IsEmpty() const override { return pages.empty(); }
  bool Contains(const CEntity*) const override { return false; }
  void Add(CEntity*) override {}
  bool Remove(CEntity*) override { return false; }
  void RemoveAll() override {}
  CEntity* GetAt(uint32_t index) const override { return index < pages.size() ? pages[index] : nullptr; }
  IEntityIterator* NewIterator() override { return nullptr; }
  std::vector<CEntity*> pages;
};

// Serves both as the component's model and as the source of its page list. The list is borrowed
// and starts out null; a test sets it before the check runs.
class PagedModel final : public TestModel, public IPageListModel {
 public:
  IEntityContainer* GetPageList() const override { return list; }
  IEntityContainer* list = nullptr;
};

// Pages are checked along with the component's own entities, but with weaker consequences: a page
// found invalid is reported as one to erase and stays in the list, and the overall answer here is
// still kRepairable.
TEST_F(ComponentTest, TheCheckTakesInTheModelsPages) {
  ComponentPtr component(new CComponent);
  PagedModel model;
  Pages list;
  model.list = &list;
  component->SetModel(&model);
  Page fine(kValid);
  Page repairable(kRepairable);
  Page doomed(kInvalid, kClassViewPage);
  list.pages = {&fine, &repairable, &doomed};
  component->Add(new BoxElement(Box(0, 1)));
  {
    ValidityCache cache;
    EXPECT_EQ(component->CheckValidity(kValidityRepair, &cache), kRepairable);
    EXPECT_EQ(repairable.checks, 1) << "later passes take the stored result";
    // A lower bound, unlike the exact counts for the other two pages: a valid page may be checked
    // again in a later pass.
    EXPECT_GE(fine.checks, 1);
    EXPECT_EQ(doomed.checks, 1);
    EXPECT_NE(Problems().find("Entity " + Utf8(doomed.GetDisplayName()) + " should be erased\n"), std::string::npos);
    EXPECT_EQ(Problems().find(" - done"), std::string::npos) << "a page is not erased";
  }
  EXPECT_EQ(list.pages.size(), 3u);

  // The second half compares the whole problem text, so the messages from the first half must go.
  ClearValidityProblems();
  // The page itself would answer kValid. Its class id is not one of the page kinds used above, so
  // the check objects to its type and the whole result becomes kSeverelyBroken.
  Page stranger(kValid, kClassEntity);
  list.pages = {&stranger};
  ValidityCache cache;
  EXPECT_EQ(component->CheckValidity(kValidityReport, &cache), kSeverelyBroken);
  EXPECT_EQ(Problems(), "Entity " + Utf8(stranger.GetDisplayName()) + " should be a CDrawingElement but it is not\n");
  // The component was declared before the model and is therefore destroyed after it. Detaching
  // here keeps it from holding a pointer to a destroyed model.
  component->SetModel(nullptr);
}

// A pass meets its entities in the set's order, past a removed one, whether it walks the set in
// place (the modes that repair nothing) or a copy of it (the mode that repairs).
TEST_F(ComponentTest, TheCheckMeetsEntitiesInTheSetsOrderInEveryMode) {
  // Logs each call and ignores the cache, so a second visit to the same entity would show up as an
  // extra entry in the log.
  struct Logged final : public BoxElement {
    Logged(std::vector<const CEntity*>& log, int32_t id) : BoxElement(Box(0, 1), id), met(&log) {}
    int32_t CheckValidity(int32_t, ValidityCache*) override {
      met->push_back(this);
      return kValid;
    }
    std::vector<const CEntity*>* met;
  };
  std::vector<const CEntity*> met;
  ComponentPtr component(new CComponent);
  std::vector<Logged*> added;
  // Text and plain elements alternate so that the order is telling: a walk that took annotations
  // separately would produce a different sequence.
  for (int32_t id : {kClassText, kClassDrawingElement, kClassText, kClassDrawingElement}) {
    added.push_back(new Logged(met, id));
    component->Add(added.back());
  }
  {
    // With recording suspended nothing holds on to the erased entity for undo. Its pointer stays
    // in the vector but is not used again.
    UndoRecordingSuspendScope suspend;
    component->RemoveAndEraseEntity(added[1]);
  }
  const std::vector<const CEntity*> expected{added[0], added[2], added[3]};
  for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
    SCOPED_TRACE(mode);
    // The log is emptied and a new cache made for each mode, so no mode can profit from the
    // results of the one before.
    met.clear();
    ValidityCache cache;
    EXPECT_EQ(component->CheckValidity(mode, &cache), kValid);
    EXPECT_EQ(met, expected);
  }
}

// A placement contributes the bounds and flags of its definition: the text box from 3 to 4 inside
// Door gives the root an xmax of 4 and marks it view dependent.
TEST_F(ComponentTest, BoundsOfPlacedDefinitionsAndSelfPlacementEnd) {
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("Door");
  root->GetDefinitionList()->Add(definition);
  definition->Add(new BoxElement(Box(3, 4), kClassText));
  Place(definition, *root);
  EXPECT_EQ(root->GetBounds().xmax, 4);
  EXPECT_TRUE(root->HasViewDependentContent()) << "copied from the placed definition";

  // A definition that places itself answers the box built so far.
  CComponentInstance* self = Place(definition, *definition);
  // The cached box would hide the recursion. Once it is dropped, the computation has to walk into
  // the definition's own placement and still come to an end, with xmax 4 from the text box.
  definition->InvalidateBounds();
  EXPECT_EQ(definition->GetBounds().xmax, 4);
  EXPECT_FALSE(definition->HasActiveSectionPlaneInside());
  UndoRecordingSuspendScope suspend;
  // Takes the cycle apart before the root and its definitions are torn down.
  definition->RemoveAndEraseEntity(self);
}

// Entities go from the last to the first: after adding a and then b, both the removal and the
// erase records read b, a. The managers are kept, so the component remains usable.
TEST_F(ComponentTest, EraseAllEntitiesRecordsRemovalsLastFirst) {
  ComponentPtr component(new CComponent);
  auto* a = new BoxElement(Box(0, 1));
  auto* b = new BoxElement(Box(0, 1));
  component->Add(a);
  component->Add(b);
  {
    FakeUndoManager undo;
    component->EraseAllEntities();
    EXPECT_EQ(undo.Operation().removed, (std::vector<CEntity*>{b, a}));
    EXPECT_EQ(undo.Operation().erased, (std::vector<CEntity*>{b, a}));
  }
  EXPECT_TRUE(component->IsEmpty());
  EXPECT_NE(component->GetMaterialManager(), nullptr) << "managers untouched";
}

// Constructing with true as the second argument takes over the source's content instead of copying
// it. The pointers stay the same and the parents are switched to the taker, while the source ends
// up empty and without a definition list.
TEST_F(ComponentTest, TakingConstructionMovesEverything) {
  ComponentPtr source(new CComponent);
  auto* a = new BoxElement(Box(0, 1), kClassText);
  source->Add(a);
  CDefinitionList* definitions = source->GetDefinitionList();
  ComponentPtr taker(new CComponent(*source, true));
  EXPECT_EQ(taker->GetDefinitionList(), definitions);
  EXPECT_EQ(definitions->GetParent(), taker.get());
  EXPECT_EQ(a->GetParent(), taker.get());
  EXPECT_TRUE(taker->GetAnnotationSet().Contains(a));
  EXPECT_TRUE(source->IsEmpty());
  EXPECT_EQ(source->GetDefinitionList(), nullptr);
}

// --- records ---------------------------------------------------------------------------------------

archive_test::Bytes Part(int32_t target, const std::function<void(CArchive&)>& step) { return StoreFor(target, step); }

// Fixes the order of the parts in a stored component: drawing element data, materials, layers,
// definition count, entity count and entities, relationships, active section plane. The same order
// must hold at an old and a new target version.
TEST_F(ComponentTest, RecordOrderAtEveryTarget) {
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    ComponentPtr component(new CComponent);
    auto* vertex = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 2, 3)), false);
    component->Add(vertex);
    const auto bytes = StoreFor(target, [&](CArchive& ar) { component->Serialize(ar); });
    // Each part is stored in an archive of its own and the pieces are joined. This matches one
    // continuous record only as long as no part refers back to an object written in another; here
    // the single edge is written in one part and the active plane is null.
    const auto expected = Concat({
        Part(target, [&](CArchive& ar) { component->CDrawingElement::Serialize(ar); }),
        Part(target, [&](CArchive& ar) { component->GetMaterialManager()->Serialize(ar); }),
        Int32Bytes(CLayerManager::kWord),
        Int32Bytes(0),  // definitions
        Int32Bytes(1),
        Part(target, [&](CArchive& ar) { ar.WriteObject(vertex); }),
        Part(target, [&](CArchive& ar) { component->GetRelationshipMap()->Serialize(ar); }),
        Part(target, [&](CArchive& ar) { ar.WriteObject(nullptr); }),
    });
    EXPECT_EQ(bytes, expected);
  }
}

// The record of every class version, built from its parts in that version's order.
TEST_F(ComponentTest, ReadsEveryClassVersion) {
  for (int32_t v = 0; v <= 11; ++v) {
    if (v == 10) continue;
    SCOPED_TRACE(v);
    ComponentPtr source(new CComponent);
    auto* vertex = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 2, 3)), false);
    source->Add(vertex);
    kestor::geometry::CTransformation3d moved;
    // A shift of 5 makes the transform differ from identity, so the check further down can tell
    // whether it was read.
    moved.SetTranslation(kestor::geometry::CVector3d(5, 0, 0));
    // The parts are stored for one target throughout. Only the component's own class version
    // changes from round to round, through the version map below.
    const int32_t target = 19000;
    const auto de = Part(target, [&](CArchive& ar) { source->CDrawingElement::Serialize(ar); });
    const auto materials = Part(target, [&](CArchive& ar) { source->GetMaterialManager()->Serialize(ar); });
    const auto layers = Int32Bytes(CLayerManager::kWord);
    const auto definitions = Int32Bytes(0);
    const auto entities = Concat({Int32Bytes(1), Part(target, [&](CArchive& ar) { ar.WriteObject(vertex); })});
    const auto relationships = Part(target, [&](CArchive& ar) { source->GetRelationshipMap()->Serialize(ar); });
    const auto none = Part(target, [&](CArchive& ar) { ar.WriteObject(nullptr); });
    archive_test::Bytes bytes;
    // From version 9 on the managers and definitions come before the entities. Earlier records put
    // the entities right after the drawing element data and append the rest. Version 5, for
    // example, reads: drawing element, entities, transform, relationships, definitions, a zero,
    // materials, layers.
    if (v >= 9) {
      bytes = Concat({de, materials, layers, definitions, entities, relationships, none});
    } else {
      bytes = Concat({de, entities});
      if (v < 7) bytes = Concat({bytes, Part(target, [&](CArchive& ar) { ar.WriteTransform(moved); })});
      if (v >= 1) bytes = Concat({bytes, relationships});
      if (v >= 2) bytes = Concat({bytes, definitions});
      // Versions 3 to 5 carry one more integer at this point. A reader that failed to consume it
      // would take it for the start of what follows, such as the materials in version 4.
      if (v >= 3 && v < 6) bytes = Concat({bytes, Int32Bytes(0)});
      if (v >= 4) bytes = Concat({bytes, materials});
      if (v >= 5) bytes = Concat({bytes, layers});
      if (v >= 8) bytes = Concat({bytes, none});
    }
    auto* map = RegisteredMapCopy(target);
    // Works on a copy of the registered map, so that the changed entry concerns this read alone;
    // the reader then treats the bytes as a record of version v.
    map->SetVersion("CComponent", v);
    ComponentPtr read(new CComponent);
    LoadWith(map, bytes, [&](CArchive& ar) { read->Serialize(ar); });
    ASSERT_EQ(read->GetCount(), 1);
    auto* readEdge = dynamic_cast<CEdge*>(read->GetAt(0));
    ASSERT_NE(readEdge, nullptr);
    EXPECT_EQ(readEdge->GetEndVertex()->GetPosition().y, 2);
    EXPECT_EQ(readEdge->GetParent(), read.get());
    // Records before version 7 contain the shifted transform, which must survive in the stored
    // field. From 7 on it is absent and the field stays identity.
    EXPECT_EQ(read->GetStoredTransform().IsIdentity(), v >= 7);
    // The layer word is part of the record from version 5 on; for older records the manager is
    // left at zero, which shows that nothing was read into it.
    EXPECT_EQ(static_cast<CLayerManager*>(read->GetLayerManager())->read, v >= 5 ? CLayerManager::kWord : 0u);
    EXPECT_FALSE(read->AreBoundsValid());
  }
}

// A damaged or odd list may name one entity twice. The first mention gives it a parent, so the
// second is skipped: two stored entries become one entity, with no empty slot left behind.
TEST_F(ComponentTest, LoadSkipsRepeatsAndEntitiesWithParents) {
  ComponentPtr source(new CComponent);
  auto* vertex = new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 2, 3)), false);
  source->Add(vertex);
  const int32_t target = 19000;
  const auto twice = Part(target, [&](CArchive& ar) {
    source->CDrawingElement::Serialize(ar);
    source->GetMaterialManager()->Serialize(ar);
    // The layer word, no definitions, then an entity count of 2 that both writes of the same edge
    // make good.
    ar.WriteInt32(CLayerManager::kWord).WriteInt32(0).WriteInt32(2);
    ar.WriteObject(vertex);
    ar.WriteObject(vertex);
    source->GetRelationshipMap()->Serialize(ar);
    ar.WriteObject(vertex);  // the active section plane
  });
  ComponentPtr read(new CComponent);
  LoadWith(RegisteredMapCopy(target), twice, [&](CArchive& ar) { read->Serialize(ar); });
  EXPECT_EQ(read->GetCount(), 1);
  EXPECT_EQ(read->GetEntities().GetSlotCount(), 1u);
  // The active plane was stored as the same edge, so reading it must yield the object already
  // loaded and not a second one.
  EXPECT_EQ(read->GetActiveSectionPlaneField(), read->GetAt(0));
}

// Covers a definition placed directly in itself (A in A) and a cycle of two (B in A, A in B).
// Storing such a model goes through; it is the read that must fail.
TEST_F(ComponentTest, SelfPlacingDefinitionIsRefusedAtLoad) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct);
    ComponentPtr root(new CComponent);
    auto* a = MakeDefinition("A");
    auto* b = MakeDefinition("B");
    root->GetDefinitionList()->Add(a);
    root->GetDefinitionList()->Add(b);
    std::vector<CComponentInstance*> placed{Place(a, *root)};
    if (direct) {
      placed.push_back(Place(a, *a));
    } else {
      placed.push_back(Place(b, *a));
      placed.push_back(Place(a, *b));
    }
    const auto bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(root.get()); });
    // The bytes are done, so the cycle in the source model can be broken before its root is
    // released.
    for (CComponentInstance* instance : placed) Unplace(instance);
    int32_t cause = -1;
    LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) {
      cause = ArchiveCause([&] { ar.ReadObject(&CComponent::s_runtimeClass); });
      // The caller drops what was read: here the placements are broken and the root erased.
      CComponent* readRoot = nullptr;
      // Slot 0 of the archive's map stands for the null object, so loaded objects start at 1. An
      // entry that yields null is harmless, because a dynamic_cast of null gives null.
      for (uint64_t i = 1; i < ar.GetMapCount(); ++i) {
        kestor::mfc::CObject* object = ar.GetLoadedObject(i);
        if (auto* instance = dynamic_cast<CComponentInstance*>(object)) Unplace(instance);
        if (auto* component = dynamic_cast<CComponent*>(object); component != nullptr && readRoot == nullptr) {
          // The first component found is kept. The root was the first object written, so it comes
          // ahead of whatever was read inside it.
          readRoot = component;
        }
      }
      if (readRoot != nullptr) EraseNow(readRoot);
    });
    EXPECT_EQ(cause, kestor::mfc::CArchiveException::kGeneric);
  }
}

// Child is placed in Parent and Parent in the root, for each file version that can be written.
// Parent is put in the list first, yet the read list starts with Child, because a definition has
// to be known before a placement can refer to it.
TEST_F(ComponentTest, RoundTripWithDefinitionsThroughEveryVersion) {
  for (int32_t target : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(target);
    ComponentPtr root(new CComponent);
    auto* parent = MakeDefinition("Parent");
    auto* child = MakeDefinition("Child");
    root->GetDefinitionList()->Add(parent);
    root->GetDefinitionList()->Add(child);
    Place(child, *parent);
    Place(parent, *root);
    auto* v0 = new CVertex(CPoint3d(0, 0, 0));
    auto* v1 = new CVertex(CPoint3d(1, 0, 0));
    root->Add(new CEdge(v0, v1, false));
    child->Add(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(7, 8, 9)), false));
    const auto bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(root.get()); });
    CComponent* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes,
             [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
    // Ownership is taken ahead of the assertions, since a failing ASSERT returns at once and would
    // otherwise leak the component.
    ComponentPtr owned(read);
    ASSERT_NE(read, nullptr);
    const auto& definitions = read->GetDefinitionList()->GetDefinitions();
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[0]->GetName().ToUtf8(), "Child") << "stored before the definition placing it";
    EXPECT_EQ(definitions[1]->GetName().ToUtf8(), "Parent");
    EXPECT_EQ(definitions[0]->GetParent(), read->GetDefinitionList());
    EXPECT_EQ(definitions[0]->GetCount(), 1);
    EXPECT_EQ(definitions[1]->GetPlacementCount(), 1u);
    ASSERT_EQ(read->GetCount(), 2) << "the edge and the placement";
    // The placement was made before the edge was added, so the edge is at index 1.
    auto* edge = dynamic_cast<CEdge*>(read->GetAt(1));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetEndVertex()->GetPosition().x, 1);
    auto* nested = dynamic_cast<CEdge*>(definitions[0]->GetAt(0));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetEndVertex()->GetPosition().z, 9);
    EXPECT_EQ(nested->GetParent(), definitions[0]);
  }
}

}  // namespace component_test

namespace component_test {

// A read makes the same rings and convexity whether or not an undo operation records or anybody
// listens; when one does, it hears every entity the read makes and changes.
TEST_F(ComponentTest, EntityListReadRecordsAndPostsOnlyWhenSomebodyHears) {
  ComponentPtr root(new CComponent);
  {
    // Building the source must leave no trace in an undo operation, as the test is concerned with
    // what the read records.
    UndoRecordingSuspendScope suspend;
    const auto V = [](double x, double y) { return new CVertex(CPoint3d(x, y, 0)); };
    // An L (not convex) and a square beside it, sharing one edge.
    CVertex* l[6] = {V(0, 0), V(2, 0), V(2, 1), V(1, 1), V(1, 2), V(0, 2)};
    // The square has the corners (2,0), (3,0), (3,1) and (2,1). Its fourth side is lEdges[1],
    // which runs from (2,0) to (2,1) and is therefore walked backwards in this ring.
    CVertex* s[2] = {V(3, 0), V(3, 1)};
    std::vector<CEdge*> lEdges;
    for (int i = 0; i < 6; ++i) lEdges.push_back(new CEdge(l[i], l[(i + 1) % 6], false));
    std::vector<CEdge*> sEdges{new CEdge(l[1], s[0], false), new CEdge(s[0], s[1], false), new CEdge(s[1], l[2], false),
                               lEdges[1]};
    for (CEdge* edge : lEdges) root->Add(edge);
    // Three edges and not four: the last one is shared with the L and is already in the root.
    for (int i = 0; i < 3; ++i) root->Add(sEdges[i]);
    root->Add(new CFace(6, lEdges.data(), kestor::geometry::CPlane3d(0, 0, 1, 0)));
    root->Add(new CFace(4, sEdges.data(), kestor::geometry::CPlane3d(0, 0, 1, 0)));
  }
  enum class Hearer { kNobody, kUndo, kObserver };
  for (int32_t target : kestor::mfc::WritableFileFormatVersions()) {
    SCOPED_TRACE(target);
    const auto bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(root.get()); });
    for (Hearer hearer : {Hearer::kNobody, Hearer::kUndo, Hearer::kObserver}) {
      SCOPED_TRACE(static_cast<int>(hearer));
      // Optional objects let one loop body serve the three cases. At most one of them exists, and
      // it must be in place before the read starts in order to hear it.
      std::optional<FakeUndoManager> undo;
      std::optional<NotificationRecorder> notices;
      if (hearer == Hearer::kUndo) undo.emplace();
      if (hearer == Hearer::kObserver) notices.emplace();
      CComponent* read = nullptr;
      LoadWith(RegisteredMapCopy(target), bytes,
               [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
      ComponentPtr owned(read);
      ASSERT_NE(read, nullptr);
      // Six edges of the L, three more for the square and two faces.
      ASSERT_EQ(read->GetCount(), 11);

      // The lists separate what the read creates from what it changes. Faces and edge uses are
      // expected as created only. Vertices shared by several edges appear repeatedly, which does
      // no harm because the lists are used for lookups.
      std::vector<const CEntity*> made;
      std::vector<const CEntity*> changed;
      std::vector<CFace*> faces;
      for (int32_t i = 0; i < read->GetCount(); ++i) {
        CEntity* entity = read->GetAt(static_cast<uint32_t>(i));
        made.push_back(entity);
        if (auto* edge = dynamic_cast<CEdge*>(entity)) {
          changed.push_back(edge);
          changed.push_back(edge->GetStartVertex());
          changed.push_back(edge->GetEndVertex());
          made.push_back(edge->GetStartVertex());
          made.push_back(edge->GetEndVertex());
          // Index 1 is the edge shared by the L and the square, so it has two faces; the others
          // have one.
          EXPECT_EQ(edge->GetNumFaces(), edge == read->GetAt(1) ? 2 : 1);
        }
        if (auto* face = dynamic_cast<CFace*>(entity)) faces.push_back(face);
      }
      ASSERT_EQ(faces.size(), 2u);
      for (CFace* face : faces) {
        CLoop* loop = face->GetOuterLoop();
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->GetFace(), face);
        // Six uses identify the L and four the square, so the faces need not come back in a set
        // order. The L turns inwards at (1,1), so it must be reported as not convex.
        const bool isL = loop->GetNumEdgeUses() == 6;
        EXPECT_EQ(loop->GetNumEdgeUses(), isL ? 6 : 4);
        EXPECT_EQ(loop->IsConvex(), !isL) << "computed on the read";
        made.push_back(loop);
        changed.push_back(loop);
        loop->ForEachEdgeUse([&](CEdgeUse* use) {
          // Stepping forward and back must return to the same use; a ring linked wrongly during
          // the read fails here, whether or not somebody was listening.
          EXPECT_EQ(use->GetNext()->GetPrevious(), use);
          EXPECT_EQ(use->GetLoop(), loop);
          made.push_back(use);
          return true;
        });
      }
      if (undo) {
        // The undo operation has to know both kinds: what was made, so that it can be taken away
        // again, and what was altered.
        const FakeUndoOperation& operation = undo->Operation();
        for (const CEntity* entity : made) EXPECT_TRUE(operation.WasCreated(entity)) << entity->GetDisplayName().ToUtf8();
        for (const CEntity* entity : changed) EXPECT_GT(operation.ChangesOf(entity), 0) << entity->GetDisplayName().ToUtf8();
      }
      if (notices) {
        // The observer is held to the changes alone. The posted list is fetched once and searched
        // for each changed entity, without regard to order or repeats.
        const std::vector<const void*> posted = notices->Changed();
        for (const CEntity* entity : changed) {
          EXPECT_NE(std::find(posted.begin(), posted.end(), entity), posted.end()) << entity->GetDisplayName().ToUtf8();
        }
      }
    }
  }
}

}  // namespace component_test
