#include "ShortcutCore/ShortcutBinding.h"

#include "ShortcutCore/ShortcutKeyCode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;

const ShortcutModifiers kCmd = ShortcutModifiers::command();
const ShortcutModifiers kShiftMod = ShortcutModifiers::shift();
const ShortcutModifiers kOpt = ShortcutModifiers::option();

ShortcutBinding keyBinding(KeyCode code, std::string label, ShortcutModifiers modifiers = {},
                           std::optional<KeyCodeSet> exact = std::nullopt) {
    return {code, std::move(label), modifiers, ShortcutBindingKind::Key, std::nullopt, std::move(exact)};
}

KeyInputEvent keyDown(KeyCode code, std::string characters, bool isRepeat = false) {
    return {KeyInputEvent::Type::KeyDown, code, 0, isRepeat, std::move(characters)};
}

// ---- Presets and fixed bindings ----

TEST(ShortcutBindingTest, PresetsAndFixedBindingsAreTheDocumentedValues) {
    EXPECT_EQ(ShortcutBinding::forPreset(ShortcutPreset::FnKey),
              (ShortcutBinding{
                  63, "Fn", {}, ShortcutBindingKind::ModifierKey, ShortcutPreset::FnKey, std::nullopt}));
    EXPECT_EQ(ShortcutBinding::forPreset(ShortcutPreset::RightOption),
              (ShortcutBinding{61,
                               "Right Option",
                               {},
                               ShortcutBindingKind::ModifierKey,
                               ShortcutPreset::RightOption,
                               std::nullopt}));
    EXPECT_EQ(ShortcutBinding::forPreset(ShortcutPreset::F5),
              (ShortcutBinding{96, "F5", {}, ShortcutBindingKind::Key, ShortcutPreset::F5, std::nullopt}));
    EXPECT_EQ(ShortcutBinding::defaultToggle(),
              (ShortcutBinding{63, "Fn", kCmd, ShortcutBindingKind::ModifierKey, ShortcutPreset::FnKey,
                               std::nullopt}));
    EXPECT_EQ(ShortcutBinding::defaultCancel(), keyBinding(53, "Esc"));
    EXPECT_EQ(
        ShortcutBinding::disabled(),
        (ShortcutBinding{0, "Disabled", {}, ShortcutBindingKind::Disabled, std::nullopt, std::nullopt}));
    // The controller derives the first-run toggle from the hold preset this way.
    EXPECT_EQ(ShortcutBinding::forPreset(ShortcutPreset::FnKey).withAddedModifiers(kCmd),
              ShortcutBinding::defaultToggle());
}

TEST(ShortcutBindingTest, RawValuesOfKindsAndPresets) {
    EXPECT_EQ(rawValue(ShortcutBindingKind::Disabled), "disabled");
    EXPECT_EQ(rawValue(ShortcutBindingKind::Key), "key");
    EXPECT_EQ(rawValue(ShortcutBindingKind::ModifierKey), "modifierKey");
    EXPECT_EQ(shortcutBindingKindFromRaw("modifierkey"), std::nullopt);
    std::vector<std::string> raws;
    for (auto preset : kShortcutPresets) {
        raws.emplace_back(rawValue(preset));
        EXPECT_EQ(shortcutPresetFromRaw(rawValue(preset)), preset);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"fn", "rightOption", "f5"}));
    EXPECT_EQ(shortcutPresetFromRaw("fnKey"), std::nullopt);
}

// ---- JSON ----

