#pragma once
// Files and folders: status queries, creating, copying, moving and deleting files and folder
// trees, listing, whole-file reads and writes, temporary and unique names, the user's special
// folders and shell links. Paths go to the system as UTF-8; the paths built here are in the
// normal form of Path.h. Nothing throws and no system error code is passed on: each function
// answers with a boolean, an empty text, a null pointer or a neutral value.

#include "UString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kestor::utils {

// --- status ------------------------------------------------------------------------------------

// Mode bits keep the values of the Windows C runtime's status record (they equal POSIX's).
inline constexpr uint32_t kStatFolder = 0x4000;
inline constexpr uint32_t kStatRegular = 0x8000;
inline constexpr uint32_t kStatOwnerRead = 0x0100;
inline constexpr uint32_t kStatOwnerWrite = 0x0080;

struct FileStatus {
  uint32_t mode = 0;
  int64_t size = 0;
  int64_t modifiedTime = 0;  // seconds since 1970-01-01 UTC
  int64_t creationTime = 0;  // birth time where the file system keeps one, else the status change
};

// False for an empty path or when the status cannot be read (links are followed).
bool StatPath(const kestor_ustring& path, FileStatus& status);
bool FileExists(const kestor_ustring& path);  // files and folders alike
// Whether anything stands at the name, links not followed: a dangling link takes a name too.
bool IsNameTaken(const kestor_ustring& path);
bool FolderExists(const kestor_ustring& path);
bool IsRegularFile(const kestor_ustring& path);
bool IsReadable(const kestor_ustring& path);  // owner-read bit
bool IsWritable(const kestor_ustring& path);  // owner-write bit: false for a read-only file
// False for a missing path; otherwise true when OpenForWriting would fail (held exclusively by
// a disk file, or not writable).
bool IsFileLocked(const kestor_ustring& path);
// The current time when the status cannot be read.
int64_t GetFileModifiedTime(const kestor_ustring& path);
int64_t GetFileCreationTime(const kestor_ustring& path);
// Read through the opened file; 0 when it cannot be opened as a file to read.
int64_t GetFileByteSize(const kestor_ustring& path);
std::pair<int64_t, int64_t> GetFileSizeAndTime(const kestor_ustring& path);  // (size, modified)
int64_t GetOpenedFileModifiedTime(const kestor_ustring& path);

// --- attributes --------------------------------------------------------------------------------

// Regular files only, never through a link: set the owner-write bit / clear every write bit. True
// when the file now has the asked-for state.
bool MakeWritable(const kestor_ustring& path);
bool MakeReadOnly(const kestor_ustring& path);

// --- creating, deleting, moving ----------------------------------------------------------------

// Creates the folder and its missing parents; true when it exists afterwards. A relative path
// needs an existing top folder.
bool CreateFolder(const kestor_ustring& path);
// Creates parent/name<local time stamp>, or the first free of its numbered forms (X, X0, X01,
// X012 ...); `name` receives the folder's path. True when that folder was made.
bool CreateUniqueFolder(const kestor_ustring& parentFolder, kestor_ustring& name);
// Removes the folder, with its whole contents when asked (read-only files included; links are
// removed, never followed). A folder that is itself a link is refused. True when the folder is gone.
bool RemoveFolderTree(const kestor_ustring& folder, bool removeContents);
// Deletes a regular file (read-only ones too); folders and missing paths are left alone.
void DeleteFileAtPath(const kestor_ustring& path);
// Moves the file or folder to the user's trash; 0 on success, 1 when it stays where it is.
int32_t MoveToRecycleBin(const kestor_ustring& path);
// Copies contents, permissions and modification time; creates the target's folder when missing.
// A new copy gets the source's permission bits without set-user-ID, set-group-ID and sticky,
// less the umask. An existing file is replaced in one step and keeps its own permissions (as
// WriteFileBytes keeps them: set-ID bits dropped, only for a file of the current user); a
// read-only one is not replaced. A link at the target is replaced, never followed. A failed copy
// leaves an existing target unchanged.
bool CopyFileToPath(const kestor_ustring& source, const kestor_ustring& target, bool failIfExists);
// Copies the regular files that ListFolderFiles finds below the source folder (given in normal
// form) to the same relative places below the target folder; true when every copy succeeded.
// Links are skipped, never followed.
bool CopyFolderFiles(const kestor_ustring& sourceFolder, const kestor_ustring& targetFolder, bool failIfExists,
                     bool recursive);
// Moves a regular file over the target (replaced in one step; kept when the move fails). A
// device or pipe is never replaced. Across file systems the file is copied as by CopyFileToPath
// to a new file.
bool MoveFileTo(const kestor_ustring& source, const kestor_ustring& target);
// Moves the file to the same folder and name with the new extension.
void ChangeFileExtension(const kestor_ustring& path, const kestor_ustring& extension);
// Renames the folder to the target, replacing an existing target folder and its contents. The old
// target is set aside first and comes back when the rename fails.
bool MoveFolder(const kestor_ustring& source, const kestor_ustring& target);

// --- listing and searching ---------------------------------------------------------------------

