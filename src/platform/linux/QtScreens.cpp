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
