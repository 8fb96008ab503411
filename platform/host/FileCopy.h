#pragma once
// Copying a regular file and replacing a file through a temporary one beside it: the rules the
// library's and the converter's copies share.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kestor::host {

// The folder of a system path for a file beside it ("." for a bare name).
std::string OsFolderOf(const std::string& path);

// A new temporary file beside `target`, created with `mode` less the umask under a name nobody
// can predict; a link at the name is never followed. The descriptor, or -1; `tempPath` gets
// its path.
int CreateTempBeside(const std::string& target, std::string& tempPath, mode_t mode);

// The permissions a file written in place of an existing entry keeps: those of a regular file
// of the current user, without set-user-ID, set-group-ID and sticky. Anything else at the name
// (a link, someone else's file) lends the new file nothing: -1.
int KeptFileMode(const struct stat* existing);

// Renames without replacing an existing target (a hard link where the file system cannot).
bool RenameNoReplace(const std::string& from, const std::string& to);

// Closes the file written at `tempPath` and puts it in place of `target`; on failure the
// temporary file is removed.
bool CommitTemp(int fd, const std::string& tempPath, const std::string& target, bool replace);

// Devices, pipes and sockets, which a copy or a move must never replace by a file.
bool IsDeviceOrPipe(mode_t mode) noexcept;

// What a copy does with an existing target.
enum class ExistingTarget {
  kKeep,       // refuse the copy
  kOverwrite,  // a copy over a file: refused by a read-only file, the file keeps its permissions
  kReplace,    // a move: whatever is there goes, the source's permissions come along (as a new copy's)
};

// Contents, permissions and modification time of a regular file, through a temporary file that
// takes the target's place at the end (a failed copy leaves the target as it was). A new copy
// gets the source's permission bits without set-user-ID, set-group-ID and sticky, less the
// umask; a link at the target is replaced, never written through. With `followSource` unset a
// source that is a link is refused.
bool CopyRegularFile(const std::string& source, const std::string& target, ExistingTarget existingTarget,
                     bool followSource = true);

}  // namespace kestor::host
