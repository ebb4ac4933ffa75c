#include "ShortcutCore/ShortcutMatcher.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;
using E = ShortcutEvent;
using In = ShortcutInputEvent;
constexpr auto kConsume = ShortcutConsumeDecision::Consume;
constexpr auto kPass = ShortcutConsumeDecision::Passthrough;

// One input and what it must produce.
struct MatchStep {
    std::string what;
    ShortcutInputEvent input;
    std::vector<ShortcutEvent> events;
    ShortcutConsumeDecision decision;
};

ShortcutInputState run(const ShortcutConfiguration& configuration, const std::vector<MatchStep>& steps,
                       ShortcutInputState state = {}) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ShortcutMatchResult result = ShortcutMatcher::reduce(state, step.input, configuration);
        EXPECT_EQ(result.emittedEvents, step.events);
        EXPECT_EQ(result.consumeDecision, step.decision);
        state = result.state;
    }
    return state;
}

ShortcutBinding key(KeyCode code, std::string label, ShortcutModifiers modifiers = {},
                    std::optional<KeyCodeSet> exact = std::nullopt) {
    return {code, std::move(label), modifiers, ShortcutBindingKind::Key, std::nullopt, std::move(exact)};
}

// Hold on Fn, toggle on Command + Fn, no paste again, cancel on Esc.
ShortcutConfiguration fnConfiguration() { return ShortcutConfiguration::standard(); }

// Toggle on Command + Space; the other roles out of the way.
ShortcutConfiguration spaceConfiguration(std::optional<KeyCodeSet> exact = std::nullopt,
                                         ShortcutModifiers permitted = {}) {
    ShortcutConfiguration configuration = ShortcutConfiguration::allDisabled();
    configuration.toggle = key(kSpace, "Space", ShortcutModifiers::command(), std::move(exact));
    configuration.cancel = ShortcutBinding::defaultCancel();
    configuration.permittedAdditionalExactMatchModifiers = permitted;
    return configuration;
}

TEST(ShortcutMatcherTest, FnHoldAndCommandFnToggle) {
    run(fnConfiguration(),
        {
            {"Fn down", In::modifierChanged(kFunction, true), {E::HoldActivated}, kConsume},
            {"Fn up", In::modifierChanged(kFunction, false), {E::HoldDeactivated}, kConsume},
            {"Command alone", In::modifierChanged(kCommand, true), {}, kPass},
            {"Command up", In::modifierChanged(kCommand, false), {}, kPass},
            {"Fn down again", In::modifierChanged(kFunction, true), {E::HoldActivated}, kConsume},
            // A tap during the hold counts once it is let go.
            {"Command while Fn held", In::modifierChanged(kCommand, true), {}, kConsume},
            {"Command up",
             In::modifierChanged(kCommand, false),
             {E::ToggleActivated, E::ToggleDeactivated},
             kConsume},
            {"Option changes nothing for Fn", In::modifierChanged(kOption, true), {}, kPass},
            {"Fn up", In::modifierChanged(kFunction, false), {E::HoldDeactivated}, kConsume},
            {"Option up", In::modifierChanged(kOption, false), {}, kPass},
        });
}

// Command, then Fn: that chord is the tap shortcut, not the hold as well (stopping a hands-free dictation
// with it must not also press the hold); the hold counts again only after Fn was let go.
TEST(ShortcutMatcherTest, OneInputActivatingBothIsTheMoreSpecificOnly) {
    auto state = run(fnConfiguration(),
                     {
                         {"Command first", In::modifierChanged(kCommand, true), {}, kPass},
                         {"then Fn", In::modifierChanged(kFunction, true), {E::ToggleActivated}, kConsume},
                         {"Command up first", In::modifierChanged(kCommand, false), {E::ToggleDeactivated},
                          kConsume},
                         {"Fn alone is no new hold", In::modifierChanged(kFunction, false), {}, kConsume},
                         {"Fn again is the hold", In::modifierChanged(kFunction, true), {E::HoldActivated},
                          kConsume},
                         {"Fn up", In::modifierChanged(kFunction, false), {E::HoldDeactivated}, kConsume},
                     });
    EXPECT_EQ(state, ShortcutInputState{});

    state = run(fnConfiguration(),
                {
                    {"snapshot of both", In::modifierSnapshot({kCommand, kFunction}), {E::ToggleActivated},
                     kConsume},
                    {"same snapshot again", In::modifierSnapshot({kCommand, kFunction}), {}, kPass},
                    {"reset", In::backendReset(), {E::ToggleDeactivated}, kPass},
                });
    EXPECT_EQ(state, ShortcutInputState{});
}

