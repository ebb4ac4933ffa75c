#include "foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0) return fail("cannot inspect " + directory.string());
    if (!S_ISDIR(st.st_mode)) return fail(directory.string() + " is not a folder");
    if (st.st_uid != getuid()) return fail(directory.string() + " belongs to another user");
    if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH))
        return fail(directory.string() + " is a folder every user shares");
    if ((st.st_mode & 077) != 0 && chmod(directory.c_str(), 0700) != 0)
        return fail("cannot restrict access to " + directory.string());
    return {};
}

std::filesystem::path privateTemporaryDirectory(const std::string& applicationId) {
    return std::filesystem::temp_directory_path() / (applicationId + "-" + std::to_string(getuid()));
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
    return p;
}

} // namespace talvora
