// Undo and redo of creation, change and erasure of attribute dictionaries and containers, the
// container pairs, and exceptions in the middle of an operation.
#include "UndoTestSupport.h"

#include <cstddef>
#include <new>
#include <stdexcept>

namespace undo_operation_test {

using kestor::utils::CTypedValue;
using Lines = std::vector<std::string>;

// A dictionary that lets go of the dictionaries it holds when it goes.
class Host : public CAttributeNamed {
 public:
  using CAttributeNamed::CAttributeNamed;
  // Recording is suspended before the container is erased, so the clean-up leaves no trace in an
  // undo operation. The scope object lives to the end of the destructor and so covers the whole
  // erase.
  ~Host() override {
    UndoRecordingSuspendScope suspend;
    // The container is null for a host that has no attributes, for example after an undo took back
    // the first one added.
    if (CAttributeContainer* container = GetAttributeContainer()) container->Erase();
  }
};

// Reads the one key these tests write, from a live dictionary or from the clone inside an undo
// record.
int32_t ValueOf(const CAttributeNamed& dict) { return dict.GetValue(u"k").ToInt(); }

class UndoOperationTest : public undo_test::UndoTest {};

// Follows one operation through commit, undo and redo. The host is made before the operation and
// so counts as changed, while the child and the container made for it count as created.
TEST_F(UndoOperationTest, CreatedDictionaryGoesWithUndoAndComesBackWithRedo) {
  Host host(u"host");
  listener.Tag(&host, "host");
  CUndoOperation* operation = StartOp(7);
  auto* child = new CAttributeNamed(u"child");
  listener.Tag(child, "child");
  // The id is kept so that the redo can be shown to bring back the same entity and not a fresh
  // one.
  const int32_t childId = child->GetEntityId();
  // The first attribute makes the host create its container, which is the second "created ?" in
  // the log below.
  host.AddAttribute(child);
  CAttributeContainer* container = host.GetAttributeContainer();
  listener.Tag(container, "box");
  EXPECT_EQ(operation->GetRecordCount(), 1u) << "only the host existed before; created entities need no record";
  // A created entity is answered for by HasRecordFor even though it adds nothing to the record
  // count, which stays at 1 for the host.
  EXPECT_TRUE(operation->HasRecordFor(child));
  EXPECT_EQ(manager.Commit(0, false), static_cast<uint32_t>(operation->GetSerial()));
  // Tags come after the constructors: the creations are heard before the test knows the address.
  EXPECT_EQ(listener.Log(), (Lines{"begin 0 7", "created ?", "created ?", "changed host", "end 0 7 0"}));

  listener.Log().clear();
  manager.Undo(true);
  EXPECT_EQ(host.GetAttributeContainer(), nullptr);
  EXPECT_TRUE(child->IsDestroyed()) << "kept in memory by the operation";
  EXPECT_TRUE(container->IsDestroyed());
  EXPECT_FALSE(operation->GetState());
  EXPECT_EQ(manager.GetNextRedoOperation(), operation);
  // The first number is the kind of the broadcast: 0 for the edit itself, 2 for an undo, 3 for a
  // redo. The undo tells of the changed host first and then of the erasures, in the order of
  // creation.
  EXPECT_EQ(listener.Log(), (Lines{"begin 2 7", "changed host", "erased child", "erased box", "end 2 7 0"}));

  listener.Log().clear();
  manager.Redo();
  ASSERT_EQ(host.GetAttributeContainer(), container);
  EXPECT_EQ(container->GetAt(0), child);
  EXPECT_FALSE(child->IsDestroyed());
  EXPECT_EQ(child->GetEntityId(), childId);
  // One reference is left after the round trip, so neither the undo nor the redo leaves a hold of
  // its own on the child.
  EXPECT_EQ(child->GetRefCount(), 1);
  EXPECT_EQ(manager.GetLastOperation(), operation);
  // The redo announces the created entities before the changed host, the reverse of the undo, so a
  // listener already knows the child and the box when it hears of the host that holds them.
  EXPECT_EQ(listener.Log(), (Lines{"begin 3 7", "created child", "created box", "changed host", "end 3 7 0"}));
}

TEST_F(UndoOperationTest, TwoChangesMakeOneRecordHoldingTheStateBeforeTheFirst) {
  Host dict(u"d");
  // Set before the operation starts, so 1 is the state an undo has to return to.
  dict.SetValue(u"k", CTypedValue(int32_t{1}));
  CUndoOperation* operation = StartOp();
  dict.SetValue(u"k", CTypedValue(int32_t{2}));
  dict.SetValue(u"k", CTypedValue(int32_t{3}));
  ASSERT_EQ(operation->GetRecordCount(), 1u);
  const CUndoRecord* record = operation->FindRecord(&dict);
  ASSERT_NE(record, nullptr);
  // The clone is taken at the first change, when the value is still 1. The second change finds the
  // record and leaves it alone, otherwise the clone would hold 2.
  EXPECT_EQ(ValueOf(static_cast<const CAttributeNamed&>(*record->GetClone())), 1);
  EXPECT_EQ(record->GetClone()->GetEntityId(), 0) << "a clone is no entity of the model";
  EXPECT_EQ(operation->GetCreated().GetSize(), 0u) << "the clone was not recorded as created";
  manager.Commit(0, false);
  // Made after the commit, so the posts counted below come from the undo and not from the edit.
  entity_test::NotificationRecorder posts;
  manager.Undo(true);
  EXPECT_EQ(ValueOf(dict), 1);
  EXPECT_EQ(posts.Changed(), (std::vector<const void*>{&dict, &dict})) << "the exchange's post and the undo's";
  manager.Redo();
  EXPECT_EQ(ValueOf(dict), 3);
  // Undo and redo trade states between the dictionary and the clone. After the first undo the
  // dictionary holds 1 and the clone 3, the redo swaps them, and this undo swaps them once more.
  manager.Undo(true);
  EXPECT_EQ(ValueOf(dict), 1) << "one clone serves every direction";
}

TEST_F(UndoOperationTest, ErasedDictionaryComesBackAsTheSameObject) {
  Host host(u"host");
  auto* child = new CAttributeNamed(u"child");
  child->SetValue(u"k", CTypedValue(int32_t{5}));
  host.AddAttribute(child);  // no operation open: nothing recorded
  CAttributeContainer* container = host.GetAttributeContainer();
  const int32_t childId = child->GetEntityId();
  listener.Tag(child, "child");
  listener.Tag(container, "box");

  CUndoOperation* operation = StartOp();
  // Taking out the last attribute also erases the emptied container, so two entities go to the
  // operation: the child and the box.
  host.RemoveAttribute(child);
  EXPECT_TRUE(child->IsDestroyed()) << "kept destroyed, not deleted";
  EXPECT_EQ(host.GetAttributeContainer(), nullptr);
  EXPECT_TRUE(operation->GetErased().Contains(child));
  EXPECT_TRUE(operation->GetErased().Contains(container));
  manager.Commit(0, false);
  // The child is told of before the container that held it.
  EXPECT_EQ(listener.Only("erased"), (Lines{"erased child", "erased box"}));

  manager.Undo(true);
  EXPECT_FALSE(child->IsDestroyed());
  EXPECT_EQ(child->GetEntityId(), childId);
  EXPECT_EQ(ValueOf(*child), 5);
  EXPECT_EQ(child->GetRefCount(), 1);
  ASSERT_EQ(host.GetAttributeContainer(), container);
  EXPECT_EQ(container->GetAt(0), child);
  // The undo of an erasure is heard as a creation. The log was not cleared, so this also shows
  // that the creations before the operation opened were not broadcast to the listener.
  EXPECT_EQ(listener.Only("created"), (Lines{"created child", "created box"}));

  manager.Redo();
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_EQ(host.GetAttributeContainer(), nullptr);
}

// An entity that is created and erased within one operation cancels out. The operation ends up
// empty and the commit drops it without adding an undo step.
TEST_F(UndoOperationTest, CreatedAndErasedInOneOperationLeavesNothingBehind) {
  CUndoOperation* operation = StartOp(7);
  auto* temporary = new CAttributeNamed(u"tmp");
  listener.Tag(temporary, "tmp");
  EXPECT_EQ(listener.Log().back(), "created ?");
  temporary->SetValue(u"k", CTypedValue(int32_t{1}));
  EXPECT_EQ(operation->GetRecordCount(), 0u) << "changes of a created entity need no record";
  temporary->Erase();  // deleted at once: a leak or a double free shows under the sanitizers
  // The entity is already deleted here. The pointer serves as an address to look up and must not
  // be read through.
  EXPECT_TRUE(IsDiscardedInCurrentOperation(temporary));
  EXPECT_TRUE(operation->IsEmpty());
  EXPECT_EQ(listener.Log().back(), "erased tmp");
  manager.Commit(0, false);
  EXPECT_FALSE(IsDiscardedInCurrentOperation(temporary)) << "only while the operation is open";
  // The last code posted is that of an operation dropped as empty, which goes with the undo count
  // of 0 below.
  EXPECT_EQ(notifications.codes.back(), "undo 4");
  EXPECT_EQ(manager.GetUndoCount(), 0);
}

// Entities of this class all live at one address, so that a new one takes the place of a
// discarded one.
class ReusedEntity : public CEntity {
 public:
  // Hands out the same static block each time, so at most one entity of this class may be alive at
  // once.
  static void* operator new(std::size_t size) {
    // An object larger than the slot fails with bad_alloc instead of writing past the 256 bytes.
    if (size > sizeof(s_slot)) throw std::bad_alloc();
    return s_slot;
  }
  // The block is static, so there is nothing to free. The destructor still runs, and the next new
  // expression builds over the old bytes.
  static void operator delete(void*) noexcept {}

