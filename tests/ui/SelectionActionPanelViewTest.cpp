#include "Selection/SelectionActionPanelController.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeLanguageRecognizer.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeScreens.h"
#include "postprocessing/AppleFoundationModelsPostProcessor.h"
#include "ui/selection/SelectionActionPanelQuickWindow.h"
#include "ui/selection/SelectionActionPanelViewModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::processEventsUntil;
using Reply = FakeOnDeviceLanguageModel::Reply;
using Outcome = SelectionReplacing::Outcome;

class HeldReplacer : public SelectionReplacing {
public:
    void replace(std::string text, SelectionContext, std::function<void()> beforePaste,
                 std::function<void(Outcome)> done) override {
        texts.push_back(std::move(text));
        this->beforePaste = std::move(beforePaste);
        this->done = std::move(done);
    }
    std::vector<std::string> texts;
    std::function<void()> beforePaste;
    std::function<void(Outcome)> done;
};

class TwoLanguages : public TextTranslating {
public:
    std::vector<TranslationLanguage> availableLanguages() override {
        return {{"fr", "French"}, {"de", "German"}};
    }
    void translate(std::string, TranslationLanguage,
                   std::function<void(Result<std::string, Error>)>) override {}
};

// The panel as the application shows it: the real controller and Qt Quick window, on a fake display,
// with the scripted on-device model and virtual time.
class SelectionActionPanelViewTest : public ::testing::Test {
protected:
    SelectionActionPanelViewTest() {
        screens.list = {FakeScreens::make(1, 0, 0, 1440, 900, 30, 0, true)};
        const std::string transforms =
            R"([{"id":"BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB","name":"Pirate","instruction":"Arr."}])";
        settings.set("user_transforms", Value(Data(transforms.begin(), transforms.end())));
        context.text = "we should meet monday to talk about the launch";
        context.appName = "Mail";
        context.pid = 7;
    }
    ~SelectionActionPanelViewTest() override {
        controller.reset();
        scheduler.runPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void show(TextTranslating* withTranslator) {
        controller->show(context, withTranslator, replacer, std::nullopt, {200, 200}, [this] {
            ++dismissals;
            controller->hide();
        });
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return view()->isExposed(); }));
        settleView();
    }
    QQuickView* view() const { return shownView; }
    SelectionActionPanelModel& model() const { return *controller->model(); }

    QQuickItem* item(const char* objectName, int index = 0) const {
        std::vector<QQuickItem*> found;
        collect(view()->rootObject(), QLatin1String(objectName), found);
        return index < static_cast<int>(found.size()) ? found[index] : nullptr;
    }
    int count(const char* objectName, bool visibleOnly = true) const {
        std::vector<QQuickItem*> found;
        collect(view()->rootObject(), QLatin1String(objectName), found);
        return static_cast<int>(std::count_if(found.begin(), found.end(),
                                              [&](QQuickItem* i) { return !visibleOnly || i->isVisible(); }));
    }
    static void collect(QQuickItem* from, QLatin1String name, std::vector<QQuickItem*>& out) {
        if (!from) return;
        if (from->objectName() == name) out.push_back(from);
        for (QQuickItem* child : from->childItems()) collect(child, name, out);
    }
    QQuickItem* visible(const char* objectName) const {
        std::vector<QQuickItem*> found;
        collect(view()->rootObject(), QLatin1String(objectName), found);
        for (QQuickItem* i : found)
            if (i->isVisible()) return i;
        return nullptr;
    }
    bool shows(const char* objectName, int index = 0) const {
        QQuickItem* found = item(objectName, index);
        return found && found->isVisible();
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const QPointF global = view()->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(view(), &release);
        settleView();
    }
    void click(const char* objectName, int index = 0) { click(item(objectName, index)); }
    void settleView() {
        bool done = false;
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return done; });
        if (auto* root = view() ? view()->rootObject() : nullptr) root->ensurePolished();
    }
    // Lets the model's work and its answers run.
    void advance(double seconds) {
        for (int i = 0; i < 20; ++i) {
            processor.drain();
            scheduler.advance(seconds / 20);
        }
        processor.drain();
        scheduler.runPending();
        settleView();
    }
    // Fits the window to its content, as the controller does when it shows it.
    void refit() {
        settleView();
        auto size = window->fittingSize();
        window->setFrame({200, 200, size.width, size.height});
        settleView();
    }
    void savePicture(const std::string& name) {
        refit();
        testing::saveViewPicture(*view(), name);
    }

    ManualScheduler scheduler;
    FakeOnDeviceLanguageModel languageModel{scheduler};
    FakeOnDeviceLanguageModel chatModel{scheduler};
    FakeLanguageRecognizer recognizer;
    AppleFoundationModelsPostProcessor processor{languageModel, recognizer, scheduler,
                                                 "test.selection-panel"};
    SettingsStore settings;
    FakeScreens screens;
    HeldReplacer replacer;
    TwoLanguages translator;
    SelectionContext context;
    int dismissals = 0;
    // The window the controller made last: only used while the panel shows, since closing drops it.
    SelectionActionPanelQuickWindow* window = nullptr;
    // Its view, which outlives it until Qt deletes it; null after that.
    QPointer<QQuickView> shownView;
    std::unique_ptr<SelectionActionPanelController> controller =
        std::make_unique<SelectionActionPanelController>(
            SelectionActionPanelModel::Services{scheduler, processor, chatModel, settings, {}, {}}, screens,
            [this]() -> std::unique_ptr<SelectionActionPanelWindow> {
                auto made = std::make_unique<SelectionActionPanelQuickWindow>();
                window = made.get();
                shownView = made->view();
                return made;
            });
};

