#pragma once
// Library start and stop, and the hook through which an embedding application offers its model.

#include "plandrix/PDTypes.h"

class CModelContext;

namespace plandrix::pdapi {

// The operating system's load and unload of the shared object (one constructor and destructor
// pair calls these). Attach starts the image library. Detach frees, in this order, the
// class-version maps, the namespace conversion maps (model level, then platform level), the
// options prototype and the language table, then stops the image library once; each step
// tolerates what was never made, and models the caller did not release are not touched.
void AttachLibrary();
void DetachLibrary() noexcept;

// Set by PDInitialize, cleared by PDTerminate.
bool IsLibraryInitialized() noexcept;

// An application that embeds the library; slot 0 gives its current model or null.
class HostApplication {
 public:
  virtual CModelContext* GetActiveModel() = 0;

 protected:
  ~HostApplication() = default;
};

// Null 1; a host already set 5; else stored, 0. No exported function reaches these.
PDResult SetHostApplication(HostApplication* host) noexcept;
PDResult ClearHostApplication() noexcept;
HostApplication* GetHostApplication() noexcept;

}  // namespace plandrix::pdapi
