#pragma once

#include "foundation/Result.h"

#include <filesystem>
#include <string>

namespace talvora {

// Where the application keeps its files, resolved once from the XDG environment.
struct AppPaths {
    // "$XDG_DATA_HOME/<display name>": the application's data folder (recordings, history, models, ...).
    std::filesystem::path dataDirectory;
    // "$XDG_CONFIG_HOME/<application id>": user defaults live here.
    std::filesystem::path configDirectory;
    // A folder only this user can read, for temporary recordings and downloads.
    std::filesystem::path temporaryDirectory;

    std::filesystem::path defaultsFile() const { return configDirectory / "defaults.json"; }

    static AppPaths resolve(const std::string& displayName, const std::string& applicationId);
};

namespace paths {

std::filesystem::path homeDirectory();
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config

// Creates (mode 0700, missing parents too) or checks a folder that must belong to this user and be closed
// to others; fails for a symbolic link or a folder owned by someone else, so nobody can plant files for us,
// and for a folder shared by everyone (world-writable with the sticky bit, such as /tmp), which it leaves
// as it is.
Status ensurePrivateDirectory(const std::filesystem::path& directory);

// This user's folder for the application's temporary files where the desktop gives no runtime folder:
// "<system temporary folder>/<application id>-<user id>".
std::filesystem::path privateTemporaryDirectory(const std::string& applicationId);

} // namespace paths
} // namespace talvora
