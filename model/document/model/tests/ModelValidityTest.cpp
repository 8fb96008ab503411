// The model-wide validity check over its parts, the driver of a load and a save with the host's
// questions, and the check after a committed operation.
#include "ModelTestSupport.h"

#include "Component.h"
#include "Exception.h"
#include "Material.h"
#include "MaterialManager.h"
#include "ModelValidity.h"
#include "PageList.h"
#include "RenderingOptions.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "Validity.h"
#include "ViewPage.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace model_validity_test {

using kestor::utils::kestor_ustring;
using Lines = std::vector<std::string>;
using entity_test::Problems;

// A part that tells when it is asked and answers a chosen result.
class PartProbe final : public CEntity {
 public:
  // The log is kept by reference, so it has to outlive each call of CheckValidity. The probes of
  // one Probes struct write to the same log, which is how a test sees the order across parts.
  PartProbe(std::string name, Lines& log) : m_name(std::move(name)), m_log(log) {}
  // The call is logged and the mode and skip switch are noted before the throw, so a probe that
  // throws still tells what it saw. The suffix " memo" marks a call that was given a cache.
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override {
    m_log.push_back(m_name + (cache != nullptr ? " memo" : ""));
    seenMode = mode;
    seenSkipped = IsValiditySkipped();
    if (throws) throw std::runtime_error("part");
    return result;
  }
  int32_t result = kValid;
  // Stands for a probe that was not asked.
  int32_t seenMode = -1;
  // Starts as true, so that reading false afterwards proves two things: the probe was asked, and
  // the skip switch was off at that moment.
  bool seenSkipped = true;
  bool throws = false;

 private:
  std::string m_name;
  Lines& m_log;
};

// The host's side of the questions: answers by question (2 otherwise), and what it was asked.
class ScriptedUI final : public CheckValidity::UI {
 public:
  // The question is logged before the answer is looked up, so a question the script did not
  // foresee still shows in asked.
  int32_t Ask(int32_t question, bool isLoad) override {
    asked.push_back(std::to_string(question) + (isLoad ? " load" : " save"));
    const auto found = answers.find(question);
    return found != answers.end() ? found->second : kValidityAnswerNo;
  }
  // Title and body are joined by "|" so that a test can match both with one prefix.
  void Show(const kestor_ustring& title, const kestor_ustring& body) override {
    shown.push_back(title.ToUtf8() + "|" + body.ToUtf8());
  }
  std::map<int32_t, int32_t> answers;
  Lines asked;
  Lines shown;
};

// The cause of the archive exception the load check threw; -1 when it threw none.
int32_t LoadCheckCause(CPlandrixModel& model, bool quiet) {
  try {
    model.CheckValidityOnLoad(quiet);
  } catch (kestor::mfc::CArchiveException* e) {
    // The cause is read before Delete, since the exception must not be touched after it.
    const int32_t cause = e->m_cause;
    e->Delete();
    return cause;
  }
  // kNone is itself a cause that tests expect, so "nothing thrown" needs a value of its own.
  return -1;
}

// A global, because the abort callback is a plain function and carries no pointer to the test. The
// fixture's constructor sets it back to 0, so counts do not run over from one test to the next.
int g_aborts = 0;
void CountAbort() { ++g_aborts; }

// Every switch of the driver back as it was after the test.
class ModelValidityTest : public model_test::ModelTest {
 protected:
  // The saved switches below are member initializers, so they have been read before this body and
  // before the test changes anything.
  ModelValidityTest() { g_aborts = 0; }
  ~ModelValidityTest() override {
    // Runs while m_script is still alive, as members go after the destructor's body. The driver is
    // therefore not left with a pointer to a dead script. A test that installs a local interface
    // has to take it off itself.
    SetValidityUI(m_ui);
    SetValidityAskingStopped(m_stopped);
    SetValidityAbortCallback(m_abort);
    SetSkipSaveValidity(m_skipSave);
    SetExitOnValidityFailure(m_exit);
    SetPostOperationCheckOn(m_postOperation);
    // No earlier address is saved; the setting goes back to an empty string.
    SetValiditySupportAddress(kestor_ustring());
  }

