#pragma once

#include "overlays/PillPanel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>
#include <memory>

class QQuickView;

namespace talvora {

class DesktopCompositing;
class PillViewModel;

// The pill's window on a Linux desktop: a frameless tool window above the others with a transparent
// background around the capsule, which never takes keyboard focus. While the pill offers no control
// the window is transparent for input, so clicks reach the window below. Its size changes and fades
// run at most 30 frames a second, like the indicators inside. Without a compositing manager the window
// is clipped to the capsule, its controls and the transcript panel.
class PillQuickPanel final : public PillPanel {
public:
    // `compositing` (may be null: always composited) must outlive the panel.
    explicit PillQuickPanel(const DesktopCompositing* compositing = nullptr);
    ~PillQuickPanel() override;
    PillQuickPanel(const PillQuickPanel&) = delete;
    PillQuickPanel& operator=(const PillQuickPanel&) = delete;

    void mountContent(RecordingOverlayState& state, PillActions actions) override;
    bool hasContent() const override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setFrame(const ScreenRect& frame, bool animated) override;
    void setAlpha(double alpha) override;
    void fadeIn(double seconds) override;
    void orderFront() override;
    void close() override;

    // For checks, pictures and measurements.
    QQuickView* view() const { return view_; }
    PillViewModel* model() const;
    double alpha() const { return alpha_; }
    // Where the window is going (its geometry may still be on the way there).
    QRect targetGeometry() const { return target_; }
    bool isAnimatingFrame() const { return frameTween_.isActive(); }

    static std::unique_ptr<PillPanel> make(const DesktopCompositing* compositing = nullptr) {
        return std::make_unique<PillQuickPanel>(compositing);
    }
    // Compiles the pill's views ahead of the first dictation (at start-up), so that the first pill
    // draws as soon as the later ones. Needs the application object; calling it again does nothing.
    static void prepare();

private:
    void applyAlpha(double alpha);
    void stepFrame();
    void stepFade();

    // Owned here, but deleted later: the panel may go away from inside one of the view's own clicks.
    QPointer<QQuickView> view_;
    QPointer<PillViewModel> model_;
    bool mounted_ = false;
    double alpha_ = 1;

    QTimer frameTween_;
    QElapsedTimer frameClock_;
    QRect from_, target_;

    QTimer fadeTween_;
    QElapsedTimer fadeClock_;
    double fadeFrom_ = 0, fadeSeconds_ = 0;
};

} // namespace talvora
