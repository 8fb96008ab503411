/*
 * Exercises the entity base class and its helpers with GoogleTest: ids, names, undo recording,
 * change and deletion notices, erasure, ancestry, back references, archive records and validity
 * checks. Much of what is tested lives in process-wide state, namely the id counter, the recording
 * switch, the active model and the notification centre. The tests therefore steer it through
 * scoped objects such as FakeUndoManager, ActiveModel and NotificationRecorder, and the order in
 * which these and the entities are declared matters. Several tests expect the first entity made to
 * get id 1, so the counter has to be at its start when a test begins. Archive tests store bytes
 * for a target version and read them back under a chosen class version.
 */
#include "Attribute.h"
#include "BackReferenceTable.h"
#include "Entity.h"
#include "EntitySet.h"
#include "EntityTestSupport.h"
#include "Validity.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>

namespace entity_test {

using namespace entity_test;
using archive_test::Concat;

// A class whose name has no leading "C".
class Marker : public CEntity {
  PD_DECLARE_RUNTIME_CLASS(Marker)
};
PD_IMPLEMENT_RUNTIME_CLASS(Marker, CEntity, kestor::mfc::kSchemaNotSerializable)

// Building its class name fails.
class Garbled : public CEntity {
 public:
  kestor_ustring GetClassName() const override { throw std::runtime_error("no name"); }
};

using EntityIdTest = EntityTest;

TEST_F(EntityIdTest, CounterRestartsAtOneAndCopiesHaveIdZeroSharingTheContainer) {
  // On the heap because EraseNow deletes it further down; second lives on the stack and must not
  // be erased. The order of the two declarations fixes the ids 1 and 2.
  auto* first = new ProbeEntity;
  ProbeEntity second;
  EXPECT_EQ(first->GetEntityId(), 1);
  EXPECT_EQ(second.GetEntityId(), 2);

  auto* attribute = new CAttribute;
  first->AddAttribute(attribute);
  first->SetPersistentId(77);
  first->SetParent(&second);
  // Id, parent and destroyed flag are all set to something other than their defaults first, so the
  // checks on the copy show that these are reset while the persistent id and the container pointer
  // are carried over.
  first->SetDestroyed();
  {
    const CEntity copy(*first);
    EXPECT_EQ(copy.GetEntityId(), 0);
    EXPECT_FALSE(copy.IsDestroyed());
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.GetPersistentId(), 77u);
    EXPECT_EQ(copy.GetAttributeContainer(), first->GetAttributeContainer());
  }  // the copy lets go of nothing
  EXPECT_EQ(attribute->GetRefCount(), 1);
  EXPECT_EQ(first->GetAttributeContainer()->GetAt(0), attribute);

  // A new id also clears the destroyed flag set above. The check is only "greater than second's",
  // because the attribute is an entity too and has drawn from the same counter in between.
  first->AssignNewId();
  EXPECT_GT(first->GetEntityId(), second.GetEntityId());
  EXPECT_FALSE(first->IsDestroyed());
  EraseNow(first);

  ResetEntityIdCounter();
  // Copies do not draw from the counter, but an ordinary construction does, so after a reset the
  // next one gets 1 again.
  EXPECT_EQ(CEntity().GetEntityId(), 1);
}

TEST_F(EntityIdTest, CounterNeverGivesANonPositiveId) {
  // The counter has to wrap by hand: after INT32_MAX is given out, an increment would overflow a
  // signed integer. It goes to 1 and not to 0, since 0 marks an entity without an id.
  SetNextEntityId(INT32_MAX);
  EXPECT_EQ(CEntity().GetEntityId(), INT32_MAX);
  // Reading the next id does not use it up: the entity made on the following line still gets 1.
  EXPECT_EQ(GetNextEntityId(), 1);
  EXPECT_EQ(CEntity().GetEntityId(), 1);
  // A counter set to a negative value is corrected when an id is drawn, so -5 yields 1 rather than
  // -5.
  SetNextEntityId(-5);
  EXPECT_EQ(CEntity().GetEntityId(), 1);
}

TEST_F(EntityIdTest, AssignmentSwitchLeavesNewEntitiesAtZero) {
  // The return value is the state before the call, which is what a caller hands back to
  // RestoreEntityIdAssignment.
  EXPECT_TRUE(SaveAndDisableEntityIdAssignment());
  EXPECT_FALSE(IsEntityIdAssignmentEnabled());
  EXPECT_EQ(CEntity().GetEntityId(), 0);
  RestoreEntityIdAssignment(true);
  EXPECT_EQ(CEntity().GetEntityId(), 1) << "the counter did not move while assignment was off";
}

TEST_F(EntityIdTest, OpenOperationRecordsCreationBeforeTheIdIsTaken) {
  FakeUndoManager undo;
  ProbeEntity recorded;
  EXPECT_EQ(undo.Operation().created, std::vector<CEntity*>{&recorded});
  // The operation notes the id the entity had at the moment it was told of the creation. It is 0
  // because the constructor reports to undo first and draws the id afterwards; reversing these
  // steps would make this 1.
  EXPECT_EQ(undo.Operation().idsAtCreate, std::vector<int32_t>{0});
  EXPECT_EQ(recorded.GetEntityId(), 1);

  // The operation stays open here, yet an entity built while recording is suspended is not entered
  // in it.
  UndoRecordingSuspendScope suspend;
  ProbeEntity unrecorded;
  EXPECT_FALSE(undo.Operation().WasCreated(&unrecorded));
}

