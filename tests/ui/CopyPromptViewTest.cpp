#include "context/CopyPromptOverlayManager.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeScreens.h"
#include "ui/overlays/CopyPromptQuickPanel.h"
#include "ui/overlays/CopyPromptViewModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;

const CopyPromptApp kMail{"com.example.mail", "Mail"};

// The copy prompt as the application shows it: the real manager with the Qt Quick panel, on a fake
// 1440 × 900 display and clipboard, with virtual time for the manager's delays.
class CopyPromptViewTest : public ::testing::Test {
protected:
    CopyPromptViewTest() {
        screens_.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 60, true)};
        manager_ = std::make_unique<CopyPromptOverlayManager>(CopyPromptOverlayManager::Services{
            main_, defaults_, screens_, pasteboard_, [this]() -> std::unique_ptr<CopyPromptPanel> {
                auto panel = std::make_unique<CopyPromptQuickPanel>();
                panel_ = panel.get();
                view_ = panel->view();
                return panel;
            }});
        manager_->onRegrantAccessibility = [this] { ++regrants_; };
        manager_->onAlwaysPasteInApp = [this](const CopyPromptApp& app) { alwaysPaste_.push_back(app); };
    }
    ~CopyPromptViewTest() override {
        manager_.reset();
        releaseClosedWindows();
    }

    // Deletes the windows closed so far, as the event loop would on its next turn.
    void releaseClosedWindows() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Qt's warnings, less the offscreen platform's notes on what it cannot do (raise a window, make it
    // translucent), which a real display does.
    std::vector<std::string> warnings() {
        std::vector<std::string> all = warnings_.take();
        std::erase_if(all,
                      [](const std::string& w) { return w.starts_with("This plugin does not support"); });
        return all;
    }

    // Shows a prompt and waits until its window is on screen.
    QQuickView* show(const std::string& text, CopyPromptReason reason, std::optional<CopyPromptApp> app,
                     const std::string& note = {}) {
        manager_->show(text, reason, app, note);
        if (!manager_->isShowing() || !view_) return nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        return view_;
    }
    // The item of the view's visual tree with that name.
    QQuickItem* item(const char* objectName) const {
        return view_ ? testing::findNamedItem(view_->rootObject(), QString::fromLatin1(objectName)) : nullptr;
    }
    QString textOf(const char* objectName) const {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shows(const char* objectName) const {
        QQuickItem* found = item(objectName);
        return found && found->isVisible();
    }
    CopyPromptViewModel& model() const { return *panel_->model(); }
    // Clicks the middle of an item as a user would.
    void click(const char* objectName) {
        QQuickItem* target = item(objectName);
        ASSERT_NE(target, nullptr) << objectName;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view_->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
    }
    // Moves the pointer to a point of the window (no button held): hover.
    void movePointer(QPointF to) {
        QMouseEvent move(QEvent::MouseMove, to, view_->mapToGlobal(to), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &move);
    }
    // Runs what the view queued (it reports some things after the current event).
    void settle() {
        bool done = false;
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return done; });
    }
    // The window as a person sees it, over a grey desktop so the rounded corners show.
    void savePicture(const std::string& fileName) { testing::saveViewPicture(*view_, fileName); }

    testing::QtWarnings warnings_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakeScreens screens_;
    FakePasteboard pasteboard_;
    std::unique_ptr<CopyPromptOverlayManager> manager_;
    CopyPromptQuickPanel* panel_ = nullptr; // valid while the manager shows a prompt
    QPointer<QQuickView> view_;
    int regrants_ = 0;
    std::vector<CopyPromptApp> alwaysPaste_;
};

