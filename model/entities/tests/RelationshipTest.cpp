/*
 * Checks relationships, each linking a driving entity to a driven one, and the map that holds
 * them. Adding, removing, replacing and loading are followed through the map's count, its lookup
 * by driving entity and the parent it gives its entries. Entities find their relationships through
 * the maps of the components enclosing them, so several tests first set up parents. Many entities
 * live on the stack while relationships are made with new, so the tests erase what is left in a
 * map before the entities go away.
 */
#include "DrawingTestSupport.h"
#include "EntitySet.h"
#include "EntityTestSupport.h"
#include "Relationship.h"

#include <gtest/gtest.h>

#include <memory>

namespace relationship_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::mfc::CArchive;

// Counts the attachment notices it gets.
class Host final : public CDrawingElement {
 public:
  void ReleaseDrawingCache(kestor::gl::IDrawingHelper*) override { ++attachmentsChanged; }
  int attachmentsChanged = 0;
};

// The result belongs to no map yet. Once added it goes with the map's EraseAll; one that is
// refused or removed has to be freed by the caller.
CRelationship* Relate(CEntity* driving, CEntity* driven) {
  auto* relationship = new CRelationship;
  relationship->SetDriving(driving);
  relationship->SetDriven(driven);
  return relationship;
}

using RelationshipTest = EntityTest;

TEST_F(RelationshipTest, MapIgnoresDuplicatesAndRecordsForUndo) {
  FakeUndoManager undo;
  Host face;
  ProbeEntity instance;
  CRelationshipMap map;
  auto* first = Relate(&face, &instance);
  map.AddRelationship(first);
  // A second object with the same two ends. The map compares ends and not addresses, refuses it,
  // and leaves its ownership with this pointer.
  std::unique_ptr<CRelationship> duplicate(Relate(&face, &instance));
  map.AddRelationship(duplicate.get());
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(undo.Operation().added, std::vector<CEntity*>{first});
  EXPECT_EQ(first->GetParent(), &map);
  // Only the accepted relationship notified the driving side; the refused one did not.
  EXPECT_EQ(face.attachmentsChanged, 1);
  EXPECT_TRUE(map.Contains(first));
  EXPECT_EQ(map.GetAt(0), first);
  EXPECT_EQ(map.GetAt(1), nullptr);

  std::unique_ptr<IEntityIterator> iterator(map.NewIterator());
  CEntity* e = nullptr;
  EXPECT_TRUE(iterator->Next(e));
  EXPECT_EQ(e, first);
  EXPECT_FALSE(iterator->Next(e));
  EXPECT_EQ(e, nullptr);

  EXPECT_TRUE(map.RemoveRelationship(first));
  EXPECT_FALSE(map.RemoveRelationship(first));
  EXPECT_EQ(undo.Operation().removed, std::vector<CEntity*>{first});
  EXPECT_EQ(first->GetParent(), nullptr);
  EXPECT_EQ(face.attachmentsChanged, 1) << "the operation already holds a record for it";
  UndoRecordingSuspendScope suspend;
  // Removing only took it out of the map. With recording suspended, Erase deletes it now instead
  // of entering it in the operation.
  first->Erase();
}

TEST_F(RelationshipTest, RemoveAllForTakesBothEndsOnce) {
  DisableUndoRecording();
  ProbeEntity a, b, c;
  CRelationshipMap map;
  map.AddRelationship(Relate(&a, &b));
  map.AddRelationship(Relate(&c, &a));
  map.AddRelationship(Relate(&a, &a));
  map.AddRelationship(Relate(&b, &c));
  NotificationRecorder notes;
  // Three of the four involve a: as driving, as driven and as both. The one from a to itself
  // matches on either end but must be erased a single time; only b to c remains.
  map.RemoveAllFor(&a);
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(notes.Deleted().size(), 3u) << "each erased once";
  std::vector<CRelationship*> found;
  EXPECT_EQ(map.CollectWhereDriving(&b, found), 1);
  map.ReplaceEntity(&b, &a);
  EXPECT_EQ(found[0]->GetDriving(), &a);
  // The remaining relationship points to local entities, so it is erased while they still exist.
  map.EraseAll(true);
}