TEST(ShortcutBindingTest, EncodesTheStoredKeysInOrderAndLeavesAbsentOnesOut) {
    EXPECT_EQ(ShortcutBinding::forPreset(ShortcutPreset::FnKey).encoded(),
              R"({"keyCode":63,"keyDisplay":"Fn","modifiers":0,"kind":"modifierKey","preset":"fn"})");
    EXPECT_EQ(ShortcutBinding::disabled().encoded(),
              R"({"keyCode":0,"keyDisplay":"Disabled","modifiers":0,"kind":"disabled"})");
    EXPECT_EQ(
        keyBinding(kSlash, "/", kCmd | kShiftMod, KeyCodeSet{56, 54}).encoded(),
        R"({"keyCode":44,"keyDisplay":"\/","modifiers":9,"kind":"key","exactModifierKeyCodes":[54,56]})");
    EXPECT_EQ(keyBinding(kK, "K", {}, KeyCodeSet{}).encoded(),
              R"({"keyCode":40,"keyDisplay":"K","modifiers":0,"kind":"key","exactModifierKeyCodes":[]})");
}

TEST(ShortcutBindingTest, DecodingNeedsTheFourRequiredKeysWithTheirTypes) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<ShortcutBinding> expected;
    };
    const ShortcutBinding k = keyBinding(kK, "K", kCmd);
    const Case cases[] = {
        {"minimal", R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key"})", k},
        {"null optionals",
         R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key","preset":null,)"
         R"("exactModifierKeyCodes":null})",
         k},
        {"unknown keys ignored", R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key","extra":[1]})",
         k},
        {"whole number with a fraction", R"({"keyCode":40.0,"keyDisplay":"K","modifiers":1,"kind":"key"})",
         k},
        {"preset and exact codes",
         R"({"keyCode":61,"keyDisplay":"Right Option","modifiers":0,"kind":"modifierKey","preset":"rightOption",)"
         R"("exactModifierKeyCodes":[61,61,58]})",
         ShortcutBinding{61,
                         "Right Option",
                         {},
                         ShortcutBindingKind::ModifierKey,
                         ShortcutPreset::RightOption,
                         KeyCodeSet{58, 61}}},
        {"unknown modifier bits kept", R"({"keyCode":40,"keyDisplay":"K","modifiers":33,"kind":"key"})",
         keyBinding(kK, "K", ShortcutModifiers(33))},
        {"no keyCode", R"({"keyDisplay":"K","modifiers":1,"kind":"key"})", std::nullopt},
        {"no keyDisplay", R"({"keyCode":40,"modifiers":1,"kind":"key"})", std::nullopt},
        {"no modifiers", R"({"keyCode":40,"keyDisplay":"K","kind":"key"})", std::nullopt},
        {"no kind", R"({"keyCode":40,"keyDisplay":"K","modifiers":1})", std::nullopt},
        {"unknown kind", R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"chord"})", std::nullopt},
        {"unknown preset", R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key","preset":"f6"})",
         std::nullopt},
        {"key code as text", R"({"keyCode":"40","keyDisplay":"K","modifiers":1,"kind":"key"})", std::nullopt},
        {"key code above 16 bits", R"({"keyCode":65536,"keyDisplay":"K","modifiers":1,"kind":"key"})",
         std::nullopt},
        {"negative key code", R"({"keyCode":-1,"keyDisplay":"K","modifiers":1,"kind":"key"})", std::nullopt},
        {"fractional key code", R"({"keyCode":40.5,"keyDisplay":"K","modifiers":1,"kind":"key"})",
         std::nullopt},
        {"numeric label", R"({"keyCode":40,"keyDisplay":4,"modifiers":1,"kind":"key"})", std::nullopt},
        {"exact codes not a list",
         R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key","exactModifierKeyCodes":55})",
         std::nullopt},
        {"exact code out of range",
         R"({"keyCode":40,"keyDisplay":"K","modifiers":1,"kind":"key","exactModifierKeyCodes":[55,-3]})",
         std::nullopt},
        {"not an object", R"([40,"K",1,"key"])", std::nullopt},
        {"not JSON", "keyCode=40", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutBinding::decode(std::string_view(c.json)), c.expected);
    }
}

