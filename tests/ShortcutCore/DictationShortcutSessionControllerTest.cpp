#include "ShortcutCore/DictationShortcutSessionController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using E = ShortcutEvent;
using A = DictationShortcutAction;
using Mode = RecordingTriggerMode;

struct Step {
    ShortcutEvent event;
    std::optional<DictationShortcutAction> action;
    std::optional<Mode> modeAfter;
    bool armedAfter = false;
    bool isTranscribing = false;
};

void run(const std::vector<Step>& steps, DictationShortcutSessionController controller = {}) {
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++) + ": " + std::string(toString(step.event)));
        EXPECT_EQ(controller.handle(step.event, step.isTranscribing), step.action);
        EXPECT_EQ(controller.activeMode, step.modeAfter);
        EXPECT_EQ(controller.toggleStopArmed, step.armedAfter);
    }
}

TEST(DictationShortcutSessionControllerTest, HoldStartsOnPressAndStopsOnRelease) {
    run({
        {E::HoldDeactivated, std::nullopt, std::nullopt},
        {E::ToggleDeactivated, std::nullopt, std::nullopt},
        {E::HoldActivated, A::start(Mode::Hold), Mode::Hold},
        {E::HoldActivated, std::nullopt, Mode::Hold},
        {E::ToggleDeactivated, std::nullopt, Mode::Hold},
        {E::HoldDeactivated, A::stop(), std::nullopt},
    });
}

TEST(DictationShortcutSessionControllerTest, ToggleStopsOnTheSecondPressAfterARelease) {
    run({
        {E::ToggleActivated, A::start(Mode::Toggle), Mode::Toggle},
        {E::ToggleActivated, std::nullopt, Mode::Toggle},
        {E::HoldActivated, std::nullopt, Mode::Toggle},
        {E::HoldDeactivated, std::nullopt, Mode::Toggle},
        {E::ToggleDeactivated, std::nullopt, Mode::Toggle, true},
        {E::ToggleDeactivated, std::nullopt, Mode::Toggle, true},
        {E::ToggleActivated, A::stop(), std::nullopt},
    });
}

TEST(DictationShortcutSessionControllerTest, HoldSwitchesHandsFreeAndSurvivesTheHoldRelease) {
    run({
        {E::HoldActivated, A::start(Mode::Hold), Mode::Hold},
        {E::ToggleActivated, A::switchedToToggle(), Mode::Toggle},
        {E::ToggleDeactivated, std::nullopt, Mode::Toggle, true},
        {E::HoldDeactivated, std::nullopt, Mode::Toggle, true},
        {E::ToggleActivated, A::stop(), std::nullopt},
    });
}

TEST(DictationShortcutSessionControllerTest, PressingBothAtOnceStartsHandsFree) {
    // The matcher announces the more specific toggle first; the hold that follows is ignored.
    run({
        {E::ToggleActivated, A::start(Mode::Toggle), Mode::Toggle},
        {E::HoldActivated, std::nullopt, Mode::Toggle},
        {E::HoldDeactivated, std::nullopt, Mode::Toggle},
        {E::ToggleDeactivated, std::nullopt, Mode::Toggle, true},
    });
}

TEST(DictationShortcutSessionControllerTest, NothingStartsWhileTranscribing) {
    run({
        {E::HoldActivated, std::nullopt, std::nullopt, false, true},
        {E::ToggleActivated, std::nullopt, std::nullopt, false, true},
        {E::HoldActivated, A::start(Mode::Hold), Mode::Hold},
        // Once running, transcription of an earlier dictation does not block the stop.
        {E::HoldDeactivated, A::stop(), std::nullopt, false, true},
    });
}

TEST(DictationShortcutSessionControllerTest, PasteAgainNeverChangesTheState) {
    DictationShortcutSessionController armed;
    armed.activeMode = Mode::Toggle;
    armed.toggleStopArmed = true;
    run({{E::CopyAgainTriggered, std::nullopt, std::nullopt}});
    run({{E::CopyAgainTriggered, std::nullopt, Mode::Toggle, true}}, armed);
    DictationShortcutSessionController holding;
    holding.activeMode = Mode::Hold;
    run({{E::CopyAgainTriggered, std::nullopt, Mode::Hold}}, holding);
}

TEST(DictationShortcutSessionControllerTest, OwnerResetReturnsToIdle) {
    DictationShortcutSessionController controller;
    controller.activeMode = Mode::Toggle;
    controller.toggleStopArmed = true;
    controller.reset();
    run({{E::HoldActivated, A::start(Mode::Hold), Mode::Hold}}, controller);
}

} // namespace
} // namespace talvora
