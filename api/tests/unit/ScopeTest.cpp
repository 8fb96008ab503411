// The operation and lock scopes of the modifying calls, and the wrapper's codes.
#include "ApiFrame.h"
#include "ApiTestSupport.h"

#include <functional>
#include <stdexcept>

namespace scope_test {

using api_test::ApiTest;
using api_test::CountingProvider;
using api_test::UndoModel;
using plandrix::StateManager;
using plandrix::pdapi::ModifyScope;
using Lines = std::vector<std::string>;

// Drives the scopes that a modifying call opens around its work and reads their effect from the
// undo model, its log of ended operations and a counting lock provider. Most tests go through
// Modify, where the wrapper runs a lambda that opens the scope, changes one attribute and may
// throw. Others open an operation or lock scope directly, and the last two use the wrapper alone.
// The current undo manager, the recording switch and the lock provider are reached through global
// or static functions, so each test checks what a scope leaves behind there as well as inside the
// model.
class ScopeTest : public ApiTest {
 protected:
  // An entity of the model: a dictionary whose parent chain reaches it.
  struct ModelEntity : CAttributeNamed {
    explicit ModelEntity(CModelContext* m) : CAttributeNamed(u"probe"), model(m) {}
    CModelContext* GetModel() const override { return model; }
    CModelContext* model;
  };

  // One modifying call on the entity: the scopes, then a change.
  PDResult Modify(int32_t number, const CEntity* entity, bool fail = false) {
    // The scope lives inside the lambda, so a throw unwinds it, and closes its operation, before
    // the wrapper turns the exception into a code.
    return plandrix::pdapi::Run([&] {
      ModifyScope scope(number, entity);
      // The counter gives each call a new value, so there is a real change to record. It comes
      // before the throw, so a failed call also has something to undo.
      probe.SetValue(u"k", kestor::utils::CTypedValue(int32_t{++changes}));
      if (fail) throw std::runtime_error("the work failed");
    });
  }