 private:
  // Aligned for any ordinary object type, since the entity is constructed directly in these bytes.
  alignas(std::max_align_t) static inline unsigned char s_slot[256];
};

// Discarded entities are remembered by address, so a new entity at a remembered address must clear
// that mark, or its changes would be taken for those of a dead one.
TEST_F(UndoOperationTest, ANewEntityWhereADiscardedOneWasIsNotDiscarded) {
  StartOp();
  auto* first = new ReusedEntity;
  // Kept as an integer, because the pointer value itself is no longer good to use once the entity
  // is deleted.
  const auto address = reinterpret_cast<std::uintptr_t>(first);
  first->Erase();
  auto* second = new ReusedEntity;
  // An ASSERT, since the checks that follow prove nothing unless both entities really share the
  // address.
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(second), address);
  EXPECT_FALSE(IsDiscardedInCurrentOperation(second));
  EXPECT_TRUE(manager.GetCurrentOperation()->HasRecordFor(second));
  // Erasing the second one sets the mark again at the same address, so the mark follows the latest
  // entity there.
  second->Erase();
  EXPECT_TRUE(IsDiscardedInCurrentOperation(second));
  manager.Commit(0, false);
}

TEST_F(UndoOperationTest, PairsCancelAndUndoReversesThem) {
  undo_test::TestContainer box;
  CEntity item;
  listener.Tag(&item, "item");
  // Tags are looked up by address, and the listener gets the container as an IEntityContainer*.
  // With two base classes that address can differ from the one of the CEntity part, so the cast
  // picks the one that will be looked up.
  listener.Tag(static_cast<IEntityContainer*>(&box), "box");
  CUndoOperation* operation = StartOp(7);
  box.Add(&item);
  box.Remove(&item);
  // Adding and then removing the same item in the same container leaves no pair on either side,
  // because the operation has no net effect.
  EXPECT_TRUE(operation->GetAddedPairs().IsEmpty());
  EXPECT_TRUE(operation->GetRemovedPairs().IsEmpty());
  EXPECT_EQ(listener.Only("added").size() + listener.Only("removed").size(), 2u) << "listeners heard both";
  manager.Commit(0, false);
  EXPECT_EQ(manager.GetUndoCount(), 0) << "dropped empty";

  operation = StartOp(8);
  box.Add(&item);
  EXPECT_EQ(operation->GetAddedPairs().GetSize(), 1u);
  manager.Commit(0, false);
  listener.Log().clear();
  // The undo reverses the one added pair by removing the item, and the listeners hear it as a
  // removal.
  manager.Undo(true);
  EXPECT_FALSE(box.Contains(&item));
  EXPECT_EQ(listener.Log(), (Lines{"begin 2 8", "removed item box", "end 2 8 0"}));
  manager.Redo();
  EXPECT_TRUE(box.Contains(&item));
  CEntitySet touched;
  operation->GetTouchedComponents(touched);
  EXPECT_TRUE(touched.IsEmpty()) << "the box is no component";
}

