#pragma once

#include "Selection/SelectionBubblePanel.h"
#include "ui/overlays/SelectionBubbleViewModel.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <memory>

class QQuickView;

namespace talvora {

class DesktopCompositing;

// The rewrite bubble's window on a Linux desktop: a frameless tool window above the others, clipped to
// its circle where no compositing manager blends its edges. It never takes the keyboard, so the
// application the text was selected in keeps its focus and its selection; clicks and hover still reach
// the bubble. Hovering it a moment shows the tool tip.
class SelectionBubbleQuickPanel final : public SelectionBubblePanel {
public:
    static constexpr int kToolTipDelayMs = 700;

    // `compositing` (may be null: always composited) must outlive the panel.
    explicit SelectionBubbleQuickPanel(const DesktopCompositing* compositing = nullptr);
    ~SelectionBubbleQuickPanel() override;
    SelectionBubbleQuickPanel(const SelectionBubbleQuickPanel&) = delete;
    SelectionBubbleQuickPanel& operator=(const SelectionBubbleQuickPanel&) = delete;

    void setContent(double diameter, std::function<void()> onOpen) override;
    void setFrame(const ScreenRect& frame) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds) override;
    void orderFront() override;
    void orderOut() override;

    // Compiles the bubble's view ahead of its first window, so the first bubble appears as soon as later
    // ones do.
    static void prepare();

    // For checks and screenshots.
    QQuickView* view() const { return view_; }
    SelectionBubbleViewModel* model() const { return model_; }
    double alpha() const { return alpha_; }

private:
    void applyAlpha(double alpha);
    void showToolTip();

    // Owned here, but deleted later: the panel may go away from inside the view's own click.
    QPointer<QQuickView> view_;
    QPointer<SelectionBubbleViewModel> model_;
    QVariantAnimation fade_;
    QTimer toolTipDelay_;
    double alpha_ = 1;
};

} // namespace talvora