TEST(ShortcutBindingTest, EveryBindingSurvivesEncodingAndDecoding) {
    const ShortcutBinding bindings[] = {
        ShortcutBinding::disabled(),
        ShortcutBinding::forPreset(ShortcutPreset::FnKey),
        ShortcutBinding::defaultToggle(),
        ShortcutBinding::forPreset(ShortcutPreset::F5),
        keyBinding(kBackslash, "\\", kCmd | kOpt, KeyCodeSet{55, 61}),
        keyBinding(kK, "Ķ", {}, KeyCodeSet{}),
    };
    for (const auto& binding : bindings) {
        SCOPED_TRACE(binding.encoded());
        EXPECT_EQ(ShortcutBinding::decode(binding.encodedData()), binding);
    }
}

// ---- Labels and display names ----

TEST(ShortcutBindingTest, KeyLabelsComeFromTheTablesThenFromTheCharacters) {
    struct Case {
        KeyCode code;
        std::optional<std::string> characters; // nothing: no event
        std::string label;
    };
    const Case cases[] = {
        {kSpace, "x", "Space"},
        {k5, std::nullopt, "5"},
        {kBackslash, std::nullopt, "\\"},
        {kGrave, std::nullopt, "`"},
        {kReturn, std::nullopt, "↩"},
        {kForwardDelete, std::nullopt, "Del"},
        {kPageDown, std::nullopt, "Pg Down"},
        {kF20, std::nullopt, "F20"},
        {kF5, "€", "F5"},
        {kRightOption, std::nullopt, "Right Option"},
        {kFunction, std::nullopt, "Fn"},
        {kK, "k", "K"},
        {kK, " k\n", "K"},
        {kK, "ab", "ab"},
        {kK, "   ", ""},
        {kK, std::nullopt, ""},
        {kE, "é", "É"},
        {kCapsLock, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.characters.value_or("<no event>"));
        if (c.characters) {
            KeyInputEvent event = keyDown(c.code, *c.characters);
            EXPECT_EQ(ShortcutBinding::displayLabel(c.code, &event), c.label);
        } else {
            EXPECT_EQ(ShortcutBinding::displayLabel(c.code), c.label);
        }
    }
}