  // The model's own parts, each replaced by a probe of the same place.
  struct Probes {
    // owned keeps the probes alive, parts holds plain pointers to them, and each probe refers to
    // log. A filled Probes must therefore stay where it is, which is why MakeProbes fills one in
    // place and does not return it.
    std::vector<std::unique_ptr<PartProbe>> owned;
    ModelValidityParts parts;
    Lines log;
  };
  static void MakeProbes(Probes& probes) {
    // This order gives the probes their numbers. Layers is part 1 at owned[0], the rendering
    // options are part 5 at owned[4], the root is part 9 at owned[8] and the background is part 12
    // at owned[11]. The tests below count on these places.
    CEntity** fields[] = {&probes.parts.layers,     &probes.parts.materials,  &probes.parts.lineStyles,
                          &probes.parts.fonts,      &probes.parts.renderingOptions, &probes.parts.shadowInfo,
                          &probes.parts.axes,       &probes.parts.definitions, &probes.parts.root,
                          &probes.parts.pages,      &probes.parts.watermarks, &probes.parts.background};
    int index = 1;
    for (CEntity** field : fields) {
      probes.owned.push_back(std::make_unique<PartProbe>(std::to_string(index++), probes.log));
      *field = probes.owned.back().get();
    }
  }

  // A material whose transparency a repair sets back; undoable.
  static CMaterial* AddRepairableMaterial(CPlandrixModel* model) {
    // With recording suspended the setup leaves nothing in the undo history, so tests can compare
    // the undo count with exactly 0 or 1.
    UndoRecordingSuspendScope quiet;
    auto* material = new CMaterial;
    // The material gets a name because a nameless one is a problem of its own that no repair
    // fixes, and this one has to come out fully repaired.
    material->SetName(u"Glass");
    material->SetUseTransparency(true);
    // The one fault of this material. A repair sets the value to 0.0, so 2.0 afterwards means that
    // nothing was repaired or that the repair was undone.
    material->SetTransparency(2.0);
    model->GetRoot()->GetMaterialManager()->AddMaterial(material);
    return material;
  }
  // A scene whose shadow settings are of another class: nothing can repair it.
  static void AddBrokenScene(CPlandrixModel* model) {
    UndoRecordingSuspendScope quiet;
    auto* scene = new CViewPage(u"Broken", u"", CViewPage::kUseCamera);
    scene->SetShadowInfo(new CRenderingOptions);
    model->GetSceneList()->AddPage(scene, -1);
  }

  ScriptedUI m_script;

 private:
  CheckValidity::UI* m_ui = GetValidityUI();
  bool m_stopped = IsValidityAskingStopped();
  // The setter hands back the callback it replaces, so saving the old one also clears it, and each
  // test begins with no callback.
  ValidityAbortCallback m_abort = SetValidityAbortCallback(nullptr);
  bool m_skipSave = IsSaveValiditySkipped();
  bool m_exit = IsExitOnValidityFailure();
  bool m_postOperation = IsPostOperationCheckOn();
};

// --- the model-wide check --------------------------------------------------------------------------

TEST_F(ModelValidityTest, ASoundModelIsValidInEveryModeAndTheSkipSwitchStaysAsItWas) {
  CPlandrixModel* model = NewModel();
  // True comes first, so the loop leaves the skip switch off. The check itself runs either way,
  // since the switch is turned off for its duration.
  for (bool skipped : {true, false}) {
    for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
      SCOPED_TRACE(mode);
      SetValiditySkipped(skipped);
      // Problem texts gather across checks, so each pass clears them to read only its own.
      ClearValidityProblems();
      EXPECT_EQ(model->CheckModelValidity(mode, true), kValid);
      EXPECT_EQ(Problems(), "");
      EXPECT_EQ(IsValiditySkipped(), skipped);
    }
  }
}

