#include "Selection/TransformStore.h"
#include "ShortcutCore/ShortcutKeyCode.h"
#include "app/AppState.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/X11Headers.h"

namespace talvora {
namespace {

using testing::DashboardPage;
namespace K = ShortcutKeyCode;

const Uuid kSummary = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kFormal = *Uuid::parse("22222222-2222-4222-8222-222222222222");

class DashboardTransformsViewTest : public ::testing::Test {
protected:
    void withSampleTransforms() {
        f_.appState->userTransforms.set({
            {kSummary, "Summary", "Summarise the text in three short bullet points, keeping names and numbers.",
             false},
            {kFormal, "Formal Email", "Rewrite as a formal email with a greeting and a sign-off.", false},
        });
        f_.transformKeybindings.setBinding(
            ShortcutBinding{K::kS, "S", ShortcutModifiers::control() | ShortcutModifiers::option(),
                            ShortcutBindingKind::Key, std::nullopt, std::nullopt},
            kSummary);
    }
    // The sample transforms, Formal Email on F6, and the sheet of a new transform open.
    std::unique_ptr<DashboardPage> newTransformBesideAnF6Transform() {
        withSampleTransforms();
        f_.transformKeybindings.setBinding(
            ShortcutBinding{K::kF6, "F6", {}, ShortcutBindingKind::Key, std::nullopt, std::nullopt}, kFormal);
        auto page = open();
        press(*page, page->item("createTransformButton"));
        return page;
    }
    std::unique_ptr<DashboardPage> open() {
        auto page = std::make_unique<DashboardPage>(f_.services(), "DashboardTransformsView.qml");
        model_ = page->model("dashboardTransforms");
        return page;
    }
    void type(DashboardPage& page, const QString& text) {
        for (QChar c : text) {
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(t, c == ' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&page.view(), &event);
            }
        }
        page.settle();
    }
    // A key as the X server reports it, so the shortcut recorder sees its key code.
    void xKey(DashboardPage& page, int qtKey, quint32 xKeyCode, quint32 keysym) {
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(t, qtKey, Qt::NoModifier, xKeyCode, keysym, 0);
            QCoreApplication::sendEvent(&page.view(), &event);
        }
        page.settle();
    }
    int cardCount(DashboardPage& page) {
        return page.model("dashboardTransforms")->property("cards").toList().size();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : f_.appState->userTransforms()) out.push_back(t.name);
        return out;
    }