TEST_F(UndoOperationTest, ErasingACreatedContainerDropsItsPairsAndItsChildrenLoseIt) {
  CEntity item;
  CEntity other;
  undo_test::TestContainer old;
  // Happens before the operation opens, so the old container's hold on this entity is the state
  // that must come back in the end.
  old.Add(&other);
  CUndoOperation* operation = StartOp();
  auto* box = new undo_test::TestContainer;
  box->Add(&item);
  old.Remove(&other);
  // Pairs cancel when both the entity and the container match. This add names another container
  // than the removal above, so both pairs stay.
  box->Add(&other);
  EXPECT_EQ(operation->GetAddedPairs().GetSize(), 2u);
  EXPECT_EQ(operation->GetRemovedPairs().GetSize(), 1u);
  // The container was created in this operation, so erasing it discards it, and both added pairs,
  // which name it, have to go too.
  box->Erase();
  EXPECT_EQ(item.GetParent(), nullptr);
  EXPECT_EQ(other.GetParent(), nullptr);
  EXPECT_TRUE(operation->GetAddedPairs().IsEmpty());
  EXPECT_EQ(operation->GetRemovedPairs().GetSize(), 1u) << "the pair of the old container stays";
  // With the new container gone, the abort has one pair left to reverse, and that puts the entity
  // back into the old container.
  manager.Abort(0, true);
  EXPECT_TRUE(old.Contains(&other));
}

