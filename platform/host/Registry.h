#pragma once
// The registry values the library reads, kept in a file of our own (INI-like, UTF-8):
//
//   ; comment (also "#")
//   [HKEY_LOCAL_MACHINE\Software\Plandrix\Plandrix 2019\InstallLocation]
//   @ = /opt/plandrix/2019          the default (unnamed) value
//   "3705" = 3321-3705              a text value; quotes around a name or text are optional
//   Install = dword:00000001        a 32-bit number, hexadecimal
//
// Key and value names compare without regard to ASCII case, as registry names do. The file is
// $PLANDRIX_REGISTRY_FILE when that is set, else $XDG_CONFIG_HOME/plandrix/registry.ini
// (XDG_CONFIG_HOME defaulting to ~/.config). A missing file, key or value, a value of the other
// kind, and a line that does not parse all read as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestor::host {

enum class RegistryRoot { LocalMachine, CurrentUser };

inline constexpr const char* kRegistryFileVariable = "PLANDRIX_REGISTRY_FILE";

// The store file in use (UTF-8); empty when no home folder is known.
std::string GetRegistryFilePath();

// An empty value name asks for the default value. Texts come back in UTF-8.
std::optional<std::string> QueryRegistryText(RegistryRoot root, std::u16string_view key,
                                                       std::u16string_view valueName);
std::optional<uint32_t> QueryRegistryNumber(RegistryRoot root, std::u16string_view key,
                                            std::u16string_view valueName);

}  // namespace kestor::host
