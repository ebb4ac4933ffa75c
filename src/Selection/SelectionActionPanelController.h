#pragma once

#include "Selection/SelectionActionPanelModel.h"
#include "Selection/SelectionActionPanelWindow.h"
#include "Selection/SelectionParts.h"
#include "platform/Screens.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// Shows the selection action panel beside a selection: a new model for every opening, in a window
// placed next to the anchor and kept on the screen, faded in. Hiding stops the running action (unless
// its result is being pasted) and removes the window. Watches no events itself. Main thread only.
class SelectionActionPanelController final : public SelectionPanelPresenting {
public:
    using WindowFactory = std::function<std::unique_ptr<SelectionActionPanelWindow>()>;

    static constexpr double kWidth = 380;
    static constexpr double kDefaultHeight = 260;
    static constexpr double kMinimumHeight = 180;
    static constexpr double kMaximumHeight = 520;
    static constexpr double kMargin = 8;
    static constexpr double kFadeInSeconds = 0.12;

    // `services`, `screens` and what the factory's windows use must outlive the controller.
    SelectionActionPanelController(SelectionActionPanelModel::Services services, const Screens& screens,
                                   WindowFactory makeWindow);
    ~SelectionActionPanelController() override;
    SelectionActionPanelController(const SelectionActionPanelController&) = delete;
    SelectionActionPanelController& operator=(const SelectionActionPanelController&) = delete;

    void show(const SelectionContext& context, TextTranslating* translator, SelectionReplacing& replacer,
              std::optional<std::string> styleInstruction, ScreenPoint at,
              std::function<void()> onDismiss) override;
    void hide() override;
    bool isShown() const override { return static_cast<bool>(window_); }

    // The model of the panel on screen, if one is shown.
    SelectionActionPanelModel* model() const { return model_.get(); }

    // Where a panel whose content asks for `fitting` goes for an anchor: below it when it fits there,
    // else above it, 8 points inside the visible frame of the anchor's screen (the screen with the
    // keyboard focus, else the primary one, when no screen holds the anchor). Right and top edges win
    // on a screen too small for the panel.
    static ScreenRect placement(SelectionActionPanelWindow::Size fitting, ScreenPoint anchor,
                                const std::vector<ScreenInfo>& screens);

private:
    // Destroys the window and the model it showed after the current event, which may be one of the
    // panel's own clicks.
    void retire(std::unique_ptr<SelectionActionPanelWindow> window,
                std::unique_ptr<SelectionActionPanelModel> model);

    SelectionActionPanelModel::Services services_;
    const Screens& screens_;
    WindowFactory makeWindow_;
    std::unique_ptr<SelectionActionPanelWindow> window_;
    std::unique_ptr<SelectionActionPanelModel> model_;
};

} // namespace talvora