TEST(ShortcutBindingTest, DisplayNamesShowModifierSidesThenTheKey) {
    struct Case {
        ShortcutBinding binding;
        std::string name;
    };
    const Case cases[] = {
        {ShortcutBinding::disabled(), "Disabled"},
        {ShortcutBinding::forPreset(ShortcutPreset::FnKey), "Fn"},
        {ShortcutBinding::defaultToggle(), "Super + Fn"},
        {ShortcutBinding::forPreset(ShortcutPreset::RightOption), "Right Alt"},
        {ShortcutBinding::forPreset(ShortcutPreset::F5), "F5"},
        {ShortcutBinding::defaultCancel(), "Esc"},
        {keyBinding(kK, "K", kCmd | kShiftMod, KeyCodeSet{55, 56}), "Super + Shift + K"},
        {keyBinding(kK, "K", kCmd, KeyCodeSet{54}), "Right Super + K"},
        {keyBinding(kK, "K", kCmd, KeyCodeSet{54, 55}), "Super + K"},
        // Exact sides are listed even when the logical modifier is missing; the order is fixed.
        {keyBinding(kK, "K", {}, KeyCodeSet{60, 62, 63, 12}), "Right Ctrl + Right Shift + Fn + K"},
        {keyBinding(kF5, "F5", ShortcutModifiers::function() | ShortcutModifiers::control()),
         "Ctrl + Fn + F5"},
        {ShortcutBinding{61, "Right Option", kCmd, ShortcutBindingKind::ModifierKey, std::nullopt,
                         KeyCodeSet{55, 61}},
         "Super + Right Alt"},
        // A modifier-key binding's own key is never listed among its modifiers.
        {ShortcutBinding{
             61, "Right Option", {}, ShortcutBindingKind::ModifierKey, std::nullopt, KeyCodeSet{61}},
         "Right Alt"},
        // A key label the tables do not know comes from the stored display.
        {ShortcutBinding{70, "X", {}, ShortcutBindingKind::ModifierKey, std::nullopt, std::nullopt}, "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.binding.displayName(), c.name);
    }
}

TEST(ShortcutBindingTest, IdentifierJoinsKindKeyModifiersPresetAndOrderedExactCodes) {
    EXPECT_EQ(ShortcutBinding::defaultToggle().id(), "modifierKey:63:1:fn:");
    EXPECT_EQ(ShortcutBinding::disabled().id(), "disabled:0:0:custom:");
    EXPECT_EQ(keyBinding(kK, "K", kCmd | kOpt | kShiftMod, KeyCodeSet{56, 61, 55, 12}).id(),
              "key:40:13:custom:55,61,56");
}

// ---- Key-code helpers ----

TEST(ShortcutBindingTest, ModifierKeyCodesAndTheirLogicalModifiers) {
    EXPECT_EQ(ShortcutBinding::modifierKeyCodes(), (KeyCodeSet{54, 55, 56, 58, 59, 60, 61, 62, 63}));
    EXPECT_EQ(ShortcutBinding::modifierForKeyCode(62), ShortcutModifiers::control());
    EXPECT_EQ(ShortcutBinding::modifierForKeyCode(63), ShortcutModifiers::function());
    EXPECT_EQ(ShortcutBinding::modifierForKeyCode(kCapsLock), std::nullopt);
    EXPECT_EQ(ShortcutBinding::modifiersFor({55, 54, 61}), kCmd | kOpt);
    EXPECT_EQ(ShortcutBinding::modifiersFor({kCapsLock, kK}), ShortcutModifiers::none());
    EXPECT_EQ(ShortcutBinding::matchingModifierKeyCodes(kCmd | ShortcutModifiers::function()),
              (KeyCodeSet{54, 55, 63}));
    EXPECT_EQ(ShortcutBinding::matchingModifierKeyCodes({}), KeyCodeSet{});
    EXPECT_EQ(ShortcutBinding::normalizedExactModifierKeyCodes(KeyCodeSet{12, 13}), std::nullopt);
    EXPECT_EQ(ShortcutBinding::normalizedExactModifierKeyCodes(KeyCodeSet{}), std::nullopt);
    EXPECT_EQ(ShortcutBinding::normalizedExactModifierKeyCodes(KeyCodeSet{12, 57, 60}), (KeyCodeSet{60}));
    EXPECT_EQ(ShortcutBinding::orderedExactModifierKeyCodes({63, 60, 56, 61, 58, 62, 59, 54, 55, 1}),
              (std::vector<KeyCode>{55, 54, 59, 62, 58, 61, 56, 60, 63}));
}

// ---- Building from captured keys ----

TEST(ShortcutBindingTest, KeyBindingFromAKeyDownRemembersTheHeldSides) {
    auto captured = ShortcutBinding::from(keyDown(kK, "k"), {55, 56});
    ASSERT_TRUE(captured);
    EXPECT_EQ(*captured, keyBinding(kK, "K", kCmd | kShiftMod, KeyCodeSet{55, 56}));
    EXPECT_EQ(captured->displayName(), "Super + Shift + K");

    auto bare = ShortcutBinding::from(keyDown(kF5, ""), {kCapsLock});
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, keyBinding(kF5, "F5")); // no modifier held: no exact codes at all

    EXPECT_EQ(ShortcutBinding::from(keyDown(kK, "k", /*isRepeat=*/true), {}), std::nullopt);
    EXPECT_EQ(ShortcutBinding::from(keyDown(kRightOption, ""), {61}), std::nullopt);
    EXPECT_EQ(ShortcutBinding::from(keyDown(kK, "  "), {55}), std::nullopt);
}