  // Declared before the probe, which keeps its address, and therefore destroyed after it.
  UndoModel model;
  ModelEntity probe{&model};
  int32_t changes = 0;
};

TEST_F(ScopeTest, ConsecutiveCallsWithOneNumberMergeIntoOneStep) {
  EXPECT_EQ(Modify(29, &probe), PD_ERROR_NONE);
  EXPECT_EQ(Modify(29, &probe), PD_ERROR_NONE);
  EXPECT_EQ(model.undo.GetUndoCount(), 1);
  EXPECT_EQ(model.undo.GetLastOperationId(), 29);
  EXPECT_EQ(Modify(45, &probe), PD_ERROR_NONE);
  EXPECT_EQ(model.undo.GetUndoCount(), 2) << "another number is another step";
  EXPECT_EQ(GetCurrentUndoManager(), nullptr) << "the manager in force before is back";
}

TEST_F(ScopeTest, ACallInsideTheCallersOperationCommitsNothing) {
  SetCurrentUndoManager(&model.undo);  // as the caller's start of an operation does
  model.undo.Start(7, u"Caller", false, false);
  EXPECT_EQ(Modify(29, &probe), PD_ERROR_NONE);
  EXPECT_NE(model.undo.GetCurrentOperation(), nullptr);
  // The log would hold a line if the inner call had ended an operation. The step closes only with
  // the commit below, under the caller's 7 and not 29.
  EXPECT_TRUE(model.ends.lines.empty());
  model.undo.Commit(0, false);
  EXPECT_EQ(model.undo.GetLastOperationId(), 7);
}

TEST_F(ScopeTest, AFailedWorkCommitsWhatItDidAndGivesEleven) {
  EXPECT_EQ(Modify(35, &probe, true), PD_ERROR_UNKNOWN_EXCEPTION);
  EXPECT_EQ(model.undo.GetCurrentOperation(), nullptr) << "committed, not left open";
  ASSERT_EQ(model.undo.GetUndoCount(), 1);
  model.undo.Undo(true);
  EXPECT_EQ(probe.GetValue(u"k").GetType(), 0) << "the change made before the failure is undoable";
}

TEST_F(ScopeTest, TheSilentNumberCommitsWith0x500AndOthersWith0x400) {
  Modify(92, &probe);
  Modify(29, &probe);
  // The log writes the flags in decimal: 0x500 is 1280 and 0x400 is 1024.
  EXPECT_EQ(model.ends.lines, (Lines{"92 1280", "29 1024"}));
}

TEST_F(ScopeTest, OutsideAnyModelRecordingIsOffForTheCallAndOnAfterwards) {
  CAttributeNamed loose(u"loose");
  {
    // This dictionary has no model to lead to an undo manager, so the scope switches recording off
    // until its block ends.
    auto scope = OperationScope::ForEntity(45, &loose);
    EXPECT_FALSE(IsUndoRecordingOn());
    EXPECT_TRUE(scope.IsRecordingSwitchedOff());
  }
  EXPECT_TRUE(IsUndoRecordingOn());
}

TEST_F(ScopeTest, WithRecordingOffTheScopeStillMakesTheManagerCurrentAndCommits) {
  PDInitialize();
  ASSERT_FALSE(IsUndoRecordingOn());
  {
    auto scope = OperationScope::ForEntity(29, &probe);
    // The manager becomes current although no operation is opened: the two do not depend on each
    // other.
    EXPECT_EQ(GetCurrentUndoManager(), &model.undo);
    EXPECT_EQ(model.undo.GetCurrentOperation(), nullptr);
  }
  EXPECT_EQ(model.undo.GetUndoCount(), 0) << "no step recorded";
  EXPECT_EQ(GetCurrentUndoManager(), nullptr);
  PDTerminate();
  Modify(29, &probe);
  EXPECT_EQ(model.undo.GetUndoCount(), 1) << "recorded again after PDTerminate";
}

TEST_F(ScopeTest, SuspendUndoOnlyLeavesAnOpenOperationAlone) {
  {
    auto scope = OperationScope::SuspendUndoOnly();
    EXPECT_FALSE(IsUndoRecordingOn());
  }
  EXPECT_TRUE(IsUndoRecordingOn());
  SetCurrentUndoManager(&model.undo);
  model.undo.Start(7, u"Caller", false, false);
  {
    auto scope = OperationScope::SuspendUndoOnly();
    EXPECT_TRUE(IsUndoRecordingOn()) << "the change goes into the open operation";
  }
  model.undo.Commit(0, false);
}

TEST_F(ScopeTest, TheLockIsTakenOnceEachWayAroundTheOperationEvenOnEleven) {
  CountingProvider provider;
  StateManager::SetLockProvider(&provider);
  EXPECT_EQ(Modify(29, &probe, true), PD_ERROR_UNKNOWN_EXCEPTION);
  ASSERT_EQ(provider.writes.size(), 1u);
  EXPECT_EQ(provider.endedWrites, provider.writes) << "ended with the handle BeginWrite gave";
  EXPECT_TRUE(provider.reads.empty());
  EXPECT_TRUE(provider.endedReads.empty());
}

TEST_F(ScopeTest, TheLockScopeAsksTheProviderInstalledAtItsEnd) {
  CountingProvider first, second;
  {
    StateManager none(StateManager::kWrite);  // no provider: nothing asked
    StateManager::SetLockProvider(&first);
    StateManager read(StateManager::kRead);
    // Mode 7 shows in none of the counts: the one read and the two ends below belong to the other
    // two scopes.
    StateManager other(7);
    // The scopes end after this line, so their ends go to the second provider, even that of the
    // read begun with the first.
    StateManager::SetLockProvider(&second);
  }
  EXPECT_EQ(first.reads.size(), 1u);
  EXPECT_TRUE(first.endedReads.empty());
  EXPECT_EQ(second.endedReads.size(), 1u) << "the provider is looked up again at the end";
  EXPECT_EQ(second.endedWrites.size(), 1u) << "the scope made without a provider ends with the new one";
  EXPECT_TRUE(first.writes.empty());
}

TEST_F(ScopeTest, TheWrapperTurnsEveryFailureIntoItsCode) {
  EXPECT_EQ(plandrix::pdapi::Run([] { plandrix::pdapi::Fail(PD_ERROR_OUT_OF_RANGE); }), PD_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(plandrix::pdapi::Run([] { throw std::bad_alloc(); }), PD_ERROR_UNKNOWN_EXCEPTION);
  EXPECT_EQ(plandrix::pdapi::Run([] { kestor::mfc::ThrowArchiveException(3); }), PD_ERROR_UNKNOWN_EXCEPTION);
  EXPECT_EQ(plandrix::pdapi::Run([] { throw std::logic_error("x"); }), PD_ERROR_UNKNOWN_EXCEPTION);
  EXPECT_EQ(plandrix::pdapi::Run([] { throw 5; }), PD_ERROR_UNKNOWN_EXCEPTION);
  // A returned code passes through unchanged, as does one given to Fail; the other exceptions,
  // even a thrown int, share one code.
  EXPECT_EQ(plandrix::pdapi::Run([] { return PD_ERROR_PARTIAL_SUCCESS; }), PD_ERROR_PARTIAL_SUCCESS);
}

TEST_F(ScopeTest, TheChecksOfTheShapesGiveTheirCodes) {
  using namespace plandrix::pdapi;
  // The checks look only at the pointer, so the probe can stand for a held string.
  PDStringRef invalid{nullptr}, held{&probe};
  const struct {
    const char* what;
    std::function<void()> check;
    PDResult code;
  } cases[] = {
      {"string output address null", [&] { CheckInterfaceOutput<PDStringRef>(nullptr); }, PD_ERROR_NULL_POINTER_OUTPUT},
      {"string output invalid", [&] { CheckInterfaceOutput(&invalid); }, PD_ERROR_INVALID_OUTPUT},
      {"string output valid", [&] { CheckInterfaceOutput(&held); }, PD_ERROR_NONE},
      {"create into a held reference", [&] { CheckCreate(&held); }, PD_ERROR_OVERWRITE_VALID},
      {"release of an invalid reference", [&] { CheckRelease(&invalid); }, PD_ERROR_INVALID_INPUT},
      {"input null", [&] { CheckInput(nullptr); }, PD_ERROR_NULL_POINTER_INPUT},
  };
  for (const auto& c : cases) EXPECT_EQ(plandrix::pdapi::Run(c.check), c.code) << c.what;
}

}  // namespace scope_test
