#include "Selection/TransformKeybindingStore.h"
#include "Selection/TransformShortcutCheck.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"
#include "postprocessing/VocabularyTestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::dataOf;
using testing::storedText;
namespace K = ShortcutKeyCode;

constexpr const char* kKey = "transform_keybindings";
const Uuid kFirst = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kSecond = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid kThird = *Uuid::parse("33333333-3333-4333-8333-333333333333");

ShortcutBinding key(KeyCode code, const char* display, ShortcutModifiers modifiers = {}) {
    return ShortcutBinding{code, display, modifiers, ShortcutBindingKind::Key, std::nullopt, std::nullopt};
}
const ShortcutBinding kCtrlK = key(K::kK, "K", ShortcutModifiers::control());
const ShortcutBinding kCtrlShiftK =
    key(K::kK, "K", ShortcutModifiers::control() | ShortcutModifiers::shift());
const ShortcutBinding kCtrlJ = key(K::kJ, "J", ShortcutModifiers::control());

class TransformKeybindingStoreTest : public ::testing::Test {
protected:
    void store(const std::string& text) { defaults.set(kKey, dataOf(text)); }
    int writes() const { return writes_; }

    SettingsStore defaults;
    ManualScheduler main;
    int writes_ = 0;
    Connection watch_ = defaults.observe(kKey, [this](const std::string&) { ++writes_; });
};

TEST_F(TransformKeybindingStoreTest, SetClearAndReloadThroughTheDefaults) {
    TransformKeybindingStore bindings(defaults, main);
    EXPECT_TRUE(bindings.allBindings().empty());
    EXPECT_EQ(bindings.binding(kFirst), std::nullopt);

    int published = 0;
    Connection c = bindings.observeBindings([&](const auto&) { ++published; });
    bindings.setBinding(kCtrlK, kFirst);
    bindings.setBinding(kCtrlJ, kSecond);
    bindings.setBinding(kCtrlShiftK, kFirst); // replaces
    EXPECT_EQ(published, 3);
    EXPECT_EQ(bindings.binding(kFirst), kCtrlShiftK);
    EXPECT_EQ(storedText(defaults, kKey),
              "{\"11111111-1111-4111-8111-111111111111\":" + kCtrlShiftK.encoded() +
                  ",\"22222222-2222-4222-8222-222222222222\":" + kCtrlJ.encoded() + "}");

    TransformKeybindingStore reread(defaults, main);
    EXPECT_EQ(reread.bindings(), bindings.bindings());

    const int before = writes();
    bindings.clearBinding(kThird); // no entry: nothing written, nothing published
    EXPECT_EQ(writes(), before);
    EXPECT_EQ(published, 3);
    bindings.setBinding(ShortcutBinding::disabled(), kThird);
    EXPECT_EQ(writes(), before);

    bindings.setBinding(ShortcutBinding::disabled(), kSecond); // a disabled binding clears
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(bindings.binding(kSecond), std::nullopt);
    ASSERT_EQ(bindings.allBindings().size(), 1u);
    EXPECT_EQ(bindings.allBindings()[0].first, kFirst);
}

