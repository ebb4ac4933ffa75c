#pragma once

#include <QQuickImageProvider>
#include <QString>

namespace talvora {

// Draws installed applications' icons for the settings pages: the id is the icon as a desktop file gives
// it (percent-encoded), a name in the desktop's icon theme or the path of an image file.
class ApplicationIconProvider : public QQuickImageProvider {
public:
    ApplicationIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Whether that icon can be drawn (a theme icon the theme has, or an image file that exists).
    static bool canDraw(const QString& icon);
};

} // namespace talvora