TEST_F(UndoOperationTest, ManyPairsOnOneContainerCancelAndDropWithoutAWalkEach) {
  undo_test::TestContainer box;
  std::vector<std::unique_ptr<CEntity>> items;
  // Made before the operation opens, so the operation has just pairs to deal with and no created
  // entities.
  for (int i = 0; i < 3000; ++i) items.push_back(std::make_unique<CEntity>());
  CUndoOperation* operation = StartOp();
  for (auto& item : items) box.Add(item.get());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Keeps the indices 3, 7, 11 up to 2999: of 3000 pairs 2250 cancel and 750 stay.
    if (i % 4 != 3) box.Remove(items[i].get());
  }
  EXPECT_EQ(operation->GetAddedPairs().GetSize(), 750u);
  std::vector<CEntity*> order;
  operation->GetAddedPairs().ForEach([&](CEntity* e, IEntityContainer*) { order.push_back(e); });
  // An ASSERT, since front and back below need a list that is not empty.
  ASSERT_EQ(order.size(), 750u);
  EXPECT_EQ(order.front(), items[3].get());
  EXPECT_EQ(order.back(), items[2999].get()) << "recording order survives the compaction";
  manager.Commit(0, false);
  manager.Undo(true);
  EXPECT_EQ(box.GetCount(), 0);
  manager.Redo();
  EXPECT_EQ(box.GetCount(), 750);
}

TEST_F(UndoOperationTest, AnExceptionInTheMiddleOfAnEditIsUndoneByTheAbort) {
  Host dict(u"d");
  dict.SetValue(u"k", CTypedValue(int32_t{1}));
  try {
    // No object closes the operation when the exception leaves this block, so the handler has to
    // abort it.
    StartOp(7);
    dict.SetValue(u"k", CTypedValue(int32_t{2}));
    dict.AddAttribute(new CAttributeNamed(u"child"));
    throw std::runtime_error("edit failed");
  } catch (const std::runtime_error&) {
    // The 3 is passed on to the listeners as the last number of "end 1 7 3", where 1 is the kind
    // for an abort.
    manager.Abort(3, true);
  }
  EXPECT_EQ(ValueOf(dict), 1);
  EXPECT_EQ(dict.GetAttributeContainer(), nullptr);
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  EXPECT_EQ(manager.GetUndoCount(), 0);
  EXPECT_TRUE(IsUndoRecordingOn());
  EXPECT_EQ(listener.Only("end"), Lines{"end 1 7 3"});
  EXPECT_EQ(notifications.codes, (Lines{"api 0", "api 1", "undo 1"}));
}