TEST_F(EntityIdTest, PersistentIdIsStoredOnlyWhereTheClassSupportsIt) {
  CEntity plain;
  // The base class refuses and reports this with false, leaving the value at 0. Callers that
  // ignore the result would lose the id silently.
  EXPECT_FALSE(plain.SetPersistentId(5));
  EXPECT_EQ(plain.GetPersistentId(), 0u);
  ProbeEntity supporting;
  EXPECT_TRUE(supporting.SetPersistentId(5));
  EXPECT_EQ(supporting.GetPersistentId(), 5u);
}

TEST_F(EntityTest, NamesOfEntities) {
  const CEntity entity;
  EXPECT_EQ(Utf8(entity.GetClassName()), "CEntity");
  // The type name is the class name without its leading "C". Marker below has none to strip and
  // comes back whole, so the first letter is not cut off blindly.
  EXPECT_EQ(Utf8(entity.GetTypeName()), "Entity");
  // The display name joins the class name and the entity id, so the numbers here depend on
  // construction order: entity is 1, marker 2 and named 3, while a copy shows 0.
  EXPECT_EQ(Utf8(entity.GetDisplayName()), "CEntity (1)");

  const Marker marker;
  EXPECT_EQ(Utf8(marker.GetClassName()), "Marker");
  EXPECT_EQ(Utf8(marker.GetTypeName()), "Marker");

  const CAttributeNamed named(u"x");
  EXPECT_EQ(Utf8(named.GetTypeName()), "AttributeNamed");
  EXPECT_EQ(Utf8(named.GetDisplayName()), "CAttributeNamed (3)");

  const CEntity copy(entity);
  EXPECT_EQ(Utf8(copy.GetDisplayName()), "CEntity (0)");
  // The exception thrown by GetClassName does not escape from GetDisplayName; a fixed text takes
  // the place of the whole name.
  EXPECT_EQ(Utf8(Garbled().GetDisplayName()), "(Garbage)");
}

TEST_F(EntityTest, UndoRecordingSwitchIsSavedAndRestored) {
  uint8_t saved = 0;
  // With false as the second argument the current state is stored and recording stays on. With
  // true it is stored and then switched off.
  SaveAndSuspendUndoRecording(saved, false);
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(IsUndoRecordingOn());
  SaveAndSuspendUndoRecording(saved, true);
  EXPECT_FALSE(IsUndoRecordingOn());
  // Starts at 1 so that the 0 checked below must have been written by the call. Nested scopes rely
  // on this: the inner one saves "off", and restoring it leaves recording off until the outer
  // value 1 is restored.
  uint8_t inner = 1;
  SaveAndSuspendUndoRecording(inner, true);
  EXPECT_EQ(inner, 0);
  RestoreUndoRecording(inner);
  EXPECT_FALSE(IsUndoRecordingOn()) << "an inner scope leaves it off";
  RestoreUndoRecording(saved);
  EXPECT_TRUE(IsUndoRecordingOn());

  ProbeEntity entity;  // made before the operation, so that only a change records it
  FakeUndoManager undo;
  // An open operation is not enough: the answer is per entity and turns true once a change of this
  // entity has been recorded.
  EXPECT_FALSE(IsRecordingUndoFor(&entity));
  entity.SetChanged();
  EXPECT_TRUE(IsRecordingUndoFor(&entity));
  EXPECT_EQ(GetOpenUndoOperation(), &undo.Operation());
  {
    UndoRecordingSuspendScope suspend;
    EXPECT_FALSE(IsRecordingUndoFor(&entity));
    EXPECT_EQ(GetRecordingUndoOperation(), nullptr);
    // GetUndoRecorder and GetRecordingUndoOperation differ here. The first keeps naming the
    // operation that holds the entity while recording is suspended, the second gives null. Closing
    // the operation ends the first as well.
    EXPECT_EQ(entity.GetUndoRecorder(), &undo.Operation()) << "whether or not recording is on";
  }
  undo.Close();
  EXPECT_EQ(entity.GetUndoRecorder(), nullptr);
}

TEST_F(EntityTest, ModelMakesItsBackReferenceTableOnFirstUse) {
  auto model = std::make_unique<ActiveModel>();
  EXPECT_EQ(GetActiveModel(), model.get());
  EXPECT_FALSE(model->AreNotificationsSuppressed());
  // FindBackReferenceTable looks without creating, so it is the call that can tell whether a table
  // exists. GetBackReferenceTable makes one on first use and then returns the same object until it
  // is reset.
  EXPECT_EQ(model->FindBackReferenceTable(), nullptr);
  CBackReferenceTable& table = model->GetBackReferenceTable();
  EXPECT_TRUE(table.IsEnabled());
  EXPECT_EQ(&model->GetBackReferenceTable(), &table);
  model->ResetBackReferenceTable();
  EXPECT_EQ(model->FindBackReferenceTable(), nullptr);
  // Destroying the model also withdraws it as the active one, so no dangling pointer is left
  // behind for GetActiveModel.
  model.reset();
  EXPECT_EQ(GetActiveModel(), nullptr);
}

// --- changes ------------------------------------------------------------------------------------

