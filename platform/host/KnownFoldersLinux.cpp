/*
 * Resolves each folder from environment variables, then from a fixed default, and creates nothing
 * on disk. Config and data folders come straight from their variable or from a path below the home
 * folder. Documents and Pictures first need the config folder, because the file that names them
 * lies there. An empty string travels up through the helpers as the sign that no home is known.
 */
#include "KnownFolders.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace kestor::host {

namespace {

// Only absolute values count; the XDG rules ignore relative ones.
std::string AbsoluteEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

// Without $HOME there is no user folder to name (as when the system has no profile).
std::string HomeFolder() { return AbsoluteEnvironment("HOME"); }

// $variable when it is absolute, else home + "/" + fallback.
std::string XdgFolder(const char* variable, const char* fallbackBelowHome) {
  std::string folder = AbsoluteEnvironment(variable);
  if (!folder.empty()) return folder;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/" + fallbackBelowHome;
}

// Takes the first absolute entry of the colon-separated list: "share::/opt/share" skips the
// relative and the empty entry and gives "/opt/share".
std::string FirstDataFolder() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value != nullptr ? value : "";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view entry = list.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') return std::string(entry);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return "/usr/local/share";
}

// A user folder from $XDG_CONFIG_HOME/user-dirs.dirs, whose lines read
// XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path in quotes.
std::string UserDirectory(std::string_view key, const char* fallbackBelowHome) {
  const std::string home = HomeFolder();
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  // Read at once through a descriptor that started programs do not inherit.
  std::string content;
  if (!config.empty()) {
    if (std::FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "rbe")) {
      char block[4096];
      // Stops once 1 MiB is held, so an oversized file cannot fill memory; lines past that point
      // are not seen.
      for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0 && content.size() < (1u << 20);) {
        content.append(block, got);
      }
      std::fclose(file);
    }
  }
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The key must be followed directly by =", so a commented line or a longer key with the same
    // beginning does not match.
    if (text.substr(0, key.size()) != key || text.substr(key.size(), 2) != "=\"") continue;
    text.remove_prefix(key.size() + 2);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A backslash makes the next character literal, so \" does not end the value.
      if (text[i] == '\\' && i + 1 < text.size()) {
        value.push_back(text[++i]);
      } else if (text[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(text[i]);
      }
    }
    // A value without its closing quote is passed over, and a later line with the same key may
    // still serve.
    if (!closed) continue;
    constexpr std::string_view kHome = "$HOME";
    // The character after $HOME must be a slash or the end: with home /home/a, "$HOME/Docs" gives
    // /home/a/Docs, while "$HOMEX" is not expanded.
    if (value.compare(0, kHome.size(), kHome) == 0 && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      if (home.empty()) return {};
      return home + value.substr(kHome.size());
    }
    if (!value.empty() && value.front() == '/') return value;
  }
  return home.empty() ? std::string() : home + "/" + fallbackBelowHome;
}

}  // namespace

std::string GetSpecialFolderPath(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::RoamingAppData: return XdgFolder("XDG_CONFIG_HOME", ".config");
    case SpecialFolder::LocalAppData: return XdgFolder("XDG_DATA_HOME", ".local/share");
    case SpecialFolder::CommonAppData: return FirstDataFolder();
    case SpecialFolder::Profile: return HomeFolder();
    case SpecialFolder::Documents: return UserDirectory("XDG_DOCUMENTS_DIR", "Documents");
    case SpecialFolder::Pictures: return UserDirectory("XDG_PICTURES_DIR", "Pictures");
    case SpecialFolder::Fonts: return "/usr/share/fonts";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

}  // namespace kestor::host