TEST(ShortcutBindingTest, ModifierKeyBindingNeedsItsKeyHeldAndOtherModifiersUnlessBareIsAllowed) {
    EXPECT_EQ(ShortcutBinding::fromModifierKeyCode(61, {61}, false), std::nullopt);
    EXPECT_EQ(ShortcutBinding::fromModifierKeyCode(61, {55}, true), std::nullopt); // own key not held
    EXPECT_EQ(ShortcutBinding::fromModifierKeyCode(kK, {kK, 55}, true), std::nullopt);
    EXPECT_EQ(ShortcutBinding::fromModifierKeyCode(61, {61}, true),
              (ShortcutBinding{
                  61, "Right Option", {}, ShortcutBindingKind::ModifierKey, std::nullopt, KeyCodeSet{61}}));
    auto withCommand = ShortcutBinding::fromModifierKeyCode(61, {61, 55}, false);
    ASSERT_TRUE(withCommand);
    EXPECT_EQ(*withCommand, (ShortcutBinding{61, "Right Option", kCmd, ShortcutBindingKind::ModifierKey,
                                             std::nullopt, KeyCodeSet{55, 61}}));
    EXPECT_EQ(withCommand->displayName(), "Super + Right Alt");
}

// ---- Stored form and added modifiers ----

TEST(ShortcutBindingTest, StoredFormKeepsModifierCodesOnlyAndAddsTheirModifiers) {
    EXPECT_EQ(keyBinding(kK, "K", {}, KeyCodeSet{54, 12}).normalizedForStorageMigration(),
              keyBinding(kK, "K", kCmd, KeyCodeSet{54}));
    EXPECT_EQ(keyBinding(kK, "K", kCmd, KeyCodeSet{12}).normalizedForStorageMigration(),
              keyBinding(kK, "K", kCmd));
    // A modifier-key binding's own key adds nothing.
    const ShortcutBinding rightOption{61,           "Right Option",    {}, ShortcutBindingKind::ModifierKey,
                                      std::nullopt, KeyCodeSet{61, 56}};
    EXPECT_EQ(rightOption.normalizedForStorageMigration().modifiers, kShiftMod);
    // Already normalised bindings come back unchanged.
    for (const auto& binding : {ShortcutBinding::defaultToggle(), ShortcutBinding::disabled(),
                                keyBinding(kK, "K", kCmd | kShiftMod, KeyCodeSet{55, 56})})
        EXPECT_EQ(binding.normalizedForStorageMigration(), binding);
}

TEST(ShortcutBindingTest, AddedModifiersAcceptEitherSideWhenExactCodesAreRecorded) {
    const ShortcutBinding rightOption{61,           "Right Option", {}, ShortcutBindingKind::ModifierKey,
                                      std::nullopt, KeyCodeSet{61}};
    EXPECT_EQ(rightOption.withAddedModifiers(kCmd).exactModifierKeyCodes, (KeyCodeSet{54, 55, 61}));
    EXPECT_EQ(rightOption.withAddedModifiers(kCmd).modifiers, kCmd);
    EXPECT_EQ(keyBinding(kK, "K").withAddedModifiers(kCmd), keyBinding(kK, "K", kCmd));
    EXPECT_EQ(keyBinding(kK, "K", {}, KeyCodeSet{}).withAddedModifiers(kCmd).exactModifierKeyCodes,
              KeyCodeSet{});
    EXPECT_EQ(ShortcutBinding::disabled().withAddedModifiers(kCmd), ShortcutBinding::disabled());
}

// ---- Exact-side rule ----

