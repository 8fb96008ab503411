// The caller's own undo operations and the whole-model repairs through the opened library: ids,
// start, commit and abort on a model's undo manager (read through this program's copy of the
// layers), merging coplanar faces, orienting faces and the validity check with repairs.
#include "ChildProcessChecks.h"
#include "GeometryInputSupport.h"

#include "Material.h"
#include "ModelContext.h"
#include "PlandrixModel.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UndoRecording.h"

#include <memory>
#include <string>

namespace model_operations_test {

using namespace value_tables;
using namespace geometry_input_support;

constexpr PDResult kRefused = PD_ERROR_INVALID_OPERATION;
// Far from the ids around 10000 that these tests see, so an output that was never written stands
// out.
constexpr uint64_t kUntouched = 0xDEADBEEFull;

// The pointer is read as a CModelContext first and then taken down to CPlandrixModel, so that an
// offset between the two types is applied. Neither cast checks anything: the handle must be a live
// model of this library.
CUndoManager& UndoOf(PDModelRef model) {
  return *static_cast<CPlandrixModel*>(static_cast<CModelContext*>(model.ptr))->GetUndoManager();
}

// Goes through CEntity for the same reason as UndoOf goes through CModelContext. The result is the
// library's own object, so tests can look at it without the library's calls.
CComponent& ComponentOf(PDComponentDefinitionRef definition) {
  return *static_cast<CComponent*>(static_cast<CEntity*>(definition.ptr));
}

// The library's undo-recording switch off for a scope, as after PDInitialize.
class RecordingOff {
 public:
  RecordingOff() { PD_VALUE_FUNCTION(PDInitialize)(); }
  ~RecordingOff() { PD_VALUE_FUNCTION(PDTerminate)(); }
  // A copy would call PDTerminate twice for one PDInitialize.
  RecordingOff(const RecordingOff&) = delete;
  RecordingOff& operator=(const RecordingOff&) = delete;
};

struct Functions {
  decltype(&PDModelStartOperation) start = PD_VALUE_FUNCTION(PDModelStartOperation);
  decltype(&PDModelCommitOperation) commit = PD_VALUE_FUNCTION(PDModelCommitOperation);
  decltype(&PDModelAbortOperation) abort = PD_VALUE_FUNCTION(PDModelAbortOperation);
  decltype(&PDModelMergeCoplanarFaces) merge = PD_VALUE_FUNCTION(PDModelMergeCoplanarFaces);
  decltype(&PDModelOrientFacesConsistently) orient = PD_VALUE_FUNCTION(PDModelOrientFacesConsistently);
  decltype(&PDModelFixErrors) fix = PD_VALUE_FUNCTION(PDModelFixErrors);
  decltype(&PDComponentDefinitionCreate) createDefinition = PD_VALUE_FUNCTION(PDComponentDefinitionCreate);
  decltype(&PDComponentDefinitionSetName) setName = PD_VALUE_FUNCTION(PDComponentDefinitionSetName);
  decltype(&PDComponentDefinitionGetName) getName = PD_VALUE_FUNCTION(PDComponentDefinitionGetName);
  decltype(&PDComponentDefinitionGetEntities) definitionEntities = PD_VALUE_FUNCTION(PDComponentDefinitionGetEntities);
  decltype(&PDModelAddComponentDefinitions) addDefinitions = PD_VALUE_FUNCTION(PDModelAddComponentDefinitions);
  decltype(&PDMaterialCreate) createMaterial = PD_VALUE_FUNCTION(PDMaterialCreate);
  decltype(&PDMaterialRelease) releaseMaterial = PD_VALUE_FUNCTION(PDMaterialRelease);
  decltype(&PDStringCreate) createString = PD_VALUE_FUNCTION(PDStringCreate);
  decltype(&PDStringRelease) releaseString = PD_VALUE_FUNCTION(PDStringRelease);
};

class ModelOperationsTest : public LibrarySuite {
 protected:
  // A definition of the model, with that name.
  PDComponentDefinitionRef AddDefinition(const Model& model, const char* name) {
    // The definition gets its name before it joins the model. Adding it may itself leave an undo
    // step, so tests read their starting undo count after this call.
    PDComponentDefinitionRef definition{nullptr};
    EXPECT_EQ(api.createDefinition(&definition), kOk);
    EXPECT_EQ(api.setName(definition, name), kOk);
    EXPECT_EQ(api.addDefinitions(model.ref, 1, &definition), kOk);
    return definition;
  }
  std::string NameOf(PDComponentDefinitionRef definition) {
    PDStringRef text{nullptr};
    EXPECT_EQ(api.createString(&text), kOk);
    EXPECT_EQ(api.getName(definition, &text), kOk);
    // The text is copied out before the library's string is released.
    std::string name = Utf8Of(text);
    api.releaseString(&text);
    return name;
  }
  PDEntitiesRef EntitiesOf(PDComponentDefinitionRef definition) {
    PDEntitiesRef entities{nullptr};
    EXPECT_EQ(api.definitionEntities(definition, &entities), kOk);
    return entities;
  }
  // Two unit squares side by side, sharing one edge; the second wound the other way round when
  // `opposite`, so that the two faces disagree.
  void FillTwoSquares(PDEntitiesRef entities, bool opposite) {
    // Gives "2 7 0 0 6" in the tests' counts: two faces, seven edges since 4 + 4 share one, and
    // six vertices since 8 share two.
    Input in(f);
    in.Square(0, 0);
    in.Square(1, 0, opposite);
    ASSERT_EQ(f.fill(entities, in.ref, true), kOk);
  }
  // "+" or "-" for each face by the sign of its normal's z.
  static std::string Facing(const Contents& contents) {
    std::string facing;
    // The order is that of the faces in the contents, so "+-" means that the first looks up and
    // the second does not. A normal with z = 0 would count as "-".
    for (const CFace* face : contents.faces) facing += face->GetNormal().z > 0 ? '+' : '-';
    return facing;
  }
  static int32_t LastId(PDModelRef model) { return UndoOf(model).GetLastOperationId(); }

