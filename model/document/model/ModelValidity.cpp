// The model-wide validity check, the driver that runs it after a load and before a save, the
// host's questions and the check after a committed operation.
#include "ModelValidity.h"

#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "Exception.h"
#include "FileLogger.h"
#include "Localization.h"
#include "MaterialManager.h"
#include "PIDManager.h"
#include "PlandrixModel.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "ValidityRun.h"

#include "BackReferenceTable.h"
#include "LineStyleManager.h"
#include "PageList.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "Watermark.h"
#include "BackgroundImage.h"

using kestor::utils::CFileLogger;
using kestor::utils::GetLocalizedString;
using kestor::utils::kestor_ustring;

namespace model_validity_detail {

// Answers 1 to question 2 (so an unrepairable model stops the load) and 2 to the others.
class BuiltInUI final : public CheckValidity::UI {
 public:
  // The load flag is ignored, so loads and saves get the same answers. Answer 2 to question 1
  // lands in the default branch of Repair, which returns false before anything is repaired; a
  // quiet run does not ask and so repairs under this interface too.
  int32_t Ask(int32_t question, bool) override {
    return question == kValidityAskRefuse ? kValidityAnswerStop : kValidityAnswerNo;
  }
  void Show(const kestor_ustring&, const kestor_ustring&) override {}
};

// The one process-wide instance is reached through TheSettings. uiReplaced tells an interface set
// to null on purpose from one that was not set yet: while it is false the built-in interface
// answers, and with it true and ui null nobody is asked. The ui pointer is borrowed and not
// deleted here.
struct Settings {
  bool uiReplaced = false;
  CheckValidity::UI* ui = nullptr;
  bool skipSave = false;
  bool stopAsking = false;
  ValidityAbortCallback abortCallback = nullptr;
  bool exitOnFailure = true;
};

// A function-local static is built at its first use, so static initializers elsewhere can call the
// setters without depending on initialization order.
Settings& TheSettings() noexcept {
  static Settings settings;
  return settings;
}

kestor_ustring& SupportAddress() {
  static kestor_ustring address;
  return address;
}

// The skip switch is off for a scope and back as it was afterwards, exceptions included.
class SkipSwitchOff {
 public:
  SkipSwitchOff() noexcept : m_saved(IsValiditySkipped()) { SetValiditySkipped(false); }
  ~SkipSwitchOff() { SetValiditySkipped(m_saved); }
  SkipSwitchOff(const SkipSwitchOff&) = delete;
  SkipSwitchOff& operator=(const SkipSwitchOff&) = delete;

 private:
  bool m_saved;
};

// The model's checkingValidity byte is 1 for the driver's run and given back afterwards.
class CheckingScope {
 public:
  // SetCheckingValidity hands back the byte it replaces. A run nested in another therefore
  // restores 1, and the outermost scope restores the original value.
  explicit CheckingScope(CPlandrixModel& model) noexcept : m_model(model), m_saved(model.SetCheckingValidity(1)) {}
  ~CheckingScope() { m_model.SetCheckingValidity(m_saved); }
  CheckingScope(const CheckingScope&) = delete;
  CheckingScope& operator=(const CheckingScope&) = delete;

 private:
  CPlandrixModel& m_model;
  uint8_t m_saved;
};

// Recording on for the repair of a load, off again afterwards when it was off.
class RecordingOnScope {
 public:
  // With on false neither constructor nor destructor does anything, so RunValidityCheck can create
  // the scope in each mode while a save keeps the recording state it found.
  explicit RecordingOnScope(bool on) noexcept : m_on(on) {
    if (m_on) SaveAndEnableUndoRecording(m_saved);
  }
  ~RecordingOnScope() {
    if (m_on) RestoreDisabledUndoRecording(m_saved);
  }
  RecordingOnScope(const RecordingOnScope&) = delete;
  RecordingOnScope& operator=(const RecordingOnScope&) = delete;

