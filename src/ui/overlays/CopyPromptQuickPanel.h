#pragma once

#include "context/CopyPromptPanel.h"

#include <QPointer>
#include <QVariantAnimation>

class QQuickView;

namespace talvora {

class CopyPromptViewModel;
class DesktopCompositing;

// The copy prompt's window on a Linux desktop: a frameless tool window above the others, with a
// transparent background around the view's rounded panel. It never takes keyboard focus, so the
// application the user dictated into keeps it; clicks and hover still reach the prompt. Without a
// compositing manager the window is clipped to the panel's rounded outline.
class CopyPromptQuickPanel final : public CopyPromptPanel {
public:
    // `compositing` (may be null: always composited) must outlive the panel.
    explicit CopyPromptQuickPanel(const DesktopCompositing* compositing = nullptr);
    ~CopyPromptQuickPanel() override;
    CopyPromptQuickPanel(const CopyPromptQuickPanel&) = delete;
    CopyPromptQuickPanel& operator=(const CopyPromptQuickPanel&) = delete;

    void setContent(CopyPromptContent content) override;
    double fittingHeight() override;
    void setFrame(const ScreenRect& frame) override;
    void setContentSize(double width, double height) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds, Curve curve) override;
    void orderFront() override;
    void close() override;

    // For checks and screenshots.
    QQuickView* view() const { return view_; }
    CopyPromptViewModel* model() const { return model_; }
    double alpha() const { return alpha_; }

    static std::unique_ptr<CopyPromptPanel> make(const DesktopCompositing* compositing = nullptr) {
        return std::make_unique<CopyPromptQuickPanel>(compositing);
    }

private:
    void applyAlpha(double alpha);

    // Owned here, but deleted later: the panel may go away from inside one of the view's own clicks.
    QPointer<QQuickView> view_;
    QPointer<CopyPromptViewModel> model_;
    QVariantAnimation fade_;
    double alpha_ = 1;
};

} // namespace talvora
