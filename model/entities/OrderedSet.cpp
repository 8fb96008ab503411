/*
 * Keeps the process-wide switch, texts and output target for the misuse warnings of OrderedSet.
 * The set checks the switch itself before it asks for a warning; showing one does not consult it.
 */
#include "OrderedSet.h"

#include "DebugOutput.h"

namespace ordered_set_detail {
namespace {
bool g_diagnostics = false;
// Not reset, so switching the diagnostics off and on again does not repeat a warning.
bool g_shown[3] = {false, false, false};
MessageSink g_sink = nullptr;

constexpr const char* kWarnings[3] = {
    "You are kind of breaking the rules.  I.e. erasing an element\nfrom an OrderedSet while within an iterator.  "
    "This May work,\non the other hand, it May not!  Prudence would dictate that\nyou re-factor your code to "
    "eliminate this behavior.\n",
    "Well, you did it.  You broke the rules and it bit you.\nYou erased from an OrderedSet while within an iterator. "
    "\nI'm going to make an educated guess and try to recover, but\nprudence would dictate that you re-factor your "
    "code to\neliminate this behavior.\n",
    "You really screwed the pooch now!  You're trying to access\nan element outside the limits of the OrderedSet.  "
    "Not much\nI can do now except return NULL.  Good luck!\n",
};
}  // namespace

bool AreDiagnosticsOn() noexcept { return g_diagnostics; }
void SetDiagnosticsOn(bool on) noexcept { g_diagnostics = on; }
void SetMessageSink(MessageSink sink) noexcept { g_sink = sink; }
// An index outside 0 to 2 gives an empty string, not null.
const char* WarningText(int32_t which) noexcept { return which >= 0 && which < 3 ? kWarnings[which] : ""; }

void ShowWarningOnce(int32_t which) {
  if (which < 0 || which >= 3 || g_shown[which]) return;
  // Marked before the text goes out, so a sink that runs into the same misuse does not show the
  // warning again.
  g_shown[which] = true;
  const kestor::utils::kestor_ustring text = kestor::utils::kestor_ustring::FromUtf8(kWarnings[which]);
  if (g_sink != nullptr) {
    g_sink(text);
  } else {
    kestor::utils::DebugPrint(u"%s", text.c_str());
  }
}

}  // namespace ordered_set_detail
