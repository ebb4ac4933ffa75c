#pragma once

#include "platform/linux/QtApplicationShell.h"

#include <string>

namespace talvora {

// Fills the application's windows: the setup, settings and dashboard views with their models.
QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName);

} // namespace talvora
