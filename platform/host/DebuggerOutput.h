#pragma once
// The debugger's output channel. No debugger listens here, so the channel says nothing unless
// the environment variable PD_DEBUG_OUTPUT asks for it: "stderr" for the standard error stream,
// any other non-empty value names a file the text is appended to. A library must not write to
// its caller's standard error on its own.

#include <string_view>

namespace kestor::host {

inline constexpr const char* kDebugOutputVariable = "PD_DEBUG_OUTPUT";

// True when PD_DEBUG_OUTPUT asks for the output (read at each call).
bool IsDebugOutputOn();

// Writes the text exactly as given (no line break added) where PD_DEBUG_OUTPUT says; nothing
// without it. A file that cannot be opened or written loses the text quietly.
void WriteDebugOutput(std::string_view text);

}  // namespace kestor::host
