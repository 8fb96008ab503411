/*
 * Walks the process's own mount table once per call and keeps the folders whose file system type
 * is in a fixed list.
 */
#include "MountedDrives.h"

#include <mntent.h>

#include <cstdio>
#include <string_view>

namespace kestor::host {

namespace {

bool IsNetworkOrOptical(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs",
      "fuse.sshfs", "fuse.davfs2", "davfs", "iso9660", "udf",
  };
  for (const std::string_view known : kTypes) {
    // Whole names are compared, so "fuse.sshfs" matches but plain "fuse" does not.
    if (type == known) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> GetNetworkAndOpticalMountPoints() {
  std::vector<std::string> points;
  FILE* table = ::setmntent("/proc/self/mounts", "re");
  if (table == nullptr) return points;
  mntent entry{};
  char buffer[4096];
  while (::getmntent_r(table, &entry, buffer, sizeof buffer) != nullptr) {
    if (entry.mnt_type != nullptr && entry.mnt_dir != nullptr && IsNetworkOrOptical(entry.mnt_type)) {
      // The entry's strings lie in the buffer that the next call overwrites, so the path is copied
      // here.
      points.emplace_back(entry.mnt_dir);
    }
  }
  ::endmntent(table);
  return points;
}

}  // namespace kestor::host
