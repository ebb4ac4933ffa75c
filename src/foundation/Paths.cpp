#include "foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

Status ensurePrivateDirectory(const std::filesystem::path& directory) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + directory.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (lstat(directory.c_str(), &st) != 0) return fail("cannot inspect " + directory.string());
    if (!S_ISDIR(st.st_mode)) return fail(directory.string() + " is not a folder");
    if (st.st_uid != getuid()) return fail(directory.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0 && chmod(directory.c_str(), 0700) != 0)
        return fail("cannot restrict access to " + directory.string());
    return {};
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
        p.temporaryDirectory =
            std::filesystem::temp_directory_path() / (applicationId + "-" + std::to_string(getuid()));
    }
    return p;
}

} // namespace talvora
