#pragma once
// The mounted file systems that stand for the network and optical drives of a Windows machine.

#include <string>
#include <vector>

namespace kestor::host {

// Mount points (UTF-8) of network file systems (NFS, SMB, SSHFS ...) and optical discs (ISO 9660,
// UDF), in the system's mount order.
std::vector<std::string> GetNetworkAndOpticalMountPoints();

}  // namespace kestor::host
