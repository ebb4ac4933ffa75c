#include "foundation/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace talvora::files {

namespace {
std::string errnoText(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Writes all of `contents`, again after an interrupted call. False, with errno set, when a write fails.
bool writeAll(int fd, std::string_view contents) {
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// "<process id>-<n>" in decimal: the process that wrote the temporary file; nothing for any other name.
std::optional<pid_t> writerOf(std::string_view suffix) {
    const size_t dash = suffix.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == suffix.size()) return std::nullopt;
    const auto digits = [](std::string_view text) {
        return !text.empty() && text.size() <= 18 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(suffix.substr(0, dash)) || !digits(suffix.substr(dash + 1))) return std::nullopt;
    const long long pid = std::stoll(std::string(suffix.substr(0, dash)));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Once per path in this process.
bool firstWriteOf(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> written;
    std::lock_guard lock(mutex);
    return written.insert(path).second;
}
} // namespace

size_t removeStaleTemporaries(const std::filesystem::path& path) {
    if (path.filename().empty()) return 0;
    const std::string prefix = path.filename().string() + ".tmp-";
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const auto writer = writerOf(std::string_view(name).substr(prefix.size()));
        // A process that is gone answers ESRCH; one of another user (EPERM) is still running.
        if (!writer || *writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        if (struct stat st{}; ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        stale.push_back(it->path());
    }
    size_t removed = 0;
    for (const auto& file : stale)
        if (::unlink(file.c_str()) == 0) ++removed;
    return removed;
}

namespace {
// Creates a temporary sibling of `name` in `folder` (a held folder, or AT_FDCWD for a path), lets `fill`
// write it, flushes it to disk and renames it over `name`: a reader or a crash sees the old content or the
// new, never a mix. `shown` is the path messages name. `fill` returns false with errno set, or its own
// message in `why`.
Status replaceThroughTemporary(int folder, const std::filesystem::path& name,
                               const std::filesystem::path& shown, unsigned mode,
                               const std::function<bool(int fd, std::string& why)>& fill) {
    // A temporary name of its own for every call: two threads saving the same file must not write
    // into one temporary file.
    static std::atomic<std::uint64_t> counter{0};
    const std::string suffix =
        ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    std::filesystem::path tmp = name;
    tmp += suffix;
    std::filesystem::path shownTmp = shown;
    shownTmp += suffix;
    int fd = ::openat(folder, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return fail(errnoText("cannot create", shownTmp));
    // A file we replace keeps its permissions; `mode` is only for new files.
    if (struct stat existing{};
        ::fstatat(folder, name.c_str(), &existing, 0) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);
    std::string why;
    if (!fill(fd, why)) {
        auto message = why.empty() ? errnoText("cannot write", shownTmp) : why;
        ::close(fd);
        ::unlinkat(folder, tmp.c_str(), 0);
        return fail(message);
    }
    // Close even when fsync fails, so the descriptor is not leaked.
    bool synced = ::fsync(fd) == 0;
    int syncError = errno;
    bool closed = ::close(fd) == 0;
    if (!synced || !closed) {
        if (!synced) errno = syncError;
        auto message = errnoText("cannot flush", shownTmp);
        ::unlinkat(folder, tmp.c_str(), 0);
        return fail(message);
    }
    if (::renameat(folder, tmp.c_str(), folder, name.c_str()) != 0) {
        auto message = errnoText("cannot replace", shown);
        ::unlinkat(folder, tmp.c_str(), 0);
        return fail(message);
    }
    // Make the rename itself durable.
    if (folder != AT_FDCWD) {
        ::fsync(folder);
    } else if (int dir = ::open(name.parent_path().empty() ? "." : name.parent_path().c_str(),
                                O_RDONLY | O_DIRECTORY);
               dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Status replaceThroughTemporary(const std::filesystem::path& path, unsigned mode,
                               const std::function<bool(int fd, std::string& why)>& fill) {
    return replaceThroughTemporary(AT_FDCWD, path, path, mode, fill);
}

// Copies what `source` holds, from its start, into a new file through replaceThroughTemporary().
Status copyThroughTemporary(int source, const std::filesystem::path& from, int folder,
                            const std::filesystem::path& name, const std::filesystem::path& shown,
                            unsigned mode) {
    return replaceThroughTemporary(folder, name, shown, mode, [&](int fd, std::string& why) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(source, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = errnoText("cannot read", from);
                return false;
            }
            if (n == 0) return true;
            if (!writeAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) return false;
        }
    });
}

// A plain name: no folder part, nothing that leads out of the folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
} // namespace

Status writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
    if (firstWriteOf(path)) removeStaleTemporaries(path);
    return replaceThroughTemporary(path, mode, [&](int fd, std::string&) { return writeAll(fd, contents); });
}

Status copyAtomically(const std::filesystem::path& from, const std::filesystem::path& to, unsigned mode) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return fail(errnoText("cannot open", from));
    auto copied = copyThroughTemporary(source, from, AT_FDCWD, to, to, mode);
    ::close(source);
    return copied;
}

Status copyAtomically(const paths::OpenDirectory& fromFolder, const std::string& fromName,
                      const paths::OpenDirectory& toFolder, const std::string& toName, unsigned mode) {
    const auto from = fromFolder.path() / fromName;
    const auto to = toFolder.path() / toName;
    if (!isPlainName(fromName)) return fail("not a file name: " + from.string());
    if (!isPlainName(toName)) return fail("not a file name: " + to.string());
    // Not blocking on a pipe put in the file's place; a link there is not followed (ELOOP).
    int source = ::openat(fromFolder.descriptor(), fromName.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (source < 0) {
        if (errno == ELOOP) return fail(from.string() + " is a link, not the file that was made");
        return fail(errnoText("cannot open", from));
    }
    struct stat info {};
    Status copied;
    if (::fstat(source, &info) != 0)
        copied = fail(errnoText("cannot inspect", from));
    else if (!S_ISREG(info.st_mode))
        copied = fail(from.string() + " is not a regular file");
    else if (info.st_uid != ::geteuid())
        copied = fail(from.string() + " belongs to another user");
    else
        copied = copyThroughTemporary(source, from, toFolder.descriptor(), toName, to, mode);
    ::close(source);
    return copied;
}

bool isOutOfSpace(const std::filesystem::path& path) {
    // Less than this is no room for a settings file or a history page with its log.
    constexpr unsigned long long kRoomNeeded = 1024 * 1024;
    std::filesystem::path probe = path;
    struct statvfs fs {};
    while (::statvfs(probe.c_str(), &fs) != 0) {
        if (errno != ENOENT || !probe.has_parent_path() || probe.parent_path() == probe) return false;
        probe = probe.parent_path();
    }
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRoomNeeded;
}

Result<std::string> read(const std::filesystem::path& path, size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("cannot open", path));
    std::string out;
    // Room for the whole file at once: grown as it is read, the text would take up to twice its length.
    if (struct stat info{}; ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        out.reserve(std::min(static_cast<size_t>(info.st_size), maxBytes));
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

namespace {
std::string damagedStamp() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// The i-th candidate name for a copy of `path` made at `stamp`.
std::filesystem::path damagedName(const std::filesystem::path& path, const std::string& stamp, int i) {
    std::filesystem::path target = path;
    target += ".damaged-" + stamp;
    if (i > 0) {
        target += "-";
        target += std::to_string(i);
    }
    return target;
}
} // namespace

Result<std::filesystem::path> moveAside(const std::filesystem::path& path) {
    const std::string stamp = damagedStamp();
    // RENAME_NOREPLACE: an earlier copy is never overwritten, even by a copy made at the same moment.
    for (int i = 0;; ++i) {
        const std::filesystem::path target = damagedName(path, stamp, i);
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // The file system cannot refuse to replace: look first.
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0)
                errno = EEXIST;
            else
                moved = ::rename(path.c_str(), target.c_str());
        }
        if (moved == 0) return target;
        if (errno != EEXIST) return fail(errnoText("cannot move aside", path));
    }
}

Result<std::filesystem::path> copyAside(const std::filesystem::path& path, std::string_view contents,
                                        unsigned mode) {
    const std::string stamp = damagedStamp();
    for (int i = 0;; ++i) {
        const std::filesystem::path target = damagedName(path, stamp, i);
        // O_EXCL: an earlier copy is never overwritten.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errnoText("cannot create", target));
        }
        const bool complete = writeAll(fd, contents) && ::fsync(fd) == 0;
        auto message = complete ? std::string() : errnoText("cannot write", target);
        const bool closed = ::close(fd) == 0;
        if (!complete || !closed) {
            if (complete) message = errnoText("cannot write", target);
            ::unlink(target.c_str());
            return fail(message);
        }
        return target;
    }
}

} // namespace talvora::files
