#pragma once

#include <string>

namespace talvora {

// Tells the user why the application stopped before it could show a window: on standard error, and as
// a desktop notification where a notification service answers on the session bus (started from a menu,
// nobody reads standard error). Blocks for at most a second; meant for the moments before exiting.
void reportStartupFailure(const std::string& applicationName, const std::string& message);

} // namespace talvora
