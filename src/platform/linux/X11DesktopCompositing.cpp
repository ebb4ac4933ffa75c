#include "platform/linux/X11DesktopCompositing.h"

#include "foundation/Log.h"
#include "platform/linux/X11Connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include "platform/linux/X11Headers.h"

#include <string>

namespace talvora {

namespace {
const Logger& compositingLogger() {
    static const Logger log("Overlays");
    return log;
}
} // namespace

X11DesktopCompositing::X11DesktopCompositing(const std::string& displayName) {
    // Windows of another windowing system (a Wayland session with an X server beside it) are always
    // composited, whatever the X server says.
    if (qGuiApp && QGuiApplication::platformName() != QLatin1String("xcb")) {
        compositingLogger().info("windows are not X11 windows: overlays take the desktop as composited");
        return;
    }
    auto opened = x11::Connection::open(displayName);
    if (!opened) {
        compositingLogger().info("no X display (%s): overlays take the desktop as composited",
                                 opened.error().c_str());
        return;
    }
    x_ = std::move(opened.value());
    Display* display = x_->display();
    const int screen = DefaultScreen(display);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    selection_ = XInternAtom(display, name.c_str(), x11::kFalse);

    int errorBase = 0;
    if (!XFixesQueryExtension(display, &fixesEventBase_, &errorBase)) {
        compositing_ = ownerPresent();
        compositingLogger().info(
            "the X server has no XFixes: a compositing manager is %s, and changes go unseen",
            compositing_ ? "running" : "absent");
        return;
    }
    int major = 0, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    XFixesSelectSelectionInput(display, RootWindow(display, screen), selection_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Owner changes from here on are reported, so the state read now cannot miss one.
    compositing_ = ownerPresent();
    compositingLogger().info("compositing manager %s",
                             compositing_ ? "running" : "absent: overlays are clipped to their outlines");

    notifier_ = std::make_unique<QSocketNotifier>(x_->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    // The round trip above may have queued events already.
    readEvents();
}

X11DesktopCompositing::~X11DesktopCompositing() = default;

Connection X11DesktopCompositing::observeChanges(std::function<void(bool)> handler) const {
    return changed_.connect(std::move(handler));
}

bool X11DesktopCompositing::ownerPresent() const {
    return XGetSelectionOwner(x_->display(), selection_) != x11::kNone;
}

void X11DesktopCompositing::readEvents() {
    Display* display = x_->display();
    bool ownerChanged = false;
    bool now = compositing_;
    for (;;) {
        while (!x_->isBroken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == fixesEventBase_ + XFixesSelectionNotify) ownerChanged = true;
        }
        if (x_->isBroken()) {
            notifier_->setEnabled(false);
            compositingLogger().error("lost the X connection watching the compositing manager");
            return;
        }
        x_->takeErrors();
        if (!ownerChanged) return;
        // The owner as it is now, not as the events tell it: several may come in a burst. Asking is a
        // round trip, which may queue further events: read those before believing the answer.
        now = ownerPresent();
        if (XPending(display) == 0) break;
    }
    if (now == compositing_) return;
    compositing_ = now;
    compositingLogger().info("compositing manager %s",
                             now ? "started" : "gone: overlays are clipped to their outlines");
    changed_.emit(now);
}

} // namespace talvora