TEST_F(UndoOperationTest, AListenerThatThrowsAtCreationLeavesTheOperationWhole) {
  CUndoOperation* operation = StartOp();
  listener.onCall = [](const std::string& line) {
    if (line.rfind("created", 0) == 0) throw std::runtime_error("listener failed");
  };
  // When a constructor throws, the language frees the storage, so the operation must already have
  // let go of the pointer, or it would keep the address of a dead entity.
  EXPECT_THROW((void)new CAttributeNamed(u"x"), std::runtime_error);
  EXPECT_TRUE(operation->GetCreated().IsEmpty()) << "the entity never existed";
  // The depth has to unwind with the exception, or the list would go on as if a broadcast were
  // still running.
  EXPECT_EQ(manager.GetListeners().GetBroadcastDepth(), 0);
  listener.onCall = nullptr;
  manager.Commit(0, false);
}

// The reverse of a failure at creation: the entity did exist, so the operation must keep it
// although the broadcast failed, and the abort can then restore it.
TEST_F(UndoOperationTest, AListenerThatThrowsAtErasureLeavesTheEntityWithTheOperation) {
  Host host(u"host");
  auto* child = new CAttributeNamed(u"child");
  host.AddAttribute(child);
  StartOp();
  listener.onCall = [](const std::string& line) {
    if (line.rfind("erased", 0) == 0) throw std::runtime_error("listener failed");
  };
  // The exception passes out through RemoveAttribute. By then the child is marked destroyed and is
  // in the erased set, as the next checks show.
  EXPECT_THROW(host.RemoveAttribute(child), std::runtime_error);
  listener.onCall = nullptr;
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_TRUE(manager.GetCurrentOperation()->GetErased().Contains(child));
  manager.Abort(0, true);
  EXPECT_FALSE(child->IsDestroyed());
  EXPECT_EQ(host.GetAttributeContainer()->GetAt(0), child);
}

// Several entities are involved on purpose: if the undo stopped at the first failed broadcast,
// some of them would keep the state of the edit.
TEST_F(UndoOperationTest, AListenerThatThrowsDuringUndoDoesNotStopTheUndo) {
  Host a(u"a");
  Host b(u"b");
  Host host(u"host");
  a.SetValue(u"k", CTypedValue(int32_t{1}));
  b.SetValue(u"k", CTypedValue(int32_t{1}));
  CUndoOperation* operation = StartOp(7);
  a.SetValue(u"k", CTypedValue(int32_t{2}));
  b.SetValue(u"k", CTypedValue(int32_t{2}));
  auto* child = new CAttributeNamed(u"child");
  host.AddAttribute(child);
  manager.Commit(0, false);
  listener.Log().clear();
  listener.onCall = [](const std::string& line) {
    if (line.rfind("changed", 0) == 0) throw std::runtime_error("listener failed");
  };
  // The exception still reaches the caller, but only after the states are restored and the
  // operation has moved to the redo side.
  EXPECT_THROW(manager.Undo(true), std::runtime_error);
  listener.onCall = nullptr;
  // None of the entities is tagged, hence the "?". The first change throws, so the other changes,
  // the erasures and the closing "end" are missing from the log.
  EXPECT_EQ(listener.Log(), (Lines{"begin 2 7", "changed ?"})) << "the broadcasts stop at the exception";
  EXPECT_EQ(ValueOf(a), 1);
  EXPECT_EQ(ValueOf(b), 1);
  EXPECT_EQ(host.GetAttributeContainer(), nullptr);
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_FALSE(operation->GetState());
  EXPECT_EQ(manager.GetNextRedoOperation(), operation) << "placed where its state says";
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  EXPECT_TRUE(IsUndoRecordingOn());
  manager.Redo();
  EXPECT_EQ(ValueOf(a), 2);
  EXPECT_EQ(host.GetAttributeContainer()->GetAt(0), child);
}

