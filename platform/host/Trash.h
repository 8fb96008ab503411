#pragma once
// The desktop's trash (the freedesktop.org trash folders), where deleted files can be restored.

#include <string>

namespace kestor::host {

// Moves the file, link or folder (UTF-8 path) into the trash with its restore record: the home
// trash when the path is on the same file system, else the .Trash-<uid> folder at the top of the
// path's mount. False when neither can take it; the path is then left where it is.
bool MoveToTrash(const std::string& path);

}  // namespace kestor::host
