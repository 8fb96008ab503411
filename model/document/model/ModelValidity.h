#pragma once
// The validity driver of a model: after a load (and, when allowed, before a save) the model-wide
// check reports the model's problems into the process-wide problem text; a repairable model is
// repaired inside one "Check Validity" operation, an unrepairable one is refused. Questions a user
// could answer go to the host's CheckValidity::UI; the built-in answers repair quietly and refuse
// what cannot be repaired. Every switch here is process-wide and unguarded (single-threaded).

#include "UString.h"

#include <cstdint>

class CEntity;
class CPlandrixModel;
class CUndoOperation;

namespace CheckValidity {

// The host's questions and answers.
class UI {
 public:
  virtual ~UI() = default;
  // Question 1: problems a repair may fix (answers 1 stop, 7 repair and ask no more, 8 repair,
  // else no repair); 2: problems no repair fixes, or repairs not allowed (1 stop, else fail);
  // 3: a repair left no problem (5 show the report).
  virtual int32_t Ask(int32_t question, bool isLoad) = 0;
  virtual void Show(const kestor::utils::kestor_ustring& title, const kestor::utils::kestor_ustring& body) = 0;
};

}  // namespace CheckValidity

enum ValidityQuestion : int32_t {
  kValidityAskRepair = 1,
  kValidityAskRefuse = 2,
  kValidityAskShowReport = 3,
};

enum ValidityAnswer : int32_t {
  kValidityAnswerStop = 1,
  kValidityAnswerNo = 2,
  kValidityAnswerShow = 5,
  kValidityAnswerRepairAlways = 7,
  kValidityAnswerRepair = 8,
};

// Driver modes.
enum ValidityDriverMode : int32_t {
  kValiditySaveWithoutRepair = 0,
  kValiditySaveWithRepair = 1,
  kValidityLoad = 2,
};

// The built-in interface (answers 1 to question 2 and 2 to the others, shows nothing) is installed
// at start. Null installs none. Answers the previous one; the caller keeps ownership of its own.
CheckValidity::UI* SetValidityUI(CheckValidity::UI* ui) noexcept;
CheckValidity::UI* GetValidityUI() noexcept;
CheckValidity::UI* GetBuiltInValidityUI() noexcept;
// The installed interface's answer, or 2 without one.
int32_t AskValidityUI(int32_t question, bool isLoad);

// Off at start: while on, the driver does nothing for saves.
void SetSkipSaveValidity(bool skip) noexcept;
bool IsSaveValiditySkipped() noexcept;
// Switched on by answer 7 and never off again (a setter for tests and hosts that start anew).
bool IsValidityAskingStopped() noexcept;
void SetValidityAskingStopped(bool stopped) noexcept;
// Called when the driver refuses a model; null at start.
using ValidityAbortCallback = void (*)();
ValidityAbortCallback SetValidityAbortCallback(ValidityAbortCallback callback) noexcept;
// On at start. A library never ends its host: the failure path gives false whatever the switch
// says; it is kept for the hosts that ask it.
void SetExitOnValidityFailure(bool on) noexcept;
bool IsExitOnValidityFailure() noexcept;
// The address named in the message of the check after an operation; empty at start.
void SetValiditySupportAddress(const kestor::utils::kestor_ustring& address);
const kestor::utils::kestor_ustring& GetValiditySupportAddress() noexcept;

// The driver. Mode 2 load, 1 save with repair, 0 save without repair. True when the model has no
// known problem (none found, or repaired as far as the checks can); false when the check was
// skipped, the repair was declined or the model refused. Answer 1 throws a CArchiveException with
// cause 0, which ends the load or save that called the check.
bool RunValidityCheck(CPlandrixModel& model, int32_t mode, bool quiet);
// The text, "\n", then the problem text (or "No problems found.\n"), shown under "Validity Check".
void ShowValidityResult(const kestor::utils::kestor_ustring& text);
// The check after a committed operation (the undo manager runs it while its switch is on).
bool CheckOperationValidity(CUndoOperation& operation);
// The message shown when that check finds a problem.
kestor::utils::kestor_ustring OperationValidityMessage();

// The problem text under the driver's names (the class checks write through AppendValidityProblem).
void AppendProblemText(const kestor::utils::kestor_ustring& text);
void ClearProblemText() noexcept;
bool HasProblemText() noexcept;
const kestor::utils::kestor_ustring& GetProblemText() noexcept;

// The validity check in mode 1 without memo of every text and dimension among the component's
// entities; true when each reports 0.
bool CheckAnnotationsOfComponent(CEntity* component);
