#include "ui/dashboard/DashboardTransforms.h"

#include "Selection/TransformStore.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "foundation/ManualScheduler.h"

#include <gtest/gtest.h>

#include <set>

namespace talvora {
namespace {

using namespace DashboardTransforms;

const Uuid kPolish = TransformStore::builtIns()[0].id;
const Uuid kPrompt = TransformStore::builtIns()[1].id;
const Uuid kMine = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kEditor = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid kFresh = *Uuid::parse("33333333-3333-4333-8333-333333333333");

std::vector<std::string> names(const std::vector<Transform>& transforms) {
    std::vector<std::string> out;
    for (const auto& t : transforms) out.push_back(t.name);
    return out;
}

TEST(DashboardTransformsTest, CardsListBuiltInsFirstWithTheirShortcutsAndUniqueKeys) {
    SettingsStore defaults;
    ManualScheduler main;
    TransformKeybindingStore bindings(defaults, main);
    const ShortcutBinding ctrlP{ShortcutKeyCode::kP, "P", ShortcutModifiers::control(), ShortcutBindingKind::Key,
                                std::nullopt, std::nullopt};
    bindings.setBinding(ctrlP, kMine);
    // Two transforms with one id (older data): each keeps a card of its own.
    const std::vector<Transform> user = {{kMine, "Summary", "Sum it up", false},
                                         {kMine, "Summary again", "Again", false}};
    const auto list = cards(user, bindings);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].transform.name, "Polish");
    EXPECT_FALSE(list[0].canDelete);
    EXPECT_EQ(list[0].shortcut, std::nullopt);
    EXPECT_EQ(list[2].transform.name, "Summary");
    EXPECT_TRUE(list[2].canDelete);
    EXPECT_EQ(list[2].shortcut, ctrlP.displayName());
    EXPECT_EQ(list[2].accessibleName, "Edit Summary transform");
    EXPECT_NE(list[2].key, list[3].key);
}

TEST(DashboardTransformsTest, SaveNeedsTextAndStoresItTrimmed) {
    EXPECT_FALSE(canSave(" \t\n", "Do it"));
    EXPECT_FALSE(canSave("Name", "\n \t"));
    EXPECT_TRUE(canSave(" a ", " b "));
    EXPECT_EQ(saved({}, std::nullopt, kEditor, "   ", "x", kFresh), std::nullopt);

    auto created = saved({}, std::nullopt, kEditor, "  Summary\n", "\tSum it up  ", kFresh);
    ASSERT_TRUE(created);
    ASSERT_EQ(created->userTransforms.size(), 1u);
    EXPECT_EQ(created->userTransforms[0], (Transform{kEditor, "Summary", "Sum it up", false}))
        << "a new transform takes the id its shortcut was recorded under";
    EXPECT_EQ(created->savedID, kEditor);
}

TEST(DashboardTransformsTest, EditingKeepsIdsUniqueBesideTheBuiltIns) {
    const Transform polish = TransformStore::builtIns()[0];
    const Transform other{*Uuid::parse("44444444-4444-4444-8444-444444444444"), "Other", "o", false};
    struct Case {
        const char* name;
        std::vector<Transform> user;
        Transform edited;
        const char* newName;
        std::vector<Transform> expected;
        std::vector<std::string> listed;
        std::optional<Uuid> shortcutMovedFrom;
    };
    const Case cases[] = {
        {"user transform renamed in place", {other, {kMine, "Mine", "m", false}},
         {kMine, "Mine", "m", false}, "Renamed",
         {other, {kMine, "Renamed", "new", false}}, {"Polish", "Prompt", "Other", "Renamed"}, std::nullopt},
        {"built-in under the same name hides it and keeps its id", {}, polish, "polish!",
         {{kPolish, "polish!", "new", false}}, {"Prompt", "polish!"}, std::nullopt},
        {"built-in under a new name is a copy with an id of its own", {}, polish, "Polish Formal",
         {{kFresh, "Polish Formal", "new", false}}, {"Polish", "Prompt", "Polish Formal"}, std::nullopt},
        {"a copy that hid a built-in, renamed, moves to an id of its own", {{kPolish, "Polish", "p", false}},
         {kPolish, "Polish", "p", false}, "Shine",
         {{kFresh, "Shine", "new", false}}, {"Polish", "Prompt", "Shine"}, kPolish},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = saved(c.user, c.edited, c.edited.id, c.newName, "new", kFresh);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->userTransforms, c.expected);
        EXPECT_EQ(names(TransformStore::resolved(outcome->userTransforms)), c.listed);
        EXPECT_EQ(outcome->shortcutMovedFrom, c.shortcutMovedFrom);
        std::set<Uuid> ids;
        for (const auto& t : TransformStore::resolved(outcome->userTransforms)) ids.insert(t.id);
        EXPECT_EQ(ids.size(), c.listed.size()) << "no two listed transforms share an id";
    }
}

TEST(DashboardTransformsTest, DeletingRemovesEveryTransformWithTheId) {
    const std::vector<Transform> user = {{kMine, "A", "a", false}, {kEditor, "B", "b", false},
                                         {kMine, "C", "c", false}};
    EXPECT_EQ(names(withoutTransform(user, kMine)), std::vector<std::string>{"B"});
    EXPECT_EQ(withoutTransform(user, kFresh), user);
}

TEST(DashboardTransformsTest, Texts) {
    EXPECT_EQ(
        DashboardTransforms::subtitle("Talvora"),
        "Rewrite, clean up, or restructure your last dictation. Say \u201cHey Talvora, polish that\u201d.");
    EXPECT_EQ(editorTitle(true), "New Transform");
    EXPECT_EQ(editorTitle(false), "Edit Transform");
}

} // namespace
} // namespace talvora
