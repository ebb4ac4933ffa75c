#pragma once

#include "platform/DesktopCompositing.h"

#include <memory>
#include <string>

class QSocketNotifier;

namespace talvora {

namespace x11 {
class Connection;
}

// Watches the compositing manager of an X11 desktop: one runs while some client owns the selection
// _NET_WM_CM_S<screen> of the default screen. The X server tells of every change of its owner (the
// XFixes extension), on a connection of our own read on the main thread.
//
// Without an X display, or when the application's windows are not X11 windows (a Wayland session),
// it reports compositing, which is what those sessions do. When the server lacks XFixes it checks
// only once.
//
// Create it on the main thread after the application object.
class X11DesktopCompositing final : public DesktopCompositing {
public:
    // `displayName` empty: $DISPLAY.
    explicit X11DesktopCompositing(const std::string& displayName = {});
    ~X11DesktopCompositing() override;
    X11DesktopCompositing(const X11DesktopCompositing&) = delete;
    X11DesktopCompositing& operator=(const X11DesktopCompositing&) = delete;

    bool isCompositing() const override { return compositing_; }
    Connection observeChanges(std::function<void(bool)> handler) const override;

    // Whether changes are watched (an X display with XFixes is at hand).
    bool isWatching() const { return notifier_ != nullptr; }

private:
    void readEvents();
    bool ownerPresent() const;

    std::unique_ptr<x11::Connection> x_;
    std::unique_ptr<QSocketNotifier> notifier_;
    unsigned long selection_ = 0;
    int fixesEventBase_ = 0;
    bool compositing_ = true;
    mutable Signal<bool> changed_;
};

} // namespace talvora
