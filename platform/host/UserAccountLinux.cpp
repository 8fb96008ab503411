#include "UserAccount.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kestor::host {

std::string GetUserFullName() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd record{};
  passwd* found = nullptr;
  // An account database entry is small; a few doublings cover any real one.
  constexpr std::size_t kMaxBuffer = 1 << 20;
  while (true) {
    const int error = getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found);
    if (error != ERANGE || buffer.size() >= kMaxBuffer) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_gecos == nullptr) return {};
  // The comment field is "full name,room,work phone,home phone,other".
  std::string gecos(found->pw_gecos);
  return gecos.substr(0, gecos.find(','));
}

}  // namespace kestor::host
