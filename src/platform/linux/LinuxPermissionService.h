#pragma once

#include "platform/Permissions.h"
#include "platform/linux/DesktopSession.h"

#include <atomic>
#include <memory>

namespace talvora {

class PortalScreenCapture;
class SerialQueue;

// X11 has no privacy permissions: any client may read the screen, synthesise input and record audio.
// Everything counts as granted on an X11 display.
//
// A Wayland session gates the same things differently: other applications' text fields are read and
// their windows found through the accessibility bus, which serves Wayland clients as well, so reading and
// typing into them counts as allowed while that bus is switched on (asking with `prompt` switches it on).
// Keys reach them through the senders the session offers, each reporting a paste it could not send. The
// screen cannot be read from the X compatibility server there (it shows X clients only): screen capture
// is what the desktop's screen-cast portal shares, granted once the user has allowed it there (and the
// consent is kept), and asking for it shows the desktop's dialog. Without that portal, or without a
// graphical session, it is missing.
//
// What other applications tell us about their text fields is a separate matter: toolkits expose their
// accessibility trees only while the accessibility bus's IsEnabled flag is set. That flag is read on a
// worker thread of its own (its own session-bus connection, so no D-Bus call ever waits on the main
// thread) and the last answer is kept; every isAccessibilityInterfaceEnabled() asks for a fresh one. A read
// the bus did not answer in time (a loaded desktop) says nothing and keeps the last answer. On Wayland,
// where the launch waits for the first read, a first read left unanswered counts as on: a bus too busy at
// the launch must not hold the launch behind an alert about a switch that is on once the user allowed it
// (the desktop keeps it on across sessions); the next check asks again.
class LinuxPermissionService : public PermissionService {
public:
    // `screenCast`, given in a Wayland session, stands for screen capture there.
    explicit LinuxPermissionService(DesktopSessionKind session = DesktopSession::detect().kind,
                                    PortalScreenCapture* screenCast = nullptr);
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

    DesktopSessionKind session_;
    PortalScreenCapture* screenCast_;
    std::shared_ptr<InterfaceState> interface_;
    std::unique_ptr<SerialQueue> interfaceQueue_;
};

} // namespace talvora
