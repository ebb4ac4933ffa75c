#include "support/SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

namespace talvora::testing {

namespace {

constexpr const char* kFillerName = ".filler";

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Moves the calling thread into a mount namespace of its own (once), whose mounts stay in it.
std::optional<std::string> enterOwnMountNamespace() {
    thread_local bool entered = false;
    if (entered) return std::nullopt;
    if (::unshare(CLONE_NEWNS) != 0)
        return systemError("a mount namespace of the test's own is not allowed here (unshare)");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("the test's mounts cannot be kept to itself (mount --make-rprivate /)");
    entered = true;
    return std::nullopt;
}

} // namespace

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, std::size_t bytes)
    : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (auto why = enterOwnMountNamespace()) {
        whyNot_ = *why;
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        whyNot_ = systemError("a small file system cannot be mounted here (mount -t tmpfs)");
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() {
    const auto filler = folder_ / kFillerName;
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    // Whole blocks first, then what is left byte by byte: nothing may be left over.
    for (size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

bool SmallFileSystem::setReadOnly(bool readOnly) {
    if (!mounted_) return false;
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", flags, nullptr) == 0;
}

void SmallFileSystem::makeRoom() {
    std::error_code ec;
    std::filesystem::remove(folder_ / kFillerName, ec);
}

} // namespace talvora::testing