TEST_F(ModelValidityTest, EachMissingPartInTheTable) {
  // Parts 1 to 7 and 9 are reported and end the check; 8 and 10 to 12 are passed over.
  const char* lines[] = {"The Layer Manager for this model is not valid\n",
                         "The Material Manager for this model is not valid\n",
                         "The Line Style Manager for this model is not valid\n",
                         "The Font Manager for this model is not valid\n",
                         "The Rendering Options for this model are not valid\n",
                         "The Shadow Info for this model is not valid\n",
                         "The Sketch Coordinate System for this model is not valid\n",
                         nullptr,
                         "The Root Component for this model is not valid\n",
                         nullptr,
                         nullptr,
                         nullptr};
  for (int missing = 0; missing < 12; ++missing) {
    for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
      SCOPED_TRACE(std::to_string(missing + 1) + " mode " + std::to_string(mode));
      // New probes for each pass, because the log and seenMode would otherwise carry over from the
      // pass before.
      Probes probes;
      MakeProbes(probes);
      CEntity** fields = &probes.parts.layers;
      fields[missing] = nullptr;
      ClearValidityProblems();
      const int32_t result = CheckModelPartsValidity(probes.parts, mode, true);
      Lines expected;
      // The number of parts the check gets through. Without the line styles, missing is 2 and last
      // is 2, so "1 memo" and "2 memo" are expected. Without the definitions, missing is 7, the
      // table holds null and last is 12, so the eleven others are expected.
      const int last = lines[missing] != nullptr ? missing : 12;
      for (int i = 0; i < last; ++i) {
        if (i != missing) expected.push_back(std::to_string(i + 1) + " memo");
      }
      EXPECT_EQ(probes.log, expected) << "the parts asked, in order";
      // A missing part that is reported is severe in each of the three modes, so the mode plays no
      // role in the expected result.
      EXPECT_EQ(result, lines[missing] != nullptr ? kSeverelyBroken : kValid);
      EXPECT_EQ(Problems(), lines[missing] != nullptr ? lines[missing] : "");
      for (int i = 0; i < last; ++i) {
        if (i != missing) {
          EXPECT_EQ(probes.owned[static_cast<size_t>(i)]->seenMode, mode);
        }
      }
    }
  }
}

TEST_F(ModelValidityTest, ResultsCombineToTheWorstAndModeTwoKeepsOnlyThree) {
  struct Case {
    std::vector<int32_t> results;  // of parts 1, 5 and 12
    int32_t report;
    int32_t forSave;
  };
  // In the second row parts 1 and 5 answer kRepairable and kInvalid. The report gives the worse of
  // them, kInvalid, while the check for a save gives kValid, because only kSeverelyBroken counts
  // there.
  const Case cases[] = {
      {{kRepairable, kValid, kValid}, kRepairable, kValid},
      {{kRepairable, kInvalid, kValid}, kInvalid, kValid},
      {{kValid, kSeverelyBroken, kRepairable}, kSeverelyBroken, kSeverelyBroken},
      {{7, -1, kValid}, kValid, kValid},  // outside 1 ... 3 counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    for (int32_t mode : {kValidityReport, kValidityReportForSave}) {
      Probes probes;
      MakeProbes(probes);
      // These are parts 1, 5 and 12, so a bad result is tried at the start, in the middle and at
      // the end of the run.
      probes.owned[0]->result = c.results[0];
      probes.owned[4]->result = c.results[1];
      probes.owned[11]->result = c.results[2];
      EXPECT_EQ(CheckModelPartsValidity(probes.parts, mode, false), mode == kValidityReport ? c.report : c.forSave);
      // Unlike a missing part, a part that answers kSeverelyBroken does not keep the later ones
      // from being asked.
      EXPECT_EQ(probes.log.size(), 12u) << "a part's result never ends the check";
      EXPECT_EQ(probes.log[0], "1") << "without memo no cache is handed on";
    }
  }
}

TEST_F(ModelValidityTest, TheSkipSwitchIsOffForTheRunAndBackAfterAnException) {
  Probes probes;
  MakeProbes(probes);
  // The root's probe, part 9, so eight parts have answered before the exception and the run is cut
  // off in the middle.
  probes.owned[8]->throws = true;
  SetValiditySkipped(true);
  EXPECT_THROW(CheckModelPartsValidity(probes.parts, kValidityReport, true), std::runtime_error);
  EXPECT_FALSE(probes.owned[8]->seenSkipped);
  // The switch was on before the call and off inside it, so it has to be put back while the
  // exception passes through.
  EXPECT_TRUE(IsValiditySkipped());
}

TEST_F(ModelValidityTest, AModelWithARepairableMaterialInTheThreeModes) {
  CPlandrixModel* model = NewModel();
  CMaterial* material = AddRepairableMaterial(model);
  EXPECT_EQ(model->CheckModelValidity(kValidityReport, true), kRepairable);
  // Same fault, but a repairable problem does not stand in the way of a save. The next line proves
  // that neither of these checks touched the material.
  EXPECT_EQ(model->CheckModelValidity(kValidityReportForSave, true), kValid);
  EXPECT_EQ(material->GetTransparency(), 2.0);
  // Drops the texts of the two checks above, so that the " - fixed" found below comes from the
  // repair.
  ClearValidityProblems();
  EXPECT_EQ(model->CheckModelValidity(kValidityRepair, true), kValid);
  EXPECT_NE(Problems().find(" - fixed\n"), std::string::npos);
  EXPECT_EQ(material->GetTransparency(), 0.0);
  // A second report shows that the repair holds, and not just that the repairing run answered
  // kValid.
  EXPECT_EQ(model->CheckModelValidity(kValidityReport, true), kValid);
}

