#include "ui/settings/RunLogScreenshotProvider.h"

#include "ui/settings/RunLogModel.h"

namespace talvora {

RunLogScreenshotProvider::RunLogScreenshotProvider(RunLogModel* model)
    : QQuickImageProvider(QQuickImageProvider::Image), model_(model) {}

QImage RunLogScreenshotProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image = model_ ? model_->screenshot(id) : QImage();
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size) *size = image.size();
    return image;
}

} // namespace talvora