TEST_F(SelectionActionPanelViewTest, TheInstantTabOffersTheRowsTheModelHas) {
    show(&translator);
    EXPECT_TRUE(shows("grammarRow"));
    EXPECT_TRUE(shows("polishRow"));
    EXPECT_TRUE(shows("translateRow"));
    EXPECT_EQ(item("translateSubtitle")->property("text").toString(), "To French");
    EXPECT_TRUE(shows("customRow"));
    EXPECT_TRUE(shows("otherModes"));
    EXPECT_EQ(count("transformRow"), 0); // collapsed at first
    EXPECT_FALSE(shows("instantError"));
    EXPECT_FALSE(shows("chatTab"));

    const int collapsedHeight = view()->height();
    EXPECT_EQ(view()->width(), 396); // 380 and the shadow's margins
    click("otherModesToggle");
    EXPECT_TRUE(model().showOtherModes());
    // The window follows its content.
    EXPECT_TRUE(processEventsUntil([&] { return view()->height() > collapsedHeight + 100; }))
        << collapsedHeight << " " << view()->height();
    ASSERT_EQ(count("transformRow"), 3); // Polish, Prompt and the user's Pirate
    std::vector<QString> titles;
    for (int i = 0; i < 3; ++i) {
        std::vector<QQuickItem*> title;
        collect(item("transformRow", i), QLatin1String("actionTitle"), title);
        titles.push_back(title.at(0)->property("text").toString());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"Polish", "Prompt", "Pirate"}));

    model().errorText.set("Smart cleanup returned no text");
    settleView();
    EXPECT_TRUE(shows("instantError"));
    savePicture("selection-panel-instant.png");

    // A tab button takes the Instant tab's error away.
    click("tab-chat");
    click("tab-instant");
    EXPECT_FALSE(model().errorText());
    EXPECT_FALSE(shows("instantError"));
}

