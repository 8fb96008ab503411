// The manager's operations, stacks, positions, notifications and traces, and the operation scope.
#include "OperationScope.h"
#include "UndoTestSupport.h"

#include <stdexcept>

namespace undo_manager_test {

using kestor::utils::CTypedValue;
using Lines = std::vector<std::string>;

// Adds an attribute host to the undo fixture, whose manager, listener and notifications record
// what each operation does. As a member of the derived class, host is destroyed before the members
// of the base.
class UndoManagerTest : public undo_test::UndoTest {
 protected:
  // One committed operation that created a dictionary on the host.
  CUndoOperation* CommitCreation(int32_t id, uint32_t flags = 0) {
    // The operation has to be open before the attribute is added; otherwise the addition is not
    // recorded and a commit without the keep flag drops the empty operation.
    CUndoOperation* operation = StartOp(id);
    host.AddAttribute(new CAttributeNamed(u"child"));
    manager.Commit(flags, false);
    return operation;
  }
  std::size_t ChildCount() const {
    // The host may have no container yet, which counts as zero children.
    const CAttributeContainer* container = host.GetAttributeContainer();
    return container != nullptr ? container->GetCount() : 0;
  }

  CAttributeNamed host{u"host"};

  ~UndoManagerTest() override {
    // The host goes before the manager: its children go with it.
    UndoRecordingSuspendScope suspend;
    // The suspension ends with this body, before host itself is destroyed, so the children are
    // erased here, while nothing is recorded.
    if (CAttributeContainer* container = host.GetAttributeContainer()) container->Erase();
  }
};

TEST_F(UndoManagerTest, NestedStartsCountAndOneCommitClosesThem) {
  CUndoOperation* outer = StartOp(7, u"Outer");
  EXPECT_EQ(manager.Start(8, u"Inner", false, false), outer);
  EXPECT_EQ(manager.GetNestingDepth(), 2);
  EXPECT_EQ(outer->GetId(), 7) << "a nested start's id and name are ignored";
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  EXPECT_EQ(manager.Commit(0, false), static_cast<uint32_t>(outer->GetSerial()));
  EXPECT_EQ(manager.GetNestingDepth(), 0);
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  // With nothing open, Commit returns 0 but still posts its two notifications, which is why "api
  // 1" and "undo 0" appear twice below.
  EXPECT_EQ(manager.Commit(0, false), 0u);
  EXPECT_EQ(notifications.codes, (Lines{"api 0", "api 0", "api 1", "undo 0", "api 1", "undo 0"}));
  EXPECT_EQ(listener.Only("begin"), (Lines{"begin 0 7", "begin 0 8"}));
  EXPECT_EQ(manager.GetUndoCount(), 1);
}

// The value 1 is set with nothing open and so is the state to return to. The first abort takes the
// depth from 2 to 1 and leaves the 2 in place; the second reaches 0, restores the 1 and sends the
// single end, with the abort's argument 5 as its last number.
TEST_F(UndoManagerTest, AnAbortInsideANestedStartOnlyCountsDown) {
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  StartOp(7);
  StartOp(7);
  host.SetValue(u"k", CTypedValue(int32_t{2}));
  manager.Abort(5, true);
  EXPECT_NE(manager.GetCurrentOperation(), nullptr);
  EXPECT_EQ(manager.GetNestingDepth(), 1);
  EXPECT_EQ(host.GetValue(u"k").ToInt(), 2);
  manager.Abort(5, true);
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  EXPECT_EQ(host.GetValue(u"k").ToInt(), 1);
  EXPECT_EQ(listener.Only("end"), Lines{"end 1 7 5"});
  EXPECT_EQ(manager.GetUndoCount(), 0);
}

TEST_F(UndoManagerTest, AnEmptyOperationIsDroppedUnlessKept) {
  StartOp(7);
  EXPECT_EQ(manager.Commit(0x200, false), 0u);
  EXPECT_EQ(manager.GetUndoCount(), 0);
  EXPECT_TRUE(listener.Only("end").empty()) << "0x200: no end broadcast";
  StartOp(7);
  manager.Commit(0, false);
  // A dropped empty operation ends with code 4, while a committed one ends with code 0.
  EXPECT_EQ(listener.Only("end"), Lines{"end 4 7 0"});
  notifications.codes.clear();
  CUndoOperation* kept = StartOp(9);
  EXPECT_EQ(manager.Commit(kCommitKeepEmpty, false), static_cast<uint32_t>(kept->GetSerial()));
  EXPECT_EQ(notifications.codes, (Lines{"api 0", "undo 0"})) << "0x400 posts no API end";
  EXPECT_EQ(manager.GetLastOperation(), kept);
  manager.Undo(true);
  // Even a kept operation without any changes moves to the redo stack when it is undone.
  EXPECT_EQ(manager.GetNextRedoOperation(), kept) << "a step without effect";
}

TEST_F(UndoManagerTest, CommitFlagsAreStoredAndPassedToTheEnds) {
  CUndoOperation* operation = StartOp(7);
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  manager.Commit(kCommitNoChangeBroadcast | 3, false);
  // The flag 0x100 combined with 3 gives 0x103, which the listener prints as 259. The stored value
  // is used again at the end of the undo below.
  EXPECT_EQ(operation->GetCommitFlags(), 0x103u);
  EXPECT_TRUE(listener.Only("changed").empty());
  EXPECT_EQ(listener.Only("end"), Lines{"end 0 7 259"});
  manager.Undo(false);
  EXPECT_EQ(listener.Only("end").back(), "end 1 7 259");
  EXPECT_FALSE(manager.HasRedo()) << "not kept for redo";
}

// Open compares the id with the open operation, or else with the last committed one. A match
// continues that operation, so two commits leave one step.
TEST_F(UndoManagerTest, ReopeningWithTheSameIdMakesOneStep) {
  CUndoOperation* first = manager.Open(30, u"Load Component");
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  EXPECT_EQ(manager.Open(30, u"again"), first) << "already open: given, depth unchanged";
  EXPECT_EQ(manager.GetNestingDepth(), 1);
  manager.Commit(0, false);
  EXPECT_EQ(manager.Open(30, u"Load Component"), first) << "taken back off the stack";
  // The reopened operation is off the stack until its next commit, so the count goes 1, 0, 1.
  EXPECT_EQ(manager.GetUndoCount(), 0);
  host.SetValue(u"k", CTypedValue(int32_t{2}));
  manager.Commit(0, false);
  EXPECT_EQ(manager.GetUndoCount(), 1);
  manager.Undo(true);
  EXPECT_EQ(host.GetValue(u"k").GetType(), 0) << "both edits undone as one step";
  // Another id while one is open counts like a nested start.
  CUndoOperation* open = StartOp(7);
  EXPECT_EQ(manager.Open(30, u"x"), open);
  EXPECT_EQ(manager.GetNestingDepth(), 2);
  manager.Commit(0, false);
}

TEST_F(UndoManagerTest, TheSilentIdReopensWithoutTraceOrNotification) {
  undo_test::TraceCapture trace;
  CUndoOperation* silent = manager.Open(kSilentOperation, u"Macro");
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  // 0x500 joins 0x400, which keeps an empty operation, with 0x100, which stops change broadcasts.
  // The second round changes nothing and yet the same operation stays on the stack.
  manager.Commit(0x500, true);
  manager.Open(kSilentOperation, u"Macro");
  manager.Commit(0x500, true);
  EXPECT_EQ(trace.Text(), "");
  EXPECT_EQ(notifications.codes, (Lines{"undo 0", "undo 0"}));
  EXPECT_EQ(manager.GetLastOperation(), silent);
}

TEST_F(UndoManagerTest, TracesGoThroughTheLoggerAsWritten) {
  undo_test::TraceCapture trace;
  const std::string serial = std::to_string(StartOp(7, u"Move")->GetSerial());
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  // Opening the same id again writes to the trace but does not raise the depth, so one commit is
  // enough.
  manager.Open(7, u"Move");
  manager.Commit(0, false);
  manager.Undo(true);
  manager.Redo();
  StartOp(8, u"Paint");
  manager.Abort(0, true);
  manager.MarkSaved();
  manager.Reset();
  // Start and Open write no line break, so their text runs on into the Commit or Abort that closes
  // the line.
  EXPECT_EQ(trace.Text(), "Start(Move)Open(Move)Commit(" + serial + ")\nUndo(Move)\nRedo(Move)\nStart(Paint)Abort\n"
                          "File Save\nFile New\n");
}

// With room for 3, the fourth commit pushes out the operation with id 10. The saved position
// counts operations from the bottom of the stack, so it moves down with them, from 3 to 2, and
// still names the same state.
TEST_F(UndoManagerTest, AFullStackLosesItsOldestOperation) {
  CUndoManager small(nullptr, 3);
  SetCurrentUndoManager(&small);
  undo_test::TraceCapture trace;
  auto* child = new CAttributeNamed(u"c");
  host.AddAttribute(child);  // nothing open: not recorded
  std::vector<CUndoOperation*> operations;
  for (int i = 0; i < 3; ++i) {
    operations.push_back(small.Start(10 + i, u"Op", false, false));
    host.SetValue(u"k", CTypedValue(int32_t{i}));
    // The first operation erases the child: trimming it frees the child (the sanitizers check).
    if (i == 0) host.RemoveAttribute(child);
    small.Commit(0, false);
  }
  // The serial is read now because the fourth commit deletes this operation.
  const std::string oldest = std::to_string(operations[0]->GetSerial());
  EXPECT_EQ(small.MarkSaved(), 3);
  small.ClearMark();
  small.Start(13, u"Op", false, false);
  host.SetValue(u"k", CTypedValue(int32_t{3}));
  small.Commit(0, false);
  EXPECT_EQ(small.GetUndoCount(), 3);
  EXPECT_EQ(small.GetUndoAt(0), operations[1]);
  EXPECT_EQ(small.GetSavedPosition(), 2);
  EXPECT_EQ(small.GetMarkPosition(), -2);
  EXPECT_NE(trace.Text().find("~UndoOp(" + oldest + ")\n"), std::string::npos);
  // Done while small is still alive: destroying the current manager would leave no current manager
  // at all.
  SetCurrentUndoManager(&manager);
}

// The document counts as unmodified when the stack position equals the saved one. Saved at 2, an
// undo gives 1 and a redo 2 again.
TEST_F(UndoManagerTest, SavedPositionFollowsUndoRedoAndFallsToZeroBelowIt) {
  CommitCreation(7);
  CommitCreation(8);
  manager.MarkSaved();
  EXPECT_FALSE(manager.IsModifiedSinceSave());
  manager.Undo(true);
  EXPECT_TRUE(manager.IsModifiedSinceSave());
  manager.Redo();
  EXPECT_FALSE(manager.IsModifiedSinceSave());
  manager.Undo(true);
  CommitCreation(9);
  // Operation 9 replaces the saved step 8. The count is 2 again, but the saved state can no longer
  // be reached, so the saved position must not stay at 2.
  EXPECT_EQ(manager.GetSavedPosition(), 0);
  EXPECT_TRUE(manager.IsModifiedSinceSave());
  EXPECT_EQ(manager.MarkPosition(), 2);
  EXPECT_FALSE(manager.IsModifiedSinceMark());
  manager.ClearMark();
  EXPECT_TRUE(manager.IsModifiedSinceMark());
}

TEST_F(UndoManagerTest, LinkedOperationsAreUndoneAndRedoneTogether) {
  CUndoOperation* a = CommitCreation(7);
  StartOp(8);
  host.AddAttribute(new CAttributeNamed(u"second"));
  manager.Commit(0, false);
  EXPECT_FALSE(a->GetLinkWithNext());
  manager.Undo(true);
  manager.Redo();
  // Link a to b after the fact, as a start with linkPrevious would.
  a->SetLinkWithNext(true);
  // The link sits on the older operation and points to the newer one, so the chain is followed
  // from the top of the stack down to a.
  EXPECT_EQ(manager.GetUndoChainStart(), a);
  listener.Log().clear();
  manager.UndoCommand();
  // Undo runs newest first and redo oldest first, so each operation finds the state it was
  // recorded against.
  EXPECT_EQ(listener.Only("begin"), (Lines{"begin 2 8", "begin 2 7"}));
  EXPECT_EQ(ChildCount(), 0u);
  listener.Log().clear();
  notifications.codes.clear();
  manager.RedoCommand();
  EXPECT_EQ(listener.Only("begin"), (Lines{"begin 3 7", "begin 3 8"}));
  EXPECT_EQ(ChildCount(), 2u);
  // The chain posts one pair of notifications, although two operations were redone.
  EXPECT_EQ(notifications.codes, (Lines{"api 1", "undo 3"}));
}

TEST_F(UndoManagerTest, LinkPreviousIsTakenBackWhenTheLinkingOperationIsDropped) {
  CUndoOperation* a = CommitCreation(7);
  // The last argument links the operation on top of the stack to the new one at once, before it is
  // known whether the new one will be kept.
  manager.Start(8, u"Edit", false, true);
  EXPECT_TRUE(a->GetLinkWithNext());
  manager.Commit(0, false);  // empty: dropped
  EXPECT_FALSE(a->GetLinkWithNext());
  manager.Start(8, u"Edit", false, true);
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  manager.Commit(0, false);
  EXPECT_TRUE(a->GetLinkWithNext());
  // The link from a to 8 is set, but with no operation open there is nothing to roll back, so both
  // steps stay.
  manager.Abort(0, true);  // nothing open: notifications only
  EXPECT_EQ(manager.GetUndoCount(), 2);
}

// The rollback follows the link from a to the open operation, so both children go. Neither
// operation is offered for redo, unlike after an undo with true.
TEST_F(UndoManagerTest, AnAbortAlsoUndoesTheOperationsLinkedToIt) {
  CUndoOperation* a = CommitCreation(7);
  a->SetLinkWithNext(true);
  StartOp(8);
  host.AddAttribute(new CAttributeNamed(u"second"));
  manager.Abort(0, true);
  EXPECT_EQ(ChildCount(), 0u);
  EXPECT_EQ(manager.GetUndoCount(), 0);
  EXPECT_FALSE(manager.HasRedo());
}

// One Undo call does two things: it rolls back the open operation 8, ending with code 1, and then
// undoes 7, ending with code 2.
TEST_F(UndoManagerTest, AnUndoWhileAnOperationIsOpenDiscardsItFirst) {
  CommitCreation(7);
  StartOp(8);
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  listener.Log().clear();
  manager.Undo(true);
  EXPECT_EQ(listener.Only("end"), (Lines{"end 1 8 0", "end 2 7 0"}));
  EXPECT_EQ(host.GetValue(u"k").GetType(), 0);
  EXPECT_EQ(ChildCount(), 0u);
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  EXPECT_EQ(manager.GetNestingDepth(), 0);
}

TEST_F(UndoManagerTest, ARedoLeavesTheOpenOperationOpen) {
  CommitCreation(7);
  manager.Undo(true);
  CUndoOperation* open = StartOp(8);  // empties the redo stack
  EXPECT_FALSE(manager.HasRedo());
  manager.Redo();
  EXPECT_EQ(manager.GetCurrentOperation(), open);
  manager.Commit(0, false);
  // Operation 8 is empty and is dropped by its commit, so both stacks are now empty for the calls
  // below.
  EXPECT_FALSE(manager.HasUndo());
  manager.Undo(true);
  manager.Redo();
  EXPECT_FALSE(manager.HasUndo()) << "empty stacks: nothing happens";
}

TEST_F(UndoManagerTest, WithRecordingOffOrNoDepthNothingOpens) {
  {
    UndoRecordingSuspendScope suspend;
    EXPECT_EQ(StartOp(), nullptr);
    EXPECT_EQ(manager.Open(7, u"x"), nullptr);
  }
  // A depth of 0 refuses to start, just as suspended recording does. Callers must expect null from
  // both Start and Open.
  CUndoManager none(nullptr, 0);
  EXPECT_EQ(none.Start(7, u"x", false, false), nullptr);
  EXPECT_TRUE(notifications.codes.empty());
  EXPECT_TRUE(listener.Log().empty());
}

TEST_F(UndoManagerTest, DeleteOperationAndTheDestructorLeaveNothingDangling) {
  CUndoOperation* a = CommitCreation(7);
  manager.DeleteOperation(nullptr);
  // The manager takes the operation off its stack as well, so a must not be used after this call.
  manager.DeleteOperation(a);
  EXPECT_FALSE(manager.HasUndo());
  auto other = std::make_unique<CUndoManager>(nullptr, 100);
  SetCurrentUndoManager(other.get());
  other.reset();
  // A manager that is destroyed while current clears the global pointer.
  EXPECT_EQ(GetCurrentUndoManager(), nullptr);
}

TEST_F(UndoManagerTest, ListenerForwardersAndTheModelReset) {
  undo_test::LogListener other;
  manager.AddListener(&other);
  EXPECT_TRUE(manager.ContainsListener(&other));
  // The host is an attribute and not a model, so the listener is given null.
  manager.BroadcastEntity(kDBModelReset, &host, nullptr);
  EXPECT_EQ(other.Log(), Lines{"model null"});
  manager.RemoveListener(&other);
  EXPECT_FALSE(manager.ContainsListener(&other));
  // This also drops the listener that the fixture registered.
  manager.ClearListeners();
  EXPECT_FALSE(manager.ContainsListener(&listener));
}

TEST_F(UndoManagerTest, ErasureListenersHearWhatTheOperationsErase) {
  struct Heard final : IErasureListener {
    void OnErased(CEntity* entity) override { erased.push_back(entity); }
    std::vector<CEntity*> erased;
  } heard, other;
  CUndoHistory& history = manager;
  history.AddErasureListener(&heard);
  history.AddErasureListener(&other);
  // Taken out before anything is erased, so only heard may receive the first child.
  history.RemoveErasureListener(&other);
  StartOp(7);
  auto* child = new CAttributeNamed(u"child");
  host.AddAttribute(child);
  host.RemoveAttribute(child);
  manager.Commit(0, false);
  ASSERT_FALSE(heard.erased.empty());
  EXPECT_EQ(heard.erased.front(), child);
  EXPECT_TRUE(other.erased.empty());
  // One removal may report more than the child, so the later check compares with this number
  // instead of a fixed count.
  const size_t heardFirst = heard.erased.size();
  history.RemoveErasureListener(&heard);
  history.AddErasureListener(&other);
  // The two are the fixture's listener and a single forwarder, which serves other after heard has
  // left.
  EXPECT_EQ(manager.GetListeners().GetCount(), 2u) << "the idle forwarder is reused";
  StartOp(8);
  auto* second = new CAttributeNamed(u"second");
  host.AddAttribute(second);
  host.RemoveAttribute(second);
  manager.Commit(0, false);
  EXPECT_EQ(heard.erased.size(), heardFirst);
  ASSERT_FALSE(other.erased.empty());
  EXPECT_EQ(other.erased.front(), second);
  // heard and other are locals that die before the manager, so neither may stay registered.
  history.RemoveErasureListener(&other);
}

// The first argument is the prefix and the second the text to search. A prefix longer than the
// text fails, an empty one matches, and null gives false.
TEST_F(UndoManagerTest, TextStartsWithNeedsTheWholePrefix) {
  EXPECT_TRUE(TextStartsWith("Undo", "Undo Notification"));
  EXPECT_TRUE(TextStartsWith("", "x"));
  EXPECT_FALSE(TextStartsWith("Undo Notifications", "Undo Notification"));
  EXPECT_FALSE(TextStartsWith(nullptr, "x"));
  EXPECT_EQ(GetUndoDepthSetting(), 100);
}

// --- the operation scope -------------------------------------------------------------------------

TEST_F(UndoManagerTest, OperationScopeOpensAMacroAndCommitsItKept) {
  // Starting with no current manager makes it visible that the scope sets its own and puts the
  // former one back.
  SetCurrentUndoManager(nullptr);
  {
    OperationScope scope(&manager, 10000);
    EXPECT_TRUE(scope.IsOperationOpened());
    EXPECT_EQ(GetCurrentUndoManager(), &manager);
    ASSERT_NE(manager.GetCurrentOperation(), nullptr);
    EXPECT_EQ(manager.GetCurrentOperation()->GetName(), u"Macro");
  }
  EXPECT_EQ(GetCurrentUndoManager(), nullptr);
  EXPECT_EQ(manager.GetLastOperationId(), 10000) << "kept although empty";
  // 1024 is 0x400, the keep-empty flag, without which this operation would be dropped.
  EXPECT_EQ(listener.Only("end"), Lines{"end 0 10000 1024"});
  {
    OperationScope scope(&manager, 10000);  // the same number reopens
    EXPECT_EQ(manager.GetUndoCount(), 0);
  }
  EXPECT_EQ(manager.GetUndoCount(), 1);
}

// A scope that opened nothing must not commit in its destructor either, or it would close
// operation 7 under its owner.
TEST_F(UndoManagerTest, OperationScopeDoesNothingWhileAnOperationIsOpen) {
  CUndoOperation* open = StartOp(7);
  {
    OperationScope scope(&manager, 10001);
    EXPECT_FALSE(scope.IsOperationOpened());
    EXPECT_EQ(manager.GetNestingDepth(), 1);
  }
  EXPECT_EQ(manager.GetCurrentOperation(), open);
  manager.Commit(0, false);
}

TEST_F(UndoManagerTest, OperationScopeWithoutAManagerSwitchesRecordingOff) {
  {
    OperationScope scope(nullptr, 10002);
    EXPECT_FALSE(IsUndoRecordingOn());
  }
  EXPECT_TRUE(IsUndoRecordingOn());
  // Recording is off before the next scope begins, which shows that the scope restores the state
  // it found and does not simply switch recording on.
  DisableUndoRecording();
  {
    OperationScope scope(nullptr, 10002);
  }
  EXPECT_FALSE(IsUndoRecordingOn()) << "left as it was";
  {
    OperationScope scope(&manager, 10003);
    // IsOperationOpened tells that the scope will commit, not that an operation exists; check
    // GetCurrentOperation for that.
    EXPECT_TRUE(scope.IsOperationOpened()) << "recording off: it still commits on the manager";
    EXPECT_EQ(manager.GetCurrentOperation(), nullptr) << "but nothing opens";
    EXPECT_EQ(GetCurrentUndoManager(), &manager);
  }
  EXPECT_TRUE(listener.Log().empty());
  EXPECT_EQ(manager.GetUndoCount(), 0);
  // The scopes only restore what they found, so the DisableUndoRecording call above needs its own
  // counterpart.
  EnableUndoRecording();
}

TEST_F(UndoManagerTest, OperationScopeCommitsTheSilentIdWithoutChangeBroadcasts) {
  {
    OperationScope scope(&manager, kSilentOperation);
    host.SetValue(u"k", CTypedValue(int32_t{1}));
  }
  EXPECT_TRUE(listener.Only("changed").empty());
  // 1280 is 0x500: the 0x400 that other ids get, plus 0x100 for no change broadcasts.
  EXPECT_EQ(listener.Only("end"), Lines{"end 0 92 1280"});
}

TEST_F(UndoManagerTest, OperationScopeClosesItsOperationWhenAListenerFailsAtTheEnd) {
  listener.onCall = [](const std::string& line) {
    // The throw happens while the scope's destructor commits. The exception must not leave the
    // destructor, since that would end the program.
    if (line.rfind("changed", 0) == 0) throw std::runtime_error("listener failed");
  };
  {
    OperationScope scope(&manager, 10004);
    host.SetValue(u"k", CTypedValue(int32_t{1}));
  }
  // Cleared before the undo, where a "changed" line would throw straight into the test.
  listener.onCall = nullptr;
  EXPECT_EQ(manager.GetCurrentOperation(), nullptr);
  EXPECT_EQ(manager.GetLastOperationId(), 10004) << "kept, so that the change stays undoable";
  manager.Undo(true);
  EXPECT_EQ(host.GetValue(u"k").GetType(), 0);
}

// The undone operation 8 would erase the child again on redo. If it survived the reopening, both
// it and operation 30 could come to own the same child.
TEST_F(UndoManagerTest, ReopeningEmptiesTheRedoStack) {
  auto* child = new CAttributeNamed(u"child");
  host.AddAttribute(child);
  StartOp(30);
  host.SetValue(u"k", CTypedValue(int32_t{1}));
  manager.Commit(0, false);
  StartOp(8);
  host.RemoveAttribute(child);
  manager.Commit(0, false);
  manager.Undo(true);  // the child is back
  ASSERT_TRUE(manager.HasRedo());
  manager.Open(30, u"Load Component");
  EXPECT_FALSE(manager.HasRedo());
  host.RemoveAttribute(child);  // the reopened operation takes the child now
  manager.Commit(0, false);
  manager.Redo();  // nothing left to redo: the child has one owner
  // The child can still be read because operation 30, back on the undo stack, holds it.
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_EQ(manager.GetUndoCount(), 1);
}

}  // namespace undo_manager_test