 private:
  bool m_on;
  uint8_t m_saved = 0;
};

// One row of the table that CheckModelPartsValidity walks. entity is borrowed and may be null;
// missingLine then decides whether the gap makes the model severely broken.
struct PartEntry {
  CEntity* entity;
  // Null: a missing part is passed over without a line.
  const char* missingLine;
};

// True once the repair pass has run, even when problems remain: they are shown to the user but do
// not turn the result into a failure. False means that nothing was repaired, because no interface
// is installed or its answer was not one of the two repair answers.
bool Repair(CPlandrixModel& model, int32_t mode, bool quiet) {
  Settings& settings = TheSettings();
  // The report pass has already filled the process-wide text. Emptied here, it ends up holding
  // just what the repair pass writes, and that is what ShowValidityResult prints below.
  ClearValidityProblems();
  if (!quiet && !settings.stopAsking) {
    CheckValidity::UI* ui = GetValidityUI();
    if (ui == nullptr) return false;
    switch (ui->Ask(kValidityAskRepair, mode == kValidityLoad)) {
      case kValidityAnswerStop:
        // The throw leaves the switch, so nothing falls into the next case. No operation has been
        // started yet that would have to be closed.
        kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kNone);
      case kValidityAnswerRepairAlways:
        settings.stopAsking = true;
        break;
      case kValidityAnswerRepair:
        break;
      default:
        return false;
    }
  }
  CUndoManager* undo = model.GetUndoManager();
  // Without an operation of its own (recording off) the commit would close somebody else's.
  const bool started =
      undo != nullptr && undo->Start(kCheckValidityOperation, GetLocalizedString("Check Validity"), false, false) != nullptr;
  int32_t remaining = kValid;
  try {
    remaining = model.CheckModelValidity(kValidityRepair, true);
  } catch (...) {
    // What was repaired so far stays one undoable step.
    if (started) undo->Commit(3, true);
    // The exception travels on through RunValidityCheck, whose scopes restore the recording state,
    // the active model and the checking byte on the way out.
    throw;
  }
  if (started) undo->Commit(3, true);
  kestor_ustring report = GetLocalizedString("Results of Validity Check.\n");
  if (remaining != kValid) {
    report += GetLocalizedString("*** Problems were found that could not be fixed! ***\n");
    ShowValidityResult(report);
  } else if (!quiet && !settings.stopAsking) {
    // A quiet repair asks nothing at all, not even whether to show its report.
    CheckValidity::UI* ui = GetValidityUI();
    if (ui != nullptr && ui->Ask(kValidityAskShowReport, false) == kValidityAnswerShow) ShowValidityResult(report);
  }
  ClearValidityProblems();
  return true;
}

// The interface has the first word: answer 1 throws before anything is logged and before the abort
// callback runs, which is the path the built-in interface takes. Another answer, or no interface
// at all, leads to the log, the callback and false.
bool Refuse(int32_t mode) {
  if (CheckValidity::UI* ui = GetValidityUI()) {
    if (ui->Ask(kValidityAskRefuse, mode == kValidityLoad) == kValidityAnswerStop) {
      ClearValidityProblems();
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kNone);
    }
  }
  CFileLogger::Log(u"\nCheck Validity Errors (%S)\n", mode == kValidityLoad ? "Load" : "Save");
  CFileLogger::Log(u"%s", GetValidityProblems().c_str());
  ClearValidityProblems();
  if (ValidityAbortCallback callback = TheSettings().abortCallback) callback();
  // A library never ends its host process, whatever exit-on-failure says.
  return false;
}

}  // namespace model_validity_detail

namespace mvd = model_validity_detail;

// --- settings ------------------------------------------------------------------------------------

CheckValidity::UI* GetBuiltInValidityUI() noexcept {
  static mvd::BuiltInUI ui;
  return &ui;
}

CheckValidity::UI* GetValidityUI() noexcept {
  const mvd::Settings& settings = mvd::TheSettings();
  return settings.uiReplaced ? settings.ui : GetBuiltInValidityUI();
}

// The former interface is read before the settings change. The first call gives the built-in
// object, and passing that back later behaves as at start, although uiReplaced stays true.
CheckValidity::UI* SetValidityUI(CheckValidity::UI* ui) noexcept {
  CheckValidity::UI* previous = GetValidityUI();
  mvd::Settings& settings = mvd::TheSettings();
  settings.uiReplaced = true;
  settings.ui = ui;
  return previous;
}

int32_t AskValidityUI(int32_t question, bool isLoad) {
  CheckValidity::UI* ui = GetValidityUI();
  return ui != nullptr ? ui->Ask(question, isLoad) : kValidityAnswerNo;
}

void SetSkipSaveValidity(bool skip) noexcept { mvd::TheSettings().skipSave = skip; }
bool IsSaveValiditySkipped() noexcept { return mvd::TheSettings().skipSave; }
bool IsValidityAskingStopped() noexcept { return mvd::TheSettings().stopAsking; }
void SetValidityAskingStopped(bool stopped) noexcept { mvd::TheSettings().stopAsking = stopped; }

ValidityAbortCallback SetValidityAbortCallback(ValidityAbortCallback callback) noexcept {
  return std::exchange(mvd::TheSettings().abortCallback, callback);
}