TEST_F(EntityTest, SetChangedRecordsWhileRecordingAndPostsUnlessSuppressed) {
  // The first three fields are the input, the last two the expected outcome. In the rows below,
  // recorded follows recording alone and posted is the opposite of suppressed, which shows that
  // the two effects are independent.
  struct Case {
    bool recording;
    bool suppressed;
    bool recordState;
    bool recorded;
    bool posted;
  };
  const Case cases[] = {
      {true, false, true, true, true},
      {true, false, false, true, true},
      {true, true, true, true, false},  // suppression posts nothing but still records
      {false, false, true, false, true},
      {false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "recording " << c.recording << " suppressed " << c.suppressed
                                    << " recordState " << c.recordState);
    // Built anew for each row, so the counts start from nothing. The entity comes before the
    // recorder and before recording is switched, which leaves SetChanged as the step under test.
    FakeUndoManager undo;
    ActiveModel model;
    model.SetNotificationsSuppressed(c.suppressed);
    ProbeEntity entity;
    NotificationRecorder notes;
    if (c.recording) {
      EnableUndoRecording();
    } else {
      DisableUndoRecording();
    }
    entity.SetChanged(c.recordState);
    // The switch is global and outlives this row, so it is turned on again before the next row
    // builds its objects.
    EnableUndoRecording();

    // Has to be an ASSERT, since changes[0] is read next and would be out of range if nothing was
    // recorded.
    ASSERT_EQ(undo.Operation().ChangesOf(&entity), c.recorded ? 1 : 0);
    if (c.recorded) {
      // recordState does not decide whether the change is recorded, only whether the operation
      // takes a clone: the second row passes false and still expects one change.
      EXPECT_EQ(undo.Operation().changes[0].takeClone, c.recordState);
    }
    EXPECT_EQ(notes.Changed(), c.posted ? std::vector<const void*>{&entity} : std::vector<const void*>{});
    EXPECT_TRUE(notes.Deleted().empty());
    EXPECT_FALSE(entity.IsDestroyed()) << "no flag of the entity changes";
  }
}

TEST_F(EntityTest, SetChangedWithoutActiveModelPostsAndPostEntityChangedTellsUndoNothing) {
  FakeUndoManager undo;
  ProbeEntity entity;
  NotificationRecorder notes;
  entity.SetChanged();
  PostEntityChanged(&entity);
  // Both calls post, giving two notices for the same entity, but SetChanged alone reaches the undo
  // operation, hence one recorded change.
  EXPECT_EQ(notes.Changed(), (std::vector<const void*>{&entity, &entity}));
  EXPECT_EQ(undo.Operation().ChangesOf(&entity), 1);

  ActiveModel model;
  model.SetNotificationsSuppressed(true);
  PostEntityChanged(&entity);
  // Still the two notices from before: suppression in the active model silences a direct
  // PostEntityChanged as well.
  EXPECT_EQ(notes.Changed().size(), 2u);
}

TEST_F(EntityTest, ChangesReachNobodyWhileNobodyObservesEntityChanged) {
  struct Other final : kestor::IObserver {
    int heard = 0;
    void OnNotification(const char*, void*) override { ++heard; }
  } other;
  // With an observer registered under an unrelated name the centre is not empty, so the quiet
  // answer has to come from looking at the name and not from whether there are observers at all.
  CNotificationCenter::Instance().AddObserver("SomethingElse", &other);
  ProbeEntity entity;
  // Only another name is observed: a change reaches nobody, and a read makes its changes quietly.
  EXPECT_TRUE(CEntity::ReadChangesAreQuiet());
  entity.SetChanged();
  EXPECT_EQ(other.heard, 0);
  {
    // Recording must be off for Erase to delete the entity at once. With recording on and no
    // operation open, Erase would return false and keep it, and the temporary pointer would be
    // lost.
    const UndoRecordingSuspendScope suspend;
    (new ProbeEntity)->Erase();
  }
  {
    // Observed from now on: the answers given before no longer hold.
    NotificationRecorder notes;
    // Quietness may be remembered between calls, but registering or removing an observer has to
    // invalidate it. The checks before, inside and after this block cover both directions.
    EXPECT_FALSE(CEntity::ReadChangesAreQuiet());
    entity.SetChanged();
    EXPECT_EQ(notes.Changed(), std::vector<const void*>{&entity});
    const UndoRecordingSuspendScope suspend;
    auto* erased = new ProbeEntity;
    erased->Erase();
    EXPECT_EQ(notes.Deleted(), std::vector<const void*>{erased});
  }
  EXPECT_TRUE(CEntity::ReadChangesAreQuiet());
  {
    FakeUndoManager undo;
    // Quiet needs both conditions: no observer of entity changes and no open operation. Here the
    // observer is gone and the operation alone makes the answer false.
    EXPECT_FALSE(CEntity::ReadChangesAreQuiet()) << "an open operation records the changes";
  }
  // The observer is a local object, so it has to be unregistered before the test returns or the
  // centre would keep a pointer into a dead stack frame.
  CNotificationCenter::Instance().RemoveObserver(&other);
}

TEST_F(EntityTest, PostEntityDeletedOnlyWhileRecordingIsOff) {
  ProbeEntity entity;
  NotificationRecorder notes;
  // Recording is on at this point, even though no operation is open, and that alone holds the
  // deletion notice back.
  PostEntityDeleted(&entity);
  EXPECT_TRUE(notes.Deleted().empty());
  UndoRecordingSuspendScope suspend;
  PostEntityDeleted(&entity);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{&entity});
}