TEST_F(SelectionActionPanelViewTest, WhileAnActionRunsItsRowSpinsAndEveryActionIsDisabled) {
    languageModel.enqueue(Reply::hang());
    show(&translator);
    click("grammarRow");
    ASSERT_TRUE(model().runningAction());
    std::vector<QQuickItem*> spinners;
    collect(item("grammarRow"), QLatin1String("spinner"), spinners);
    EXPECT_TRUE(spinners.at(0)->isVisible());
    spinners.clear();
    collect(item("polishRow"), QLatin1String("spinner"), spinners);
    EXPECT_FALSE(spinners.at(0)->isVisible());
    EXPECT_FALSE(item("polishRow")->property("available").toBool());
    EXPECT_FALSE(item("translateButton")->property("available").toBool());
    EXPECT_TRUE(item("changeLanguage")->property("available").toBool());
    savePicture("selection-panel-running.png");

    // A press on another row starts nothing.
    click("polishRow");
    EXPECT_EQ(model().runningAction(), SelectionActionPanelModel::ActionID::grammar());
}

TEST_F(SelectionActionPanelViewTest, WithoutTranslatorOrTransformsOnlyTheirRowsGo) {
    settings.remove("user_transforms");
    show(nullptr);
    EXPECT_FALSE(shows("translateRow"));
    EXPECT_TRUE(shows("otherModes")); // the two built-in transforms remain
    EXPECT_TRUE(shows("customRow"));

    // A blank request leaves the send button off.
    model().customRequest.set("  \n ");
    settleView();
    EXPECT_FALSE(item("customSend")->property("available").toBool());
    model().customRequest.set("shorter");
    settleView();
    EXPECT_TRUE(item("customSend")->property("available").toBool());
}

TEST_F(SelectionActionPanelViewTest, AToastReplacesTheContentUntilThePanelCloses) {
    languageModel.enqueue(Reply::answer("Fixed.", 1));
    show(&translator);
    click("grammarRow");
    advance(1);
    ASSERT_EQ(replacer.texts, std::vector<std::string>{"Fixed."});
    replacer.done(Outcome::copied);
    settleView();
    EXPECT_TRUE(shows("toast"));
    EXPECT_FALSE(shows("instantTab"));
    click("tab-chat");
    EXPECT_FALSE(shows("chatTab"));
    EXPECT_TRUE(shows("toast"));
    savePicture("selection-panel-toast.png");
    advance(1.7);
    EXPECT_EQ(dismissals, 0);
    advance(0.2);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(controller->isShown());
}

TEST_F(SelectionActionPanelViewTest, TheChatTabShowsTheConversationAndAppliesTheLatestReply) {
    chatModel.enqueue(Reply::answer("Let's meet Monday to talk about the launch.", 1));
    chatModel.enqueue(Reply::answer("Monday: launch meeting?", 1));
    show(&translator);
    click("tab-chat");
    EXPECT_TRUE(shows("chatTab"));
    EXPECT_TRUE(shows("chatHint"));
    EXPECT_EQ(count("applyButton"), 0);

    model().chatInput.set("make it friendlier");
    model().sendChat();
    settleView();
    EXPECT_TRUE(shows("thinking"));
    EXPECT_FALSE(item("chatSend")->property("available").toBool());
    advance(1);
    model().chatInput.set("shorter, as a question");
    model().sendChat();
    advance(1);
    EXPECT_FALSE(shows("chatHint"));
    EXPECT_EQ(count("userMessage"), 2);
    EXPECT_EQ(count("assistantMessage"), 2);
    EXPECT_EQ(count("applyButton"), 1); // only on the later reply
    model().chat().errorText.set("The model timed out after 15s");
    settleView();
    savePicture("selection-panel-chat.png");

    click(visible("applyButton"));
    EXPECT_EQ(replacer.texts, std::vector<std::string>{"Monday: launch meeting?"});
}

TEST_F(SelectionActionPanelViewTest, AnUnavailableModelLeavesOnlyTheNoticeInTheChatTab) {
    chatModel.current = LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady);
    show(&translator);
    click("tab-chat");
    EXPECT_TRUE(shows("chatUnavailable"));
    EXPECT_FALSE(shows("messageList"));
    EXPECT_FALSE(shows("chatInputBar"));
    savePicture("selection-panel-chat-unavailable.png");
}

