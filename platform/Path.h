#pragma once
// Path texts: the one normal form of every path the library builds, joining, splitting,
// relative and absolute paths, the working folder and comparisons. Everything here returns new
// strings and touches the file system only where a comment says so; nothing throws.
//
// Inside the library paths use "/". Two shapes of path meet here:
// - a path that begins with "/" is a Linux path: it is absolute, "\" is a name character in it,
//   and normalising it keeps every character a Linux name may hold (only U+0000 becomes "_");
//   the root "/" stays "/".
// - every other path (drive letters, "\\server\share", relative paths, stored Windows paths)
//   keeps the Windows rules: "\" separates, control characters and "*:<>?| become "_".
// Stored Windows relative paths ("tex\wood.jpg") should be normalised on their own before they
// are appended to a Linux folder, or their "\" stays a name character.

#include "UString.h"

#include <cstdint>

namespace kestor::utils {

// --- normal form and joining -------------------------------------------------------------------

kestor_ustring NormalizePath(const kestor_ustring& path);
// The name when the folder is empty; otherwise folder + "/" + name (one separator) in normal form.
kestor_ustring AppendPath(const kestor_ustring& folder, const kestor_ustring& name);
// path + "." + extension (no dot doubled); unchanged for an empty extension. Not normalised.
kestor_ustring AppendExtension(const kestor_ustring& path, const kestor_ustring& extension);
// The UTF-8 text converted, followed by the string.
kestor_ustring ConcatUtf8(const char* utf8, const kestor_ustring& text);
// Where a Windows build hands "\" paths to the shell or the library loader. Here the shell and the
// loader are Linux programs, so the path goes to them as it is.
kestor_ustring ToBackslashes(const kestor_ustring& path);

// --- splitting ---------------------------------------------------------------------------------
// Parts as the Windows C runtime splits them: drive (at most 2 units), folder with its leading and
// trailing separators, name, extension with its dot. A name or extension longer than 255 units, or
// a folder longer than 4095, makes every asked-for part empty.

// Drive and folder, normalised: C:/a/b for C:/a/b/c.txt, C:/ for C:/c.txt, "" for a bare name.
kestor_ustring GetPathFolder(const kestor_ustring& path);
// The folder part without the drive, normalised.
kestor_ustring GetPathDirectory(const kestor_ustring& path);
kestor_ustring GetPathDrive(const kestor_ustring& path);
kestor_ustring GetPathFileName(const kestor_ustring& path, bool withExtension);
kestor_ustring GetPathExtensionWithDot(const kestor_ustring& path);
// The text after the last "." of the last component of the normalised path, without the dot.
kestor_ustring GetFileExtension(const kestor_ustring& path);
// The path up to the extension's dot; a leading-dot name (.config) keeps its dot.
kestor_ustring RemoveFileExtension(const kestor_ustring& path);
kestor_ustring RemoveTrailingSeparator(const kestor_ustring& path);
bool HasExtension(const kestor_ustring& path, const kestor_ustring& extension);  // ignoring case
bool StartsWith(const kestor_ustring& prefix, const kestor_ustring& text);

// --- relative and absolute paths ---------------------------------------------------------------

// False for a Linux path, for one holding ":\" or ":/" and for one beginning with "\\".
bool IsRelativePath(const kestor_ustring& path);
// From the folder of the base file to the target: ../c/d.txt, ./d.txt; empty when there is no way
// (different drives, target above the base's root, empty argument).
kestor_ustring MakeRelativePath(const kestor_ustring& baseFilePath, const kestor_ustring& targetPath);
// The relative path resolved against the folder of the base file; empty when ".." climbs out.
kestor_ustring MakeAbsolutePath(const kestor_ustring& baseFilePath, const kestor_ustring& relativePath);
// The process's current folder as the system gives it; empty on failure.
kestor_ustring GetWorkingFolder();
// True for an empty path or when the change succeeds.
bool SetWorkingFolder(const kestor_ustring& path);
// Paths beginning with "." are resolved against the working folder; others are returned as given.
kestor_ustring MakeAbsoluteFromWorkingFolder(const kestor_ustring& path);
// Paths beginning with "." are returned as given; others are made relative to the working folder.
kestor_ustring MakeRelativeToWorkingFolder(const kestor_ustring& path);

// --- comparisons -------------------------------------------------------------------------------

// Both normalised, then compared by unit (or ignoring ASCII case): negative, 0 or positive.
int ComparePaths(const kestor_ustring& pathA, const kestor_ustring& pathB, bool caseSensitive);
int ComparePathsNoCase(const kestor_ustring& pathA, const kestor_ustring& pathB);
// The path is an existing regular file whose folder text equals `folder` exactly.
bool IsFileInFolder(const kestor_ustring& folder, const kestor_ustring& path);

// --- bracketed names ("[name]") ----------------------------------------------------------------

bool IsBracketed(const kestor_ustring& text);
kestor_ustring AddBrackets(const kestor_ustring& text);
kestor_ustring StripBrackets(const kestor_ustring& text);

// --- further operations ------------------------------------------------------------------------

// The path shortened to at most `budget` units with "..." standing for dropped parts.
kestor_ustring AbbreviatePath(const kestor_ustring& path, int32_t budget);
// "0".."9" only, as in the "C" locale.
bool IsDigitChar(char16_t unit) noexcept;

}  // namespace kestor::utils
