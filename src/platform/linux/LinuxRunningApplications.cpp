#include "platform/linux/LinuxRunningApplications.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace talvora {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<uid_t> ownerOf(int pid) {
    struct stat st {};
    std::string path = "/proc/" + std::to_string(pid);
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the process is gone.
char processState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The command name is in parentheses and may itself contain ") ": the state follows the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

} // namespace

LinuxRunningApplications::LinuxRunningApplications(std::string bundleIdentifier,
                                                   std::filesystem::path executable)
    : bundleIdentifier_(std::move(bundleIdentifier)), executable_(std::move(executable)) {
    if (executable_.empty()) {
        if (auto self = executableOf(getpid())) executable_ = self->path;
    }
}

std::optional<LinuxRunningApplications::ExecutableLink> LinuxRunningApplications::executableOf(int pid) {
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    std::string target(buffer, static_cast<size_t>(n));
    ExecutableLink result;
    if (target.size() > kDeletedSuffix.size() &&
        target.compare(target.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) == 0) {
        target.resize(target.size() - kDeletedSuffix.size());
        result.deleted = true;
    }
    result.path = target;
    return result;
}

int LinuxRunningApplications::currentProcessIdentifier() const { return static_cast<int>(getpid()); }

bool LinuxRunningApplications::isOurCopy(int pid) const {
    auto owner = ownerOf(pid);
    if (!owner || *owner != getuid()) return false;
    auto exe = executableOf(pid);
    return exe && !executable_.empty() && exe->path == executable_;
}

std::vector<RunningApplication> LinuxRunningApplications::applications(const std::string& bundleIdentifier) {
    std::vector<RunningApplication> out;
    if (bundleIdentifier != bundleIdentifier_ || executable_.empty()) return out;
    DIR* dir = opendir("/proc");
    if (!dir) return out;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0) continue;
        if (!isOurCopy(static_cast<int>(pid))) continue;
        auto exe = executableOf(static_cast<int>(pid));
        RunningApplication app;
        app.processIdentifier = static_cast<int>(pid);
        app.bundleIdentifier = bundleIdentifier_;
        // A copy whose program file was deleted reports no location; one that was replaced reports the
        // path where the new program now is.
        if (exe && !(exe->deleted && access(exe->path.c_str(), F_OK) != 0)) app.bundleLocation = exe->path;
        char state = processState(app.processIdentifier);
        app.isTerminated = state == 0 || state == 'Z' || state == 'X';
        out.push_back(std::move(app));
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return a.processIdentifier < b.processIdentifier;
    });
    return out;
}

bool LinuxRunningApplications::isTerminated(int pid) {
    char state = processState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

bool LinuxRunningApplications::terminate(int pid) {
    // Only our own copies are ever signalled.
    if (pid == static_cast<int>(getpid()) || !isOurCopy(pid)) return false;
    return ::kill(pid, SIGTERM) == 0;
}

bool LinuxRunningApplications::forceTerminate(int pid) {
    if (pid == static_cast<int>(getpid()) || !isOurCopy(pid)) return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool LinuxRunningApplications::currentBundleOnDisk() {
    auto self = executableOf(getpid());
    return self && !self->deleted;
}

} // namespace talvora
