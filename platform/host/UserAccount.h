#pragma once
// The user account the process runs under.

#include <string>

namespace kestor::host {

// The user's full name from the account database (UTF-8); empty when the account has none.
std::string GetUserFullName();

}  // namespace kestor::host