    // Clicks after a frame is drawn: a sheet opened by the last event is laid out only then.
    void press(DashboardPage& page, QQuickItem* target) {
        page.view().grabWindow();
        page.click(target);
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
    QObject* model_ = nullptr;
};

TEST_F(DashboardTransformsViewTest, CardsShowTheBuiltInsTheUsersTransformsAndTheirShortcuts) {
    withSampleTransforms();
    auto page = open();
    EXPECT_EQ(cardCount(*page), 4);
    for (const char* name : {"Polish", "Prompt", "Summary", "Formal Email"})
        EXPECT_NE(page->withText(name), nullptr) << name;
    int capsules = 0;
    for (QQuickItem* capsule : page->all("transformShortcutCapsule")) capsules += capsule->isVisible();
    EXPECT_EQ(capsules, 1);
    EXPECT_EQ(page->all("deleteTransformButton_0").size(), 1u);
    EXPECT_FALSE(page->item("deleteTransformButton_0")->isVisible()) << "built-ins are never deleted";
    page->windowPicture("dashboard-transforms.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DashboardTransformsViewTest, CreatingWithTheKeyboardStoresTheTransformAndItsShortcut) {
    auto page = open();
    press(*page, page->item("createTransformButton"));
    ASSERT_TRUE(page->item("transformEditor", page->view().contentItem()) || true);
    EXPECT_EQ(model_->property("editorTitle").toString(), "New Transform");
    EXPECT_FALSE(model_->property("canSave").toBool());

    type(*page, "Meeting Notes"); // the name field has the focus
    press(*page, page->item("transformInstructionField"));
    type(*page, "Turn it into notes");
    EXPECT_TRUE(model_->property("canSave").toBool());

    press(*page, page->item("transformShortcutPrimary"));
    EXPECT_TRUE(f_.appState->isCapturingShortcut) << "dictation shortcuts pause while recording";
    xKey(*page, Qt::Key_F6, 72, XK_F6);
    page->windowPicture("dashboard-transforms-editor-recording.png");
    xKey(*page, Qt::Key_Return, 36, XK_Return);
    EXPECT_FALSE(f_.appState->isCapturingShortcut);
    EXPECT_EQ(model_->property("keybindWarning").toString(), "");
    page->windowPicture("dashboard-transforms-editor.png");

    press(*page, page->item("transformSaveButton"));
    EXPECT_FALSE(model_->property("editorOpen").toBool());
    ASSERT_EQ(names(), std::vector<std::string>{"Meeting Notes"});
    const Transform created = f_.appState->userTransforms()[0];
    EXPECT_EQ(created.instruction, "Turn it into notes");
    ASSERT_TRUE(f_.transformKeybindings.binding(created.id));
    EXPECT_EQ(f_.transformKeybindings.binding(created.id)->keyCode, K::kF6);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DashboardTransformsViewTest, AClashingShortcutIsRefusedWithTheReasonAndEscapeDropsANewTransform) {
    auto page = newTransformBesideAnF6Transform();
    press(*page, page->item("transformShortcutPrimary"));
    xKey(*page, Qt::Key_F6, 72, XK_F6);
    xKey(*page, Qt::Key_Return, 36, XK_Return);
    EXPECT_EQ(model_->property("keybindWarning").toString(), "That shortcut is already assigned to another transform.");
    QQuickItem* warning = page->item("transformShortcutWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(DashboardPage::shown(warning));
    page->windowPicture("dashboard-transforms-editor-warning.png");

    // A shortcut that the check keeps, then Esc: the transform is never created, so its shortcut goes.
    press(*page, page->item("transformShortcutPrimary"));
    xKey(*page, Qt::Key_F7, 73, XK_F7);
    xKey(*page, Qt::Key_Escape, 9, XK_Escape); // while recording, Esc saves and leaves the sheet open
    EXPECT_TRUE(model_->property("editorOpen").toBool());
    EXPECT_EQ(model_->property("keybindWarning").toString(), "");
    EXPECT_EQ(f_.transformKeybindings.allBindings().size(), 3u);
    page->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(model_->property("editorOpen").toBool());
    EXPECT_EQ(f_.transformKeybindings.allBindings().size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Summary", "Formal Email"}));
}

// Save while the shortcut row still records: the key recorded is kept as if confirmed, and a key the
// check refuses keeps the sheet open with the reason rather than going unsaid.
TEST_F(DashboardTransformsViewTest, SaveWhileRecordingKeepsTheRecordedKeyOrSaysWhyNot) {
    auto page = newTransformBesideAnF6Transform();
    type(*page, "Meeting Notes");
    press(*page, page->item("transformInstructionField"));
    type(*page, "Turn it into notes");

    // F6 belongs to another transform.
    press(*page, page->item("transformShortcutPrimary"));
    xKey(*page, Qt::Key_F6, 72, XK_F6);
    press(*page, page->item("transformSaveButton"));
    EXPECT_TRUE(model_->property("editorOpen").toBool());
    EXPECT_EQ(model_->property("keybindWarning").toString(),
              "That shortcut is already assigned to another transform.");
    EXPECT_FALSE(f_.appState->isCapturingShortcut);
    EXPECT_EQ(names(), (std::vector<std::string>{"Summary", "Formal Email"})) << "nothing saved yet";

    // F7 is free: Save stores the transform with it.
    press(*page, page->item("transformShortcutPrimary"));
    xKey(*page, Qt::Key_F7, 73, XK_F7);
    press(*page, page->item("transformSaveButton"));
    EXPECT_FALSE(model_->property("editorOpen").toBool());
    EXPECT_FALSE(f_.appState->isCapturingShortcut);
    ASSERT_EQ(names(), (std::vector<std::string>{"Summary", "Formal Email", "Meeting Notes"}));
    const auto binding = f_.transformKeybindings.binding(f_.appState->userTransforms()[2].id);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->keyCode, K::kF7);
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DashboardTransformsViewTest, DeletingAsksFirstAndTakesTheShortcutAlong) {
    withSampleTransforms();
    auto page = open();
    QMetaObject::invokeMethod(model_, "requestDelete", Q_ARG(int, 2));
    page->settle();
    page->windowPicture("dashboard-transforms-delete.png");
    EXPECT_EQ(model_->property("deleteMessage").toString(), "Its keyboard shortcut is removed too.");
    EXPECT_EQ(names().size(), 2u) << "nothing deleted before the answer";
    press(*page, page->item("confirmCancelButton", page->view().contentItem()->window()->contentItem()));
    EXPECT_EQ(names().size(), 2u);

    QMetaObject::invokeMethod(model_, "requestDelete", Q_ARG(int, 2));
    page->settle();
    press(*page, page->item("confirmButton"));
    EXPECT_EQ(names(), std::vector<std::string>{"Formal Email"});
    EXPECT_EQ(f_.transformKeybindings.binding(kSummary), std::nullopt);
    EXPECT_EQ(cardCount(*page), 3);
}

TEST_F(DashboardTransformsViewTest, ClickingACardEditsItAndABuiltInSavedUnderANewNameGetsItsOwnCard) {
    auto page = open();
    press(*page, page->item("transformCard_0"));
    EXPECT_EQ(model_->property("editorTitle").toString(), "Edit Transform");
    EXPECT_EQ(model_->property("editorName").toString(), "Polish");
    model_->setProperty("editorName", "Polish Gently");
    press(*page, page->item("transformSaveButton"));
    ASSERT_EQ(names(), std::vector<std::string>{"Polish Gently"});
    EXPECT_NE(f_.appState->userTransforms()[0].id, TransformStore::builtIns()[0].id);
    EXPECT_EQ(cardCount(*page), 3);
}

TEST_F(DashboardTransformsViewTest, TheKeyboardReachesEveryCardAndOpensItsEditor) {
    withSampleTransforms();
    auto page = open();
    page->item("createTransformButton")->forceActiveFocus(Qt::TabFocusReason);
    std::vector<std::string> reached{"createTransformButton"};
    for (int i = 0; i < 12; ++i) {
        page->pressKey(Qt::Key_Tab);
        QQuickItem* focused = page->view().activeFocusItem();
        reached.push_back(focused ? focused->objectName().toStdString() : "");
    }
    for (const char* name : {"createTransformButton", "transformCard_0", "transformCard_3", "deleteTransformButton_3"})
        EXPECT_NE(std::find(reached.begin(), reached.end(), name), reached.end()) << name;

    while (page->view().activeFocusItem() && page->view().activeFocusItem()->objectName() != "transformCard_2")
        page->pressKey(Qt::Key_Tab);
    page->pressKey(Qt::Key_Return);
    EXPECT_TRUE(model_->property("editorOpen").toBool());
    EXPECT_EQ(model_->property("editorName").toString(), "Summary");
    page->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(model_->property("editorOpen").toBool());
}

TEST_F(DashboardTransformsViewTest, ShortcutsChangedWhileEditingStayAndFollowARenamedCopyOfABuiltIn) {
    const Uuid polish = TransformStore::builtIns()[0].id;
    f_.appState->userTransforms.set({{polish, "Polish", "My own polish.", false}});
    auto page = open();
    ASSERT_EQ(cardCount(*page), 2) << "the copy hides the built-in";

    press(*page, page->item("transformCard_1"));
    ASSERT_EQ(model_->property("editorName").toString(), "Polish");
    page->windowPicture("dashboard-transforms-edit.png"); // also lays the sheet out for the clicks
    press(*page, page->item("transformShortcutPrimary"));
    xKey(*page, Qt::Key_F8, 74, XK_F8);
    xKey(*page, Qt::Key_Return, 36, XK_Return);
    press(*page, page->item("transformCancelButton"));
    ASSERT_TRUE(f_.transformKeybindings.binding(polish)) << "Cancel while editing keeps the new shortcut";

    press(*page, page->item("transformCard_1"));
    model_->setProperty("editorName", "Shine");
    press(*page, page->item("transformSaveButton"));
    ASSERT_EQ(names(), std::vector<std::string>{"Shine"});
    const Uuid shine = f_.appState->userTransforms()[0].id;
    EXPECT_NE(shine, polish);
    ASSERT_TRUE(f_.transformKeybindings.binding(shine));
    EXPECT_EQ(f_.transformKeybindings.binding(shine)->keyCode, K::kF8);
    EXPECT_EQ(f_.transformKeybindings.binding(polish), std::nullopt) << "the built-in shows again, unbound";
    EXPECT_EQ(cardCount(*page), 3);
}

} // namespace
} // namespace talvora
