/*
 * Keeps one optional process-wide set of names behind an owning pointer that queries read without
 * a lock, and converts such sets to and from line-based text.
 */
#include "FeatureSwitches.h"

#include "UString.h"

#include <memory>
#include <string_view>

namespace kestor::utils {

namespace {
// Constant-initialised; freed at process exit.
constinit std::unique_ptr<FeatureSwitchSet> g_installed;
}  // namespace

bool ContainsFeatureSwitch(const FeatureSwitchSet& switches, const char* name) {
  // The null test must come first, since a string_view cannot be built from a null pointer.
  return name != nullptr && switches.find(std::string_view(name)) != switches.end();
}

bool IsFeatureSwitchOn(const char* name) noexcept {
  const FeatureSwitchSet* installed = g_installed.get();
  return installed != nullptr && ContainsFeatureSwitch(*installed, name);
}

bool InstallFeatureSwitches(const FeatureSwitchSet& switches) {
  // Refusing a second set keeps pointers from GetFeatureSwitches valid until RemoveFeatureSwitches
  // runs.
  if (g_installed != nullptr) return false;
  g_installed = std::make_unique<FeatureSwitchSet>(switches);
  return true;
}

const FeatureSwitchSet* GetFeatureSwitches() noexcept { return g_installed.get(); }

void RemoveFeatureSwitches() noexcept { g_installed.reset(); }

FeatureSwitchSet ParseFeatureSwitchText(const char* utf8) {
  FeatureSwitchSet switches;
  for (const kestor_ustring& line : kestor_ustring::FromUtf8(utf8).Split(u"\r\n")) {
    // Trimming comes before the insert, so "a" and " a " end up as one entry.
    switches.insert(line.Trimmed().ToUtf8());
  }
  return switches;
}

std::string FeatureSwitchesToText(const FeatureSwitchSet& switches) {
  std::string text;
  for (const std::string& name : switches) {
    text += name;
    text += '\n';
  }
  return text;
}

}  // namespace kestor::utils
