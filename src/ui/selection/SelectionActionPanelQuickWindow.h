#pragma once

#include "Selection/SelectionActionPanelWindow.h"
#include "ui/selection/SelectionActionPanelViewModel.h"

#include <QPointer>
#include <QVariantAnimation>

#include <memory>

class QQuickView;

namespace talvora {

class DesktopCompositing;

// The action panel's window on a Linux desktop: a frameless window above the others that refuses the
// keyboard focus, as the overlays do, so the application the selection belongs to keeps the keyboard
// while the user picks an action. Only a click into one of its text fields makes the window accept the
// focus and ask for it; the window manager hands the focus back to that application when the panel
// goes. Without a compositing manager the window is clipped to the panel's rounded outline.
class SelectionActionPanelQuickWindow final : public SelectionActionPanelWindow {
public:
    // `compositing` (may be null: always composited) must outlive the window.
    explicit SelectionActionPanelQuickWindow(const DesktopCompositing* compositing = nullptr);
    ~SelectionActionPanelQuickWindow() override;
    SelectionActionPanelQuickWindow(const SelectionActionPanelQuickWindow&) = delete;
    SelectionActionPanelQuickWindow& operator=(const SelectionActionPanelQuickWindow&) = delete;

    void setContent(SelectionActionPanelModel& model) override;
    Size fittingSize() override;
    void setFrame(const ScreenRect& frame) override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds) override;
    void orderFront() override;
    void orderOut() override;

    // For checks and pictures.
    QQuickView* view() const { return view_; }
    SelectionActionPanelViewModel* viewModel() const { return viewModel_; }

    static std::unique_ptr<SelectionActionPanelWindow> make(const DesktopCompositing* compositing = nullptr) {
        return std::make_unique<SelectionActionPanelQuickWindow>(compositing);
    }

private:
    void applyAlpha(double alpha);

    // Deleted later: the window may go away from inside one of the view's own clicks.
    QPointer<QQuickView> view_;
    QPointer<SelectionActionPanelViewModel> viewModel_;
    QVariantAnimation fade_;
    double alpha_ = 1;
};

} // namespace talvora
