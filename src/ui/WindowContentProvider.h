#pragma once

#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowServices.h"

#include <string>

namespace talvora {

// Fills the application's windows: the setup, settings and dashboard views with their models, built
// from the application's services.
QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName,
                                                              WindowServices services);

} // namespace talvora
