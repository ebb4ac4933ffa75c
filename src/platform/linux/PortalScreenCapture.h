#pragma once

#include "platform/WindowCapture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace talvora {

class SettingsStore;
class SerialQueue;

// Screenshots on a Wayland desktop, which lets no client read other windows: the desktop's screen-cast
// portal (org.freedesktop.portal.ScreenCast) shares a screen or a window the user picks in the desktop's
// own dialog, and one frame of that PipeWire stream is taken per capture.
//
// So this cannot list an application's windows. windows() offers a single capturable window,
// kSharedSource, whatever the process: it stands for what the user chose to share (a whole screen, or
// one window), sized as last seen (0 x 0 before the first capture). It offers nothing until the user has
// consented. capture(kSharedSource) takes the current frame of the shared source.
//
// Consent is asked once, by requestConsent(). Where the portal can remember it, the token it returns is
// kept in the settings; each capture then opens a session with that token (no dialog), takes its frame
// and closes the session again, so the desktop's "screen is shared" indicator shows only while a frame
// is taken. Where the portal cannot remember consent, the session the user allowed is kept open for the
// life of the application instead, so that the user is not asked at every capture.
//
// Everything D-Bus and PipeWire runs on a worker of its own with its own bus connection; every wait is
// bounded (the portal's calls, a start that restores consent, the frame) and the main thread never waits.
class PortalScreenCapture final : public WindowCapture {
public:
    // The one "window" this capture offers.
    static constexpr std::uint64_t kSharedSource = 1;
    // The settings key of the token that lets the next session start without the dialog. It stands for
    // the user's consent to this application, not for any secret.
    static constexpr const char* kRestoreTokenKey = "screenCastRestoreToken";

    struct Options {
        std::string busAddress;                                       // empty: DBUS_SESSION_BUS_ADDRESS
        std::string portalService = "org.freedesktop.portal.Desktop"; // the name the portal owns
        std::uint64_t callTimeoutMicroseconds = 1'000'000;
        // A capture's start with remembered consent answers without the user; past this it is withdrawn
        // (a desktop that shows its dialog again has forgotten the consent).
        std::uint64_t restoreWaitMicroseconds = 3'000'000;
        // How long the dialog of requestConsent() may wait for the user.
        std::uint64_t consentWaitMicroseconds = 300'000'000;
        std::uint64_t frameTimeoutMicroseconds = 2'000'000;
    };

    PortalScreenCapture(SettingsStore& settings, Options options);
    explicit PortalScreenCapture(SettingsStore& settings);
    ~PortalScreenCapture() override;
    PortalScreenCapture(const PortalScreenCapture&) = delete;
    PortalScreenCapture& operator=(const PortalScreenCapture&) = delete;

    // Whether a capture can run without asking the user: the portal offers screen casts and the user's
    // consent is kept (a token, or a session kept open). Never waits: the first call looks for the portal
    // in the background and answers false until it has.
    bool mayCapture();
    // Asks the user in the desktop's dialog (or restores the remembered consent); `done` runs on the
    // worker once the user answered, refused, or the portal failed.
    void requestConsent(std::function<void()> done = {});
    bool isAsking() const { return asking_.load(); }

    std::optional<std::vector<CapturableWindow>> windows(int processIdentifier) override;
    std::optional<CapturedImage> capture(std::uint64_t windowId) override;

    struct Session;

private:
    enum class Availability { Unknown, Looking, Offered, NotOffered };

    // Whether the portal offers screen casts; looked up once, or again with `again`.
    bool probe(bool again = false);
    void ask();
    std::optional<CapturedImage> captureFrame();

    SettingsStore& settings_;
    Options options_;
    std::atomic<Availability> availability_{Availability::Unknown};
    std::atomic<bool> asking_{false};
    std::atomic<bool> sessionKept_{false};
    std::atomic<int> lastWidth_{0};
    std::atomic<int> lastHeight_{0};
    std::shared_ptr<Session> session_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace talvora