  InputFunctions f;
  Functions api;
};

TEST_F(ModelOperationsTest, EachFunctionChecksItsArgumentsInOrder) {
  Model model(f);
  const PDModelRef invalid{nullptr};
  uint64_t id = kUntouched;
  // Several arguments are wrong at once here, and the code names the first one checked: the model,
  // then the name, then the place for the id.
  EXPECT_EQ(api.start(invalid, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.start(invalid, "op", &id), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.start(model.ref, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(api.start(model.ref, "op", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // A start refused for its arguments must not write the id.
  EXPECT_EQ(id, kUntouched);
  EXPECT_EQ(UndoOf(model.ref).GetCurrentOperation(), nullptr) << "a refused start opens nothing";
  EXPECT_EQ(api.commit(invalid), PD_ERROR_INVALID_INPUT);
  // The id looks plausible, so the refusal can only come from the model handle.
  EXPECT_EQ(api.abort(invalid, 10000), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.merge(invalid), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.orient(invalid, true), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.fix(invalid), PD_ERROR_INVALID_INPUT);
}

// The counter is the process's: only a new process sees its first value.
TEST_F(ModelOperationsTest, IdsStartAt10000AndARefusedStartTakesOneAsWell) {
  // The body runs in another process, so it builds its own function tables and models and uses
  // nothing of the fixture.
  PD_CHECK_IN_NEW_PROCESS(([] {
    InputFunctions f;
    Functions api;
    Model first(f);
    Model second(f);
    uint64_t id = kUntouched;
    {
      RecordingOff off;
      EXPECT_EQ(api.start(first.ref, "off", &id), PD_ERROR_GENERIC);
      EXPECT_EQ(id, 10000u) << "written although nothing opened";
      EXPECT_EQ(UndoOf(first.ref).GetCurrentOperation(), nullptr);
    }
    // 10000 went to the start refused while recording was off, so the first operation that opens
    // gets 10001.
    EXPECT_EQ(api.start(first.ref, "on", &id), kOk);
    EXPECT_EQ(id, 10001u);
    id = kUntouched;
    EXPECT_EQ(api.start(first.ref, "again", &id), kRefused);
    EXPECT_EQ(id, kUntouched) << "refused while one is open: no id taken";
    // An open operation blocks only its own model. The id is 10002, not 10003, which shows that
    // the refused second start used none up.
    EXPECT_EQ(api.start(second.ref, "other model", &id), kOk);
    EXPECT_EQ(id, 10002u) << "one counter for every model";
    EXPECT_EQ(api.commit(first.ref), kOk);
    EXPECT_EQ(api.commit(second.ref), kOk);
  }));
}

TEST_F(ModelOperationsTest, CallsInsideTheCallersOperationAddToItAndCommitNothing) {
  Model model(f);
  const PDComponentDefinitionRef door = AddDefinition(model, "Door");
  CUndoManager& undo = UndoOf(model.ref);
  // Read after the definition is added, so only what follows is measured against it.
  const int32_t steps = undo.GetUndoCount();
  uint64_t id = kUntouched;
  // The two escaped bytes are one accented letter in UTF-8, so the name check also covers text
  // beyond ASCII.
  ASSERT_EQ(api.start(model.ref, "Rename \xC3\xA9", &id), kOk);
  const CUndoOperation* open = undo.GetCurrentOperation();
  ASSERT_NE(open, nullptr);
  // The operation's id is a signed 32-bit number. Going through uint32_t keeps a large id from
  // being sign-extended when it is widened to 64 bits.
  EXPECT_EQ(uint64_t{static_cast<uint32_t>(open->GetId())}, id);
  EXPECT_EQ(open->GetName().ToUtf8(), "Rename \xC3\xA9");

  uint64_t other = kUntouched;
  EXPECT_EQ(api.start(model.ref, "nested", &other), kRefused) << "one operation at a time";
  EXPECT_EQ(other, kUntouched);
  EXPECT_EQ(api.setName(door, "Gate"), kOk);
  // A second rename inside the same operation, so that the undo has to go back past "Gate" to
  // "Door".
  EXPECT_EQ(api.setName(door, "Portal"), kOk);
  FillTwoSquares(model.entities, false);
  EXPECT_EQ(undo.GetCurrentOperation(), open) << "the calls joined the caller's operation";
  EXPECT_EQ(undo.GetUndoCount(), steps) << "and committed nothing";

  EXPECT_EQ(api.commit(model.ref), kOk);
  EXPECT_EQ(undo.GetCurrentOperation(), nullptr);
  EXPECT_EQ(undo.GetUndoCount(), steps + 1) << "one undo step for the whole";
  EXPECT_EQ(uint64_t{static_cast<uint32_t>(LastId(model.ref))}, id);
  EXPECT_EQ(undo.GetLastOperation()->GetName().ToUtf8(), "Rename \xC3\xA9");
  EXPECT_EQ(NameOf(door), "Portal");
  EXPECT_EQ(api.commit(model.ref), kRefused) << "nothing open any more";

  // One undo must take back both renames and the geometry, since the commit made a single step of
  // them.
  undo.UndoCommand();
  EXPECT_EQ(NameOf(door), "Door") << "the step undoes every call it holds";
  EXPECT_EQ(model.Read().Counts(), "0 0 0 0 0");
}

TEST_F(ModelOperationsTest, CommitWithoutAStartIsRefusedAndAnEmptyOperationLeavesNoStep) {
  Model model(f);
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();
  EXPECT_EQ(api.commit(model.ref), kRefused);
  uint64_t id = 0;
  ASSERT_EQ(api.start(model.ref, "nothing", &id), kOk);
  // The commit itself succeeds; only the step is left out.
  EXPECT_EQ(api.commit(model.ref), kOk);
  EXPECT_EQ(undo.GetCurrentOperation(), nullptr);
  EXPECT_EQ(undo.GetUndoCount(), steps) << "an operation that recorded nothing is dropped";
}

TEST_F(ModelOperationsTest, AbortTakesOnlyTheOpenOperationsIdAndUndoesItsChanges) {
  Model model(f);
  const PDComponentDefinitionRef door = AddDefinition(model, "Door");
  // The squares are made before the operation starts, so the abort has to bring back this state
  // and not an empty model.
  FillTwoSquares(model.entities, false);
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();
  EXPECT_EQ(api.abort(model.ref, 10000), kRefused) << "nothing open";

  uint64_t id = 0;
  ASSERT_EQ(api.start(model.ref, "Try", &id), kOk);
  EXPECT_EQ(api.setName(door, "Window"), kOk);
  EXPECT_EQ(api.merge(model.ref), kOk);
  // One rectangle is left. The shared edge goes, 7 - 1 = 6, and the two vertices on its ends then
  // lie on straight sides, so each pair of edges joins: 4 edges and 4 vertices.
  EXPECT_EQ(model.Read().Counts(), "1 4 0 0 4");
  EXPECT_EQ(api.abort(model.ref, id + 1), kRefused);
  // Adding 2^32 leaves the low 32 bits equal to the right id, so a comparison cut to 32 bits would
  // accept it.
  EXPECT_EQ(api.abort(model.ref, id + (uint64_t{1} << 32)), kRefused) << "the whole 64 bits are compared";
  ASSERT_NE(undo.GetCurrentOperation(), nullptr) << "a refused abort leaves it open";
  EXPECT_EQ(NameOf(door), "Window");

  EXPECT_EQ(api.abort(model.ref, id), kOk);
  EXPECT_EQ(undo.GetCurrentOperation(), nullptr);
  EXPECT_EQ(undo.GetUndoCount(), steps) << "the operation is discarded";
  EXPECT_EQ(NameOf(door), "Door");
  EXPECT_EQ(model.Read().Counts(), "2 7 0 0 6") << "the merge inside it is undone too";
  // The id is used up with its operation: neither a second abort nor a commit finds anything open.
  EXPECT_EQ(api.abort(model.ref, id), kRefused);
  EXPECT_EQ(api.commit(model.ref), kRefused);
}

TEST_F(ModelOperationsTest, TheOperationOfOneModelHoldsItsChangesWhicheverModelWasCurrent) {
  Model first(f), second(f);
  const PDComponentDefinitionRef door = AddDefinition(second, "Door");
  FillTwoSquares(second.entities, false);
  // Adding a definition makes its model active, and its undo manager the current one.
  AddDefinition(first, "Shed");
  const int32_t firstSteps = UndoOf(first.ref).GetUndoCount();

  uint64_t id = 0;
  // The operation is started on the model that is not current, so the rename has to find its way
  // to that model's undo manager.
  ASSERT_EQ(api.start(second.ref, "second", &id), kOk);
  EXPECT_EQ(api.setName(door, "Gate"), kOk);
  EXPECT_EQ(api.abort(second.ref, id), kOk);
  EXPECT_EQ(NameOf(door), "Door") << "the rename was recorded into the second model's operation";
  EXPECT_EQ(UndoOf(first.ref).GetUndoCount(), firstSteps);
  EXPECT_EQ(UndoOf(first.ref).GetCurrentOperation(), nullptr);

  // The merge's own step goes to the model merged, too.
  AddDefinition(first, "Barn");
  // Both counts are read after "Barn" is added, which makes the first model current again and may
  // add a step to it.
  const int32_t before = UndoOf(first.ref).GetUndoCount();
  const int32_t secondSteps = UndoOf(second.ref).GetUndoCount();
  ASSERT_EQ(api.merge(second.ref), kOk);
  EXPECT_EQ(second.Read().Counts(), "1 4 0 0 4");
  EXPECT_EQ(UndoOf(second.ref).GetUndoCount(), secondSteps + 1);
  // The merge's own step has the id 34 wherever these tests read it, outside the run of ids from
  // 10000 that the caller's starts get.
  EXPECT_EQ(LastId(second.ref), 34);
  EXPECT_EQ(UndoOf(first.ref).GetUndoCount(), before);
  // The step must not only be counted in the second model but also restore its two squares.
  UndoOf(second.ref).UndoCommand();
  EXPECT_EQ(second.Read().Counts(), "2 7 0 0 6");
}

TEST_F(ModelOperationsTest, WithUndoRecordingOffAStartIsRefusedAndStillTakesAnId) {
  Model model(f);
  // The counter is shared by the whole process, so other tests may have moved it on. This test
  // measures from an id it has just taken instead of expecting 10000.
  uint64_t before = 0;
  ASSERT_EQ(api.start(model.ref, "before", &before), kOk);
  ASSERT_EQ(api.commit(model.ref), kOk);
  uint64_t id = kUntouched;
  {
    RecordingOff off;
    EXPECT_EQ(api.start(model.ref, "off", &id), PD_ERROR_GENERIC);
    EXPECT_EQ(id, before + 1);
    EXPECT_EQ(UndoOf(model.ref).GetCurrentOperation(), nullptr);
    EXPECT_EQ(api.commit(model.ref), kRefused);
  }
  ASSERT_EQ(api.start(model.ref, "after", &id), kOk);
  // Two past the first one: the refused start in between took before + 1.
  EXPECT_EQ(id, before + 2);
  EXPECT_EQ(api.commit(model.ref), kOk);
}

TEST_F(ModelOperationsTest, MergingJoinsCoplanarFacesOfTheRootAndOfEveryDefinitionInOneStep) {
  Model model(f);
  FillTwoSquares(model.entities, false);
  const PDComponentDefinitionRef listed = AddDefinition(model, "Listed");
  FillTwoSquares(EntitiesOf(listed), false);
  // Squares of another material are left alone.
  Input apart(f);
  // These two squares touch each other but not the first pair. Only the second gets a material, so
  // the pair is coplanar and still must not merge.
  const size_t a = apart.Square(0, 5), b = apart.Square(1, 5);
  PDMaterialRef paint{nullptr};
  ASSERT_EQ(api.createMaterial(&paint), kOk);
  apart.Front(b, paint);
  ASSERT_EQ(f.fill(model.entities, apart.ref, true), kOk);
  (void)a;
  // Two pairs of 2 faces, 7 edges and 6 vertices each, with nothing shared between the pairs.
  ASSERT_EQ(model.Read().Counts(), "4 14 0 0 12");
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();

  ASSERT_EQ(api.merge(model.ref), kOk);
  // The shared edge goes, and the two vertices left in the middle of straight sides with it.
  EXPECT_EQ(model.Read().Counts(), "3 11 0 0 10");
  EXPECT_EQ(Contents(ComponentOf(listed)).Counts(), "1 4 0 0 4");
  // The root and the definition change together in one step, so the single undo below restores
  // both.
  EXPECT_EQ(undo.GetUndoCount(), steps + 1);
  EXPECT_EQ(LastId(model.ref), 34);
  EXPECT_EQ(undo.GetCurrentOperation(), nullptr);

  undo.UndoCommand();
  EXPECT_EQ(model.Read().Counts(), "4 14 0 0 12");
  EXPECT_EQ(Contents(ComponentOf(listed)).Counts(), "2 7 0 0 6");
}

TEST_F(ModelOperationsTest, MergingRecordsUndoWhateverTheSwitchSaysAndLeavesItAsItWas) {
  Model model(f);
  FillTwoSquares(model.entities, false);
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();
  uint64_t id = 0;
  {
    RecordingOff off;
    ASSERT_EQ(api.merge(model.ref), kOk);
    EXPECT_EQ(model.Read().Counts(), "1 4 0 0 4");
    // A caller's start is refused in this same state, so the merge does not depend on the switch.
    EXPECT_EQ(undo.GetUndoCount(), steps + 1) << "recorded with the switch off";
    EXPECT_EQ(LastId(model.ref), 34);
    EXPECT_EQ(api.start(model.ref, "off", &id), PD_ERROR_GENERIC) << "the switch is off again";
  }
  undo.UndoCommand();
  EXPECT_EQ(model.Read().Counts(), "2 7 0 0 6");
  // A merge with the switch on must leave it on, as the start after it shows.
  ASSERT_EQ(api.merge(model.ref), kOk);
  EXPECT_EQ(model.Read().Counts(), "1 4 0 0 4");
  EXPECT_EQ(api.start(model.ref, "on", &id), kOk) << "the switch is on again";
  EXPECT_EQ(api.commit(model.ref), kOk);
}

TEST_F(ModelOperationsTest, OrientingTurnsFacesToAgreeAndTheDefinitionsOnlyWhenAsked) {
  Model model(f);
  // The second square of each pair is wound the other way, so both pairs begin as "+-".
  FillTwoSquares(model.entities, true);
  const PDComponentDefinitionRef listed = AddDefinition(model, "Listed");
  FillTwoSquares(EntitiesOf(listed), true);
  ASSERT_EQ(Facing(model.Read()), "+-");
  ASSERT_EQ(Facing(Contents(ComponentOf(listed))), "+-");
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();

  // Without recursion only the root's faces are turned; the definition's pair must stay in
  // disagreement for the second call to have work to do.
  ASSERT_EQ(api.orient(model.ref, false), kOk);
  EXPECT_EQ(Facing(model.Read()), "++") << "the first face decides";
  EXPECT_EQ(Facing(Contents(ComponentOf(listed))), "+-") << "definitions only with recurse";
  ASSERT_EQ(api.orient(model.ref, true), kOk);
  EXPECT_EQ(Facing(model.Read()), "++");
  EXPECT_EQ(Facing(Contents(ComponentOf(listed))), "++");
  // The faces were turned, yet there is no step to undo it with. A caller who wants one has to
  // start an operation first.
  EXPECT_EQ(undo.GetUndoCount(), steps) << "no operation of its own";
  EXPECT_EQ(undo.GetCurrentOperation(), nullptr);
}

TEST_F(ModelOperationsTest, FixingErrorsRepairsWhatTheValidityCheckFinds) {
  Model model(f);
  FillTwoSquares(model.entities, false);
  const PDComponentDefinitionRef unnamed = AddDefinition(model, "Named");
  // The name is emptied through the library after the definition was added, which gives the repair
  // a second, separate error to find.
  ASSERT_EQ(api.setName(unnamed, ""), kOk);
  // A material that the model does not hold, given to a face behind the library's back; the
  // check finds it only with its result cache.
  PDMaterialRef stray{nullptr};
  ASSERT_EQ(api.createMaterial(&stray), kOk);
  CFace* face = model.Read().faces.at(0);
  {
    UndoRecordingSuspendScope quiet;
    // Set straight on the entity, not through a library call, with this program's undo recording
    // suspended for the change.
    face->SetMaterial(static_cast<CMaterial*>(static_cast<CEntity*>(stray.ptr)));
  }
  ASSERT_NE(face->GetMaterial(), nullptr);
  CUndoManager& undo = UndoOf(model.ref);
  const int32_t steps = undo.GetUndoCount();

  ASSERT_EQ(api.fix(model.ref), kOk) << "the library skips validity checks otherwise";
  // The repair takes the unknown material off the face and does not add it to the model.
  EXPECT_EQ(face->GetMaterial(), nullptr);
  // Finding the text at position 0 means that the name begins with "Component"; what follows it is
  // left open.
  EXPECT_EQ(NameOf(unnamed).rfind("Component", 0), 0u) << NameOf(unnamed);
  EXPECT_EQ(undo.GetUndoCount(), steps) << "no operation of its own";
  EXPECT_EQ(api.fix(model.ref), kOk) << "a valid model: nothing to do";
  // The material never became the model's, so the test still has to release it.
  EXPECT_EQ(api.releaseMaterial(&stray), kOk);
}

}  // namespace model_operations_test
