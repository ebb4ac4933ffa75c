#include "platform/linux/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace talvora {

namespace {
ScreenRect toRect(const QRect& r) {
    return {static_cast<double>(r.x()), static_cast<double>(r.y()), static_cast<double>(r.width()),
            static_cast<double>(r.height())};
}
} // namespace

QtScreens::QtScreens() : context_(std::make_unique<QObject>()) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        noteChange();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(),
                     [this](QScreen*) { noteChange(); });
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(),
                     [this](QScreen*) { noteChange(); });
}

QtScreens::~QtScreens() = default;

void QtScreens::watch(QScreen* screen) {
    // A removed screen takes its connections with it.
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { noteChange(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), [this] { noteChange(); });
}

void QtScreens::noteChange() {
    // One change usually arrives as several signals (a new display moves the others and changes the
    // primary one): the observers hear of it once, on the next turn of the loop, when all is settled.
    if (reportPending_) return;
    reportPending_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            reportPending_ = false;
            changed_.emit();
        },
        Qt::QueuedConnection);
}

Connection QtScreens::observeChanges(std::function<void()> handler) const {
    return changed_.connect(std::move(handler));
}

std::int64_t QtScreens::displayNumber(const QString& name) {
    // FNV-1a over the UTF-8 name, kept to 31 bits: positive, so never the setting's 0 or -1.
    std::uint32_t hash = 2166136261u;
    for (char c : name.toUtf8()) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    const std::int64_t number = hash & 0x7fffffffu;
    return number == 0 ? 1 : number;
}

std::vector<ScreenInfo> QtScreens::screens() const {
    QList<QScreen*> list = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && list.indexOf(primary) > 0) {
        list.removeOne(primary);
        list.prepend(primary);
    }
    QWindow* focus = QGuiApplication::focusWindow();
    QScreen* keyScreen = focus ? focus->screen() : nullptr;
    std::vector<ScreenInfo> out;
    for (QScreen* screen : list) {
        ScreenInfo info;
        info.displayNumber = displayNumber(screen->name());
        info.name = screen->name().toStdString();
        info.frame = toRect(screen->geometry());
        info.visibleFrame = toRect(screen->availableGeometry());
        info.holdsKeyWindow = screen == keyScreen;
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace talvora
