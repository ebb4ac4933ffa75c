#include "ui/settings/ApplicationIconProvider.h"

#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QUrl>

namespace talvora {

namespace {
bool isPath(const QString& icon) { return icon.startsWith(QLatin1Char('/')); }
} // namespace

bool ApplicationIconProvider::canDraw(const QString& icon) {
    if (icon.isEmpty()) return false;
    if (isPath(icon)) return QFileInfo(icon).isFile();
    return QIcon::hasThemeIcon(icon);
}

QPixmap ApplicationIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString icon = QUrl::fromPercentEncoding(id.toUtf8());
    const QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    QPixmap pixmap;
    if (isPath(icon))
        pixmap = QPixmap(icon).scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        pixmap = QIcon::fromTheme(icon).pixmap(wanted);
    if (size) *size = pixmap.size();
    return pixmap;
}

} // namespace talvora