TEST(ShortcutBindingTest, ExactSideRule) {
    struct Case {
        KeyCodeSet exact;
        KeyCodeSet held;
        ShortcutModifiers permitted;
        bool matches;
    };
    const Case cases[] = {
        {{55}, {55}, {}, true},
        {{55}, {54}, {}, false},
        {{55}, {54, 55}, {}, false},
        {{54, 55}, {54}, {}, true},
        {{54, 55}, {55}, {}, true},
        {{54, 55}, {54, 55}, {}, true},
        {{54, 55}, {}, {}, false},
        {{55}, {55, 58}, {}, false},
        {{55}, {55, 58}, kOpt, true},
        {{55}, {55, 61}, kOpt, true},
        {{55}, {55, 58}, kShiftMod, false},
        {{}, {}, {}, true},
        {{}, {56}, {}, false},
        {{63}, {63}, {}, true},
        {{12}, {}, {}, true}, // codes that are not modifiers do not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.exact) + " held " + ::testing::PrintToString(c.held));
        EXPECT_EQ(ShortcutBinding::exactModifierKeyCodesMatch(c.held, c.exact, c.permitted), c.matches);
    }
    EXPECT_TRUE(ShortcutBinding::exactModifierKeyCodesMatch({}, std::nullopt, {}));
}

// ---- Conflicts ----

TEST(ShortcutBindingTest, ConflictNeedsSameKindKeySpecificityAndASharedHeldSet) {
    struct Case {
        const char* name;
        ShortcutBinding a;
        ShortcutBinding b;
        bool conflicts;
    };
    const auto fn = ShortcutBinding::forPreset(ShortcutPreset::FnKey);
    const auto f5 = ShortcutBinding::forPreset(ShortcutPreset::F5);
    const Case cases[] = {
        {"a preset with itself", fn, fn, true},
        {"F5 with itself", f5, f5, true},
        {"disabled with itself", ShortcutBinding::disabled(), ShortcutBinding::disabled(), false},
        {"Fn and Command + Fn", fn, ShortcutBinding::defaultToggle(), false},
        {"F5 and Fn", f5, fn, false},
        {"F5 and Command + F5 (legacy defaults)", f5, f5.withAddedModifiers(kCmd), false},
        {"left and right Command recorded exactly", keyBinding(kK, "K", kCmd, KeyCodeSet{55}),
         keyBinding(kK, "K", kCmd, KeyCodeSet{54}), false},
        {"exact left Command and any Command", keyBinding(kK, "K", kCmd, KeyCodeSet{55}),
         keyBinding(kK, "K", kCmd), true},
        {"Command + K and Shift + K", keyBinding(kK, "K", kCmd), keyBinding(kK, "K", kShiftMod), true},
        {"exact Command + K and exact Shift + K", keyBinding(kK, "K", kCmd, KeyCodeSet{55}),
         keyBinding(kK, "K", kShiftMod, KeyCodeSet{56}), false},
        {"different keys", keyBinding(kK, "K", kCmd), keyBinding(kJ, "J", kCmd), false},
        {"same key, different kinds",
         ShortcutBinding{61, "Right Option", {}, ShortcutBindingKind::Key, {}, {}},
         ShortcutBinding::forPreset(ShortcutPreset::RightOption), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.conflicts(c.b), c.conflicts);
        EXPECT_EQ(c.b.conflicts(c.a), c.conflicts);
    }
}