TEST_F(EntityTest, CopyFromSwapsContainersCopiesTheIdAndPosts) {
  ProbeEntity a;
  ProbeEntity b;
  auto* attribute = new CAttribute;
  b.AddAttribute(attribute);
  CAttributeContainer* container = b.GetAttributeContainer();
  b.SetPersistentId(9);
  NotificationRecorder notes;
  a.CopyFrom(b);
  EXPECT_EQ(a.GetAttributeContainer(), container);
  // The containers are exchanged, not shared: a had none, so b ends up with null. The source of a
  // CopyFrom is therefore changed by it, unlike the source of the copy constructor.
  EXPECT_EQ(b.GetAttributeContainer(), nullptr);
  EXPECT_EQ(a.GetPersistentId(), 9u);
  // Only the receiving entity is announced, once, although b has lost its container too.
  EXPECT_EQ(notes.Changed(), std::vector<const void*>{&a});
  // The attribute has moved with the container, so it must be removed through a and no longer
  // through b.
  RemoveNow(a, attribute);
}

// --- erasure ------------------------------------------------------------------------------------

TEST_F(EntityTest, EraseWithRecordingOffDeletesAfterOneNoticeEachContainerFirst) {
  ActiveModel model;
  auto* target = new ProbeEntity;
  auto* attribute = new CAttribute;
  target->AddAttribute(attribute);
  // Fetched now because the target cannot be asked after the erase. From then on the pointers are
  // compared as addresses and not followed.
  const CAttributeContainer* container = target->GetAttributeContainer();
  ProbeEntity referrer;
  AddBackReference(target, &referrer);

  NotificationRecorder notes;
  const int detachedBefore = target->detached;
  int detachedDuringErase = -1;
  // Reads the counter from within the notice, while the target still exists. Comparing it with
  // detachedBefore proves the order of the two steps, which could not be seen once the erase is
  // over.
  referrer.onNotice = [&](int32_t, CEntity*) { detachedDuringErase = target->detached; };
  EXPECT_TRUE(EraseNow(target));  // LSan reports the entity if it was kept

  // Contents go before what holds them: attribute, then container, then the entity, with one
  // notice for each.
  const std::vector<const void*> expected{attribute, container, target};
  EXPECT_EQ(notes.Deleted(), expected);
  ASSERT_EQ(referrer.notices.size(), 1u);
  EXPECT_EQ(referrer.notices[0].code, kBackRefErased);
  EXPECT_EQ(referrer.notices[0].target, target);
  EXPECT_EQ(referrer.notices[0].data, nullptr);
  EXPECT_EQ(detachedDuringErase, detachedBefore + 1) << "references are detached before the referrers hear";
  model.GetBackReferenceTable().RemoveTarget(target);
}

TEST_F(EntityTest, EraseSuppressedStillPostsEntityDeleted) {
  ActiveModel model;
  model.SetNotificationsSuppressed(true);
  auto* entity = new ProbeEntity;
  NotificationRecorder notes;
  EraseNow(entity);
  // Suppression in the model covers change notices, not deletions, so observers can still drop
  // pointers to the entity.
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{entity});
}

TEST_F(EntityTest, EraseHandsTheEntityToTheOpenOperation) {
  FakeUndoManager undo;
  auto* entity = new ProbeEntity;
  auto* attribute = new CAttribute;
  entity->AddAttribute(attribute);
  CAttributeContainer* container = entity->GetAttributeContainer();
  NotificationRecorder notes;

  EXPECT_TRUE(entity->Erase());
  EXPECT_TRUE(notes.Deleted().empty());
  // The operation receives the same inner-to-outer order as a direct deletion, and no deletion
  // notice is posted because recording is on.
  EXPECT_EQ(undo.Operation().erased, (std::vector<CEntity*>{attribute, container, entity}));
  // Still allocated: the operation holds it.
  EXPECT_TRUE(entity->IsDestroyed());
  EXPECT_EQ(entity->detached, 1);
  EXPECT_EQ(entity->GetAttributeContainer(), container) << "the container pointer is not cleared";
}

TEST_F(EntityTest, EraseWithRecordingOnAndNoOperationKeepsTheEntity) {
  // Owned by a unique_ptr because Erase is expected to fail: nobody takes the entity over, so the
  // test has to free it.
  auto entity = std::make_unique<ProbeEntity>();
  NotificationRecorder notes;
  EXPECT_FALSE(entity->Erase());
  EXPECT_TRUE(notes.Deleted().empty());
  // A false result does not mean nothing happened. The references have been detached already,
  // while the destroyed flag is still clear.
  EXPECT_EQ(entity->detached, 1);
  EXPECT_FALSE(entity->IsDestroyed());
}

TEST_F(EntityTest, UpdateReferencesDispatchesOnKind) {
  ProbeEntity entity;
  // Kind 1 attaches and kind 2 detaches, while 0 and 3 do nothing. The sequence holds 1 twice and
  // 2 once, which gives the counts 2 and 1.
  for (int32_t kind : {0, 1, 2, 3, 1}) entity.UpdateReferences(kind);
  EXPECT_EQ(entity.attached, 2);
  EXPECT_EQ(entity.detached, 1);
}

// --- ancestry -----------------------------------------------------------------------------------

