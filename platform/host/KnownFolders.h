#pragma once
// The user's and the system's well-known folders (the XDG folders here).

#include <string>

namespace kestor::host {

enum class SpecialFolder {
  RoamingAppData,  // settings that follow the user: $XDG_CONFIG_HOME, default ~/.config
  LocalAppData,    // data of this machine: $XDG_DATA_HOME, default ~/.local/share
  CommonAppData,   // data of all users: the first of $XDG_DATA_DIRS, default /usr/local/share
  Profile,         // $HOME
  Documents,       // XDG_DOCUMENTS_DIR of user-dirs.dirs, default ~/Documents
  Pictures,        // XDG_PICTURES_DIR of user-dirs.dirs, default ~/Pictures
  Fonts,           // the system's font folder
};

// The folder's path in UTF-8, nothing created; empty when it cannot be determined (no home).
std::string GetSpecialFolderPath(SpecialFolder folder);

}  // namespace kestor::host