// After the undo the operation on the redo stack owns the destroyed child, because a redo has to
// bring back that very object. It can be freed once that operation goes.
TEST_F(UndoOperationTest, UndoOfACreationKeepsTheEntityUntilTheRedoStackLetsGo) {
  Host host(u"host");
  StartOp();
  auto* child = new CAttributeNamed(u"child");
  host.AddAttribute(child);
  manager.Commit(0, false);
  manager.Undo(true);
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_EQ(child->GetName(), u"child") << "still readable";
  StartOp(8);  // a new start empties the redo stack, which frees the child
  EXPECT_FALSE(manager.HasRedo());
  manager.Commit(0, false);
}

TEST_F(UndoOperationTest, ListenersAddedAndRemovedWhileTheOperationTellsThem) {
  // Writes into the same log under a prefix, so one list shows which of the two heard each event.
  undo_test::LogListener late(&listener.Log(), "late ");
  listener.onCall = [&](const std::string& line) {
    if (line.rfind("created", 0) != 0) return;
    manager.AddListener(&late);
    manager.RemoveListener(&listener);
  };
  StartOp(7);
  // The first creation is heard by the original listener alone, which adds the late one and
  // removes itself. The late one joins with the next broadcast, so its single "late created ?" is
  // for the second entity.
  auto* first = new CAttributeNamed(u"1");
  auto* second = new CAttributeNamed(u"2");
  first->Erase();
  second->Erase();
  manager.Commit(0, false);
  // The kind 4 in the last entry marks a commit that found the operation empty, as both entities
  // were erased again.
  EXPECT_EQ(listener.Log(), (Lines{"begin 0 7", "created ?", "late created ?", "late erased ?", "late erased ?",
                                   "late end 4 7 0"}));
  EXPECT_FALSE(manager.ContainsListener(&listener));
  // The manager is a member of the fixture and outlives this local listener, so the listener must
  // be taken off before it is destroyed.
  manager.RemoveListener(&late);
}

TEST_F(UndoOperationTest, CreatedEntitiesKeepTheirOrderWhenMostAreErasedAgain) {
  CUndoOperation* operation = StartOp();
  std::vector<CEntity*> created;
  for (int i = 0; i < 300; ++i) created.push_back(new CEntity);
  std::vector<CEntity*> kept;
  for (std::size_t i = 0; i < created.size(); ++i) {
    // Keeps the indices 1, 4, 7 up to 298, which is 100 of 300, so the removed entries outnumber
    // those that stay.
    if (i % 3 == 1) {
      kept.push_back(created[i]);
    } else {
      created[i]->Erase();
    }
  }
  std::vector<CEntity*> order;
  operation->GetCreated().ForEach([&](CEntity* e) { order.push_back(e); });
  // Compares addresses in order, so a list that fills its gaps by moving the last entry forward
  // would fail here.
  EXPECT_EQ(order, kept);
  EXPECT_TRUE(operation->HasRecordFor(kept.back()));
  manager.Abort(0, true);  // the kept ones go with the operation
}

}  // namespace undo_operation_test

namespace undo_operation_test {

// The edit-context switch the document installs, standing in as a log of what it is asked.
std::vector<std::string>* g_switchLog = nullptr;
// The log writes "1" for this instance and "2" for any other one, so a test needs at most two.
const void* g_firstInstance = nullptr;
// Compares the instance pointer and reads nothing through it, which is why the tests can pass
// addresses of plain integers.
void LogSwitch(CPlandrixModel*, CComponentInstance* instance, bool open) {
  if (g_switchLog == nullptr) return;
  g_switchLog->push_back(std::string(open ? "open " : "close ") + (instance == g_firstInstance ? "1" : "2"));
}

// Installs a switch and its log for one test and puts back the previous switch at the end, also
// when an ASSERT leaves the test early.
class SwitchScope {
 public:
  // The previous switch is read in the initializer list, before the body replaces it.
  SwitchScope(std::vector<std::string>* log, EditContextSwitch installed) : m_previous(GetEditContextSwitch()) {
    g_switchLog = log;
    SetEditContextSwitch(installed);
  }
  ~SwitchScope() {
    // The switch goes before its log, the reverse of the constructor, so the logging function is
    // not left installed without a log.
    SetEditContextSwitch(m_previous);
    g_switchLog = nullptr;
  }
  SwitchScope(const SwitchScope&) = delete;
  SwitchScope& operator=(const SwitchScope&) = delete;

