#pragma once
// Shell links: files that stand for another file (symbolic links here).

#include <string>

namespace kestor::host {

// The target of the link (UTF-8 path), made absolute against the link's folder; empty when the
// path is no link or cannot be read.
std::string ReadShellLinkTarget(const std::string& linkPath);

}  // namespace kestor::host
