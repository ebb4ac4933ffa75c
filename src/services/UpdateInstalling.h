#pragma once

#include "services/ReleaseVersions.h"

#include <functional>
#include <optional>

namespace talvora {

// The name ending of the release asset the installer takes: a signed archive of the application folder.
inline constexpr const char* kReleaseAssetSuffix = ".tar.gz";

// What the update manager hands the installer: the release and its archive (an https address, checked).
struct UpdateInstallRequest {
    Release release;
    ReleaseAsset asset;
};

// Downloads, verifies and installs a release. Main thread only.
class UpdateInstalling {
public:
    // The install's phase and the downloaded share (0 to 1, none when unknown), reported on the main
    // thread as they change. An install ends in readyToRelaunch (the application quits next) or error.
    using StatusChanged = std::function<void(const UpdateStatus& status, std::optional<double> progress)>;

    virtual ~UpdateInstalling() = default;
    // Starts installing; an install already running is cancelled first. Returns at once.
    virtual void downloadAndInstall(const UpdateInstallRequest& request, StatusChanged onStatus) = 0;
    // Stops the running install if it still can and reports nothing more for it: true when nothing is
    // being installed any longer (also when nothing was), false when the install has gone too far to be
    // stopped and carries on reporting its real state.
    virtual bool cancel() = 0;
};

} // namespace talvora
