#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

struct RunningApplication {
    int processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    // Where the application was started from, when it can be told.
    std::optional<std::filesystem::path> bundleLocation;
    bool isTerminated = false;
};

// The other running copies of this application, and the means to ask them to quit.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;

    virtual int currentProcessIdentifier() const = 0;
    // Running applications with this bundle identifier (this process included), in a stable order.
    virtual std::vector<RunningApplication> applications(const std::string& bundleIdentifier) = 0;
    virtual bool isTerminated(int processIdentifier) = 0;
    // The normal request to quit.
    virtual bool terminate(int processIdentifier) = 0;
    // Ends the process without asking.
    virtual bool forceTerminate(int processIdentifier) = 0;
    // False once the program this process was started from has been deleted or replaced on disk.
    virtual bool currentBundleOnDisk() = 0;
};

} // namespace talvora