TEST_F(EntityTest, AncestryOperations) {
  // root <- a <- b <- c, and d under a; stray has no parent.
  ProbeEntity root, a, b, c, d, stray;
  a.SetParent(&root);
  b.SetParent(&a);
  c.SetParent(&b);
  d.SetParent(&a);

  EXPECT_EQ(c.GetRoot(), &root);
  EXPECT_EQ(root.GetRoot(), &root);
  EXPECT_TRUE(c.IsDescendantOf(&a));
  EXPECT_TRUE(c.IsDescendantOf(&root));
  EXPECT_FALSE(a.IsDescendantOf(&c));
  EXPECT_FALSE(c.IsDescendantOf(&d));
  EXPECT_TRUE(a.IsAncestorOf(&c));
  EXPECT_FALSE(c.IsAncestorOf(&a));
  EXPECT_FALSE(d.IsAncestorOf(&c));

  // Climbs from the argument until it finds an entity with the same parent as d. From c that is
  // one step up to b, whose parent is a. An argument that is already a sibling is returned itself,
  // as in the next line.
  EXPECT_EQ(d.GetSiblingAncestor(&c), &b);
  EXPECT_EQ(d.GetSiblingAncestor(&b), &b);
  EXPECT_EQ(b.GetSiblingAncestor(&d), &d);

  // The order of the arguments matters: the first entity counts as a candidate itself, but the
  // search on the second side starts at its parent. So b and c give b, while c and b give a, and c
  // and root give nothing although root is an ancestor of c.
  struct Case {
    CEntity* a;
    CEntity* b;
    CEntity* common;
  };
  const Case cases[] = {
      {&b, &c, &b},      // a itself is b's parent
      {&c, &b, &a},      // further up a's chain
      {&d, &c, &a},      // a's chain meets an ancestor of b's parent
      {&root, &c, &root},
      {&stray, &c, nullptr},
      {&c, &root, nullptr},  // b has no parent
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CEntity::GetCommonAncestor(k.a, k.b), k.common)
        << k.a->GetEntityId() << " and " << k.b->GetEntityId();
  }
}

TEST_F(EntityTest, ParentComponentIsTheNearestComponentOrDefinition) {
  ProbeEntity outer, definition, group, leaf;
  outer.classId = kClassComponent;
  definition.classId = kClassComponentDefinition;
  definition.SetParent(&outer);
  group.SetParent(&definition);
  leaf.SetParent(&group);
  // The search starts at the parent and stops at the first match: from leaf it passes group and
  // stops at the definition without reaching outer. An entity never finds itself, so definition
  // yields outer.
  EXPECT_EQ(leaf.GetParentComponent(), &definition);
  EXPECT_EQ(definition.GetParentComponent(), &outer);
  EXPECT_EQ(outer.GetParentComponent(), nullptr);
  EXPECT_EQ(leaf.GetModel(), nullptr);
}

TEST_F(EntityTest, GatherRelatedCollectsAttributesAndReferrersOnce) {
  ActiveModel model;
  ProbeEntity entity;
  ProbeEntity referrer;
  auto* attribute = new CAttributeNamed(u"d");
  entity.AddAttribute(attribute);
  AddBackReference(&entity, &referrer);

  CEntitySet set;
  EXPECT_TRUE(entity.GatherRelated(set));
  // False means the entity was in the set already. This is what ends the gathering when entities
  // refer to each other in a circle.
  EXPECT_FALSE(entity.GatherRelated(set));
  // The four are the entity, its container, the attribute and the referrer.
  EXPECT_EQ(set.GetSize(), 4u);
  for (const CEntity* e : {static_cast<const CEntity*>(&entity), static_cast<const CEntity*>(&referrer),
                           static_cast<const CEntity*>(entity.GetAttributeContainer()),
                           static_cast<const CEntity*>(attribute)}) {
    EXPECT_TRUE(set.Contains(e));
  }
  // Taken out while both entities are alive. When its last referrer goes, the target's entry
  // disappears from the table too, as the next line checks.
  RemoveBackReference(&entity, &referrer);
  EXPECT_FALSE(model.GetBackReferenceTable().HasEntry(&entity));
  RemoveNow(entity, attribute);
}

TEST_F(EntityTest, BackReferenceForwardersNeedAnActiveModel) {
  ProbeEntity target, referrer;
  // With no active model there is no table to write to, so the reference is dropped without an
  // error and is not made up for later.
  AddBackReference(&target, &referrer);
  NotifyBackReferences(&target, kBackRefMerged, nullptr);
  EXPECT_TRUE(referrer.notices.empty());

  ActiveModel model;
  // The model made afterwards has no table yet, which confirms that the earlier calls left nothing
  // behind. The reference must be added again before a notice can arrive.
  EXPECT_EQ(model.FindBackReferenceTable(), nullptr);
  AddBackReference(&target, &referrer);
  int data = 0;
  NotifyBackReferences(&target, kBackRefMerged, &data);
  ASSERT_EQ(referrer.notices.size(), 1u);
  EXPECT_EQ(referrer.notices[0].code, kBackRefMerged);
  EXPECT_EQ(referrer.notices[0].data, &data);
}

// --- archive record -----------------------------------------------------------------------------

constexpr uint8_t kSentinel = 0xA5;

Bytes NullReference() {
  // Asks the archive itself for the bytes of a null object, so the expected records below do not
  // spell out its encoding.
  return StoreFor(19000, [](kestor::mfc::CArchive& ar) { ar.WriteObject(nullptr); });
}

// Reads the CEntity part by the class version (absent: no entry in the map), then the sentinel.
std::unique_ptr<ProbeEntity> ReadEntityPart(const Bytes& record, int32_t version) {
  auto entity = std::make_unique<ProbeEntity>();
  // The container and attribute classes are given version 0 so that their own parts stay fixed
  // while the version of the CEntity part varies.
  auto* map = version < 0 ? VersionMapOf({}) : VersionMapOf({{"CEntity", version}, {"CAttributeContainer", 0},
                                                              {"CAttribute", 0}});
  // The sentinel directly behind the record catches both errors: reading too little leaves a
  // record byte in next, and reading too much swallows the sentinel.
  LoadWith(map, Concat({record, {kSentinel}}), [&](kestor::mfc::CArchive& ar) {
    entity->Serialize(ar);
    uint8_t next = 0;
    ar.ReadByte(next);
    EXPECT_EQ(next, kSentinel) << "the record was not consumed exactly";
  });
  return entity;
}