// --- the driver --------------------------------------------------------------------------------------

TEST_F(ModelValidityTest, ASoundLoadAsksNothingAndStartsNoOperation) {
  CPlandrixModel* model = NewModel();
  SetValidityUI(&m_script);
  EXPECT_TRUE(model->CheckValidityOnLoad(false));
  EXPECT_TRUE(model->IsValidModel());
  // A check that finds nothing must not leave an empty operation in the user's undo history.
  EXPECT_EQ(model->GetUndoManager()->GetUndoCount(), 0);
  EXPECT_TRUE(m_script.asked.empty());
}

TEST_F(ModelValidityTest, AQuietLoadRepairsInOneUndoableOperation) {
  CPlandrixModel* model = NewModel();
  CMaterial* material = AddRepairableMaterial(model);
  model->SetLoadingThroughInterface(true);
  SetValidityUI(&m_script);
  DisableUndoRecording();  // as the interface's model creation does
  // The quiet argument is taken from the flag set on the model above, not given as a constant.
  EXPECT_TRUE(model->CheckValidityOnLoad(model->IsLoadingThroughInterface()));
  EXPECT_TRUE(model->IsValidModel());
  // The repair was recorded, as the undo count below shows, although recording was off at the
  // call. The driver has to turn it on for the repair and off again.
  EXPECT_FALSE(IsUndoRecordingOn()) << "recording back as it was";
  EXPECT_EQ(model->GetCheckingValidity(), 0);
  EXPECT_EQ(Problems(), "");
  EXPECT_TRUE(m_script.asked.empty()) << "a quiet load asks nothing";
  EXPECT_EQ(material->GetTransparency(), 0.0);
  CUndoManager* undo = model->GetUndoManager();
  ASSERT_EQ(undo->GetUndoCount(), 1);
  EXPECT_EQ(undo->GetLastOperationId(), kCheckValidityOperation);
  EXPECT_EQ(undo->GetLastOperation()->GetName().ToUtf8(), "Check Validity");
  // Takes back the repair as one step, so the faulty value 2.0 returns.
  undo->Undo(true);
  EXPECT_EQ(material->GetTransparency(), 2.0);
}