// The index by driving entity follows every change of the list and of the ends, also of
// relationships that do not know their map (loaded ones have no parent).
TEST_F(RelationshipTest, LookupByDrivingFollowsEveryChange) {
  DisableUndoRecording();
  ProbeEntity faceA, faceB, x, y, z;
  CRelationshipMap map;
  // Returns the driven ends in the order the map gives them, and checks on each call that the
  // returned count fits the list.
  const auto driven = [&](const CEntity* face) {
    std::vector<CRelationship*> found;
    const int32_t count = map.CollectWhereDriving(face, found);
    EXPECT_EQ(count, static_cast<int32_t>(found.size()));
    std::vector<CEntity*> ends;
    for (const CRelationship* r : found) ends.push_back(r->GetDriven());
    return ends;
  };
  // Looking up before anything is added means that an index set up at this point has to take in
  // all the later additions.
  EXPECT_TRUE(driven(&faceA).empty());
  CRelationship* ax = Relate(&faceA, &x);
  CRelationship* by = Relate(&faceB, &y);
  CRelationship* az = Relate(&faceA, &z);
  for (CRelationship* r : {ax, by, az}) map.AddRelationship(r);
  EXPECT_EQ(driven(&faceA), (std::vector<CEntity*>{&x, &z})) << "map order";
  EXPECT_EQ(driven(&faceB), std::vector<CEntity*>{&y});

  // Without a parent the relationship cannot tell its map about the new driving end, as after
  // loading, and the lookup must still notice.
  ax->SetParent(nullptr);
  ax->SetDriving(&faceB);
  EXPECT_EQ(driven(&faceA), std::vector<CEntity*>{&z});
  // x comes before y because ax was added first; changing an end does not alter the place in the
  // map.
  EXPECT_EQ(driven(&faceB), (std::vector<CEntity*>{&x, &y}));

  CRelationship undoCopy(*az);
  // The copy carries the other driving end, and CopyFrom brings it into az without a call to
  // SetDriving on az itself.
  undoCopy.SetDriving(&faceB);
  az->CopyFrom(undoCopy);  // undo exchanges the ends
  EXPECT_TRUE(driven(&faceA).empty());
  EXPECT_EQ(driven(&faceB), (std::vector<CEntity*>{&x, &y, &z}));

  map.ReplaceEntity(&faceB, &faceA);
  EXPECT_EQ(driven(&faceA).size(), 3u);
  // Taking it out does not free it, hence the separate Erase after the lookup.
  map.RemoveRelationship(by);
  EXPECT_EQ(driven(&faceA), (std::vector<CEntity*>{&x, &z}));
  by->Erase();
  map.EraseAll(true);
  EXPECT_TRUE(driven(&faceA).empty());
}

TEST_F(RelationshipTest, EnclosingComponentsAnswerInnermostFirst) {
  DisableUndoRecording();
  TestComponent outer;
  TestComponent inner;
  inner.SetParent(&outer);
  ProbeEntity instance;
  instance.SetParent(&inner);
  ProbeEntity faceA, faceB;
  CRelationship* innerRelationship = Relate(&faceA, &instance);
  CRelationship* outerRelationship = Relate(&faceB, &instance);
  inner.map.AddRelationship(innerRelationship);
  outer.map.AddRelationship(outerRelationship);
  std::vector<CRelationship*> driving;
  EXPECT_EQ(instance.GetDrivingEntities(driving), 2);
  // The instance sits in the inner component, which sits in the outer one, so its search passes
  // the inner map first and then goes up.
  EXPECT_EQ(driving, (std::vector<CRelationship*>{innerRelationship, outerRelationship}));
  std::vector<CRelationship*> driven;
  EXPECT_EQ(instance.GetDrivenEntities(driven), 0);

  instance.ReplaceInRelationships(&faceB);
  // Replacing is narrower than searching: the search above reached both maps, the replacement
  // changes only the nearest one.
  EXPECT_EQ(innerRelationship->GetDriven(), &faceB);
  EXPECT_EQ(outerRelationship->GetDriven(), &instance) << "only the parent component's map";
  inner.map.EraseAll(true);
  outer.map.EraseAll(true);
}

TEST_F(RelationshipTest, GatheringCarriesWhatAnEntityDrives) {
  DisableUndoRecording();
  TestComponent component;
  ProbeEntity face;
  ProbeEntity instance;
  ProbeEntity unrelated;
  face.SetParent(&component);
  instance.SetParent(&component);
  unrelated.SetParent(&component);
  CRelationship* glue = Relate(&face, &instance);
  component.map.AddRelationship(glue);
  // Points the other way, towards the face, so gathering from the face must not follow it.
  component.map.AddRelationship(Relate(&unrelated, &face));

  CEntitySet set;
  EXPECT_TRUE(face.GatherRelated(set));
  EXPECT_TRUE(set.Contains(&face));
  EXPECT_TRUE(set.Contains(glue));
  EXPECT_TRUE(set.Contains(&instance));
  EXPECT_FALSE(set.Contains(&unrelated)) << "what drives the face stays";
  // The face, the relationship it drives and the instance. The count also rules out the
  // relationship from unrelated to face, which is not asked for by name.
  EXPECT_EQ(set.GetSize(), 3u);
  component.map.EraseAll(true);
}