 private:
  EditContextSwitch m_previous;
};

TEST_F(UndoOperationTest, OpenStepsApplyFirstToLastAndRevertLastToFirst) {
  std::vector<std::string> log;
  // Shares the log with the switch, so that the order between a switch call and its broadcast can
  // be checked.
  undo_test::LogListener ordered(&log);
  manager.AddListener(&ordered);
  SwitchScope installed(&log, &LogSwitch);
  int first = 0;
  int second = 0;
  g_firstInstance = &first;
  auto* model = reinterpret_cast<CPlandrixModel*>(&log);
  // The switch calls and the listeners' edit calls, in order; the log starts afresh.
  const auto steps = [&] {
    // Drops the "begin" and "end" lines, which are not steps, and clears the log so that each
    // check sees one phase.
    Lines out;
    for (const std::string& line : log) {
      if (line.rfind("open", 0) == 0 || line.rfind("close", 0) == 0 || line.rfind("edit", 0) == 0) out.push_back(line);
    }
    log.clear();
    return out;
  };

  CUndoOperation* operation = StartOp(7);
  // The operation keeps the pointers and hands them on. Recording makes no switch call, because
  // the caller has already changed the context by itself.
  operation->RecordOpen(model, reinterpret_cast<CComponentInstance*>(&first));
  operation->RecordOpen(model, reinterpret_cast<CComponentInstance*>(&second));
  EXPECT_FALSE(operation->IsEmpty()) << "open steps alone keep the operation";
  ASSERT_EQ(operation->GetOpenCloseSteps().size(), 2u);
  EXPECT_EQ(steps(), (Lines{"edit open", "edit open"})) << "recording tells the listeners and switches nothing";
  manager.Commit(0, false);
  ASSERT_EQ(manager.GetUndoCount(), 1);

  manager.Undo(true);
  // The last step first, each switched before the listeners hear of it.
  EXPECT_EQ(steps(), (Lines{"close 2", "edit close", "close 1", "edit close"}));
  manager.Redo();
  EXPECT_EQ(steps(), (Lines{"open 1", "edit open", "open 2", "edit open"}));
  manager.RemoveListener(&ordered);
}

TEST_F(UndoOperationTest, ACloseStepReopensOnUndo) {
  std::vector<std::string> log;
  SwitchScope installed(&log, &LogSwitch);
  int only = 0;
  g_firstInstance = &only;
  CUndoOperation* operation = StartOp(7);
  // A recorded close is reverted by opening and applied again by closing, so the switch log reads
  // "open 1" and then "close 1".
  operation->RecordClose(nullptr, reinterpret_cast<CComponentInstance*>(&only));
  manager.Commit(0, false);
  manager.Undo(true);
  manager.Redo();
  EXPECT_EQ(log, (Lines{"open 1", "close 1"}));
  EXPECT_EQ(listener.Only("edit"), (Lines{"edit close", "edit open", "edit close"}));
}

TEST_F(UndoOperationTest, OpenStepsWithoutAnInstalledSwitchOnlyBroadcast) {
  // Takes out whatever switch was installed before, so the steps run with none and have to manage
  // without calling one.
  SwitchScope none(nullptr, nullptr);
  CUndoOperation* operation = StartOp(7);
  operation->RecordOpen(nullptr, nullptr);
  manager.Commit(0, false);
  manager.Undo(true);
  EXPECT_EQ(listener.Only("edit"), (Lines{"edit open", "edit close"}));
}

}  // namespace undo_operation_test