TEST_F(TransformKeybindingStoreTest, LoadingKeepsTheReadableEntriesAndSetsTheRestAside) {
    struct Case {
        const char* name;
        std::string stored;
        std::vector<Uuid> loaded;
        bool keptAside;
    };
    const std::string ctrlK = kCtrlK.encoded();
    const Case cases[] = {
        {"lower-case ids", "{\"11111111-1111-4111-8111-111111111111\":" + ctrlK + "}", {kFirst}, false},
        {"disabled entry dropped",
         "{\"11111111-1111-4111-8111-111111111111\":" + ctrlK +
             ",\"22222222-2222-4222-8222-222222222222\":" + ShortcutBinding::disabled().encoded() + "}",
         {kFirst},
         false},
        {"name that is no id",
         "{\"polish\":" + ctrlK + ",\"11111111-1111-4111-8111-111111111111\":" + ctrlK + "}",
         {kFirst},
         true},
        {"binding that does not decode",
         "{\"11111111-1111-4111-8111-111111111111\":" + ctrlK +
             ",\"22222222-2222-4222-8222-222222222222\":{}}",
         {kFirst},
         true},
        {"an array", "[" + ctrlK + "]", {}, true},
        {"not JSON", "{", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        fresh.set(kKey, dataOf(c.stored));
        TransformKeybindingStore bindings(fresh, main);
        std::vector<Uuid> ids;
        for (const auto& [id, binding] : bindings.allBindings()) ids.push_back(id);
        EXPECT_EQ(ids, c.loaded);
        EXPECT_EQ(bindings.unreadableValueKeptAs().has_value(), c.keptAside);
        if (c.keptAside) {
            EXPECT_EQ(storedText(fresh, *bindings.unreadableValueKeptAs()), c.stored);
        }
        EXPECT_EQ(storedText(fresh, kKey), c.stored) << "untouched until the next change";
    }
}

TEST_F(TransformKeybindingStoreTest, TheUnreadableValueIsKeptAsideOnceAndOutlivesTheNextWrite) {
    const std::string damaged = "{\"11111111-1111-4111-8111-111111111111\":" + kCtrlK.encoded() +
                                ",\"22222222-2222-4222-8222-222222222222\":{\"keyCode\":\"x\"}}";
    store(damaged);
    auto copies = [this] {
        std::vector<std::string> kept;
        for (const auto& [key, value] : defaults.snapshot())
            if (key.starts_with(std::string(kKey) + ".unreadable"))
                kept.push_back(storedText(defaults, key).value_or(""));
        return kept;
    };
    { TransformKeybindingStore first(defaults, main); }
    TransformKeybindingStore again(defaults, main);
    EXPECT_EQ(copies(), std::vector<std::string>{damaged}) << "a second start makes no second copy";
    again.setBinding(kCtrlJ, kThird);
    EXPECT_EQ(TransformKeybindingStore(defaults, main).allBindings().size(), 2u);
    EXPECT_EQ(copies(), std::vector<std::string>{damaged}) << "the skipped entry is still there";
}

TEST_F(TransformKeybindingStoreTest, IdsAreWrittenInUpperCase) {
    store("{\"abcdefab-cdef-4abc-8def-abcdefabcdef\":" + kCtrlK.encoded() + "}");
    TransformKeybindingStore bindings(defaults, main);
    bindings.setBinding(kCtrlJ, kFirst);
    EXPECT_NE(storedText(defaults, kKey)->find("\"ABCDEFAB-CDEF-4ABC-8DEF-ABCDEFABCDEF\""),
              std::string::npos);
}

TEST_F(TransformKeybindingStoreTest, ConflictSearchSkipsTheEditedTransformAndFindsOverlappingModifiers) {
    TransformKeybindingStore bindings(defaults, main);
    bindings.setBinding(kCtrlK, kFirst);
    bindings.setBinding(kCtrlJ, kSecond);
    struct Case {
        const char* name;
        ShortcutBinding candidate;
        std::optional<Uuid> excluding;
        std::optional<Uuid> expected;
    };
    const Case cases[] = {
        {"own binding", kCtrlK, kFirst, std::nullopt},
        {"another's binding", kCtrlK, kThird, kFirst},
        {"nothing excluded", kCtrlJ, std::nullopt, kSecond},
        {"more modifiers on the same key fire both", kCtrlShiftK, kThird, kFirst},
        {"other key", key(K::kL, "L", ShortcutModifiers::control()), kThird, std::nullopt},
        {"disabled", ShortcutBinding::disabled(), kThird, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bindings.idOfTransform(c.candidate, c.excluding), c.expected);
    }
}

TEST_F(TransformKeybindingStoreTest, CheckTakesBackShortcutsThatClashAndSaysWhy) {
    const std::vector<NamedDictationShortcut> dictation = {
        {"Hold to Talk", ShortcutBinding::forPreset(ShortcutPreset::FnKey)},
        {"Tap to Toggle", key(K::kSpace, "Space", ShortcutModifiers::control())},
        {"Paste Again", key(K::kV, "V", ShortcutModifiers::control() | ShortcutModifiers::option())},
        {"Cancel", ShortcutBinding::defaultCancel()},
    };
    const ShortcutBinding bareModifier{K::kRightOption, "Right Alt", {}, ShortcutBindingKind::ModifierKey,
                                       std::nullopt,    std::nullopt};
    struct Case {
        const char* name;
        std::optional<ShortcutBinding> recorded;
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {"cleared", std::nullopt, std::nullopt},
        {"disabled", ShortcutBinding::disabled(), std::nullopt},
        {"free", key(K::kP, "P", ShortcutModifiers::control() | ShortcutModifiers::option()), std::nullopt},
        {"modifier keys only", bareModifier,
         "Choose a shortcut that includes a regular key \u2014 bare modifier keys clash with dictation."},
        {"toggle", key(K::kSpace, "Space", ShortcutModifiers::control()),
         "That shortcut is already your Tap to Toggle dictation shortcut."},
        {"toggle with one more modifier",
         key(K::kSpace, "Space", ShortcutModifiers::control() | ShortcutModifiers::shift()),
         "That shortcut is already your Tap to Toggle dictation shortcut."},
        {"paste again", key(K::kV, "V", ShortcutModifiers::control() | ShortcutModifiers::option()),
         "That shortcut is already your Paste Again dictation shortcut."},
        {"escape with a modifier is still taken by cancel",
         key(K::kEscape, "Esc", ShortcutModifiers::command()),
         "That shortcut is already your Cancel dictation shortcut."},
        {"another transform's", kCtrlK, "That shortcut is already assigned to another transform."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore fresh;
        TransformKeybindingStore bindings(fresh, main);
        bindings.setBinding(kCtrlK, kSecond);
        if (c.recorded) bindings.setBinding(*c.recorded, kFirst); // the row stores first, then asks
        EXPECT_EQ(checkTransformShortcut(c.recorded, kFirst, dictation, bindings), c.warning);
        const bool kept = c.recorded && c.recorded->isEnabled() && !c.warning;
        EXPECT_EQ(bindings.binding(kFirst).has_value(), kept);
        EXPECT_EQ(bindings.binding(kSecond), kCtrlK) << "the other transform keeps its shortcut";
    }
}

TEST_F(TransformKeybindingStoreTest, ACheckAgainstTheFirstConflictingDictationShortcutInOrder) {
    const ShortcutBinding shared = key(K::kD, "D", ShortcutModifiers::control());
    const std::vector<NamedDictationShortcut> dictation = {
        {"Hold to Talk", ShortcutBinding::disabled()},
        {"Tap to Toggle", shared},
        {"Paste Again", shared},
        {"Cancel", ShortcutBinding::defaultCancel()},
    };
    TransformKeybindingStore bindings(defaults, main);
    bindings.setBinding(shared, kFirst);
    EXPECT_EQ(checkTransformShortcut(shared, kFirst, dictation, bindings),
              "That shortcut is already your Tap to Toggle dictation shortcut.");
}

} // namespace
} // namespace talvora
