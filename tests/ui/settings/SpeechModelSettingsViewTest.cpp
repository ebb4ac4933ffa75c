// The Language & Model tab in the settings window, built as the application builds it, over fake
// services and a temporary models folder. Downloaded models are files whose blocks are allocated.
#include "platform/linux/QtApplicationShell.h"
#include "ui/WindowContentProvider.h"

#include "Transcription/LocalModelCatalog.h"
#include "Transcription/LocalModelSelection.h"
#include "Transcription/SpokenLanguageSelection.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/SettingsTab.h"
#include "foundation/ByteCount.h"
#include "support/qt/QtTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::processEventsUntil;
using Phase = ModelPreparationProgress::Phase;
using testing::findNamedItem;

void findAll(QQuickItem* root, const QString& name, std::vector<QQuickItem*>& found) {
    testing::findNamedItems(root, name, found);
}
using testing::isShown;
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

class SpeechModelSettingsViewTest : public ::testing::Test {
protected:
    SpeechModelSettingsViewTest() : shell_(makeWindowContentProvider("Talvora Dev", fixture_.services())) {
        fixture_.speech.supported = {"en-US", "de-DE", "fr-FR"};
    }
    ~SpeechModelSettingsViewTest() override {
        if (window_) window_->close();
    }

    QQuickView* open(int height = 1500) {
        // The window opens on the tab chosen last.
        fixture_.appState->selectedSettingsTab.set(SettingsTab::SpeechModel);
        WindowRequest request;
        request.content = WindowContent::Settings;
        request.title = "Talvora Dev Settings";
        request.contentWidth = request.minimumWidth = 860;
        request.contentHeight = request.minimumHeight = height;
        window_ = shell_.makeWindow(request);
        QQuickView* view = static_cast<QtWindow&>(*window_).view();
        EXPECT_EQ(view->status(), QQuickView::Ready);
        view->show();
        EXPECT_TRUE(processEventsUntil([&] { return view->isExposed(); }));
        // The speech analyser's language list arrives on the main scheduler.
        EXPECT_TRUE(processEventsUntil([&] {
            fixture_.app.main.runPending();
            QObject* menu = tab() ? tab()->findChild<QObject*>("addLanguageMenu") : nullptr;
            return menu && menu->property("count").toInt() > 0 && rows().size() == 5;
        }));
        settle();
        return view;
    }
    QQuickItem* tab() const {
        auto* view = static_cast<QtWindow&>(*window_).view();
        return view->rootObject() ? findNamedItem(view->rootObject(), "speechModelSettingsView") : nullptr;
    }
    QQuickItem* item(const QString& name) const { return findNamedItem(tab(), name); }
    std::vector<QQuickItem*> rows() const {
        std::vector<QQuickItem*> found;
        for (const auto& model :
             {"appleSpeech/", "whisper/openai_whisper-base", "whisper/openai_whisper-small",
              "whisper/openai_whisper-large-v3-v20240930_turbo", "parakeet/v3"})
            if (QQuickItem* row = findNamedItem(tab(), QString("modelRow_") + model)) found.push_back(row);
        return found;
    }
    QQuickItem* inRow(const std::string& id, const QString& name) const {
        QQuickItem* row = item(QString::fromStdString("modelRow_" + id));
        return row ? findNamedItem(row, name) : nullptr;
    }
    void click(QQuickItem* button) {
        ASSERT_NE(button, nullptr);
        QMetaObject::invokeMethod(button, "clicked");
    }
    // A real press and release at the item's centre.
    void mouseClick(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        auto* view = static_cast<QtWindow&>(*window_).view();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        testing::sendClick(view, centre);
    }
    // Lets queued refreshes run.
    void settle() {
        bool done = false;
        QMetaObject::invokeMethod(
            qApp, [&] { done = true; }, Qt::QueuedConnection);
        processEventsUntil([&] { return done; });
        processEventsUntil([] { return true; });
        QCoreApplication::processEvents();
    }
    fs::path install(const LocalModel& model, double share = 1.0) {
        auto engineFolder = fixture_.app.dictation.localModels.paths().modelDirectory(model.engine);
        EXPECT_TRUE(engineFolder);
        const fs::path folder = *engineFolder / "models" / model.folderName();
        fs::create_directories(folder);
        int fd = ::open((folder / "weights.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::posix_fallocate(fd, 0, static_cast<off_t>(share * double(model.approximateBytes))), 0);
        ::close(fd);
        return folder;
    }
    void save(const std::string& name) {
        auto* view = static_cast<QtWindow&>(*window_).view();
        testing::saveTestImage(view->grabWindow(), name);
    }
    LocalModelStore& store() { return fixture_.app.dictation.localModels; }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    QtApplicationShell shell_;
    std::shared_ptr<Window> window_;
    const LocalModel base_ = *LocalModelCatalog::model(TranscriptionEngineID::Whisper, "openai_whisper-base");
    const LocalModel small_ =
        *LocalModelCatalog::model(TranscriptionEngineID::Whisper, "openai_whisper-small");
    const LocalModel parakeet_ = *LocalModelCatalog::model(TranscriptionEngineID::Parakeet, "v3");
    const LocalModel large_ =
        *LocalModelCatalog::model(TranscriptionEngineID::Whisper, "openai_whisper-large-v3-v20240930_turbo");
};

TEST_F(SpeechModelSettingsViewTest, ShowsLanguagesModelsInEveryStateTheBannerAndTheDownloads) {
    install(small_);
    fixture_.app.defaults.set(SpokenLanguageSelection::kLanguagesKey, Value::stringArray({"de", "fr"}));
    store().setPreparation(base_.id(), {Phase::Downloading, 0.4, "Downloading Whisper Base (40%)"});
    store().setPreparation(large_.id(), {Phase::Failed, std::nullopt, "The model hub could not be reached."});
    // Tried before: the row still says why only once.
    store().setPreparation(parakeet_.id(),
                           {Phase::Failed, std::nullopt, "Parakeet is not available on this computer."});
    open();

    // Languages: chips, no "Detect automatically" text, the button to go back to it, the footnote.
    EXPECT_TRUE(isShown(item("chip_de")));
    EXPECT_TRUE(isShown(item("chip_fr")));
    EXPECT_FALSE(isShown(item("detectAutomaticallyText")));
    EXPECT_TRUE(isShown(item("detectAutomaticallyButton")));
    EXPECT_TRUE(textOf(item("languageFootnote")).startsWith("You speak German, French."));

    // The built-in engine cannot take two languages: the banner offers the downloaded Whisper Small.
    ASSERT_TRUE(isShown(item("mismatchBanner")));
    EXPECT_EQ(textOf(item("bannerTitle")), "System Speech can't handle the languages you selected.");
    EXPECT_EQ(textOf(item("bannerDetail")), "Whisper Small is already downloaded and covers all of them.");
    EXPECT_EQ(textOf(item("bannerButton")), "Switch");

    // Rows: covering and downloaded first.
    auto list = rows();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_LT(list[2]->y(), list[0]->y()) << "Whisper Small is listed before the built-in engine";
    EXPECT_EQ(textOf(inRow("appleSpeech/", "rowTitle")), "Built-in speech engine");
    EXPECT_TRUE(isShown(inRow("appleSpeech/", "coverageWarning")));
    EXPECT_DOUBLE_EQ(inRow("appleSpeech/", "selectionMark")->parentItem()->parentItem()->opacity(), 0.6);
    EXPECT_TRUE(isShown(inRow("whisper/openai_whisper-small", "downloadedTag")));
    EXPECT_TRUE(isShown(inRow("whisper/openai_whisper-small", "coversTag")));
    EXPECT_TRUE(isShown(inRow("whisper/openai_whisper-small", "trashButton")));
    EXPECT_EQ(textOf(inRow("whisper/openai_whisper-small", "actionButton")), "Use");
    EXPECT_TRUE(isShown(inRow("whisper/openai_whisper-base", "progressLabel")));
    EXPECT_EQ(textOf(inRow("whisper/openai_whisper-base", "progressText")), "Downloading Whisper Base (40%)");
    EXPECT_FALSE(isShown(inRow("whisper/openai_whisper-base", "trashButton")));
    EXPECT_TRUE(isShown(inRow("whisper/openai_whisper-large-v3-v20240930_turbo", "failureLabel")));
    EXPECT_EQ(textOf(inRow("whisper/openai_whisper-large-v3-v20240930_turbo", "failureLabel")),
              "The model hub could not be reached.");
    EXPECT_FALSE(isShown(inRow("parakeet/v3", "failureLabel")));
    // Shown for what it is before any click: the reason, and a button that cannot be pressed.
    EXPECT_EQ(textOf(inRow("parakeet/v3", "unavailableLabel")),
              "Not available on this computer: this version cannot run Parakeet models.");
    EXPECT_EQ(textOf(inRow("parakeet/v3", "actionButton")), "Unavailable");
    EXPECT_FALSE(inRow("parakeet/v3", "actionButton")->isEnabled());
    EXPECT_EQ(textOf(inRow("whisper/openai_whisper-large-v3-v20240930_turbo", "actionButton")),
              "Download & Use");

    EXPECT_TRUE(item("deleteAllButton")->isEnabled());
    EXPECT_FALSE(textOf(item("diskUsage")).isEmpty());
    save("speech-model-settings.png");

    // "Switch" takes the suggestion: the banner goes and Whisper Small is current.
    click(item("bannerButton"));
    settle();
    EXPECT_FALSE(isShown(item("mismatchBanner")));
    EXPECT_EQ(fixture_.app.defaults.stringValue(TranscriptionEngineRegistry::kSelectedEngineKey), "whisper");
    EXPECT_EQ(inRow("whisper/openai_whisper-small", "selectionMark")->property("name").toString(),
              "largecircle.fill.circle");
    EXPECT_FALSE(inRow("whisper/openai_whisper-small", "actionButton")->isEnabled());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SpeechModelSettingsViewTest, WithNothingChosenOrDownloadedItDetectsAutomaticallyAndCannotDelete) {
    open(1300);
    EXPECT_TRUE(isShown(item("detectAutomaticallyText")));
    EXPECT_FALSE(isShown(item("detectAutomaticallyButton")));
    EXPECT_FALSE(isShown(item("mismatchBanner")));
    EXPECT_FALSE(item("deleteAllButton")->isEnabled());
    // The engine folders with their generation markers exist by now; no model file does.
    EXPECT_EQ(textOf(item("diskUsage")).toStdString(), formatByteCount(0));
    std::vector<QQuickItem*> warnings;
    findAll(tab(), "coverageWarning", warnings);
    for (auto* warning : warnings) EXPECT_FALSE(isShown(warning));
    // Only the model this computer cannot run says so, and only that.
    std::vector<QQuickItem*> unavailable;
    findAll(tab(), "unavailableLabel", unavailable);
    std::vector<std::string> shownReasons;
    for (auto* label : unavailable)
        if (isShown(label)) shownReasons.push_back(textOf(label).toStdString());
    EXPECT_EQ(shownReasons,
              std::vector<std::string>{"Not available on this computer: this version cannot run "
                                       "Parakeet models."});
    EXPECT_EQ(inRow("appleSpeech/", "selectionMark")->property("name").toString(), "largecircle.fill.circle");
    save("speech-model-settings-automatic.png");

    // A tap anywhere on a row chooses it, and starts its preparation.
    mouseClick(inRow("whisper/openai_whisper-base", "rowSummary"));
    settle();
    EXPECT_EQ(fixture_.app.defaults.stringValue("whisper_model_variant"), "openai_whisper-base");
    EXPECT_EQ(inRow("whisper/openai_whisper-base", "selectionMark")->property("name").toString(),
              "largecircle.fill.circle");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SpeechModelSettingsViewTest, LanguagesAreAddedFromTheMenuAndRemovedFromTheirChips) {
    open(1300);
    QObject* menuObject = tab()->findChild<QObject*>("addLanguageMenu");
    ASSERT_NE(menuObject, nullptr);
    click(item("addLanguageButton"));
    settle();
    ASSERT_TRUE(menuObject->property("opened").toBool());
    // The menu's items are the languages on offer, by name.
    QObject* german = nullptr;
    const int count = menuObject->property("count").toInt();
    ASSERT_GT(count, 50);
    for (int i = 0; i < count; ++i) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menuObject, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
        if (entry && entry->property("text").toString() == "German") german = entry;
    }
    ASSERT_NE(german, nullptr);
    QMetaObject::invokeMethod(german, "triggered");
    settle();
    EXPECT_TRUE(isShown(item("chip_de")));
    EXPECT_EQ(fixture_.appState->transcriptionLanguage(), "de");
    EXPECT_EQ(
        textOf(item("languageFootnote")),
        "German is used for every dictation, which is the most accurate option when you only speak one.");
    save("speech-model-settings-one-language.png");

    click(item("removeChip_de"));
    settle();
    EXPECT_FALSE(isShown(item("chip_de")));
    EXPECT_TRUE(isShown(item("detectAutomaticallyText")));
    EXPECT_EQ(fixture_.appState->transcriptionLanguage(), "auto");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The language menu opened and closed, then its items go: a chosen language is removed, so it is offered
// again (the items are rebuilt), or the window closes. An item hidden only because its menu is closed must
// not be reported shown as it goes (taken out of the closed menu in its own destructor it looks shown for a
// moment): a listening screen reader would be sent a half-destroyed item, which brings the application down.
TEST_F(SpeechModelSettingsViewTest, LanguagesOfAClosedMenuAreNeverReportedShownAsTheyGo) {
    testing::ScreenReader reader;
    struct Case {
        const char* what;
        std::function<void()> take;
    };
    const Case cases[] = {
        {"window closed",
         [this] {
             window_->close();
             window_.reset();
         }},
        {"German removed",
         [this] {
             ASSERT_TRUE(isShown(item("chip_de")));
             click(item("removeChip_de"));
             settle();
             EXPECT_FALSE(isShown(item("chip_de")));
         }},
    };
    fixture_.appState->transcriptionLanguage.set("de");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::AccessibilityEvents events;
        open(1300);
        if (!QAccessible::isActive()) GTEST_SKIP() << "this platform has no accessibility bridge to tell";
        QObject* menu = tab()->findChild<QObject*>("addLanguageMenu");
        ASSERT_NE(menu, nullptr);
        click(item("addLanguageButton"));
        ASSERT_TRUE(processEventsUntil([&] { return menu->property("opened").toBool(); }));
        std::vector<QQuickItem*> items;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, i));
            if (entry) items.push_back(entry);
        }
        ASSERT_GT(items.size(), 50u);
        const std::set<const QObject*> languages(items.begin(), items.end());
        std::vector<QPointer<QQuickItem>> alive(items.begin(), items.end());
        QMetaObject::invokeMethod(menu, "close");
        ASSERT_TRUE(processEventsUntil([&] { return !menu->property("visible").toBool(); }))
            << "the menu stayed open";
        settle();
        ASSERT_TRUE(events.anyAbout(languages)) << "no event told of the languages";

        const std::size_t closed = events.events().size();
        c.take();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        ASSERT_TRUE(std::any_of(alive.begin(), alive.end(), [](const auto& item) { return item.isNull(); }))
            << "no language left the menu";
        EXPECT_FALSE(events.anyAbout(languages, closed, QAccessible::ObjectShow))
            << "a language of the closed menu is reported shown";
        if (window_) window_->close();
        window_.reset();
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SpeechModelSettingsViewTest, DeletingAsksFirstAndOnlyTheConfirmationDeletes) {
    const fs::path small = install(small_);
    const fs::path base = install(base_);
    open(1300);
    QObject* dialog = tab()->findChild<QObject*>("deleteDialog");
    ASSERT_NE(dialog, nullptr);

    click(inRow("whisper/openai_whisper-small", "trashButton"));
    settle();
    ASSERT_TRUE(dialog->property("opened").toBool() || dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("title").toString(), "Delete Whisper Small?");
    EXPECT_TRUE(dialog->property("message").toString().startsWith("Frees "));
    QMetaObject::invokeMethod(dialog, "close"); // Esc or a click outside
    settle();
    EXPECT_TRUE(fs::exists(small));

    click(inRow("whisper/openai_whisper-small", "trashButton"));
    settle();
    QMetaObject::invokeMethod(dialog, "confirmed");
    QMetaObject::invokeMethod(dialog, "close");
    settle();
    EXPECT_FALSE(fs::exists(small));
    EXPECT_EQ(textOf(inRow("whisper/openai_whisper-small", "actionButton")), "Download & Use");

    QObject* all = tab()->findChild<QObject*>("deleteAllDialog");
    ASSERT_NE(all, nullptr);
    click(item("deleteAllButton"));
    settle();
    EXPECT_EQ(all->property("title").toString(), "Delete all downloaded models?");
    EXPECT_TRUE(
        all->property("message").toString().endsWith("They download again the next time you use them."));
    save("speech-model-settings-delete-all.png");
    QMetaObject::invokeMethod(all, "close");
    settle();
    EXPECT_TRUE(fs::exists(base)) << "dismissing deletes nothing";

    click(item("deleteAllButton"));
    settle();
    QMetaObject::invokeMethod(all, "confirmed");
    QMetaObject::invokeMethod(all, "close");
    settle();
    EXPECT_FALSE(fs::exists(base));
    EXPECT_FALSE(item("deleteAllButton")->isEnabled());
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(SpeechModelSettingsViewTest, EveryControlIsReachedWithTabAndWorksFromTheKeyboard) {
    install(small_);
    fixture_.app.defaults.set(SpokenLanguageSelection::kLanguagesKey, Value::stringArray({"de"}));
    QQuickView* view = open(1300);
    QQuickItem* start = item("addLanguageButton");
    ASSERT_NE(start, nullptr);
    start->forceActiveFocus(Qt::TabFocusReason);
    std::vector<QString> reached;
    for (int i = 0; i < 30; ++i) {
        QQuickItem* focused = view->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        reached.push_back(focused->objectName());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &tab);
    }
    auto count = [&](const QString& name) { return std::count(reached.begin(), reached.end(), name); };
    EXPECT_GT(count("removeChip_de"), 0);
    EXPECT_GT(count("detectAutomaticallyButton"), 0);
    EXPECT_GT(count("actionButton"), 0);
    EXPECT_GT(count("trashButton"), 0);
    EXPECT_GT(count("deleteAllButton"), 0);

    // Return on a row's button chooses it.
    QQuickItem* use = inRow("whisper/openai_whisper-base", "actionButton");
    ASSERT_NE(use, nullptr);
    use->forceActiveFocus(Qt::TabFocusReason);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    settle();
    EXPECT_EQ(fixture_.app.defaults.stringValue("whisper_model_variant"), "openai_whisper-base");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The star rating on its own: out-of-range values are clamped on screen but read out as stored.
TEST(StarRatingTest, ClampsTheStarsButReadsTheValueAsItIs) {
    testing::QtWarnings warnings;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nStarRating { label: \"Speed\" }\n",
                      QUrl(QStringLiteral("qrc:/ui/settings/RatingSample.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> object(component.create());
    auto* rating = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(rating, nullptr);
    struct Case {
        int value;
        size_t filled;
    };
    for (const Case c : {Case{-2, 0}, Case{0, 0}, Case{3, 3}, Case{5, 5}, Case{9, 5}}) {
        rating->setProperty("value", c.value);
        std::vector<QQuickItem*> filled, empty;
        findAll(rating, "filledStar", filled);
        findAll(rating, "emptyStar", empty);
        EXPECT_EQ(filled.size(), c.filled) << c.value;
        EXPECT_EQ(filled.size() + empty.size(), 5u);
        QQuickItem* label = rating->childItems().front();
        EXPECT_EQ(label->width(), 50) << "equal label widths line the stars up";
    }
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