// Appends the folder's entries in the file system's order. Recursive: the files of subfolders at
// any depth instead of the subfolders; links, to files or folders, are skipped and never followed.
void ListFolderFiles(const kestor_ustring& folder, std::vector<kestor_ustring>& paths, bool recursive);
std::vector<kestor_ustring> ListFilesWithExtensions(const kestor_ustring& folder,
                                                    const std::vector<kestor_ustring>& extensions, bool recursive,
                                                    bool caseSensitive);
std::vector<kestor_ustring> ListFilesWithExtensions(const kestor_ustring& folder, const kestor_ustring& extension,
                                                    bool recursive, bool caseSensitive);
// Appends the folder's (not its subfolders') entries whose extension matches, ignoring case.
void FindFilesWithExtension(const kestor_ustring& folder, const kestor_ustring& extension,
                            std::vector<kestor_ustring>& paths);
// The first folder/fileName that exists, searching the folder and then its subfolders depth first.
bool FindFileInTree(const kestor_ustring& folder, const kestor_ustring& fileName, kestor_ustring& path);
// The first existing root/relativePath over the mounted network and optical file systems.
kestor_ustring FindOnNetworkOrOpticalDrives(const kestor_ustring& relativePath);

// --- whole files -------------------------------------------------------------------------------

// fopen with a C runtime mode ("r", "wb", "a+" ...), close-on-exec; null when the path or mode
// is empty or the open fails. The caller fcloses it.
FILE* OpenFileStream(const kestor_ustring& path, const char* mode);
// The whole regular file in a new[] buffer one byte longer than the data, that byte 0; the caller
// delete[]s it. Null when the file cannot be read or is 4 GiB - 1 bytes or longer.
uint8_t* ReadFileBytes(const kestor_ustring& path, uint32_t* size = nullptr);
// Writes the file through a temporary file in its folder that replaces it, so a failed write
// leaves an existing file unchanged; the one writer of every file the library saves by name.
// A link at the path is replaced, never followed (unless it names a device or a pipe, which is
// written to directly, as a device or pipe at the path is). A replaced regular file of the
// current user keeps its permission bits (made writable) without set-user-ID, set-group-ID and
// sticky; any other file gets 0666 less the umask in force when it is made. Where no file can be
// made beside it, an existing file of ours (no link) is written in place.
bool WriteFileBytes(const void* data, uint32_t count, const kestor_ustring& path);
bool ReadFileToString(const kestor_ustring& path, std::string& bytes);
kestor_ustring ReadUtf8TextFile(const kestor_ustring& path);
bool WriteUtf8TextFile(const kestor_ustring& text, const kestor_ustring& path);
// Writes the data to the path MakeUniqueTempPath gives; that path, or empty on failure.
kestor_ustring WriteTempFile(const void* data, uint32_t count, const kestor_ustring& name,
                             const kestor_ustring& extension);
bool FilesHaveSameContent(const kestor_ustring& pathA, const kestor_ustring& pathB);

// A descriptor for writing an existing file, refused while a disk file holds it exclusively.
using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;
FileHandle OpenForWriting(const kestor_ustring& path);
// Closes and invalidates the handle; false for a null address, an invalid handle or a failed close.
bool CloseFileHandle(FileHandle* handle);

// --- temporary and unique names ----------------------------------------------------------------

// $TMPDIR when it names a folder, else /tmp; empty when neither exists.
kestor_ustring GetTempFolder();
// Creates a new empty file "<up to 3 units of the prefix><6 random characters>.tmp" in the folder;
// the second argument (the prefix) receives its path, or the empty string on failure.
void CreateTempFileName(const kestor_ustring& folder, kestor_ustring& prefixInPathOut);
// Creates a new empty file with an unpredictable name in the folder of `target`, with the
// permissions WriteFileBytes would give the target, to be renamed over the target once complete;
// its path, or empty on failure.
kestor_ustring CreateTempFileBeside(const kestor_ustring& target);
// folder/name.extension, or the first of name(2), name(3) ... whose name is not taken
// (IsNameTaken: a dangling link takes its name). Nothing is created.
kestor_ustring MakeUniquePath(const kestor_ustring& folder, const kestor_ustring& name, const kestor_ustring& extension);
// The same names in the temporary folder, but the chosen file is created (empty, owner-only)
// in the same step, so no other process or thread can take the name in between.
kestor_ustring MakeUniqueTempPath(const kestor_ustring& name, const kestor_ustring& extension);

// --- special folders (nothing created; empty when unknown) -------------------------------------

kestor_ustring GetAppDataFolder();        // $XDG_CONFIG_HOME, default ~/.config
kestor_ustring GetCommonAppDataFolder();  // the first of $XDG_DATA_DIRS, default /usr/local/share
kestor_ustring GetProfileFolder();        // $HOME
kestor_ustring GetDocumentsFolder();      // XDG_DOCUMENTS_DIR, default ~/Documents
kestor_ustring GetPicturesFolder();       // XDG_PICTURES_DIR, default ~/Pictures; not normalised
kestor_ustring GetFontsFolder();          // the system's font folder

// --- shell links -------------------------------------------------------------------------------

// The target of a symbolic link, made absolute against the link's folder; empty when the path is
// no link.
kestor_ustring ResolveShellLink(const kestor_ustring& linkPath);

}  // namespace kestor::utils