TEST_F(CopyPromptViewTest, EachPromptShowsItsTextsAndTakesTheHeightItNeeds) {
    std::string longText;
    for (int i = 1; i <= 40; ++i)
        longText += "Sentence number " + std::to_string(i) + " of a long dictation. ";
    struct Case {
        const char* picture;
        std::string text;
        CopyPromptReason reason;
        std::optional<CopyPromptApp> app;
        const char* title;
        const char* mark;
        std::string note = {}; // under the title
    };
    const Case cases[] = {
        {"copy-prompt-no-editable-field.png", "  Meet me at the station at ten.\n",
         CopyPromptReason::NoEditableField, kMail, "Select a textbox first, then dictate", "app.icon"},
        {"copy-prompt-no-editable-field-no-app.png", "Short.", CopyPromptReason::NoEditableField,
         std::nullopt, "Select a textbox first, then dictate", "app.icon"},
        {"copy-prompt-accessibility-lost.png", "Please send the report by Friday.",
         CopyPromptReason::AccessibilityLost, std::nullopt, "Accessibility bus is not running or not enabled",
         "exclamationmark.triangle.fill"},
        {"copy-prompt-typing-not-allowed.png", "Please send the report by Friday.",
         CopyPromptReason::TypingNotAllowed, std::nullopt, "Typing into other apps was not allowed",
         "exclamationmark.triangle.fill"},
        // The caret was in a field, but the text could not be typed there: no warning, nothing to grant.
        {"copy-prompt-not-typed-there.png", "Meet me at the station at ten.", CopyPromptReason::NotTypedThere,
         std::nullopt, "Couldn't type the text there. Copy it and paste it instead", "app.icon"},
        // Nothing to ask for: no button, and how to allow typing said under the title.
        {"copy-prompt-typing-unavailable.png", "Please send the report by Friday.",
         CopyPromptReason::TypingUnavailable, std::nullopt, "Typing into other apps is not possible here",
         "exclamationmark.triangle.fill",
         "Your desktop offers no remote-control permission. Giving your user write access to /dev/uinput (a "
         "udev rule) lets Talvora type everywhere."},
        {"copy-prompt-long-text.png", longText, CopyPromptReason::NoEditableField,
         CopyPromptApp{"org.example.longname",
                       "An Application With A Remarkably Long Name That Keeps Going On"},
         "Select a textbox first, then dictate", "app.icon"},
        {"copy-prompt-not-saved.png", "Meet me at the station at ten.", CopyPromptReason::NoEditableField,
         kMail, "Select a textbox first, then dictate", "app.icon",
         "Settings not saved: the disk is full. Not saved to history: the disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        manager_->dismiss();
        QQuickView* view = show(c.text, c.reason, c.app, c.note);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->status(), QQuickView::Ready);
        EXPECT_TRUE(view->errors().isEmpty());

        // A floating tool window that never takes the keyboard.
        const Qt::WindowFlags flags = view->flags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        // (The offscreen platform activates every window it shows; a real display honours the flag.)
        if (testing::onX11Display()) {
            EXPECT_FALSE(view->isActive());
        }

        EXPECT_EQ(textOf("copyPromptTitle"), c.title);
        EXPECT_EQ(shows("copyPromptNote"), !c.note.empty());
        if (!c.note.empty()) {
            EXPECT_EQ(textOf("copyPromptNote").toStdString(), c.note);
            // Under the title, above the text, and whole.
            QQuickItem* note = item("copyPromptNote");
            EXPECT_GE(note->y(), item("copyPromptTitle")->y() + item("copyPromptTitle")->height());
            EXPECT_LE(note->y() + note->height(), item("transcriptBox")->y());
            EXPECT_FALSE(note->property("truncated").toBool());
        }
        EXPECT_EQ(item("copyPromptMark")->property("name").toString(), c.mark);
        EXPECT_EQ(item("closeButton")->property("toolTip").toString(), "Dismiss");
        const QString trimmed = QString::fromStdString(c.text).trimmed();
        EXPECT_EQ(textOf("transcriptText"), trimmed);
        EXPECT_EQ(textOf("copyLabel"), "Copy");
        EXPECT_EQ(item("copySymbol")->property("name").toString(), "doc.on.doc");
        // Lost accessibility is switched on, refused typing asked for again.
        const std::map<CopyPromptReason, QString> permissionButton{
            {CopyPromptReason::AccessibilityLost, "Enable"}, {CopyPromptReason::TypingNotAllowed, "Allow"}};
        EXPECT_EQ(shows("regrantButton"), permissionButton.contains(c.reason));
        if (permissionButton.contains(c.reason)) {
            EXPECT_EQ(textOf("regrantLabel"), permissionButton.at(c.reason));
        }
        EXPECT_EQ(shows("alwaysPasteRow"), c.app.has_value());
        if (c.app) {
            EXPECT_EQ(textOf("alwaysPasteLabel").toStdString(), "Always paste in " + c.app->name);
            EXPECT_EQ(item("alwaysPasteButton")->property("toolTip").toString().toStdString(),
                      "Skip the focus check in " + c.app->name +
                          " and paste there from now on. Removable in Settings ▸ Shortcuts & Input.");
            // A name too long for the row is shortened, never wrapped.
            QQuickItem* label = item("alwaysPasteLabel");
            EXPECT_LE(label->width(), item("alwaysPasteRow")->width());
        }

        // 380 wide, as tall as the content needs within 120 … 320, at the bottom centre of the display.
        const double fitting = view->rootObject()->implicitHeight();
        const int height = static_cast<int>(std::lround(std::clamp(fitting, 120.0, 320.0)));
        EXPECT_EQ(view->geometry(), QRect(530, 840 - 26 - height, 380, height));
        QQuickItem* box = item("transcriptBox");
        QQuickItem* scroll = item("transcriptScroll");
        EXPECT_LE(box->height(), 132 + 18);
        EXPECT_LE(box->y() + box->height(), view->height()) << "the box fits inside the panel";
        const bool scrolls = scroll->property("contentHeight").toDouble() > scroll->height() + 0.5;
        EXPECT_EQ(scrolls, c.text.size() > 1000) << "only a long text scrolls";

        // A text longer than the box shows its scroll bar.
        EXPECT_EQ(item("transcriptScrollBar")->property("policy").toInt() == 2 /* AlwaysOn */, scrolls);
        savePicture(c.picture);
    }
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(CopyPromptViewTest, TheContentFillsAPanelTallerThanItNeeds) {
    CopyPromptQuickPanel panel;
    view_ = panel.view();
    CopyPromptContent content;
    content.text = "Hi";
    panel.setContent(content);
    const double fitting = panel.fittingHeight();
    EXPECT_GT(fitting, 100);
    panel.setContentSize(380, fitting + 40);
    panel.orderFront();
    ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
    EXPECT_EQ(view_->rootObject()->height(), std::lround(fitting + 40));
    // The transcript box takes the spare height, so the buttons stay at the bottom edge.
    QQuickItem* box = item("transcriptBox");
    EXPECT_NEAR(box->height(), box->implicitHeight() + 40, 0.5);
    QQuickItem* copy = item("copyButton");
    const QPointF copyBottom = copy->mapToItem(view_->rootObject(), QPointF(0, copy->height()));
    EXPECT_NEAR(copyBottom.y(), view_->height() - 14, 0.5);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(CopyPromptViewTest, CopyWritesOnceShowsCopiedAndTheManagerClosesThePrompt) {
    ASSERT_NE(show("  Hello there \n", CopyPromptReason::NoEditableField, kMail), nullptr);
    click("copyButton");
    click("copyButton");
    EXPECT_EQ(pasteboard_.plainText(), "Hello there");
    EXPECT_EQ(pasteboard_.changes, 1) << "a second press writes nothing";
    EXPECT_EQ(textOf("copyLabel"), "Copied");
    EXPECT_EQ(item("copySymbol")->property("name").toString(), "checkmark");
    // The button widens to the new label (symbol 12, spacing 6, insets 2 × 14).
    const double copiedWidth = item("copyLabel")->implicitWidth() + 12 + 6 + 28;
    EXPECT_TRUE(
        processEventsUntil([&] { return std::abs(item("copyButton")->width() - copiedWidth) < 0.5; }));
    savePicture("copy-prompt-copied.png");

    main_.advance(0.94);
    EXPECT_TRUE(view_->isVisible());
    main_.advance(0.02);
    EXPECT_FALSE(manager_->isShowing());
    releaseClosedWindows();
    EXPECT_TRUE(view_.isNull()) << "the window is released";
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(CopyPromptViewTest, ReGrantAndAlwaysPasteCallTheControllerAndTheAppIsTaughtOnce) {
    ASSERT_NE(show("Hello", CopyPromptReason::AccessibilityLost, std::nullopt), nullptr);
    click("regrantButton");
    EXPECT_EQ(regrants_, 1);
    EXPECT_TRUE(manager_->isShowing());

    ASSERT_NE(show("Hello", CopyPromptReason::NoEditableField, kMail), nullptr);
    EXPECT_FALSE(shows("regrantButton"));
    click("alwaysPasteButton");
    click("alwaysPasteButton");
    EXPECT_EQ(alwaysPaste_, std::vector<CopyPromptApp>{kMail});
    EXPECT_EQ(textOf("alwaysPasteLabel"), "Always pasting in Mail");
    EXPECT_EQ(item("alwaysPasteSymbol")->property("name").toString(), "checkmark.circle.fill");
    EXPECT_EQ(item("alwaysPasteButton")->property("toolTip").toString(),
              "Mail is now in Settings ▸ Shortcuts & Input ▸ Apps that always receive paste.");
    EXPECT_TRUE(manager_->isShowing());
    EXPECT_EQ(pasteboard_.changes, 0);
    savePicture("copy-prompt-always-pasting.png");

    // A new prompt is a fresh view: both buttons are back in their first state.
    click("copyButton");
    ASSERT_NE(show("Again", CopyPromptReason::NoEditableField, kMail), nullptr);
    EXPECT_EQ(textOf("copyLabel"), "Copy");
    EXPECT_EQ(textOf("alwaysPasteLabel"), "Always paste in Mail");
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(CopyPromptViewTest, TheCloseButtonDismissesAtOnceAndReleasesTheWindow) {
    ASSERT_NE(show("Hello", CopyPromptReason::AccessibilityLost, std::nullopt), nullptr);
    click("closeButton");
    EXPECT_FALSE(manager_->isShowing());
    EXPECT_FALSE(view_->isVisible());
    releaseClosedWindows();
    EXPECT_TRUE(view_.isNull());
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(CopyPromptViewTest, ThePointerOverThePanelHoldsItAndLeavingLetsItFade) {
    QQuickView* view = show("Hello", CopyPromptReason::NoEditableField, std::nullopt);
    ASSERT_NE(view, nullptr);
    main_.advance(2);
    movePointer(QPointF(40, 40));
    settle();
    main_.advance(30);
    EXPECT_TRUE(manager_->isShowing()) << "held while the pointer is on it";

    movePointer(QPointF(40, 40)); // moving within reports nothing new
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view, &leave);
    settle();
    main_.advance(3.46);
    EXPECT_FALSE(manager_->isShowing());
}

TEST_F(CopyPromptViewTest, ANewPromptUnderARestingPointerIsHeldToo) {
    ASSERT_NE(show("First", CopyPromptReason::NoEditableField, std::nullopt), nullptr);
    movePointer(QPointF(40, 40));
    settle();
    manager_->show("Second", CopyPromptReason::NoEditableField, std::nullopt);
    settle();
    main_.advance(30);
    EXPECT_TRUE(manager_->isShowing());
    EXPECT_EQ(textOf("transcriptText"), "Second");
}

TEST_F(CopyPromptViewTest, SettingTheOpacityStopsARunningFade) {
    CopyPromptQuickPanel panel;
    panel.setAlpha(1);
    panel.animateAlpha(0, 10, CopyPromptPanel::Curve::EaseInOut);
    processEventsUntil([&] { return panel.alpha() < 1; }, std::chrono::milliseconds(2000));
    panel.setAlpha(1);
    settle();
    settle();
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(panel.view()->opacity(), 1);
}

// A screen reader finds what the prompt says where it finds its title: the note of what was not saved too.
TEST_F(CopyPromptViewTest, AScreenReaderFindsTheNoteBesideTheTitle) {
    testing::ScreenReader reader;
    const std::string note = "Not saved to history: the disk is full.";
    QQuickView* view = show("Ship it.", CopyPromptReason::NoEditableField, kMail, note);
    ASSERT_NE(view, nullptr);
    settle();
    const auto heard = testing::ScreenReader::everything(view);
    EXPECT_TRUE(testing::ScreenReader::anyNamed(heard, textOf("copyPromptTitle").toStdString(),
                                                QAccessible::StaticText))
        << "the title is not in the accessibility tree";
    EXPECT_TRUE(testing::ScreenReader::anyNamed(heard, note, QAccessible::StaticText))
        << "the note is not in the accessibility tree";
}

} // namespace
} // namespace talvora
