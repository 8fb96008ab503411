// Operations that a caller opens on a model's undo manager and then commits or aborts, and three
// whole-model edits: merging coplanar faces, orienting faces consistently and the validity check
// with repairs.
#include "ApiFrame.h"
#include "Component.h"
#include "InterfaceStrings.h"
#include "Models.h"
#include "OperationScope.h"
#include "PlandrixModel.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "plandrix/PDModel.h"

#include <cstdint>

namespace plandrix::pdapi {

namespace model_operations_detail {

// The number of the merge's own undo operation.
constexpr int32_t kMergeCoplanarFacesOperation = 34;
// The flags of the commit and the abort of a caller's operation.
constexpr uint32_t kCallerOperationFlags = 3;
// The first id that PDModelStartOperation hands out.
constexpr uint32_t kFirstOperationId = 10000;

// Process-wide: two models never receive the same id. Unguarded, like every switch of the undo
// layer (one thread at a time).
uint32_t g_nextOperationId = kFirstOperationId;

// The model's own undo manager; null for a model that keeps none.
CUndoManager* UndoManagerOf(PDModelRef model) noexcept { return ModelOf(model)->GetUndoManager(); }

// Puts the undo-recording switch back to a saved value when the work ends, by return or by
// exception; declared after the operation scope, so that it acts before the scope closes.
class RecordingRestore {
 public:
  explicit RecordingRestore(bool wasOn) noexcept : m_wasOn(wasOn) {}
  ~RecordingRestore() {
    if (m_wasOn) {
      EnableUndoRecording();
    } else {
      DisableUndoRecording();
    }
  }
  RecordingRestore(const RecordingRestore&) = delete;
  RecordingRestore& operator=(const RecordingRestore&) = delete;

 private:
  bool m_wasOn;
};

}  // namespace model_operations_detail

}  // namespace plandrix::pdapi

#define PD_MODEL_OPERATIONS_USE_FRAME \
  using namespace plandrix::pdapi;    \
  using namespace plandrix::pdapi::model_operations_detail

extern "C" {

PDResult PDModelStartOperation(PDModelRef model, const char* name, uint64_t* operation_id) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckSubject(model);
    CheckInput(name);
    CheckOutput(operation_id);
    CUndoManager* manager = UndoManagerOf(model);
    if (manager != nullptr && manager->GetCurrentOperation() != nullptr) Fail(PD_ERROR_INVALID_OPERATION);
    const kestor::utils::kestor_ustring text = TextFromUtf8(name);
    // The id is taken and handed out whether or not the manager opens an operation.
    const uint32_t id = g_nextOperationId++;
    *operation_id = id;
    if (manager == nullptr || manager->Start(static_cast<int32_t>(id), text, false, false) == nullptr) {
      return PD_ERROR_GENERIC;
    }
    // The entities record into the open operation of the current undo manager, and the calls
    // made inside the caller's operation open nothing that would make this one current: it is
    // made current here, so that their changes land in this model's operation.
    SetCurrentUndoManager(manager);
    return PD_ERROR_NONE;
  });
}

PDResult PDModelCommitOperation(PDModelRef model) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CUndoManager* manager = UndoManagerOf(model);
    if (manager == nullptr || manager->GetCurrentOperation() == nullptr) Fail(PD_ERROR_INVALID_OPERATION);
    // The whole nesting closes; an operation that recorded nothing is dropped.
    manager->Commit(kCallerOperationFlags, false);
  });
}

PDResult PDModelAbortOperation(PDModelRef model, uint64_t operation_id) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CUndoManager* manager = UndoManagerOf(model);
    const CUndoOperation* open = manager != nullptr ? manager->GetCurrentOperation() : nullptr;
    if (open == nullptr || uint64_t{static_cast<uint32_t>(open->GetId())} != operation_id) {
      Fail(PD_ERROR_INVALID_OPERATION);
    }
    manager->Abort(kCallerOperationFlags, true);
  });
}

PDResult PDModelMergeCoplanarFaces(PDModelRef model) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CPlandrixModel* document = ModelOf(model);
    const bool wasRecording = IsUndoRecordingOn();
    EnableUndoRecording();
    // On the model's own undo manager (the current one for a model that keeps none), so that the
    // merge is one undo step of this model whichever manager is current.
    CUndoManager* manager = document->GetUndoManager();
    OperationScope scope(manager != nullptr ? manager : GetCurrentModelUndoManager(), kMergeCoplanarFacesOperation);
    const RecordingRestore restore(wasRecording);
    if (CComponent* root = document->GetRoot()) root->MergeCoplanarFaces(true, true);
  });
}

PDResult PDModelOrientFacesConsistently(PDModelRef model, bool recurse) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    if (CComponent* root = ModelOf(model)->GetRoot()) root->OrientFacesConsistently(true, recurse);
  });
}

PDResult PDModelFixErrors(PDModelRef model) {
  PD_MODEL_OPERATIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    // The check clears the skip switch for its run and puts it back; its result is not reported.
    ModelOf(model)->CheckModelValidity(kValidityRepair, true);
  });
}

}  // extern "C"
