#pragma once

#include "platform/Screens.h"

#include <QRect>

class QQmlEngine;
class QQuickView;
class QString;
class QUrl;
class QWindow;

namespace talvora {

class DesktopCompositing;

// Makes the overlays' drawn items known to QML as the module "Talvora.Overlays" 1.0 (PillWaveform,
// CompactProcessingIndicator, InitializingDots, FadingText, OverlayOutline, ...). Safe to call more
// than once.
void registerOverlayQmlTypes();

// One engine for the floating overlays' windows, so their views are compiled once per process and a
// window made anew for each dictation draws its first frame sooner. Owned by the application object;
// the views hold it weakly.
QQmlEngine* sharedOverlayQmlEngine();

// A floating overlay's window on the shared engine: a frameless, always-on-top tool window with a
// transparent background that never takes the keyboard and lets clicks through until told otherwise.
// While `compositing` (when given) tells of no compositing manager, the window is clipped to the
// outlines of what it shows (OverlayWindowShape). Owned by the caller (it has no parent).
QQuickView* makeOverlayView(const DesktopCompositing* compositing = nullptr);
// The same for a floating panel the user clicks into (the copy prompt, the meeting panel, the selection's
// action panel): on an engine of its own, so its root context is its alone, and taking clicks from the
// start. It still never takes the keyboard unless its owner lifts that.
QQuickView* makeClickableOverlayView(const DesktopCompositing* compositing = nullptr);

// The window flags of every overlay: frameless, above other windows, never taking the focus; pointer
// clicks pass through when `clickThrough`.
Qt::WindowFlags overlayWindowFlags(bool clickThrough);
// Where a Wayland compositor manages the X server's windows as its own, it places and focuses every
// window it manages as it likes (centred, focused on appearing): overlays then stay outside its
// management, placed where we put them and never given the focus. Set once at start-up.
void setOverlaysOutsideWindowManager(bool outside);

// Lets the pointer's clicks through an overlay window (`ignores`) or takes them over all of it. The X
// platform gives a window that takes clicks again an input region of the size it has at that moment,
// which it keeps when the window grows later: followOverlayInputRegion() makes the region follow a new
// size (call it once the window has been given its size; it does nothing while clicks pass through or
// the region already has that size).
void setOverlayIgnoresMouseEvents(QWindow* window, bool ignores);
void followOverlayInputRegion(QWindow* window, QSize size);

// Compiles an overlay's view document once per engine, ahead of its first window: the engine keeps it
// (and the documents it uses) for every later view.
void precompileOverlayView(const QUrl& url);

// Shows the window in front without activating it: activation would take the keyboard from the
// application the user is typing in.
void orderOverlayFront(QQuickView* view);

// The tool tip of an overlay's control (`control`: its frame in global pixels), in a window of its own
// below the control, or above it where the screen ends below: never over the control, where it would
// take the control's clicks. Nothing without a widgets application (the tool tip's window is a widget).
void showOverlayToolTip(const QString& text, const QRect& control);
void hideOverlayToolTip();

// A frame in screen points as whole pixels.
QRect toQRect(const ScreenRect& r);

} // namespace talvora
