#pragma once
// Feature switches: names that, when present in the installed process-wide set, turn on an
// alternative behaviour. The library installs no set, so every switch reads off unless a host
// installs one. Installing and removing are not synchronised with queries on other threads.

#include <functional>
#include <set>
#include <string>

namespace kestor::utils {

// Ordered byte-wise, case-sensitive.
using FeatureSwitchSet = std::set<std::string, std::less<>>;

// The names the library asks for.
namespace feature_switch {
inline constexpr char kVFFRoundTripTest[] = "VFFRoundTripTest";
inline constexpr char kStableOldSerialization[] = "StableOldSerialization";
inline constexpr char kSupportsFlexComponents[] = "SupportsFlexComponents";
inline constexpr char kCMaterialSupportsPid[] = "CMaterialSupportsPid";
inline constexpr char kCLayerSupportsPid[] = "CLayerSupportsPid";
inline constexpr char kCCustomLineStyleSupportsPid[] = "CCustomLineStyleSupportsPid";
inline constexpr char kCWatermarkSupportsPid[] = "CWatermarkSupportsPid";
inline constexpr char kCPdFontSupportsPid[] = "CPdFontSupportsPid";
inline constexpr char kCPlmStyleSupportsPid[] = "CPlmStyleSupportsPid";
}  // namespace feature_switch

// True only when a set is installed and holds exactly this name (null reads off).
bool IsFeatureSwitchOn(const char* name) noexcept;
// Installs a copy when none is installed (true); otherwise changes nothing (false).
bool InstallFeatureSwitches(const FeatureSwitchSet& switches);
// The installed set, or null.
const FeatureSwitchSet* GetFeatureSwitches() noexcept;
// Frees the installed set; none is installed afterwards.
void RemoveFeatureSwitches() noexcept;

// One name per line (CR and LF both end a line; blank lines are skipped), trimmed of white
// space; a line of only white space gives the empty name. Text that is not UTF-8 gives none.
FeatureSwitchSet ParseFeatureSwitchText(const char* utf8);
// Every name in the set's order, each followed by "\n".
std::string FeatureSwitchesToText(const FeatureSwitchSet& switches);
bool ContainsFeatureSwitch(const FeatureSwitchSet& switches, const char* name);

}  // namespace kestor::utils