TEST_F(RelationshipTest, RemovingAnElementRemovesItsRelationships) {
  DisableUndoRecording();
  TestComponent component;
  auto* element = new CDrawingElement;
  element->SetParent(&component);
  ProbeEntity instance;
  component.map.AddRelationship(Relate(element, &instance));
  // Removing one end is enough: the relationship leaves the map although the instance at its other
  // end stays.
  EXPECT_TRUE(element->RemoveFromComponent(&component));
  EXPECT_TRUE(component.map.IsEmpty());
}

TEST_F(RelationshipTest, RecordsAndDroppedRelationships) {
  DisableUndoRecording();
  ProbeEntity a, b;
  CRelationshipMap map;
  map.AddRelationship(Relate(&a, &b));
  map.AddRelationship(Relate(&b, &a));
  // A relationship of b with itself is accepted and written, but dropped on loading, so three go
  // out and two come back.
  map.AddRelationship(Relate(&b, &b));
  ASSERT_EQ(map.GetCount(), 3);

  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    CRelationship single;
    const archive_test::Bytes one = StoreFor(target, [&](CArchive& ar) { single.Serialize(ar); });
    const archive_test::Bytes expected =
        target == 3000 ? archive_test::Bytes(4, 0) : archive_test::Bytes(7, 0);  // (entity part,) two null references
    // Two null references take 2 bytes each, which is all there is at 3000; at 19000 the entity
    // part adds 3 more.
    EXPECT_EQ(one, expected);
  }
  const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { map.Serialize(ar); });
  EXPECT_EQ(archive_test::Bytes(bytes.begin(), bytes.begin() + 4), archive_test::Int32Bytes(3)) << "no CEntity part";
  EXPECT_TRUE(Holds(bytes, archive_test::ClassRecordBytes(0, "CRelationship")));

  CRelationshipMap read;
  std::vector<CEntity*> loaded;
  LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) {
    read.Serialize(ar);
    // Index 0 of the archive's object table is its null entry, so the loaded objects begin at 1.
    for (uint64_t i = 1; i < ar.GetMapCount(); ++i) {
      // The ends come back as plain entities.
      kestor::mfc::CObject* object = ar.GetLoadedObject(i);
      // Compares for exactly CEntity, which leaves out the relationships that sit in the same
      // table.
      if (object != nullptr && object->GetRuntimeClass() == &CEntity::s_runtimeClass) {
        loaded.push_back(static_cast<CEntity*>(object));
      }
    }
  });  // the dropped one (b drives b) is freed with the archive; LeakSanitizer holds it to that
  EXPECT_EQ(read.GetCount(), 2);
  EXPECT_EQ(read.GetAt(0)->GetParent(), nullptr) << "loading gives no parent";
  read.EraseAll(true);
  // Nothing else owns the loaded ends, so the test deletes them, after the relationships that
  // point to them are gone.
  for (CEntity* e : loaded) delete e;
  map.EraseAll(true);
}

TEST_F(RelationshipTest, Checks) {
  ProbeEntity a;
  CRelationship relationship;
  struct Case {
    CEntity* driving;
    CEntity* driven;
    int32_t result;
    const char* line;
  };
  const Case cases[] = {
      {&a, &a, kValid, ""},
      {nullptr, &a, kSeverelyBroken, "The driving pointer for CRelationship (2) is not valid\n"},
      {&a, nullptr, kSeverelyBroken, "The driven pointer for CRelationship (2) is not valid\n"},
  };
  for (const Case& c : cases) {
    relationship.SetDriving(c.driving);
    relationship.SetDriven(c.driven);
    // Problem texts gather in shared storage, so each case starts from an empty one.
    ClearValidityProblems();
    // A relationship of an entity with itself passes this check; only a missing end makes it
    // broken.
    EXPECT_EQ(relationship.CheckValidity(0, nullptr), c.result);
    EXPECT_EQ(Problems(), c.line);
  }
  std::unique_ptr<CEntity> clone(relationship.Clone());
  // The last case left the driving end at a and the driven one null, and the clone takes over the
  // driving end as it is.
  EXPECT_EQ(static_cast<CRelationship*>(clone.get())->GetDriving(), &a);

  DisableUndoRecording();
  CRelationshipMap map;
  map.AddRelationship(Relate(&a, nullptr));
  ClearValidityProblems();
  EXPECT_EQ(map.CheckValidity(0, nullptr), kValid) << "entries are checked only with a cache";
  ValidityCache cache;
  // With a cache the map goes through its entries: the missing driven end makes the whole map
  // severely broken, and the entry's own result is stored under its pointer.
  EXPECT_EQ(map.CheckValidity(0, &cache), kSeverelyBroken);
  EXPECT_EQ(cache[map.GetAt(0)], kSeverelyBroken);
  map.EraseAll(true);
}

}  // namespace relationship_test