void SetExitOnValidityFailure(bool on) noexcept { mvd::TheSettings().exitOnFailure = on; }
bool IsExitOnValidityFailure() noexcept { return mvd::TheSettings().exitOnFailure; }
void SetValiditySupportAddress(const kestor_ustring& address) { mvd::SupportAddress() = address; }
const kestor_ustring& GetValiditySupportAddress() noexcept { return mvd::SupportAddress(); }

// --- problem text --------------------------------------------------------------------------------

void AppendProblemText(const kestor_ustring& text) { AppendValidityText(text); }
void ClearProblemText() noexcept { ClearValidityProblems(); }
bool HasProblemText() noexcept { return !GetValidityProblems().empty(); }
const kestor_ustring& GetProblemText() noexcept { return GetValidityProblems(); }

// --- the model-wide check ------------------------------------------------------------------------

int32_t CheckModelPartsValidity(const ModelValidityParts& parts, int32_t mode, bool memo) {
  // The pass runs with the skip switch off, whoever calls it. RunValidityCheck tests the switch
  // beforehand, so a driver run that is to be skipped does not get this far.
  mvd::SkipSwitchOff skip;
  ValidityCache cache;
  ValidityCache* memoCache = memo ? &cache : nullptr;
  // Entities reached from several parts (layers, materials, pages) are checked once.
  ValidityRunScope run(mode, memoCache);
  const mvd::PartEntry entries[] = {
      {parts.layers, "The Layer Manager for this model is not valid\n"},
      {parts.materials, "The Material Manager for this model is not valid\n"},
      {parts.lineStyles, "The Line Style Manager for this model is not valid\n"},
      {parts.fonts, "The Font Manager for this model is not valid\n"},
      {parts.renderingOptions, "The Rendering Options for this model are not valid\n"},
      {parts.shadowInfo, "The Shadow Info for this model is not valid\n"},
      {parts.axes, "The Sketch Coordinate System for this model is not valid\n"},
      {parts.definitions, nullptr},
      {parts.root, "The Root Component for this model is not valid\n"},
      {parts.pages, nullptr},
      {parts.watermarks, nullptr},
      {parts.background, nullptr},
  };
  int32_t result = kValid;
  // Table order is check order. A null part with a missingLine ends the walk: with valid layers
  // and null materials the text gains the Material Manager line, the result is kSeverelyBroken,
  // and neither root nor pages are visited. A null part without a line, such as the watermarks, is
  // passed over.
  for (const mvd::PartEntry& entry : entries) {
    if (entry.entity == nullptr) {
      if (entry.missingLine == nullptr) continue;
      AppendValidityProblem(entry.missingLine);
      result = kSeverelyBroken;
      break;
    }
    const int32_t part = entry.entity->CheckValidity(mode, memoCache);
    if (part >= kRepairable && part <= kSeverelyBroken) result = CombineValidityResults(result, part);
  }
  // A save that may not repair is held up by kSeverelyBroken alone. A repairable finding becomes
  // kValid here, so RunValidityCheck returns true and the save goes on, while the lines written
  // for it stay in the problem text.
  if (mode == kValidityReportForSave && result != kSeverelyBroken) result = kValid;
  return result;
}

ModelValidityParts CPlandrixModel::GetValidityParts() const {
  ModelValidityParts parts;
  if (m_rootComponent != nullptr) {
    // The layer manager is handed out as its base type, so reaching CEntity takes a cast. A
    // manager that is no CEntity gives null and is reported as missing.
    parts.layers = dynamic_cast<CEntity*>(m_rootComponent->GetLayerManager());
    parts.materials = m_rootComponent->GetMaterialManager();
    parts.definitions = m_rootComponent->GetDefinitionList();
    parts.root = m_rootComponent;
  }
  parts.lineStyles = m_lineStyleManager;
  parts.fonts = m_fontManager;
  parts.renderingOptions = m_renderingOptions;
  parts.shadowInfo = m_shadowInfo;
  parts.axes = m_axes;
  parts.pages = m_pages;
  parts.watermarks = m_watermarkManager;
  parts.background = m_background;
  return parts;
}

int32_t CPlandrixModel::CheckModelValidity(int32_t mode, bool memo) {
  // Every component of the run judges ids against the counter as the run found it.
  const CPIDManager::CheckedRangeScope range(m_pidManager.get());
  return CheckModelPartsValidity(GetValidityParts(), mode, memo);
}

