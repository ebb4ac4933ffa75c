#pragma once

#include <string>

namespace talvora {

// The full name of the account the application runs under, as the system's user database gives it (the
// first field of the comment entry); empty when it has none.
std::string linuxAccountFullName();

} // namespace talvora
