#pragma once

#include "overlays/MeetingOverlayPanel.h"
#include "ui/overlays/MeetingOverlayViewModel.h"

#include <QPointer>
#include <QVariantAnimation>

#include <memory>

class QQuickView;

namespace talvora {

class DesktopCompositing;

// The meeting panel's window on a Linux desktop: a frameless tool window above the others that never
// takes the keyboard from the call application, yet takes clicks, hover and drags. The scope menu of
// the record prompt opens in a second such window under its button.
class MeetingOverlayQuickPanel final : public MeetingOverlayPanel {
public:
    // `compositing` (may be null: always composited) must outlive the panel.
    explicit MeetingOverlayQuickPanel(const DesktopCompositing* compositing = nullptr,
                                      MeetingOverlayViewModel::IconLookup iconLookup = {});
    ~MeetingOverlayQuickPanel() override;
    MeetingOverlayQuickPanel(const MeetingOverlayQuickPanel&) = delete;
    MeetingOverlayQuickPanel& operator=(const MeetingOverlayQuickPanel&) = delete;

    void setActions(MeetingOverlayActions actions) override;
    void setState(const MeetingOverlayState& state) override;
    ScreenRect frame() const override { return frame_; }
    void setFrame(const ScreenRect& frame) override;
    void animateFrame(const ScreenRect& frame, double seconds) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds) override;
    void orderFront() override;
    void close() override;

    // For checks and screenshots.
    QQuickView* view() const { return view_; }
    QQuickView* menuView() const { return menuView_; }
    MeetingOverlayViewModel* model() const { return model_; }

    static std::unique_ptr<MeetingOverlayPanel> make(const DesktopCompositing* compositing,
                                                     MeetingOverlayViewModel::IconLookup iconLookup) {
        return std::make_unique<MeetingOverlayQuickPanel>(compositing, std::move(iconLookup));
    }

private:
    void applyFrame(const ScreenRect& frame);
    void showScopeMenu(double globalX, double globalY);
    void hideScopeMenu();

    const DesktopCompositing* compositing_;
    // Owned here, but deleted later: the panel may go away from inside one of the view's own clicks.
    QPointer<QQuickView> view_;
    QPointer<QQuickView> menuView_;
    QPointer<MeetingOverlayViewModel> model_;
    QVariantAnimation fade_;
    QVariantAnimation move_;
    ScreenRect frame_;
    double alpha_ = 1;
};

} // namespace talvora
