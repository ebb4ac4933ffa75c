#include "platform/linux/QtScreens.h"

#include <QCursor>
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

QtScreens::QtScreens() : QtScreens(UserWhereabouts{}) {}

QtScreens::QtScreens(UserWhereabouts whereabouts)
    : whereabouts_(std::move(whereabouts)), context_(std::make_unique<QObject>()) {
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

std::optional<std::size_t> QtScreens::displayAtDevicePoint(const std::vector<MappedDisplay>& displays,
                                                           double x, double y) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& d = displays[i];
        const double ratio = d.devicePixelRatio > 0 ? d.devicePixelRatio : 1;
        const ScreenRect device{d.logical.x, d.logical.y, d.logical.width * ratio, d.logical.height * ratio};
        if (device.contains(x, y)) return i;
    }
    return std::nullopt;
}

QScreen* QtScreens::whereTheUserWorks() const {
    if (QWindow* focus = QGuiApplication::focusWindow()) return focus->screen();
    const QList<QScreen*> all = QGuiApplication::screens();
    if (whereabouts_.frontWindowFrame) {
        if (const auto frame = whereabouts_.frontWindowFrame()) {
            std::vector<MappedDisplay> displays;
            for (QScreen* screen : all) displays.push_back({toRect(screen->geometry()), screen->devicePixelRatio()});
            const double centreX = frame->x + frame->width / 2, centreY = frame->y + frame->height / 2;
            if (auto index = displayAtDevicePoint(displays, centreX, centreY)) return all[static_cast<int>(*index)];
        }
    }
    if (whereabouts_.pointerKnown) return QGuiApplication::screenAt(QCursor::pos());
    return nullptr;
}

std::vector<ScreenInfo> QtScreens::screens() const {
    QList<QScreen*> list = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen(); primary && list.indexOf(primary) > 0) {
        list.removeOne(primary);
        list.prepend(primary);
    }
    QScreen* keyScreen = whereTheUserWorks();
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
