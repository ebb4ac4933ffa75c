#include "foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

Status ensurePrivateDirectory(const std::filesystem::path& directory) {
    int made = mkdir(directory.c_str(), 0700);
    if (made != 0 && errno == ENOENT) {
        if (auto parents = createMissingParents(directory); !parents) return parents;
        made = mkdir(directory.c_str(), 0700);
    }
    if (made != 0 && errno != EEXIST)
        return fail("cannot create " + directory.string() + ": " + std::strerror(errno));
    // Checked and closed through one descriptor, so that what is checked is what gets closed: a link put
    // in the folder's place between the two is not followed.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        if (lstat(directory.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return fail(directory.string() + " is not a folder");
        return fail("cannot open " + directory.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    Status status;
    if (fstat(fd, &st) != 0)
        status = fail("cannot inspect " + directory.string());
    else if (st.st_uid != getuid())
        status = fail(directory.string() + " belongs to another user");
    else if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH))
        status = fail(directory.string() + " is a folder every user shares");
    else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)
        status = fail("cannot restrict access to " + directory.string());
    ::close(fd);
    return status;
}

Result<std::filesystem::path, std::string>
firstPrivateDirectory(const std::vector<std::filesystem::path>& candidates) {
    std::string refused;
    for (const auto& candidate : candidates) {
        if (candidate.empty()) continue;
        auto status = ensurePrivateDirectory(candidate);
        if (status) return candidate;
        refused += (refused.empty() ? "" : "; ") + status.error();
    }
    return fail(refused.empty() ? std::string("no folder to try") : refused);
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
