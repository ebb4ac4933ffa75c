#include "foundation/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace talvora::files {

namespace {
std::string errnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}
} // namespace

Status writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    std::filesystem::path tmp = path;
    tmp += ".tmp-" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(errnoText("cannot create", tmp));
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto message = errnoText("cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(message);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto message = errnoText("cannot flush", tmp);
        ::unlink(tmp.c_str());
        return fail(message);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto message = errnoText("cannot replace", path);
        ::unlink(tmp.c_str());
        return fail(message);
    }
    // Make the rename itself durable.
    if (int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::string> read(const std::filesystem::path& path, size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("cannot open", path));
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto message = errnoText("cannot read", path);
            ::close(fd);
            return fail(message);
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return fail(path.string() + " is too large");
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<std::filesystem::path> moveAside(const std::filesystem::path& path) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path target = path;
    target += std::string(".damaged-") + stamp;
    for (int i = 1; std::filesystem::exists(target); ++i) {
        target = path;
        target += std::string(".damaged-") + stamp + "-" + std::to_string(i);
    }
    if (::rename(path.c_str(), target.c_str()) != 0) return fail(errnoText("cannot move aside", path));
    return target;
}

} // namespace talvora::files
