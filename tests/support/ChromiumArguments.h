#pragma once

// How the tests start Chromium: one local page as an application window, its accessibility tree exposed
// (unless asked not to: then it is built only when an assistive technology asks, as users run it), a
// private profile, nothing fetched from the network.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace talvora::testing {

inline std::vector<std::string> chromiumArguments(const std::string& program,
                                                  const std::filesystem::path& profile,
                                                  const std::filesystem::path& page,
                                                  bool forceAccessibility = true) {
    std::vector<std::string> arguments{program,
                                       "--user-data-dir=" + profile.string(),
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-gpu",
                                       "--disable-extensions",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--password-store=basic",
                                       "--app=file://" + page.string()};
    if (forceAccessibility) arguments.insert(arguments.begin() + 1, "--force-renderer-accessibility");
    if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox"); // refused as root otherwise
    return arguments;
}

} // namespace talvora::testing
