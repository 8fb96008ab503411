// The model library's start and stop. The layers below are linked whole so that every
// self-registering class is present; only the PD... functions leave the shared object.
#include "Library.h"

#include "ApiFrame.h"
#include "ImageFiles.h"
#include "LengthFormatter.h"
#include "Localization.h"
#include "ModelContext.h"
#include "OptionsManager.h"
#include "PlandrixNamespaceConversionMap.h"
#include "UndoRecording.h"
#include "VersionMap.h"
#include "plandrix/PDLibrary.h"

namespace plandrix::pdapi {

namespace library_detail {
bool g_initialized = false;
HostApplication* g_host = nullptr;
}  // namespace library_detail

void AttachLibrary() { kestor::imageutils::InitializeImageLibrary(); }

void DetachLibrary() noexcept {
  kestor::mfc::DeleteRegisteredVersionMaps();
  // The model table first; its release frees the platform table after it.
  PlandrixNamespaceConversionMap::Release();
  DestroyOptionsPrototype();
  kestor::utils::LocalizedStringTable::Instance().Clear();
  kestor::imageutils::ShutdownImageLibrary();
}

bool IsLibraryInitialized() noexcept { return library_detail::g_initialized; }

PDResult SetHostApplication(HostApplication* host) noexcept {
  if (host == nullptr) return PD_ERROR_NULL_POINTER_INPUT;
  if (library_detail::g_host != nullptr) return PD_ERROR_OVERWRITE_VALID;
  library_detail::g_host = host;
  return PD_ERROR_NONE;
}

PDResult ClearHostApplication() noexcept {
  library_detail::g_host = nullptr;
  return PD_ERROR_NONE;
}

HostApplication* GetHostApplication() noexcept { return library_detail::g_host; }

}  // namespace plandrix::pdapi

extern "C" {

void PDGetAPIVersion(size_t* major, size_t* minor) {
  if (major != nullptr) *major = 7;
  if (minor != nullptr) *minor = 1;
}

// Neither reports a result; nothing may leave them either.
void PDInitialize(void) {
  using namespace plandrix::pdapi;
  if (library_detail::g_initialized) return;
  Run([] {
    kestor::imageutils::InitializeImageLibrary();
    kestor::utils::UseShortLengthUnitNames();
    DisableUndoRecording();
    library_detail::g_initialized = true;
  });
}

void PDTerminate(void) {
  using namespace plandrix::pdapi;
  if (!library_detail::g_initialized) return;
  Run([] {
    EnableUndoRecording();
    kestor::imageutils::ShutdownImageLibrary();
    library_detail::g_initialized = false;
  });
}

PDResult PDApplicationGetActiveModel(PDModelRef* model) {
  using namespace plandrix::pdapi;
  HostApplication* host = GetHostApplication();
  if (host == nullptr) return PD_ERROR_NO_DATA;
  return Run([&] {
    CheckOutput(model);
    CModelContext* active = host->GetActiveModel();
    if (active == nullptr) Fail(PD_ERROR_NO_DATA);
    model->ptr = active;
  });
}

}  // extern "C"
