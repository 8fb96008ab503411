#pragma once
// Diagnostic output of the library. Debugger output goes to the host's debugger channel
// (kestor::host::WriteDebugOutput: silent unless PD_DEBUG_OUTPUT asks for it), and so does the
// console part of the trace: the library never writes to its caller's standard streams on its
// own. Wide formats follow kestor_ustring::FormatMessage
// (Windows meanings, "%1".."%9" placeholders); narrow trace formats follow vsnprintf in the
// "C" locale.

#include "UString.h"

#include <cstdarg>
#include <cstdint>
#include <iosfwd>

namespace kestor::utils {

// The formatted text to the debugger output, exactly as formatted (no line break added).
void DebugPrint(const char16_t* format, ...);
void DebugPrintV(const char16_t* format, va_list arguments);

// The formatted text to the debugger output and to <temporary folder>/debug.log, which the
// first call of the process empties and later calls append to.
void DebugLog(const char16_t* format, ...);

// Writes the UTF-8 form of `text`.
std::ostream& StreamInsertUtf8(std::ostream& stream, const kestor_ustring& text);
// The formatted text as UTF-8, then "\n".
void WriteFormattedLine(std::ostream& stream, const char16_t* format, ...);

// The formatted text (cut to 2047 bytes) to the debugger output unless the trace is silent, and to the first or second trace file when one is open (flushed). Returns
// the length written.
int32_t TracePrintf(const char* format, ...);
int32_t TracePrintfV(const char* format, va_list arguments);
int32_t TracePrintfSecond(const char* format, ...);
int32_t TracePrintfSecondV(const char* format, va_list arguments);
// Switches the debugger part of both traces off (or on again with false).
void SetTraceSilent(bool silent = true);
// `firstName` (re)opens the second trace file, emptied; `secondName` the first trace file,
// appended to (emptied when appending fails). A null name leaves that file as it is.
void OpenTraceFiles(const char* firstName, const char* secondName);
void OpenTraceFiles(const char* firstName, const char* secondName, int32_t ignored);
// Swallows a trace.
inline void TraceNothing(const char* /*format*/, ...) {}

// Appends (or, with `truncate`, writes over) `text` in the file at `path`, created 0600 without
// following a symbolic link in its last component. Only a regular file of this user is written
// (logs sit under known names in a shared folder). False when the file does not open, is
// refused, or the text is not written completely.
bool WriteLogFile(const kestor_ustring& path, const std::string& text, bool truncate);

}  // namespace kestor::utils
