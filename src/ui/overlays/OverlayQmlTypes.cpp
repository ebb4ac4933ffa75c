#include "ui/overlays/OverlayQmlTypes.h"

#include "platform/linux/QuickEnablementAccessible.h"
#include "ui/overlays/CompactProcessingIndicatorItem.h"
#include "ui/overlays/FadingTextItem.h"
#include "ui/overlays/InitializingDotsItem.h"
#include "ui/overlays/IslandShapeItem.h"
#include "ui/overlays/NotchRecordingDotItem.h"
#include "ui/overlays/NotchShimmerItem.h"
#include "ui/overlays/NotchTypingDotsItem.h"
#include "ui/overlays/NotchWaveformItem.h"
#include "ui/overlays/OverlayWindowShape.h"
#include "ui/overlays/PillWaveformItem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QToolTip>
#include <QWidget>
#include <QtQml/qqml.h>

#include <cmath>

#include <mutex>

namespace talvora {

void registerOverlayQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr const char* uri = "Talvora.Overlays";
        qmlRegisterType<PillWaveformItem>(uri, 1, 0, "PillWaveform");
        qmlRegisterType<CompactProcessingIndicatorItem>(uri, 1, 0, "CompactProcessingIndicator");
        qmlRegisterType<InitializingDotsItem>(uri, 1, 0, "InitializingDots");
        qmlRegisterType<FadingTextItem>(uri, 1, 0, "FadingText");
        qmlRegisterType<IslandShapeItem>(uri, 1, 0, "IslandShape");
        qmlRegisterType<NotchWaveformItem>(uri, 1, 0, "NotchWaveform");
        qmlRegisterType<NotchTypingDotsItem>(uri, 1, 0, "NotchTypingDots");
        qmlRegisterType<NotchShimmerItem>(uri, 1, 0, "NotchShimmer");
        qmlRegisterType<NotchRecordingDotItem>(uri, 1, 0, "NotchRecordingDot");
        qmlRegisterType<OverlayOutlineItem>(uri, 1, 0, "OverlayOutline");
    });
}

QQmlEngine* sharedOverlayQmlEngine() {
    static QPointer<QQmlEngine> engine;
    if (!engine) engine = new QQmlEngine(QCoreApplication::instance());
    return engine;
}

QRect toQRect(const ScreenRect& r) {
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

namespace {
bool overlaysOutsideWindowManager = false;
}

void setOverlaysOutsideWindowManager(bool outside) { overlaysOutsideWindowManager = outside; }

Qt::WindowFlags overlayWindowFlags(bool clickThrough) {
    Qt::WindowFlags flags =
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    if (overlaysOutsideWindowManager) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

namespace {
// A frameless, transparent overlay window, shown without asking the window manager to activate it.
QQuickView* prepareOverlayView(QQuickView* view, const DesktopCompositing* compositing, bool clickThrough) {
    registerOverlayQmlTypes();
    QuickEnablementAccessible::install();
    new OverlayWindowShape(view, compositing);
    view->setFlags(overlayWindowFlags(clickThrough));
    view->setProperty("_q_showWithoutActivating", true);
    QSurfaceFormat format = view->format();
    format.setAlphaBufferSize(8);
    view->setFormat(format);
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    return view;
}
} // namespace

QQuickView* makeOverlayView(const DesktopCompositing* compositing) {
    registerOverlayQmlTypes();
    return prepareOverlayView(new QQuickView(sharedOverlayQmlEngine(), nullptr), compositing, true);
}

QQuickView* makeClickableOverlayView(const DesktopCompositing* compositing) {
    return prepareOverlayView(new QQuickView, compositing, false);
}

void precompileOverlayView(const QUrl& url) {
    registerOverlayQmlTypes();
    QQmlEngine* engine = sharedOverlayQmlEngine();
    const QByteArray flag = "talvoraPrecompiled:" + url.toString().toUtf8();
    if (engine->property(flag.constData()).toBool()) return;
    engine->setProperty(flag.constData(), true);
    auto* component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, engine);
    component->deleteLater();
}

namespace {
// The size the window's input region was last given (none while clicks pass through).
constexpr const char* kInputRegionSize = "talvoraInputRegionSize";
} // namespace

void setOverlayIgnoresMouseEvents(QWindow* window, bool ignores) {
    if (!window || window->flags().testFlag(Qt::WindowTransparentForInput) == ignores) return;
    window->setFlag(Qt::WindowTransparentForInput, ignores);
    window->setProperty(kInputRegionSize, ignores ? QVariant() : QVariant(window->geometry().size()));
}

void followOverlayInputRegion(QWindow* window, QSize size) {
    if (!window || window->flags().testFlag(Qt::WindowTransparentForInput)) return;
    const QVariant region = window->property(kInputRegionSize);
    // A window that never let clicks through has no region of its own: it takes them everywhere.
    if (!region.isValid() || region.toSize() == size) return;
    // Letting clicks in again sets the region to the size the window has now.
    window->setFlag(Qt::WindowTransparentForInput, true);
    window->setFlag(Qt::WindowTransparentForInput, false);
    window->setProperty(kInputRegionSize, size);
}

void orderOverlayFront(QQuickView* view) {
    if (!view) return;
    view->show();
    view->raise();
}

void showOverlayToolTip(const QString& text, const QRect& control) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QToolTip::showText(QPoint(control.center().x(), control.bottom() + 4), text);
    // Where there is no room below, the tool tip turns back up over the point: then it goes above.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::ToolTip && window->isVisible() &&
            window->geometry().intersects(control))
            window->move(window->x(), control.top() - window->height() - 4);
}

void hideOverlayToolTip() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QToolTip::hideText();
}

} // namespace talvora
