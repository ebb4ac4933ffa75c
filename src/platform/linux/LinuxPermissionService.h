#pragma once

#include "platform/Permissions.h"

namespace talvora {

// X11 has no privacy permissions: any client may read the screen, synthesise input and record audio.
// Everything counts as granted on an X11 display; elsewhere (Wayland without X, no display) input
// synthesis and screen capture are reported as missing.
class LinuxPermissionService : public PermissionService {
public:
    LinuxPermissionService();

    bool isAccessibilityTrusted(bool prompt) override;
    // Sets the accessibility bus's IsEnabled flag; asking for it starts the bus when it is not running.
    bool enableAccessibilityInterface() override;
    MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> answer) override;
    bool screenCapturePreflight() override;
    void requestScreenCaptureAccess(std::function<void()> done) override;

private:
    bool x11_;
};

} // namespace talvora
