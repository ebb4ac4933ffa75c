#pragma once

#include <QPointer>
#include <QQuickImageProvider>

namespace talvora {

class RunLogModel;

// Serves the runs' context screenshots to the Run Log page as "image://runlog/<run id>".
class RunLogScreenshotProvider : public QQuickImageProvider {
public:
    static constexpr const char* kName = "runlog";

    explicit RunLogScreenshotProvider(RunLogModel* model);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QPointer<RunLogModel> model_;
};

} // namespace talvora
