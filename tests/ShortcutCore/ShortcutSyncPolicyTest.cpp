#include "ShortcutCore/ShortcutSyncPolicy.h"

#include "ShortcutCore/ShortcutBinding.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace talvora {
namespace {

using namespace ShortcutKeyCode;
using Bytes = std::map<std::string, Data>;

Data bytes(const ShortcutBinding& binding) { return binding.encodedData(); }
using testing::bytes;

const ShortcutBinding fnPreset = ShortcutBinding::forPreset(ShortcutPreset::FnKey);
const ShortcutBinding f5Preset = ShortcutBinding::forPreset(ShortcutPreset::F5);
const ShortcutBinding toggleDefault = ShortcutBinding::defaultToggle();
const ShortcutBinding escCancel = ShortcutBinding::defaultCancel();
const ShortcutBinding commandEsc{kEscape, "Esc", ShortcutModifiers::command(), ShortcutBindingKind::Key,
                                 {},      {}};

TEST(ShortcutSyncPolicyTest, BindingKeysInOrder) {
    EXPECT_STREQ(ShortcutSyncPolicy::bindingKeys[0], "hold_shortcut");
    EXPECT_STREQ(ShortcutSyncPolicy::bindingKeys[1], "toggle_shortcut");
    EXPECT_STREQ(ShortcutSyncPolicy::bindingKeys[2], "cancel_shortcut");
    EXPECT_STREQ(ShortcutSyncPolicy::bindingKeys[3], "copy_again_shortcut");
}

TEST(ShortcutSyncPolicyTest, PulledValuesApplyOnlyWhenTheResultingBindingsAreConsistent) {
    struct Case {
        const char* name;
        Bytes pulled;
        Bytes local;
        bool canApply;
    };
    const Bytes localDefaults{{"hold_shortcut", bytes(fnPreset)},
                              {"toggle_shortcut", bytes(toggleDefault)},
                              {"cancel_shortcut", bytes(escCancel)}};
    const Case cases[] = {
        {"nothing anywhere", {}, {}, true},
        {"nothing pulled", {}, localDefaults, true},
        {"a new hold that fits", {{"hold_shortcut", bytes(f5Preset)}}, localDefaults, true},
        {"pulled hold equal to the local toggle",
         {{"hold_shortcut", bytes(toggleDefault)}},
         localDefaults,
         false},
        {"pulled toggle equal to the pulled hold",
         {{"hold_shortcut", bytes(f5Preset)}, {"toggle_shortcut", bytes(f5Preset)}},
         localDefaults,
         false},
        {"pulled pair replaces a local pair",
         {{"hold_shortcut", bytes(f5Preset)},
          {"toggle_shortcut", bytes(f5Preset.withAddedModifiers(ShortcutModifiers::command()))}},
         localDefaults,
         true},
        {"pulled cancel on the hold key",
         {{"cancel_shortcut", bytes(f5Preset)}},
         {{"hold_shortcut", bytes(f5Preset)}},
         false},
        {"pulled cancel on the toggle binding",
         {{"cancel_shortcut", bytes(commandEsc)}},
         {{"toggle_shortcut", bytes(commandEsc)}},
         false},
        // The cancel key would swallow every Command + Esc before the toggle could see it.
        {"cancel on Esc hides a toggle on Command + Esc",
         {{"toggle_shortcut", bytes(commandEsc)}},
         localDefaults,
         false},
        {"a cancel that is not a key runs as Esc",
         {{"cancel_shortcut", bytes(fnPreset)}, {"toggle_shortcut", bytes(commandEsc)}},
         {},
         false},
        // Paste again is held to the same rules as the other roles.
        {"paste again on the hold key", {{"copy_again_shortcut", bytes(fnPreset)}}, localDefaults, false},
        {"paste again on the cancel key", {{"copy_again_shortcut", bytes(escCancel)}}, localDefaults, false},
        {"paste again elsewhere", {{"copy_again_shortcut", bytes(f5Preset)}}, localDefaults, true},
        // Bytes the controller cannot read would replace a working binding by its default.
        {"pulled hold that cannot be read",
         {{"hold_shortcut", bytes("{\"keyCode\":63}")}},
         localDefaults,
         false},
        {"pulled copy-again that cannot be read", {{"copy_again_shortcut", bytes("")}}, {}, false},
        // An unreadable local value is what the controller already replaced; it is not checked.
        {"unreadable local hold",
         {{"toggle_shortcut", bytes(fnPreset)}},
         {{"hold_shortcut", bytes("garbage")}},
         true},
        {"keys outside the four are ignored", {{"sound_volume", bytes("x")}}, localDefaults, true},
        // Stored forms are compared as the controller loads them (normalised).
        {"exact Command codes without the modifier bit",
         {{"toggle_shortcut",
           bytes(ShortcutBinding{
               kF5, "F5", {}, ShortcutBindingKind::Key, std::nullopt, KeyCodeSet{kCommand}})}},
         {{"hold_shortcut",
           bytes(ShortcutBinding{kF5, "F5", ShortcutModifiers::command(), ShortcutBindingKind::Key,
                                 std::nullopt, KeyCodeSet{kCommand}})}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutSyncPolicy::canApplyPulledBindings(c.pulled, c.local), c.canApply);
    }
}

} // namespace
} // namespace talvora
