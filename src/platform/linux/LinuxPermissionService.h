#pragma once

#include "platform/Permissions.h"

#include <atomic>
#include <memory>

namespace talvora {

class SerialQueue;

// X11 has no privacy permissions: any client may read the screen, synthesise input and record audio.
// Everything counts as granted on an X11 display; elsewhere (Wayland without X, no display) input
// synthesis and screen capture are reported as missing.
//
// What other applications tell us about their text fields is a separate matter: toolkits expose their
// accessibility trees only while the accessibility bus's IsEnabled flag is set. That flag is read on a
// worker thread of its own (its own session-bus connection, so no D-Bus call ever waits on the main
// thread) and the last answer is kept; every isAccessibilityInterfaceEnabled() asks for a fresh one.
class LinuxPermissionService : public PermissionService {
public:
    LinuxPermissionService();
    ~LinuxPermissionService() override;

    bool isAccessibilityTrusted(bool prompt) override;
    // Sets the accessibility bus's IsEnabled flag; asking for it starts the bus when it is not running.
    bool enableAccessibilityInterface() override;
    bool isAccessibilityInterfaceEnabled() override;
    MicrophoneAuthorization microphoneAuthorization() override;
    void requestMicrophoneAccess(std::function<void(bool granted)> answer) override;
    bool screenCapturePreflight() override;
    void requestScreenCaptureAccess(std::function<void()> done) override;

private:
    struct InterfaceState;
    void refreshInterfaceState();

    bool x11_;
    std::shared_ptr<InterfaceState> interface_;
    std::unique_ptr<SerialQueue> interfaceQueue_;
};

} // namespace talvora