TEST_F(EntityTest, ArchiveReadsEachClassVersion) {
  const Bytes nullRef = NullReference();
  struct Case {
    int32_t version;
    Bytes record;
    uint64_t persistentId;
  };
  // Versions 0 and 2 read nothing and 1 skips four bytes. From 3 on a container reference comes
  // first. Version 4 adds the id as two little-endian 32-bit halves, low half first. Versions 5
  // and 6 use a mask byte whose bits tell which id bytes follow: 0x11 sets bits 0 and 4, so 0x34
  // goes to byte 0 and 0x12 to byte 4, giving 0x1200000034. Mask 0x80 puts 0x01 in byte 7, and
  // mask 0 stands for id 0 with no further bytes.
  const Case cases[] = {
      {-1, {}, 0},
      {0, {}, 0},
      {1, {1, 2, 3, 4}, 0},
      {2, {}, 0},
      {3, nullRef, 0},
      {4, Concat({nullRef, {0x34, 0, 0, 0, 0x12, 0, 0, 0x80}}), 0x8000001200000034u},
      {5, Concat({nullRef, {0x11, 0x34, 0x12}}), 0x1200000034u},
      {5, Concat({nullRef, {0x00}}), 0},
      {6, Concat({nullRef, {0x80, 0x01}}), 0x0100000000000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class version " << c.version);
    auto entity = ReadEntityPart(c.record, c.version);
    EXPECT_EQ(entity->GetAttributeContainer(), nullptr);
    EXPECT_EQ(entity->GetPersistentId(), c.persistentId);
  }
}

TEST_F(EntityTest, ArchiveReadsTheContainerAndGivesItTheEntityAsParent) {
  // Every record inside the container begins with a CEntity part of the same class version.
  for (const auto& [version, target] : {std::pair{3, 16000}, std::pair{5, 19000}}) {
    SCOPED_TRACE(version);
    auto* source = new ProbeEntity;
    source->AddAttribute(new CAttribute);
    source->SetPersistentId(0x2A);
    const Bytes record = StoreFor(target, [&](kestor::mfc::CArchive& ar) { source->Serialize(ar); });
    // The bytes are complete by now, so the source can go, and whatever is found below must have
    // come from the record.
    EraseNow(source);

    auto entity = ReadEntityPart(record, version);
    // A version 3 part has no room for the persistent id, so 0x2A is lost on that path and reads
    // back as 0.
    EXPECT_EQ(entity->GetPersistentId(), version == 5 ? 0x2Au : 0u);
    CAttributeContainer* container = entity->GetAttributeContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->GetParent(), entity.get());
    ASSERT_EQ(container->GetCount(), 1);
    EXPECT_EQ(container->GetAt(0)->GetRefCount(), 1);
    EXPECT_EQ(container->GetAt(0)->GetParent(), container);
    // Erasing deletes the entity, so ownership is released first; otherwise the unique_ptr would
    // delete it a second time.
    EraseNow(entity.release());
  }
}

TEST_F(EntityTest, ArchiveRefusesAContainerClaimedTwiceOrHoldingItsOwner) {
  // Two entities with one container: the second record holds a back reference to it.
  auto* owner = new ProbeEntity;
  owner->AddAttribute(new CAttribute);
  CEntity sharer(*owner);
  // Both records are written before owner is erased, because sharer only borrows the container
  // pointer and the container goes away with owner.
  const Bytes shared = StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    owner->Serialize(ar);
    sharer.Serialize(ar);
  });
  EraseNow(owner);
  // A dictionary inside its own container.
  auto* looped = new CAttributeNamed(u"loop");
  looped->AddAttribute(looped);
  const Bytes cycle = StoreFor(19000, [&](kestor::mfc::CArchive& ar) { ar.WriteObject(looped); });
  delete looped->GetAttributeContainer();  // erasing a cycle would not end well: by hand
  delete looped;

  for (const bool twoOwners : {true, false}) {
    SCOPED_TRACE(twoOwners ? "claimed twice" : "holds its owner");
    ProbeEntity first, second;
    int32_t cause = -1;
    LoadWith(RegisteredMapCopy(19000), twoOwners ? shared : cycle, [&](kestor::mfc::CArchive& ar) {
      cause = archive_test::ArchiveCause([&] {
        if (twoOwners) {
          first.Serialize(ar);
          second.Serialize(ar);
        } else {
          CAttributeNamed* read = nullptr;
          ar >> read;
        }
      });
      // The loader frees what a failed load made.
      for (uint64_t i = 1; i < ar.GetMapCount(); ++i) delete ar.GetLoadedObject(i);
    });
    EXPECT_EQ(cause, kestor::mfc::CArchiveException::kGeneric);
    // The refused container is not left attached to the second entity, so it never has two owners
    // even after the failure. In the cycle case second is not used and this holds trivially.
    EXPECT_EQ(second.GetAttributeContainer(), nullptr);
  }
}

