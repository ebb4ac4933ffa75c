#include "foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace talvora {

namespace paths {

namespace {
std::filesystem::path fromEnv(const char* name) {
    const char* value = std::getenv(name);
    // XDG asks to ignore relative paths.
    if (value && value[0] == '/') return value;
    return {};
}
} // namespace

std::filesystem::path homeDirectory() {
    if (auto home = fromEnv("HOME"); !home.empty()) return home;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::filesystem::path dataHome() {
    if (auto p = fromEnv("XDG_DATA_HOME"); !p.empty()) return p;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path configHome() {
    if (auto p = fromEnv("XDG_CONFIG_HOME"); !p.empty()) return p;
    return homeDirectory() / ".config";
}

std::filesystem::path cacheHome() {
    if (auto p = fromEnv("XDG_CACHE_HOME"); !p.empty()) return p;
    return homeDirectory() / ".cache";
}

namespace {
// Creates the missing folders above `directory`, mode 0700 as the XDG rules ask (a fresh account may
// not have ~/.local/share yet).
Status createMissingParents(const std::filesystem::path& directory) {
    std::vector<std::filesystem::path> missing;
    for (auto p = directory.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return fail("cannot create " + it->string() + ": " + std::strerror(errno));
    }
    return {};
}
} // namespace

OpenDirectory::~OpenDirectory() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {
bool ownedByUsOrTheSystem(const struct stat& st) { return st.st_uid == getuid() || st.st_uid == 0; }

// Why another user could rename or replace what `folder` holds, if they could: a folder of theirs, or one
// they may write without the sticky bit (which keeps an entry to its owner). A group write counts only for
// a group other than this user's own.
std::optional<std::string> othersMayRenameIn(const std::filesystem::path& folder, const struct stat& st) {
    if (!ownedByUsOrTheSystem(st)) return folder.string() + " belongs to another user";
    if (st.st_mode & S_ISVTX) return std::nullopt;
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != getgid()))
        return folder.string() + " lets other users rename what it holds";
    return std::nullopt;
}

// Checks every folder above `directory`, as written and as its links resolve, so that no other user can
// swap `directory` (or a folder on the way to it) for one of theirs once it has been checked.
Status checkFoldersAbove(const std::filesystem::path& directory) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(directory, ec);
    if (ec) return fail("cannot resolve " + directory.string() + ": " + ec.message());
    const auto parent = absolute.parent_path();
    std::vector<std::filesystem::path> chain;
    std::filesystem::path walked;
    for (const auto& part : parent) {
        walked /= part;
        chain.push_back(walked);
    }
    // A link on the way is as safe as whoever may replace it: checked here for its owner, and what it
    // leads to below.
    for (const auto& folder : chain) {
        struct stat st {};
        if (lstat(folder.c_str(), &st) != 0)
            return fail("cannot inspect " + folder.string() + ": " + std::strerror(errno));
        if (S_ISLNK(st.st_mode)) {
            if (!ownedByUsOrTheSystem(st)) return fail(folder.string() + " belongs to another user");
            continue;
        }
        if (auto refused = othersMayRenameIn(folder, st)) return fail(*refused);
    }
    const auto resolved = std::filesystem::canonical(parent, ec);
    if (ec) return fail("cannot resolve " + parent.string() + ": " + ec.message());
    if (resolved == parent) return {};
    walked.clear();
    for (const auto& part : resolved) {
        walked /= part;
        struct stat st {};
        if (lstat(walked.c_str(), &st) != 0)
            return fail("cannot inspect " + walked.string() + ": " + std::strerror(errno));
        if (auto refused = othersMayRenameIn(walked, st)) return fail(*refused);
    }
    return {};
}
} // namespace

Result<std::shared_ptr<const OpenDirectory>, std::string>
openPrivateDirectory(const std::filesystem::path& directory) {
    int made = mkdir(directory.c_str(), 0700);
    if (made != 0 && errno == ENOENT) {
        if (auto parents = createMissingParents(directory); !parents) return fail(parents.error());
        made = mkdir(directory.c_str(), 0700);
    }
    if (made != 0 && errno != EEXIST)
        return fail("cannot create " + directory.string() + ": " + std::strerror(errno));
    if (auto above = checkFoldersAbove(directory); !above) return fail(above.error());
    // Checked and held through one descriptor, so that what is checked is what gets used: a link put
    // in the folder's place between the two is not followed.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        if (lstat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return fail(directory.string() + " is not a folder");
        return fail("cannot open " + directory.string() + ": " + std::strerror(errno));
    }
    auto held = std::make_shared<const OpenDirectory>(directory, fd);
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail("cannot inspect " + directory.string());
    if (st.st_uid != getuid()) return fail(directory.string() + " belongs to another user");
    if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH))
        return fail(directory.string() + " is a folder every user shares");
    if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
        return fail("cannot restrict access to " + directory.string());
    return held;
}

Status ensurePrivateDirectory(const std::filesystem::path& directory) {
    auto opened = openPrivateDirectory(directory);
    if (!opened) return fail(opened.error());
    return {};
}

Result<std::shared_ptr<const OpenDirectory>, std::string>
openFirstPrivateDirectory(const std::vector<std::filesystem::path>& candidates) {
    std::string refused;
    for (const auto& candidate : candidates) {
        if (candidate.empty()) continue;
        auto opened = openPrivateDirectory(candidate);
        if (opened) return opened;
        refused += (refused.empty() ? "" : "; ") + opened.error();
    }
    return fail(refused.empty() ? std::string("no folder to try") : refused);
}

Result<std::filesystem::path, std::string>
firstPrivateDirectory(const std::vector<std::filesystem::path>& candidates) {
    auto opened = openFirstPrivateDirectory(candidates);
    if (!opened) return fail(opened.error());
    return (*opened)->path();
}

std::filesystem::path privateTemporaryDirectory(const std::string& applicationId) {
    return std::filesystem::temp_directory_path() / (applicationId + "-" + std::to_string(getuid()));
}

std::filesystem::path cacheTemporaryDirectory(const std::string& applicationId) {
    return cacheHome() / applicationId / "temporary";
}

} // namespace paths

AppPaths AppPaths::resolve(const std::string& displayName, const std::string& applicationId) {
    AppPaths p;
    p.dataDirectory = paths::dataHome() / displayName;
    p.configDirectory = paths::configHome() / applicationId;
    std::filesystem::path runtime = paths::fromEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        p.temporaryDirectory = runtime / applicationId;
    } else {
        p.temporaryDirectory = paths::privateTemporaryDirectory(applicationId);
    }
    p.fallbackTemporaryDirectory = paths::cacheTemporaryDirectory(applicationId);
    return p;
}

} // namespace talvora
