#pragma once

#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowServices.h"

#include <string>

namespace talvora {

// Fills the application's windows: the setup, settings and dashboard views with their models, built
// from the application's services.
QtApplicationShell::ContentProvider makeWindowContentProvider(std::string displayName,
                                                              WindowServices services);

// Loads the QML modules the windows import and compiles the dashboard's view once, in an engine of its
// own that is then dropped: what stays loaded in the process (the modules' plugins and types) makes the
// first window of the run, often the dashboard a second launch asks for, open about twice as fast.
void prepareWindowViews();

} // namespace talvora
