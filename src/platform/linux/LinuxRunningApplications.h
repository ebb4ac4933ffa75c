#pragma once

#include "platform/RunningApplications.h"

#include <filesystem>
#include <string>

namespace talvora {

// The running copies of our program, found in /proc: processes of this user whose executable is the
// same file path as ours (also when that file has since been deleted or replaced). Other users' and
// other programs' processes are never listed, so never signalled.
class LinuxRunningApplications : public RunningApplications {
public:
    // `executable` is the program whose copies count ("/proc/self/exe" resolved when empty);
    // `bundleIdentifier` is what those copies report as their identifier.
    LinuxRunningApplications(std::string bundleIdentifier, std::filesystem::path executable = {});

    int currentProcessIdentifier() const override;
    std::vector<RunningApplication> applications(const std::string& bundleIdentifier) override;
    bool isTerminated(int processIdentifier) override;
    bool terminate(int processIdentifier) override;
    bool forceTerminate(int processIdentifier) override;
    bool currentBundleOnDisk() override;

    // The executable of a process with the kernel's " (deleted)" suffix removed, and whether it had it.
    struct ExecutableLink {
        std::filesystem::path path;
        bool deleted = false;
    };
    static std::optional<ExecutableLink> executableOf(int processIdentifier);

private:
    bool isOurCopy(int processIdentifier) const;

    std::string bundleIdentifier_;
    std::filesystem::path executable_;
};

} // namespace talvora