TEST_F(EntityTest, ArchiveWritesByTarget) {
  const Bytes nullRef = NullReference();
  struct Case {
    int32_t target;
    uint64_t persistentId;
    Bytes expected;
  };
  // The target decides how much is written: nothing for 3000, the container reference alone for
  // 4000 and 16000, and the id mask in addition from the 17000 row on. Older targets drop the id
  // 0x1234 without an error. For 0x1200000034 bytes 0 and 4 are non-zero, so the mask is 0x01 +
  // 0x10 = 0x11, followed by 0x34 and 0x12.
  const Case cases[] = {
      {3000, 0x1234, {}},
      {4000, 0x1234, nullRef},
      {16000, 0x1234, nullRef},
      {17000, 0, Concat({nullRef, {0x00}})},
      {19000, 0x1200000034u, Concat({nullRef, {0x11, 0x34, 0x12}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ProbeEntity entity;
    entity.SetPersistentId(c.persistentId);
    EXPECT_EQ(StoreFor(c.target, [&](kestor::mfc::CArchive& ar) { entity.Serialize(ar); }), c.expected);
  }
}

// --- validity -----------------------------------------------------------------------------------

TEST_F(EntityTest, ValidityOfIdAndDestroyedFlagByMode) {
  // The address differs from run to run, so it is matched by shape. Group 1 is the optional 0x
  // prefix, which makes the id group 2 and the destroyed flag group 3.
  const std::regex addressLine(
      "The entity at address (0x)?[0-9a-fA-F]+ has an invalid id \\((-?[0-9]+)\\)  destroyed \\(([01])\\)\n");
  struct Case {
    bool idZero;
    bool destroyed;
    int32_t mode;
    int32_t result;
    // A null id means that the row expects no message at all. Repair mode still yields kInvalid
    // for an id of 0, and the save mode accepts both defects silently.
    const char* id;
    const char* flag;
  };
  const Case cases[] = {
      {true, false, kValidityReport, kInvalid, "0", "0"},
      {true, false, kValidityRepair, kInvalid, "0", "0"},
      {true, false, kValidityReportForSave, kValid, nullptr, nullptr},
      {false, true, kValidityReport, kInvalid, "1", "1"},
      {false, true, kValidityReportForSave, kValid, nullptr, nullptr},
      {false, false, kValidityReport, kValid, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id 0 " << c.idZero << " destroyed " << c.destroyed << " mode " << c.mode);
    // Makes original get id 1 in each row, as the expected texts require. The copy made from it
    // supplies the entity with id 0.
    ResetEntityIdCounter();
    ClearValidityProblems();
    CEntity original;
    CEntity copy(original);
    CEntity& entity = c.idZero ? copy : original;
    if (c.destroyed) entity.SetDestroyed();
    EXPECT_EQ(entity.CheckValidity(c.mode, nullptr), c.result);
    const std::string text = Problems();
    if (c.id == nullptr) {
      EXPECT_EQ(text, "");
      continue;
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, addressLine)) << text;
    EXPECT_EQ(match[2].str(), c.id);
    EXPECT_EQ(match[3].str(), c.flag);
  }
}

TEST_F(EntityTest, ValidityCacheHoldsOnlyProblems) {
  CEntity valid;
  ValidityCache cache;
  EXPECT_EQ(valid.CheckValidity(kValidityReport, &cache), kValid);
  EXPECT_TRUE(cache.empty());

  // Switching assignment off is a simple way to get an invalid entity, as it keeps id 0.
  EnableEntityIdAssignment(false);
  CEntity invalid;
  EXPECT_EQ(invalid.CheckValidity(kValidityReport, &cache), kInvalid);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at(&invalid), kInvalid);
  // Kept for comparison: a second run of the tests would add the message again and make the text
  // longer.
  const std::string once = Problems();
  EXPECT_EQ(invalid.CheckValidity(kValidityReport, &cache), kInvalid);
  EXPECT_EQ(Problems(), once) << "a cached result is answered without running the tests";
}

// The cache answers as a map while it grows, for entities that lie next to stored ones and for
// addresses that fall on a stored entity's bit; the keys are only compared, never followed.
TEST_F(EntityTest, ValidityCacheAnswersAsAMapWhileItGrows) {
  const auto at = [](uintptr_t address) { return reinterpret_cast<const CEntity*>(address); };
  // Keys lie 96 apart, so all 20000 span under 2 million bytes. An address 2^31 above or below a
  // stored one can therefore never be a stored key itself, and neither can one 48 bytes on,
  // halfway to the next.
  constexpr uintptr_t kBase = uintptr_t{1} << 40;
  constexpr uintptr_t kWrap = uintptr_t{1} << 31;
  ValidityCache cache;
  std::map<uintptr_t, int32_t> expected;
  for (uintptr_t i = 0; i < 20000; ++i) {
    const uintptr_t address = kBase + i * 96;
    const int32_t result = static_cast<int32_t>(i % 4);
    cache.Store(at(address), result);
    expected[address] = result;
    // Rechecking all entries after each of the 20000 insertions would take about 200 million
    // lookups. Every 997th step gives 21 full passes spread over the growth.
    if (i % 997 != 0) continue;
    for (const auto& [held, value] : expected) {
      ASSERT_EQ(cache.count(at(held)), 1u);
      ASSERT_EQ(cache.at(at(held)), value);
    }
  }
  EXPECT_EQ(cache.size(), expected.size());
  for (uintptr_t i = 0; i < 20000; i += 7) {
    for (uintptr_t other : {kBase + i * 96 + 48, kBase + i * 96 + kWrap, kBase + i * 96 - kWrap}) {
      EXPECT_EQ(cache.count(at(other)), 0u);
      EXPECT_EQ(cache.find(at(other)), cache.end());
    }
  }
  EXPECT_EQ(cache.erase(at(kBase)), 1u);
  EXPECT_EQ(cache.count(at(kBase)), 0u);
  // The neighbour, stored for i = 1 with result 1 % 4 = 1, must survive the removal of the entry
  // before it.
  EXPECT_EQ(cache.at(at(kBase + 96)), 1);
  cache.clear();
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(cache.count(at(kBase + 96)), 0u);
  // Writing through the index operator has to work on a cache that has just been cleared, not only
  // on a new one.
  cache[at(kBase + 96)] = kInvalid;
  EXPECT_EQ(cache.at(at(kBase + 96)), kInvalid);
}

// What a check answers can change only when a stored result can: a valid result for an entity
// that had none changes nothing.
TEST_F(EntityTest, ValidityCacheGenerationMovesWithResultsThatCanChangeAnAnswer) {
  CEntity a;
  CEntity b;
  const auto moves = [](ValidityCache& cache, const std::function<void(ValidityCache&)>& step) {
    // Read just before the step, so changes made while preparing the cache do not count.
    const uint64_t before = cache.Generation();
    step(cache);
    return cache.Generation() != before;
  };
  struct Case {
    const char* name;
    std::function<void(ValidityCache&)> before;
    std::function<void(ValidityCache&)> step;
    bool moves;
  };
  const auto none = [](ValidityCache&) {};
  // Compare the first row with the directly written entry: both put kValid in for an entity
  // without a result, but the index operator moves the generation and Store does not. Removing an
  // entry counts even when it was valid, while erasing an absent one does not.
  const std::vector<Case> cases = {
      {"a valid result for a new entity", none, [&](ValidityCache& c) { c.Store(&a, kValid); }, false},
      {"the same result again", [&](ValidityCache& c) { c.Store(&a, kRepairable); },
       [&](ValidityCache& c) { c.Store(&a, kRepairable); }, false},
      {"a problem for a new entity", none, [&](ValidityCache& c) { c.Store(&a, kRepairable); }, true},
      {"a valid result replaced by a problem", [&](ValidityCache& c) { c.Store(&a, kValid); },
       [&](ValidityCache& c) { c.Store(&a, kSeverelyBroken); }, true},
      {"a problem replaced by a valid result", [&](ValidityCache& c) { c.Store(&a, kInvalid); },
       [&](ValidityCache& c) { c.Store(&a, kValid); }, true},
      {"a result removed", [&](ValidityCache& c) { c.Store(&a, kValid); }, [&](ValidityCache& c) { c.erase(&a); }, true},
      {"nothing removed", [&](ValidityCache& c) { c.Store(&a, kValid); }, [&](ValidityCache& c) { c.erase(&b); }, false},
      {"an entry written directly", none, [&](ValidityCache& c) { c[&b] = kValid; }, true},
      {"everything removed", [&](ValidityCache& c) { c.Store(&a, kValid); }, [](ValidityCache& c) { c.clear(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValidityCache cache;
    c.before(cache);
    EXPECT_EQ(moves(cache, c.step), c.moves);
  }
}

TEST_F(EntityTest, EntityCheckIgnoresTheSkipSwitchButOthersDoNot) {
  SetValiditySkipped(true);
  // Leaves both objects below with id 0, so a result of kValid can only come from the skip switch.
  EnableEntityIdAssignment(false);
  CEntity entity;
  CAttribute attribute;
  EXPECT_EQ(entity.CheckValidity(kValidityReport, nullptr), kInvalid);
  EXPECT_EQ(attribute.CheckValidity(kValidityReport, nullptr), kValid);
  SetValiditySkipped(false);
  EXPECT_EQ(attribute.CheckValidity(kValidityReport, nullptr), kInvalid);
}

TEST_F(EntityTest, ValidityChecksTheContainerOnlyWithACache) {
  ProbeEntity entity;
  // Off only while the attribute is built. The entity before it and the container made by
  // AddAttribute get proper ids, so the attribute is the single defect.
  EnableEntityIdAssignment(false);
  auto* broken = new CAttribute;  // id 0: invalid
  EnableEntityIdAssignment(true);
  entity.AddAttribute(broken);
  // Without a cache the check stops at the entity itself and misses the broken attribute. With one
  // it goes down through the container, and the bad result is passed up and stored for all three.
  EXPECT_EQ(entity.CheckValidity(kValidityReport, nullptr), kValid);
  ValidityCache cache;
  EXPECT_EQ(entity.CheckValidity(kValidityReport, &cache), kInvalid);
  EXPECT_EQ(cache.at(&entity), kInvalid);
  EXPECT_EQ(cache.at(entity.GetAttributeContainer()), kInvalid);
  EXPECT_EQ(cache.at(broken), kInvalid);
  RemoveNow(entity, broken);
}

TEST_F(EntityTest, ReportValidityFixOnlyRepairsInModeOne) {
  CEntity entity;
  EXPECT_FALSE(ReportValidityFix(&entity, kValidityReport));
  EXPECT_FALSE(ReportValidityFix(&entity, kValidityReportForSave));
  EXPECT_EQ(Problems(), "");
  // Only the repair mode lets the caller go on to change the entity, and it is also the only one
  // here that adds the note to the report.
  EXPECT_TRUE(ReportValidityFix(&entity, kValidityRepair));
  EXPECT_EQ(Problems(), " - fixed\n");
  // The worse result wins, whether it is the second argument, as here, or the first, as in the
  // next line.
  EXPECT_EQ(CombineValidityResults(kRepairable, kSeverelyBroken), kSeverelyBroken);
  EXPECT_EQ(CombineValidityResults(kInvalid, kValid), kInvalid);
}

}  // namespace entity_test
