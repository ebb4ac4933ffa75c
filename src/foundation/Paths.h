#pragma once

#include "foundation/Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvora {

// Where the application keeps its files, resolved once from the XDG environment.
struct AppPaths {
    // "$XDG_DATA_HOME/<display name>": the application's data folder (recordings, history, models, ...).
    std::filesystem::path dataDirectory;
    // "$XDG_CONFIG_HOME/<application id>": user defaults live here.
    std::filesystem::path configDirectory;
    // A folder only this user can read, for temporary recordings and downloads: the runtime folder's, else
    // one of a predictable name in the system's temporary folder, which another user may have made first.
    std::filesystem::path temporaryDirectory;
    // This user's own, in the cache folder of the home: used where `temporaryDirectory` cannot be made
    // this user's own and private.
    std::filesystem::path fallbackTemporaryDirectory;

    std::filesystem::path defaultsFile() const { return configDirectory / "defaults.json"; }

    static AppPaths resolve(const std::string& displayName, const std::string& applicationId);
};

namespace paths {

std::filesystem::path homeDirectory();
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path cacheHome();  // $XDG_CACHE_HOME or ~/.cache

// A folder checked to be this user's alone, held open: what is made relative to `descriptor` lands in the
// folder that was checked, whatever is renamed along its path afterwards.
class OpenDirectory {
public:
    OpenDirectory(std::filesystem::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return descriptor_; }

private:
    std::filesystem::path path_;
    int descriptor_;
};

// Creates (mode 0700, missing parents too) or checks a folder that must belong to this user and be closed
// to others; fails for a symbolic link or a folder owned by someone else, so nobody can plant files for us,
// for a folder shared by everyone (world-writable with the sticky bit, such as /tmp), which it leaves
// as it is, and for a folder below one where another user may rename or replace entries (one of theirs,
// or one writable by others without the sticky bit), since they could swap the folder for their own.
Status ensurePrivateDirectory(const std::filesystem::path& directory);
// The same, keeping the checked folder open.
Result<std::shared_ptr<const OpenDirectory>, std::string> openPrivateDirectory(const std::filesystem::path& directory);

// This user's folder for the application's temporary files where the desktop gives no runtime folder:
// "<system temporary folder>/<application id>-<user id>".
std::filesystem::path privateTemporaryDirectory(const std::string& applicationId);

// The application's temporary folder in this user's cache folder: "<cache home>/<application id>/temporary".
std::filesystem::path cacheTemporaryDirectory(const std::string& applicationId);

// The first of `candidates` (empty ones skipped) that ensurePrivateDirectory accepts; otherwise why each
// was refused.
Result<std::filesystem::path, std::string>
firstPrivateDirectory(const std::vector<std::filesystem::path>& candidates);
// The same, keeping the chosen folder open.
Result<std::shared_ptr<const OpenDirectory>, std::string>
openFirstPrivateDirectory(const std::vector<std::filesystem::path>& candidates);

} // namespace paths
} // namespace talvora
