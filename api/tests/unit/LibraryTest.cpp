// PDInitialize and PDTerminate, the unload steps and the host application hook.
#include "ApiTestSupport.h"
#include "LengthFormatter.h"
#include "Localization.h"
#include "OptionsManager.h"
#include "VersionMap.h"

#include <stdexcept>

namespace library_test {

using api_test::ApiTest;
using plandrix::pdapi::ClearHostApplication;
using plandrix::pdapi::HostApplication;
using plandrix::pdapi::IsLibraryInitialized;
using plandrix::pdapi::SetHostApplication;

class LibraryTest : public ApiTest {};

// The undo recording flag shows whether a call did its work: an effective PDInitialize turns it
// off and an effective PDTerminate turns it on. Before each call that should do nothing, the flag
// is set to the opposite of what that call would leave.
TEST_F(LibraryTest, InitializeIsAFlagNotACounter) {
  PDTerminate();
  EXPECT_TRUE(IsUndoRecordingOn()) << "PDTerminate without PDInitialize does nothing";
  DisableUndoRecording();
  PDTerminate();
  EXPECT_FALSE(IsUndoRecordingOn());
  EnableUndoRecording();

  PDInitialize();
  EXPECT_TRUE(IsLibraryInitialized());
  EXPECT_FALSE(IsUndoRecordingOn());
  EXPECT_EQ(kestor::utils::kestor_ustring(kestor::utils::GetLengthUnitName(kestor::utils::kLengthUnitFeet)), u"ft");
  // Turned on by hand, so a second PDInitialize that did its work again would show by turning it
  // off.
  EnableUndoRecording();
  PDInitialize();
  EXPECT_TRUE(IsUndoRecordingOn()) << "a second PDInitialize changes nothing";
  DisableUndoRecording();
  PDTerminate();
  EXPECT_FALSE(IsLibraryInitialized());
  EXPECT_TRUE(IsUndoRecordingOn());
  EXPECT_EQ(kestor::utils::kestor_ustring(kestor::utils::GetLengthUnitName(kestor::utils::kLengthUnitMeters)), u"m")
      << "the short names stay";
  DisableUndoRecording();
  PDTerminate();
  EXPECT_FALSE(IsUndoRecordingOn()) << "a second PDTerminate changes nothing";
  PDInitialize();
  EXPECT_TRUE(IsLibraryInitialized()) << "PDInitialize works again after PDTerminate";
}

TEST_F(LibraryTest, UnloadStepsTolerateWhatWasNeverMadeAndLeaveTheRegistriesUsable) {
  // Attach and detach run in pairs. The second pair detaches with nothing rebuilt since the first,
  // so each unload step meets registries that are already empty.
  plandrix::pdapi::AttachLibrary();  // balances the image library's start count of the detach
  plandrix::pdapi::DetachLibrary();
  plandrix::pdapi::AttachLibrary();
  plandrix::pdapi::DetachLibrary();  // nothing was made again in between
  EXPECT_NE(kestor::mfc::GetRegisteredVersionMap(19000), nullptr) << "built again on first use";
  EXPECT_EQ(GetOptionsPrototype()->GetCount(), 4);
  EXPECT_EQ(kestor::utils::GetLocalizedString("Macro"), u"Macro");
}

// A host whose answer the test chooses.
class TestHost : public HostApplication {
 public:
  CModelContext* GetActiveModel() override {
    // The failure comes before the model is looked at, so it wins even when a model is set.
    if (fail) throw std::runtime_error("host failed");
    return model;
  }
  CModelContext* model = nullptr;
  bool fail = false;
};

// Walks through the answers in order: no host, a host without a model, a host that throws, and a
// host with a model.
TEST_F(LibraryTest, TheActiveModelComesOnlyFromAHost) {
  PDModelRef model{nullptr};
  EXPECT_EQ(PDApplicationGetActiveModel(nullptr), PD_ERROR_NO_DATA) << "no host: 9 before the address check";
  EXPECT_EQ(PDApplicationGetActiveModel(&model), PD_ERROR_NO_DATA);

  TestHost host;
  EXPECT_EQ(SetHostApplication(nullptr), PD_ERROR_NULL_POINTER_INPUT);
  ASSERT_EQ(SetHostApplication(&host), PD_ERROR_NONE);
  // A host already set is not replaced, not even by itself; it has to be cleared first.
  EXPECT_EQ(SetHostApplication(&host), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDApplicationGetActiveModel(nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDApplicationGetActiveModel(&model), PD_ERROR_NO_DATA) << "the host has no model";
  host.fail = true;
  EXPECT_EQ(PDApplicationGetActiveModel(&model), PD_ERROR_UNKNOWN_EXCEPTION);
  host.fail = false;
  api_test::UndoModel active;
  host.model = &active;
  EXPECT_EQ(model.ptr, nullptr) << "untouched by the failures";
  ASSERT_EQ(PDApplicationGetActiveModel(&model), PD_ERROR_NONE);
  // Cast to the base class first, because the reference holds the address of the CModelContext
  // part, which can differ from that of the whole object.
  EXPECT_EQ(model.ptr, static_cast<CModelContext*>(&active));
  // The library calls the host through the pointer it was given, so it is cleared while the local
  // host still exists.
  EXPECT_EQ(ClearHostApplication(), PD_ERROR_NONE);
  EXPECT_EQ(PDApplicationGetActiveModel(&model), PD_ERROR_NO_DATA);
}

}  // namespace library_test
