#pragma once

#include "Selection/TransformLoadingOverlay.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QVariantAnimation>

#include <memory>

namespace talvora {

class DesktopCompositing;

// What the transform overlay's view shows (TransformOverlayView.qml).
class TransformOverlayViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool success READ success NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
public:
    using QObject::QObject;

    void setState(const TransformOverlayState& state);
    bool running() const { return state_.phase == TransformOverlayState::Phase::Running; }
    bool success() const { return state_.success; }
    QString title() const { return QString::fromStdString(state_.title); }
    QString message() const { return QString::fromStdString(state_.message); }

Q_SIGNALS:
    void changed();

private:
    TransformOverlayState state_;
};

// The transform overlay's window: a frameless overlay window above the others that never takes the
// focus and lets every click through to the application below.
class TransformOverlayQuickPanel final : public TransformOverlayPanel {
public:
    // `compositing` (may be null: always composited) must outlive the panel.
    explicit TransformOverlayQuickPanel(const DesktopCompositing* compositing = nullptr);
    ~TransformOverlayQuickPanel() override;
    TransformOverlayQuickPanel(const TransformOverlayQuickPanel&) = delete;
    TransformOverlayQuickPanel& operator=(const TransformOverlayQuickPanel&) = delete;

    void setState(const TransformOverlayState& state) override;
    void setFrame(const ScreenRect& frame) override;
    void animateFrame(const ScreenRect& frame, double seconds) override;
    void setAlpha(double alpha) override;
    void fadeIn(double seconds) override;
    void orderFront() override;
    void close() override;

    // For checks and screenshots.
    QQuickView* view() const { return view_; }

    static std::unique_ptr<TransformOverlayPanel> make(const DesktopCompositing* compositing = nullptr) {
        return std::make_unique<TransformOverlayQuickPanel>(compositing);
    }

private:
    QPointer<QQuickView> view_;
    QPointer<TransformOverlayViewModel> model_;
    QVariantAnimation move_;
    QVariantAnimation fade_;
};

} // namespace talvora