// The tap shortcut pressed during a hold: a tap (let go with nothing else pressed) switches to hands-free,
// reported before the hold's release when both end together; a chord with another key (Super+Space,
// which switches the layout) is no tap, and the hold's release then ends the hold.
TEST(ShortcutMatcherTest, TheTapShortcutDuringAHoldCountsWhenLetGoAlone) {
    struct Case {
        const char* name;
        std::vector<MatchStep> steps;
    };
    const MatchStep fnDown{"Fn down", In::modifierChanged(kFunction, true), {E::HoldActivated}, kConsume};
    const MatchStep commandDown{"Command down", In::modifierChanged(kCommand, true), {}, kConsume};
    const MatchStep spaceDown{"Space down", In::keyChanged(kSpace, true), {}, kPass};
    const MatchStep spaceUp{"Space up", In::keyChanged(kSpace, false), {}, kPass};
    const MatchStep fnUpEndsHold{"Fn up", In::modifierChanged(kFunction, false), {E::HoldDeactivated}, kConsume};
    const Case cases[] = {
        {"tap of Command",
         {fnDown, commandDown,
          {"Command up", In::modifierChanged(kCommand, false), {E::ToggleActivated, E::ToggleDeactivated},
           kConsume},
          fnUpEndsHold}},
        {"Fn let go first",
         {fnDown, commandDown,
          {"Fn up",
           In::modifierChanged(kFunction, false),
           {E::ToggleActivated, E::HoldDeactivated, E::ToggleDeactivated},
           kConsume},
          {"Command up", In::modifierChanged(kCommand, false), {}, kPass}}},
        {"Command+Space",
         {fnDown, commandDown, spaceDown, spaceUp,
          {"Command up", In::modifierChanged(kCommand, false), {}, kConsume}, fnUpEndsHold}},
        {"Command+Space, then Fn let go before Command",
         {fnDown, commandDown, spaceDown, spaceUp, fnUpEndsHold,
          {"Command up", In::modifierChanged(kCommand, false), {}, kPass}}},
        {"Command+Shift",
         {fnDown, commandDown, {"Shift down", In::modifierChanged(kShift, true), {}, kPass},
          {"Shift up", In::modifierChanged(kShift, false), {}, kPass},
          {"Command up", In::modifierChanged(kCommand, false), {}, kConsume}, fnUpEndsHold}},
        {"a chord, then a tap",
         {fnDown, commandDown, spaceDown, spaceUp,
          {"Command up", In::modifierChanged(kCommand, false), {}, kConsume}, commandDown,
          {"Command up", In::modifierChanged(kCommand, false), {E::ToggleActivated, E::ToggleDeactivated},
           kConsume},
          fnUpEndsHold}},
        {"the backend loses the keyboard",
         {fnDown, commandDown, {"reset", In::backendReset(), {E::HoldDeactivated}, kPass}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(fnConfiguration(), c.steps), ShortcutInputState{});
    }
}

TEST(ShortcutMatcherTest, KeyBindingWithModifiersRepeatsAndReleases) {
    run(spaceConfiguration(),
        {
            {"Command down", In::modifierChanged(kCommand, true), {}, kPass},
            {"snapshot", In::modifierSnapshot({kCommand}), {}, kPass},
            {"Space down", In::keyChanged(kSpace, true), {E::ToggleActivated}, kConsume},
            {"auto-repeat", In::keyChanged(kSpace, true, true), {}, kConsume},
            {"Space up", In::keyChanged(kSpace, false), {E::ToggleDeactivated}, kConsume},
            {"Command up", In::modifierChanged(kCommand, false), {}, kPass},
            {"Space alone", In::keyChanged(kSpace, true), {}, kPass},
            {"its repeat", In::keyChanged(kSpace, true, true), {}, kPass},
            {"Space up", In::keyChanged(kSpace, false), {}, kPass},
        });
}

TEST(ShortcutMatcherTest, ReleasingTheModifierFirstEndsTheShortcutAndLetsTheKeyUpThrough) {
    run(spaceConfiguration(),
        {
            {"snapshot", In::modifierSnapshot({kCommand}), {}, kPass},
            {"Space down", In::keyChanged(kSpace, true), {E::ToggleActivated}, kConsume},
            {"Command up", In::modifierChanged(kCommand, false), {E::ToggleDeactivated}, kConsume},
            {"Space up", In::keyChanged(kSpace, false), {}, kPass},
        });
}

TEST(ShortcutMatcherTest, ExtraModifiersAndExactSides) {
    struct Case {
        const char* name;
        ShortcutConfiguration configuration;
        KeyCodeSet held;
        bool active;
    };
    const auto option = ShortcutModifiers::option();
    const Case cases[] = {
        {"extra Shift without exact codes", spaceConfiguration(), {kCommand, kShift}, true},
        {"right Command without exact codes", spaceConfiguration(), {kRightCommand}, true},
        {"exact left Command", spaceConfiguration(KeyCodeSet{kCommand}), {kCommand}, true},
        {"exact left Command, right held", spaceConfiguration(KeyCodeSet{kCommand}), {kRightCommand}, false},
        {"exact left Command, Shift held",
         spaceConfiguration(KeyCodeSet{kCommand}),
         {kCommand, kShift},
         false},
        {"exact left Command, Option not permitted",
         spaceConfiguration(KeyCodeSet{kCommand}),
         {kCommand, kOption},
         false},
        {"exact left Command, Option permitted",
         spaceConfiguration(KeyCodeSet{kCommand}, option),
         {kCommand, kRightOption},
         true},
        {"exact either Command",
         spaceConfiguration(KeyCodeSet{kCommand, kRightCommand}),
         {kRightCommand},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = c.active ? kConsume : kPass;
        const auto activated = c.active ? std::vector<E>{E::ToggleActivated} : std::vector<E>{};
        const auto deactivated = c.active ? std::vector<E>{E::ToggleDeactivated} : std::vector<E>{};
        run(c.configuration, {
                                 {"snapshot", In::modifierSnapshot(c.held), {}, kPass},
                                 {"Space down", In::keyChanged(kSpace, true), activated, decision},
                                 {"Space up", In::keyChanged(kSpace, false), deactivated, decision},
                             });
    }
}

TEST(ShortcutMatcherTest, ModifierChangesOfAnExactBindingAreItsOwnWhileItIsActive) {
    // With exact codes every modifier change concerns the binding: pressing Shift ends it and is
    // swallowed; releasing Shift brings it back.
    run(spaceConfiguration(KeyCodeSet{kCommand}),
        {
            {"snapshot", In::modifierSnapshot({kCommand}), {}, kPass},
            {"Space down", In::keyChanged(kSpace, true), {E::ToggleActivated}, kConsume},
            {"Shift down", In::modifierChanged(kShift, true), {E::ToggleDeactivated}, kConsume},
            {"Shift up", In::modifierChanged(kShift, false), {E::ToggleActivated}, kConsume},
        });
}

TEST(ShortcutMatcherTest, PasteAgainTriggersOncePerPress) {
    ShortcutConfiguration configuration = fnConfiguration();
    configuration.copyAgain = key(kV, "V", ShortcutModifiers::control());
    run(configuration, {
                           {"snapshot", In::modifierSnapshot({kControl}), {}, kPass},
                           {"V down", In::keyChanged(kV, true), {E::CopyAgainTriggered}, kConsume},
                           {"repeat", In::keyChanged(kV, true, true), {}, kConsume},
                           {"V up", In::keyChanged(kV, false), {}, kConsume},
                           {"V down again", In::keyChanged(kV, true), {E::CopyAgainTriggered}, kConsume},
                           {"reset", In::backendReset(), {}, kPass},
                       });
}

TEST(ShortcutMatcherTest, UnrelatedKeysPassThroughUntouched) {
    ShortcutConfiguration configuration = fnConfiguration();
    auto state = run(configuration, {
                                        {"K down", In::keyChanged(kK, true), {}, kPass},
                                        {"Right Option", In::modifierChanged(kRightOption, true), {}, kPass},
                                        {"K up", In::keyChanged(kK, false), {}, kPass},
                                    });
    EXPECT_EQ(state.pressedModifierKeyCodes, KeyCodeSet{kRightOption});
    EXPECT_TRUE(state.pressedKeyCodes.empty());
}

// A release lost while the backend could not observe the keyboard must not keep a shortcut active: the
// backend resynchronises with the keys held now, which releases the rest.
TEST(ShortcutMatcherTest, ResynchronisingReleasesKeysNoLongerHeldAndNeverPressesNewOnes) {
    ShortcutConfiguration f5Hold = ShortcutConfiguration::standard();
    f5Hold.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    auto state =
        run(f5Hold,
            {
                {"F5 down", In::keyChanged(kF5, true), {E::HoldActivated}, kConsume},
                {"gap, F5 released meanwhile", In::keyboardResynchronized({}), {E::HoldDeactivated}, kPass},
                {"late F5 up", In::keyChanged(kF5, false), {}, kPass},
            });
    EXPECT_EQ(state, ShortcutInputState{});

    run(fnConfiguration(),
        {
            {"Fn and Command", In::modifierSnapshot({kCommand, kFunction}), {E::ToggleActivated}, kConsume},
            {"gap, Command released meanwhile",
             In::keyboardResynchronized({kFunction, kK}),
             {E::ToggleDeactivated},
             kPass},
            {"Fn still held", In::keyboardResynchronized({kFunction}), {}, kPass},
            {"Fn up", In::modifierChanged(kFunction, false), {}, kConsume},
            {"Fn pressed during a gap", In::keyboardResynchronized({kFunction}), {}, kPass},
        });
}

TEST(ShortcutMatcherTest, HeldShortcutInputs) {
    struct Case {
        const char* name;
        ShortcutConfiguration configuration;
        ShortcutInputState state;
        bool held;
    };
    ShortcutConfiguration f5 = ShortcutConfiguration::standard();
    f5.hold = ShortcutBinding::forPreset(ShortcutPreset::F5);
    ShortcutConfiguration exact = ShortcutConfiguration::allDisabled();
    exact.copyAgain = key(kV, "V", ShortcutModifiers::command(), KeyCodeSet{kCommand});
    ShortcutConfiguration exactPermitted = exact;
    exactPermitted.permittedAdditionalExactMatchModifiers = ShortcutModifiers::option();
    ShortcutConfiguration escToggle = ShortcutConfiguration::allDisabled();
    escToggle.cancel = ShortcutBinding::defaultCancel();

    const Case cases[] = {
        {"Fn held with the Fn preset", fnConfiguration(), {{}, {kFunction}, false, false, false}, true},
        {"nothing held", fnConfiguration(), {}, false},
        {"Command held, toggle has Command",
         spaceConfiguration(),
         {{}, {kRightCommand}, false, false, false},
         true},
        {"Option held, nothing uses it", fnConfiguration(), {{}, {kOption}, false, false, false}, false},
        {"F5 key held", f5, {{kF5}, {}, false, false, false}, true},
        {"an unrelated key held", f5, {{kK}, {}, false, false, false}, false},
        {"exact side held", exact, {{}, {kCommand}, false, false, false}, true},
        {"other side of an exact binding", exact, {{}, {kRightCommand}, false, false, false}, false},
        {"permitted modifier held", exactPermitted, {{}, {kRightOption}, false, false, false}, true},
        {"cancel key never counts", escToggle, {{kEscape}, {kCommand}, false, false, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.hasPressedShortcutInputs(c.configuration), c.held);
    }
}

} // namespace
} // namespace talvora