TEST_F(ModelValidityTest, ARepairThatLeavesProblemsShowsThemAndTheLoadGoesOn) {
  CPlandrixModel* model = NewModel();
  {
    UndoRecordingSuspendScope quiet;
    auto* unnamed = new CMaterial;
    model->GetRoot()->GetMaterialManager()->AddMaterial(unnamed);
    unnamed->SetName(u"");  // no repair gives a material a name
  }
  SetValidityUI(&m_script);
  EXPECT_TRUE(model->CheckValidityOnLoad(true));
  EXPECT_TRUE(m_script.asked.empty());
  ASSERT_EQ(m_script.shown.size(), 1u);
  // rfind from position 0 matches only at the very start, so this is a test for a prefix. The rest
  // of the message is left open.
  EXPECT_EQ(m_script.shown[0].rfind("Validity Check|Results of Validity Check.\n*** Problems were found that could "
                                    "not be fixed! ***\n\nThe name for ",
                                    0),
            0u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ModelValidityTest, AnUnrepairableQuietLoadFailsWithCauseZero) {
  CPlandrixModel* model = NewModel();
  AddBrokenScene(model);
  model->SetLoadingThroughInterface(true);
  DisableUndoRecording();
  // The refusal arrives as an exception with cause kNone, not as a return value of false. The
  // lines below check that leaving this way still puts back recording, the checking counter and
  // the problem list, with no operation left behind.
  EXPECT_EQ(LoadCheckCause(*model, true), kestor::mfc::CArchiveException::kNone);
  EXPECT_FALSE(model->IsValidModel());
  EXPECT_FALSE(IsUndoRecordingOn());
  EXPECT_EQ(model->GetCheckingValidity(), 0);
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(model->GetUndoManager()->GetUndoCount(), 0);
}

TEST_F(ModelValidityTest, TheAskingPathsOfARepairableLoad) {
  struct Case {
    const char* name;
    int32_t repairAnswer;
    int32_t reportAnswer;
    bool result;
    bool repaired;
    Lines asked;
    size_t shown;
  };
  // In "repair" the host is asked question 1, then question 3 about the report, and one message is
  // shown. Question 3 comes with isLoad false even during a load, hence "3 save". Repairing and
  // asking no more drops question 3 and the report with it. Declining gives false and does not
  // throw.
  const Case cases[] = {
      {"repair", kValidityAnswerRepair, kValidityAnswerShow, true, true, {"1 load", "3 save"}, 1},
      {"repair without report", kValidityAnswerRepair, kValidityAnswerNo, true, true, {"1 load", "3 save"}, 0},
      {"repair and ask no more", kValidityAnswerRepairAlways, kValidityAnswerShow, true, true, {"1 load"}, 0},
      {"declined", kValidityAnswerNo, kValidityAnswerShow, false, false, {"1 load"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third case stops the asking, and this setting is not tied to a model, so each case has
    // to switch it back.
    SetValidityAskingStopped(false);
    CPlandrixModel* model = NewModel();
    CMaterial* material = AddRepairableMaterial(model);
    // A new interface for each case, so asked and shown start empty.
    ScriptedUI ui;
    ui.answers = {{kValidityAskRepair, c.repairAnswer}, {kValidityAskShowReport, c.reportAnswer}};
    SetValidityUI(&ui);
    EXPECT_EQ(model->CheckValidityOnLoad(false), c.result);
    EXPECT_EQ(material->GetTransparency(), c.repaired ? 0.0 : 2.0);
    EXPECT_EQ(ui.asked, c.asked);
    ASSERT_EQ(ui.shown.size(), c.shown);
    if (c.shown != 0) {
      // The report names what the repair fixed.
      EXPECT_EQ(ui.shown[0].rfind("Validity Check|Results of Validity Check.\n\nThe transparency value for ", 0), 0u);
      // " - fixed\n" has nine characters.
      EXPECT_EQ(ui.shown[0].substr(ui.shown[0].size() - 9), " - fixed\n");
    }
    EXPECT_EQ(IsValidityAskingStopped(), c.repairAnswer == kValidityAnswerRepairAlways);
    // The local ui dies at the end of this pass, so the driver must let go of it first.
    SetValidityUI(nullptr);
  }

  // Asking stopped: the next load repairs without a question.
  SetValidityAskingStopped(true);
  CPlandrixModel* model = NewModel();
  AddRepairableMaterial(model);
  SetValidityUI(&m_script);
  EXPECT_TRUE(model->CheckValidityOnLoad(false));
  EXPECT_TRUE(m_script.asked.empty());
}

TEST_F(ModelValidityTest, AnswerOneToTheRepairQuestionStopsTheLoad) {
  CPlandrixModel* model = NewModel();
  AddRepairableMaterial(model);
  m_script.answers = {{kValidityAskRepair, kValidityAnswerStop}};
  SetValidityUI(&m_script);
  // Recording is on here, while the quiet load tests start with it off. Both states have to
  // survive the check.
  EnableUndoRecording();
  // Stop ends the load with an exception, whereas the answer No to the same question gives false.
  EXPECT_EQ(LoadCheckCause(*model, false), kestor::mfc::CArchiveException::kNone);
  EXPECT_TRUE(IsUndoRecordingOn());
  EXPECT_EQ(model->GetCheckingValidity(), 0);
  EXPECT_EQ(model->GetUndoManager()->GetUndoCount(), 0);
  // The operation is neither in the history nor still open; otherwise the next Start would meet
  // it.
  EXPECT_EQ(model->GetUndoManager()->GetCurrentOperation(), nullptr);
}

TEST_F(ModelValidityTest, WithoutAnInterfaceNothingIsRepairedAndARefusalNeverEndsTheProcess) {
  SetValidityUI(nullptr);
  // With this switch on, reaching the lines after a refusal is part of what is tested.
  SetExitOnValidityFailure(true);
  SetValidityAbortCallback(&CountAbort);
  CPlandrixModel* repairable = NewModel();
  CMaterial* material = AddRepairableMaterial(repairable);
  // Nobody can answer the repair question, so it counts as declined. That is not a refusal, and
  // the abort callback is not called.
  EXPECT_FALSE(repairable->CheckValidityOnLoad(false));
  EXPECT_EQ(material->GetTransparency(), 2.0);
  EXPECT_TRUE(repairable->CheckValidityOnLoad(true)) << "quiet: repaired without asking";
  EXPECT_EQ(g_aborts, 0);

  CPlandrixModel* broken = NewModel();
  AddBrokenScene(broken);
  EXPECT_FALSE(broken->CheckValidityOnLoad(true));
  EXPECT_EQ(g_aborts, 1);
  EXPECT_EQ(Problems(), "");

  // An interface that lets the refusal pass gives false too.
  m_script.answers = {{kValidityAskRefuse, kValidityAnswerNo}};
  SetValidityUI(&m_script);
  // The callback runs on this refusal as well, so its count goes from 1 to 2 even though the host
  // let it pass.
  EXPECT_FALSE(broken->CheckValidityOnLoad(true));
  EXPECT_EQ(m_script.asked, Lines{"2 load"});
  EXPECT_EQ(g_aborts, 2);
}

TEST_F(ModelValidityTest, SavesAndSwitchedOffChecksGiveFalseAtOnce) {
  CPlandrixModel* model = NewModel();
  SetValidityUI(&m_script);
  // Switched off, the driver answers false without looking at the model, although this model is
  // sound. False here does not mean that a problem was found.
  SetValiditySkipped(true);
  EXPECT_FALSE(model->CheckValidityOnSave(false));
  EXPECT_FALSE(model->CheckValidityOnLoad(true));
  EXPECT_FALSE(model->IsValidModel());

  SetValiditySkipped(false);
  SetSkipSaveValidity(true);
  EXPECT_FALSE(model->CheckValidityOnSave(true));
  EXPECT_TRUE(model->CheckValidityOnLoad(false)) << "the save switch leaves loads alone";
  SetSkipSaveValidity(false);
  EXPECT_TRUE(model->CheckValidityOnSave(true));

  // Saving without repair refuses what it finds; the question says it is a save.
  AddBrokenScene(model);
  m_script.answers = {{kValidityAskRefuse, kValidityAnswerNo}};
  EXPECT_FALSE(model->CheckValidityOnSave(true));
  EXPECT_EQ(m_script.asked, Lines{"2 save"});
  // The refusal is a question only; no report follows it.
  EXPECT_TRUE(m_script.shown.empty());
}

// --- the check after an operation ------------------------------------------------------------------

TEST_F(ModelValidityTest, TheCheckAfterACommitRunsOnlyWhenSwitchedOnAndNotSkipped) {
  CPlandrixModel* model = NewModel();
  SetActiveModel(model);
  SetValidityUI(&m_script);
  SetValiditySupportAddress(u"help.example");
  // The skip switch stays on for the whole test. The check after a commit runs all the same, and
  // the switch is still on afterwards.
  SetValiditySkipped(true);
  EXPECT_FALSE(IsPostOperationCheckOn());
  CUndoManager* undo = model->GetUndoManager();
  const auto commitAnEdit = [&](bool skipCheck) {
    // ASSERT leaves only this lambda, not the test, so a failed start shows up again in the
    // expectations after the call.
    ASSERT_NE(undo->Start(10000, u"Edit", false, false), nullptr);
    // The material is made with recording suspended, so only the new name is recorded. That is
    // enough for the operation to have touched an entity whose transparency is still 2.0.
    AddRepairableMaterial(model)->SetName(u"Edited");
    undo->Commit(0, skipCheck);
  };
  commitAnEdit(false);
  EXPECT_TRUE(m_script.shown.empty()) << "the switch is off";

  SetPostOperationCheckOn(true);
  commitAnEdit(true);
  EXPECT_TRUE(m_script.shown.empty()) << "the commit skips it";
  commitAnEdit(false);
  ASSERT_EQ(m_script.shown.size(), 1u);
  const std::string& shown = m_script.shown[0];
  EXPECT_EQ(shown.rfind("Validity Check|The operation has resulted in some invalid geometry.\n", 0), 0u);
  EXPECT_NE(shown.find("support at help.example\nwith the model"), std::string::npos);
  EXPECT_NE(shown.find("Most likely, your model is just fine.\n"), std::string::npos);
  EXPECT_TRUE(IsValiditySkipped());

  CUndoOperation* last = undo->GetLastOperation();
  ASSERT_NE(last, nullptr);
  // Asked directly, the same operation gives false, because the material it changed still has its
  // fault.
  EXPECT_FALSE(CheckOperationValidity(*last));
}

}  // namespace model_validity_test
