#pragma once

#include "overlays/IslandPanel.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

class QQuickView;

namespace talvora {

class DesktopCompositing;
class IslandViewModel;
class Pasteboard;
class Scheduler;

// The island's window on a Linux desktop: a frameless tool window above the others with a transparent
// background around the island, which never takes keyboard focus. While the pointer is away it is
// transparent for input, so clicks reach the window below. Its fades run at most 30 frames a second,
// like the indicators inside; its frame is only ever set at once. Without a compositing manager the
// window is clipped to the island's outline.
class IslandQuickPanel final : public IslandPanel {
public:
    // `main` runs the view's own short delays; the copy buttons write to `pasteboard`. `compositing`
    // (may be null: always composited) must outlive the panel.
    IslandQuickPanel(Scheduler& main, Pasteboard& pasteboard,
                     const DesktopCompositing* compositing = nullptr);
    ~IslandQuickPanel() override;
    IslandQuickPanel(const IslandQuickPanel&) = delete;
    IslandQuickPanel& operator=(const IslandQuickPanel&) = delete;

    void mountContent(NotchIslandModel& model) override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setFrame(const ScreenRect& frame) override;
    ScreenRect frame() const override { return frame_; }
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds, Curve curve) override;
    void orderFront() override;
    void close() override;

    // For checks, pictures and measurements.
    QQuickView* view() const { return view_; }
    IslandViewModel* model() const;
    double alpha() const { return alpha_; }
    bool isFading() const { return fadeTween_.isActive(); }

    static std::unique_ptr<IslandPanel> make(Scheduler& main, Pasteboard& pasteboard,
                                             const DesktopCompositing* compositing = nullptr) {
        return std::make_unique<IslandQuickPanel>(main, pasteboard, compositing);
    }
    // Compiles the island's views ahead of the first dictation (at start-up), so that the island draws
    // its first frame sooner. Needs the application object; calling it again does nothing.
    static void prepare();

private:
    void applyAlpha(double alpha);
    void stepFade();

    // Owned here, but deleted later: the panel may go away from inside one of the view's own clicks.
    QPointer<QQuickView> view_;
    QPointer<IslandViewModel> model_;
    bool mounted_ = false;
    ScreenRect frame_;
    double alpha_ = 1;

    QTimer fadeTween_;
    QElapsedTimer fadeClock_;
    double fadeFrom_ = 0, fadeTo_ = 1, fadeSeconds_ = 0;
    Curve fadeCurve_ = Curve::EaseOut;
};

} // namespace talvora
