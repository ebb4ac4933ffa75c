#pragma once

#include <functional>

namespace talvora {

enum class MicrophoneAuthorization { NotDetermined, Restricted, Denied, Authorized };

// The platform's privacy permissions as the application sees them: accessibility trust (reading and
// typing into other applications), microphone access and screen capture.
class PermissionService {
public:
    virtual ~PermissionService() = default;

    // Whether this process is trusted for accessibility; with `prompt` the platform may show its own
    // request to the user.
    virtual bool isAccessibilityTrusted(bool prompt = false) = 0;
    // Asks the desktop to switch its accessibility interface on (and start it when it is not running),
    // so that other applications answer accessibility requests; whether that was accepted.
    virtual bool enableAccessibilityInterface() = 0;
    // Whether that interface is switched on, as last seen (never waits for the desktop). Platforms whose
    // accessibility needs no such switch answer true.
    virtual bool isAccessibilityInterfaceEnabled() = 0;

    virtual MicrophoneAuthorization microphoneAuthorization() = 0;
    // Shows the platform's request when undecided; `answer` may run on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;

    // Screen-capture access without asking.
    virtual bool screenCapturePreflight() = 0;
    // Makes the platform ask for screen capture when undecided; `done` may run on any thread.
    virtual void requestScreenCaptureAccess(std::function<void()> done) = 0;
};

} // namespace talvora