bool CheckAnnotationsOfComponent(CEntity* entity) {
  auto* component = dynamic_cast<CComponent*>(entity);
  if (component == nullptr) return true;
  // The loop runs over a copy of the entity list, so a repair that adds or removes entities does
  // not disturb it.
  std::vector<CEntity*> entities;
  component->SnapshotEntities(entities);
  bool valid = true;
  for (CEntity* item : entities) {
    const int32_t id = item->GetClassId();
    if (id != kClassText && (id < kClassDimension || id > kClassDimensionRadial)) continue;
    if (item->CheckValidity(kValidityRepair, nullptr) != kValid) valid = false;
  }
  return valid;
}

bool CPlandrixModel::AllAnnotationsValid() {
  // Every component is asked (the check repairs), not only up to the first failure.
  bool valid = CheckAnnotationsOfComponent(m_rootComponent);
  if (m_rootComponent != nullptr) {
    for (CComponentDefinitionBase* definition : m_rootComponent->GetListedDefinitions()) {
      if (!CheckAnnotationsOfComponent(definition)) valid = false;
    }
  }
  // Validated after the annotations, so that the table is judged against what their repairs left
  // behind.
  if (!GetBackReferenceTable().Validate()) valid = false;
  return valid;
}

// --- the driver ----------------------------------------------------------------------------------

bool RunValidityCheck(CPlandrixModel& model, int32_t mode, bool quiet) {
  // A skipped check gives false just as a refusal does, so the callers below leave m_isValid
  // false. The second switch is tested for the save modes alone and does not affect loads.
  if (IsValiditySkipped()) return false;
  if (mode != kValidityLoad && IsSaveValiditySkipped()) return false;
  mvd::CheckingScope checking(model);
  // Repairs are recorded in the open operation of the current undo manager: the model's own.
  ActiveModelScope active(&model);
  ClearValidityProblems();
  const int32_t found =
      model.CheckModelValidity(mode == kValiditySaveWithoutRepair ? kValidityReportForSave : kValidityReport, true);
  if (found == kValid) return true;
  // Opened before Repair starts its operation: with recording off Start gives none, and the
  // repairs of a load would not become an undoable step.
  mvd::RecordingOnScope recording(mode == kValidityLoad);
  // Refusal covers severe damage in each mode. In the mode without repair nothing else gets here,
  // since lesser findings came back as kValid and returned true above.
  if (found != kSeverelyBroken && mode != kValiditySaveWithoutRepair) return mvd::Repair(model, mode, quiet);
  return mvd::Refuse(mode);
}

bool CPlandrixModel::CheckValidityOnLoad(bool quiet) {
  // Set to false first, so that an exception out of the check, as after answer 1, leaves the model
  // marked invalid.
  m_isValid = false;
  m_isValid = RunValidityCheck(*this, kValidityLoad, quiet);
  return m_isValid;
}

bool CPlandrixModel::CheckValidityOnSave(bool noRepair) {
  m_isValid = false;
  m_isValid = RunValidityCheck(*this, noRepair ? kValiditySaveWithoutRepair : kValiditySaveWithRepair, false);
  return m_isValid;
}

void ShowValidityResult(const kestor_ustring& text) {
  CheckValidity::UI* ui = GetValidityUI();
  if (ui == nullptr) return;
  kestor_ustring body = text;
  body += u"\n";
  body += HasProblemText() ? GetProblemText() : GetLocalizedString("No problems found.\n");
  ui->Show(GetLocalizedString("Validity Check"), body);
}

kestor_ustring OperationValidityMessage() {
  kestor_ustring text(
      u"The operation has resulted in some invalid geometry.\nPlease undo the last operation and save the model.\n"
      u"Then record what you were trying to do and contact technical\nsupport at ");
  text += GetValiditySupportAddress();
  text += u"\nwith the model and the description of what you were doing.\n\nIf you just did an import, please let us "
          u"know which importer.\nMost likely, your model is just fine.";
  return text;
}

// The CPlandrixModel constructor installs this through SetOperationValidityCheck. It reports and
// repairs nothing, and the problem text stays readable after it returns. An operation without a
// manager or a model counts as valid.
bool CheckOperationValidity(CUndoOperation& operation) {
  CUndoManager* manager = operation.GetManager();
  CPlandrixModel* model = manager != nullptr ? manager->GetModel() : nullptr;
  if (model == nullptr) return true;
  ClearValidityProblems();
  int32_t found = kValid;
  {
    mvd::SkipSwitchOff skip;
    found = model->CheckModelValidity(kValidityReport, true);
  }
  if (found != kValid) ShowValidityResult(OperationValidityMessage());
  return found == kValid;
}