// Bindings watched by separate matchers fire together whenever one held set activates both; there
// is no "more specific wins" between them.
TEST(ShortcutBindingTest, FiringTogetherIgnoresSpecificity) {
    struct Case {
        const char* name;
        ShortcutBinding a;
        ShortcutBinding b;
        bool together;
    };
    const Case cases[] = {
        {"Command + K and Command + Shift + K", keyBinding(kK, "K", kCmd),
         keyBinding(kK, "K", kCmd | kShiftMod), true},
        {"K and Command + K", keyBinding(kK, "K", {}), keyBinding(kK, "K", kCmd), true},
        {"exact left Command and exact right Command", keyBinding(kK, "K", kCmd, KeyCodeSet{55}),
         keyBinding(kK, "K", kCmd, KeyCodeSet{54}), false},
        {"exact Command + K and Command + Shift + K", keyBinding(kK, "K", kCmd, KeyCodeSet{55}),
         keyBinding(kK, "K", kCmd | kShiftMod), false},
        {"different keys", keyBinding(kK, "K", kCmd), keyBinding(kJ, "J", kCmd), false},
        {"disabled", ShortcutBinding::disabled(), ShortcutBinding::disabled(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.firesTogetherWith(c.b), c.together);
        EXPECT_EQ(c.b.firesTogetherWith(c.a), c.together);
    }
}

// The cancel key is taken before the matcher sees the key-down: a cancel binding hides every binding
// on its key that is at least as specific, which the plain rule (equal specificity only) misses.
TEST(ShortcutBindingTest, CancelBindingConflictsWithTheBindingsItWouldSwallow) {
    struct Case {
        const char* name;
        ShortcutBinding cancel;
        ShortcutBinding other;
        bool conflicts;
    };
    const auto esc = ShortcutBinding::defaultCancel();
    const Case cases[] = {
        {"Esc hides Command + Esc", esc, keyBinding(kEscape, "Esc", kCmd), true},
        {"Esc hides exact Shift + Esc", esc, keyBinding(kEscape, "Esc", kShiftMod, KeyCodeSet{56}), true},
        {"Esc and Esc", esc, esc, true},
        {"Command + Esc leaves plain Esc reachable", keyBinding(kEscape, "Esc", kCmd), esc, false},
        {"Shift + Esc and Command + Esc both match with both held", keyBinding(kEscape, "Esc", kShiftMod),
         keyBinding(kEscape, "Esc", kCmd), true},
        // The cancel road does not look at sides: a right-Command cancel also takes left Command + Esc.
        {"exact right Command cancel and exact left Command toggle",
         keyBinding(kEscape, "Esc", kCmd, KeyCodeSet{54}), keyBinding(kEscape, "Esc", kCmd, KeyCodeSet{55}),
         true},
        {"Shift + Esc never matches with exactly left Command held", keyBinding(kEscape, "Esc", kShiftMod),
         keyBinding(kEscape, "Esc", kCmd, KeyCodeSet{55}), false},
        {"other keys are untouched", esc, ShortcutBinding::forPreset(ShortcutPreset::F5), false},
        {"a disabled binding never conflicts", esc, ShortcutBinding::disabled(), false},
        {"a cancel binding that is not a key takes nothing",
         ShortcutBinding{53, "Esc", {}, ShortcutBindingKind::Disabled, {}, {}},
         keyBinding(kEscape, "Esc", kCmd), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cancel.conflicts(c.other, ShortcutRole::Cancel, ShortcutRole::Toggle), c.conflicts);
        EXPECT_EQ(c.other.conflicts(c.cancel, ShortcutRole::CopyAgain, ShortcutRole::Cancel), c.conflicts);
    }
    // Between matcher roles the plain rule applies: both bindings fire, the more specific first.
    EXPECT_FALSE(esc.conflicts(keyBinding(kEscape, "Esc", kCmd), ShortcutRole::Hold, ShortcutRole::Toggle));
    EXPECT_FALSE(esc.conflicts(keyBinding(kEscape, "Esc", kCmd)));
}

TEST(ShortcutBindingTest, CancelKeyMatchesItsKeyWithAtLeastItsModifiersWhateverTheSides) {
    const auto cancel = keyBinding(kEscape, "Esc", kCmd, KeyCodeSet{55});
    EXPECT_TRUE(ShortcutBinding::cancelKeyMatches(cancel, kEscape, {54}));
    EXPECT_TRUE(ShortcutBinding::cancelKeyMatches(cancel, kEscape, {55, 56}));
    EXPECT_FALSE(ShortcutBinding::cancelKeyMatches(cancel, kEscape, {}));
    EXPECT_FALSE(ShortcutBinding::cancelKeyMatches(cancel, kK, {55}));
    EXPECT_FALSE(ShortcutBinding::cancelKeyMatches(ShortcutBinding::disabled(), 0, {}));
}

} // namespace
} // namespace talvora