// Translation's two controls and the transforms' toggle are named buttons, as the rows are; the toggle is
// heard as pressed while the transforms show, and a screen reader's press works it.
TEST_F(SelectionActionPanelViewTest, ScreenReadersHearTheTranslateAndOtherModesControlsByName) {
    testing::ScreenReader reader;
    show(&translator);
    using Heard = testing::ScreenReader::Heard;
    for (const auto& [objectName, name] :
         {std::pair{"translateButton", "Translate"}, std::pair{"changeLanguage", "Change"},
          std::pair{"otherModesToggle", "Other modes"}}) {
        const Heard heard = testing::ScreenReader::hear(item(objectName));
        EXPECT_EQ(heard.role, QAccessible::Button) << objectName;
        EXPECT_EQ(heard.name, name) << objectName;
    }
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(item("otherModesToggle"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->state().checkable);
    EXPECT_FALSE(toggle->state().checked);
    ASSERT_NE(toggle->actionInterface(), nullptr);
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settleView();
    EXPECT_TRUE(model().showOtherModes());
    EXPECT_TRUE(testing::ScreenReader::hear(item("otherModesToggle")).checked);
}

// The language menu drops its items whenever it closes, dismissed or with a language chosen. An item hidden
// by its closed menu must not be reported shown as it goes (taken out of the closed menu it stands on its
// own, shown): every close would send a listening screen reader an item on its way to destruction.
TEST_F(SelectionActionPanelViewTest, LanguagesOfTheClosedMenuAreNeverReportedShownAsTheyGo) {
    testing::ScreenReader reader;
    struct Case {
        const char* what;
        std::function<void(QObject* menu, const std::vector<QQuickItem*>& items)> close;
        std::string language;
    };
    const Case cases[] = {
        {"dismissed", [](QObject* menu, const auto&) { QMetaObject::invokeMethod(menu, "close"); }, "French"},
        {"German chosen",
         [](QObject*, const std::vector<QQuickItem*>& items) {
             for (QQuickItem* item : items)
                 if (item->property("text").toString() == "German")
                     QMetaObject::invokeMethod(item, "triggered");
         },
         "German"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::AccessibilityEvents events;
        show(&translator);
        if (!QAccessible::isActive()) GTEST_SKIP() << "this platform has no accessibility bridge to tell";
        ASSERT_TRUE(testing::ScreenReader::act(item("changeLanguage")));
        QObject* menu = view()->contentItem()->findChild<QObject*>(QStringLiteral("languageMenu"));
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return menu->property("opened").toBool(); }));
        // The menu is a popup: its items lie in the window's overlay.
        std::vector<QQuickItem*> items;
        testing::collectItems(
            view()->contentItem(), [](QQuickItem* item) { return item->inherits("QQuickMenuItem"); }, items);
        ASSERT_EQ(items.size(), 2u);
        const std::set<const QObject*> languages(items.begin(), items.end());
        std::vector<QPointer<QQuickItem>> alive(items.begin(), items.end());
        settleView();

        const std::size_t opened = events.events().size();
        c.close(menu, items);
        ASSERT_TRUE(processEventsUntil([&] { return !menu->property("visible").toBool(); }))
            << "the menu stayed open";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settleView();
        ASSERT_TRUE(std::none_of(alive.begin(), alive.end(), [](const auto& item) { return !item.isNull(); }))
            << "the languages outlived their menu";
        EXPECT_TRUE(events.anyAbout(languages, opened)) << "no event told of the languages";
        EXPECT_FALSE(events.anyAbout(languages, opened, QAccessible::ObjectShow))
            << "a language of the closed menu is reported shown";
        EXPECT_EQ(item("translateSubtitle")->property("text").toString(),
                  QString::fromStdString("To " + c.language));
        controller->hide();
        settleView();
    }
}

TEST_F(SelectionActionPanelViewTest, TheCloseButtonClosesThePanel) {
    show(&translator);
    click("closeButton");
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(controller->isShown());
}

} // namespace
} // namespace talvora
