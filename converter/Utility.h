#pragma once
// Free functions of the converter's common library: command-line and text helpers, program and
// folder paths, file copy, program start and the look for another running process. Narrow
// text is UTF-8 and paths use "/". Nothing throws; failures are an empty text or false.

#include <string>
#include <string_view>
#include <vector>

namespace pdcvt {

// Arguments of a command-line text: white space separates them outside double quotes, a double
// quote switches quoting and is dropped, an empty quoted pair gives nothing, a closing quote
// ends its argument at once. Arguments are kept whole, whatever their length.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The process's own command line as the system keeps it: element 0 is the program as started,
// the others follow in order, already separated (so no quote rule applies). Empty when it
// cannot be read.
std::vector<std::string> GetProcessArguments();

// Appends every piece of `text` between separators (empty ones too) to `pieces`; returns the
// number appended (separators + 1).
int SplitText(std::string_view text, char separator, std::vector<std::string>& pieces);

// -1, 0 or 1, with "A" to "Z" folded to lower case; bytes are signed, so 0x80 to 0xFF sort
// before every ASCII character. A text that ends first is the smaller.
int CompareNoCase(const char* a, const char* b);

// Valid UTF-8 comes back unchanged; each byte that is not part of a well-formed sequence
// becomes "?".
std::string AnsiToUtf8(std::string_view text);

// True when another process runs from an executable of that file name (ASCII case ignored),
// or when the process list cannot be read.
bool IsProcessRunning(const char* executableName);

// The folder of the module that holds `address` (null: the program), without a trailing "/".
// Found on the first call and kept: later calls return it whatever they are given.
const char* GetModuleFolder(const void* address = nullptr);
// The file name of the module that holds `address` (null: the program), empty when its path
// holds no "/".
std::string GetModuleFileNameOnly(const void* address = nullptr);
// The text after the last "/" of a path; empty when it holds none.
std::string FileNameAfterLastSlash(std::string_view path);

// $XDG_DATA_HOME, else $HOME/.local/share; empty when neither is known. Not created.
std::string GetLocalAppDataFolder();

// Creates every missing folder of `path` up to its last "/"; the part after it is a file name
// and is not created. True when those folders exist afterwards.
bool MakeSurePathExists(const std::string& path);

// Copies a regular file; with `overwrite` off an existing target makes it fail. A new copy has
// no set-user-ID, set-group-ID or sticky bit and is masked by the umask; a link at the target is
// replaced, never written through.
bool CopyFileTo(const std::string& source, const std::string& target, bool overwrite);

// Starts `file` (looked up in PATH when it holds no "/") with `parameters` as its arguments,
// without a shell. True when it was started.
bool RunProgram(const std::string& file, const std::vector<std::string>& parameters);

}  // namespace pdcvt
