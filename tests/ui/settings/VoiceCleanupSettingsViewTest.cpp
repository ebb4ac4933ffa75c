#include "Transcription/SpeechModelManager.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "app/AppState.h"
#include "platform/fake/FakeLanguageModelEngine.h"
#include "platform/linux/QtApplicationShell.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/LanguageModelLibrary.h"
#include "ui/WindowContentProvider.h"

#include "support/qt/FrameCounter.h"
#include "support/qt/QtTestSupport.h"
#include "ui/support/ScreenReader.h"
#include "ui/support/WindowServicesFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findItemsWithText;
using testing::findNamedItem;
using testing::isShown;
using testing::processEventsUntil;

// The Voice & Cleanup tab in the settings window's view, with the models the application gives it, over
// the controller on fakes.
class VoiceCleanupSettingsViewTest : public ::testing::Test {
protected:
    VoiceCleanupSettingsViewTest() {
        fixture_.app.dictation.services.speechModelManager = &speechModels_;
        fixture_.speech.installed = {};
        fixture_.languageModel.setAvailability(
            LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
    }
    ~VoiceCleanupSettingsViewTest() override { view_.reset(); }

    // Opens the tab as the settings window's page would (the frame loads the same file).
    void open(QSize size = QSize(640, 620)) {
        view_ = std::make_unique<QQuickView>();
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(size);
        WindowRequest request;
        request.content = WindowContent::Settings;
        makeWindowContentProvider("Talvora Dev", fixture_.services())(*view_, request);
        view_->setSource(QUrl(QStringLiteral("qrc:/ui/settings/VoiceCleanupSettingsView.qml")));
        ASSERT_EQ(view_->status(), QQuickView::Ready) << view_->errors().value(0).toString().toStdString();
        view_->show();
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        settle();
    }
    // Leaves the tab: the frame destroys the page.
    void leave() {
        view_->setSource(QUrl());
        QCoreApplication::processEvents();
    }
    void settle() {
        fixture_.app.main.runPending();
        QCoreApplication::processEvents();
    }
    QQuickItem* item(const char* name) const { return findNamedItem(view_->rootObject(), name); }
    QQuickItem* withText(const QString& text) const {
        std::vector<QQuickItem*> found;
        findItemsWithText(view_->rootObject(), text, found);
        for (QQuickItem* i : found)
            if (i->isVisible()) return i;
        return found.empty() ? nullptr : found.front();
    }
    void scrollTo(QQuickItem* target) {
        auto* flick = view_->rootObject()->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        const QPointF inContent =
            target->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF());
        flick->setProperty("contentY", std::max(0.0, inContent.y() - 100));
        QCoreApplication::processEvents();
    }
    void click(QQuickItem* target) {
        ASSERT_TRUE(isShown(target));
        scrollTo(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, centre, view_->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, view_->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.get(), &release);
        settle();
    }
    void key(int qtKey, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        QCoreApplication::sendEvent(view_.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
        QCoreApplication::sendEvent(view_.get(), &release);
        QCoreApplication::processEvents();
    }
    void type(const QString& text) {
        for (QChar c : text) key(c == '\n' ? Qt::Key_Return : Qt::Key_unknown, QString(c));
    }
    void snapshot(const std::string& fileName) {
        // What changed since the last frame is drawn first.
        testing::drawFrames(*view_, 1, std::chrono::seconds(2));
        const QImage image = view_->grabWindow();
        ASSERT_FALSE(image.isNull());
        testing::saveTestImage(image, fileName);
    }
    AppState& app() { return *fixture_.appState; }
    SettingsStore& defaults() { return fixture_.app.defaults; }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture fixture_;
    SpeechModelManager speechModels_{fixture_.speechEnvironment};
    std::unique_ptr<QQuickView> view_;
};

TEST_F(VoiceCleanupSettingsViewTest, ShowsEveryCardWithSampleSettings) {
    app().transcriptionLanguageOptions = {{"auto", "Auto (System Language)"}, {"en-US", "English (US)"}};
    app().transcriptionLanguage.set("en-US");
    app().outputLanguage.set("German");
    app().setWritingFormality(WritingFormality::Formal, AppWritingContext::Email);
    app().setWritingFormality(WritingFormality::Casual, AppWritingContext::CasualChat);
    app().customSystemPrompt.set("When I say \u2018new paragraph\u2019, start a new paragraph.");
    app().wordCorrections.set("mega phone \u2192 Talvora\nkuber nettys -> Kubernetes");
    open(QSize(640, 2300));

    for (const char* text :
         {"Transcription", "Cleanup", "Output Language", "Writing Style", "Emoji", "Cleanup Instructions",
          "App Context", "Safety", "Automatic Learning", "Exact Corrections", "Transcription Language",
          "German", "Smart Cleanup: no language model on this computer \u2014 using basic cleanup",
          "The English (United States) speech model needs to be downloaded.", "Work chat",
          "Using custom instructions", "Using the built-in defaults",
          "Example: mega phone \u2192 Talvora Dev"})
        EXPECT_NE(withText(text), nullptr) << text;
    EXPECT_TRUE(isShown(item("speechModelDownloadButton")));
    EXPECT_EQ(item("speechModelStatusSymbol")->property("name").toString(), "arrow.down.circle");
    EXPECT_TRUE(isShown(item("cleanupInstructionsEditorReset")));
    EXPECT_FALSE(isShown(item("contextInstructionsEditorReset")));
    EXPECT_TRUE(isShown(item("contextInstructionsEditorPlaceholder")));
    EXPECT_TRUE(
        withText(QStringLiteral("Talvora Dev notices likely names and uncommon terms over time. New words "
                                "start as suggestions and become active after they appear in three "
                                "successful dictations; you can add, dismiss, disable, or remove them at "
                                "any time.")));
    snapshot("voice-cleanup-tab.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(VoiceCleanupSettingsViewTest, AnotherEngineAndExactModeLeaveOutThePickerStatusAndReadiness) {
    defaults().set(TranscriptionEngineRegistry::kSelectedEngineKey, std::string("whisper"));
    app().smartCleanupMode.set(SmartCleanupMode::Exact);
    open(QSize(640, 700));
    EXPECT_TRUE(isShown(
        withText("Speech is transcribed on this computer by Whisper. Audio never leaves your computer "
                 "for transcription.")));
    EXPECT_FALSE(isShown(item("transcriptionLanguagePicker")));
    EXPECT_FALSE(isShown(item("speechModelStatusRow")));
    EXPECT_FALSE(isShown(item("onDeviceNote")));
    EXPECT_FALSE(isShown(item("modelReadiness")));
    snapshot("voice-cleanup-tab-whisper-exact.png");

    // Back to Smart with a real click: the note and a fresh reading of the model come back.
    fixture_.languageModel.setAvailability(LanguageModelAvailability::available());
    click(item("segment_Smart"));
    EXPECT_EQ(defaults().stringValue(AppState::smartCleanupModeStorageKey), "smart");
    EXPECT_EQ(defaults().boolValue(AppState::preserveExactWordingStorageKey), false);
    EXPECT_TRUE(isShown(item("onDeviceNote")));
    EXPECT_TRUE(isShown(withText("The on-device language model is ready")));
}

// A screen reader hears each segmented picker as a named group of radio buttons, the chosen segment
// checked: as the page opens, after a click on another segment or on the chosen one again, after Space,
// and after a change made away from the page.
TEST_F(VoiceCleanupSettingsViewTest, ScreenReadersHearTheSegmentsAsRadioButtonsWithTheChosenOneChecked) {
    using ::testing::ElementsAre;
    testing::ScreenReader reader;
    app().smartCleanupMode.set(SmartCleanupMode::Exact);
    open(QSize(640, 700));
    QQuickItem* modes = item("cleanupModePicker");
    ASSERT_TRUE(modes && item("formalityPicker_Work chat"));
    EXPECT_EQ(reader.hear(modes).role, QAccessible::Grouping);
    EXPECT_EQ(reader.hear(modes).name, "Cleanup Mode");
    EXPECT_EQ(reader.hear(item("formalityPicker_Work chat")).name, "Work chat");
    const auto checked = [&](QQuickItem* picker) { return reader.checkedUnder(picker, "segment_"); };
    // The formality rows are made again when a formality changes.
    const auto workChat = [&] { return item("formalityPicker_Work chat"); };

    EXPECT_THAT(checked(modes), ElementsAre("Exact"));
    click(findNamedItem(modes, "segment_Basic"));
    EXPECT_THAT(checked(modes), ElementsAre("Basic"));
    click(findNamedItem(modes, "segment_Basic"));
    EXPECT_THAT(checked(modes), ElementsAre("Basic"));
    EXPECT_EQ(defaults().stringValue(AppState::smartCleanupModeStorageKey), "basic");
    app().smartCleanupMode.set(SmartCleanupMode::Smart);
    settle();
    EXPECT_THAT(checked(modes), ElementsAre("Smart"));

    EXPECT_THAT(checked(workChat()), ElementsAre("Balanced"));
    click(findNamedItem(workChat(), "segment_Formal"));
    EXPECT_THAT(checked(workChat()), ElementsAre("Formal"));
    findNamedItem(workChat(), "segment_Casual")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    settle();
    EXPECT_THAT(checked(workChat()), ElementsAre("Casual"));
    EXPECT_TRUE(findNamedItem(workChat(), "segment_Casual")->hasActiveFocus())
        << "the keyboard stays on the choice";
    app().setWritingFormality(WritingFormality::Formal, AppWritingContext::WorkChat);
    settle();
    EXPECT_THAT(checked(workChat()), ElementsAre("Formal"));
    snapshot("voice-cleanup-tab-screen-reader.png");
}

TEST_F(VoiceCleanupSettingsViewTest, TheDownloadButtonTurnsIntoASpinnerWhileTheModelDownloads) {
    fixture_.speech.installReply.reset();
    open();
    click(item("speechModelDownloadButton"));
    EXPECT_TRUE(isShown(item("speechModelSpinner")));
    EXPECT_FALSE(isShown(item("speechModelDownloadButton")));
    EXPECT_FALSE(isShown(item("speechModelStatusSymbol")));
    fixture_.speech.completeInstallation();
    settle();
    EXPECT_TRUE(isShown(withText("The English (United States) speech model is installed.")));
    EXPECT_FALSE(isShown(item("speechModelDownloadButton")));
}

TEST_F(VoiceCleanupSettingsViewTest,
       AnInstructionTypedWithTheKeyboardIsStoredWhenFocusLeavesAndResetEmptiesIt) {
    open();
    QQuickItem* editor = item("cleanupInstructionsEditor");
    ASSERT_NE(editor, nullptr);
    scrollTo(editor);
    editor->forceActiveFocus();
    type("Use bullets");
    EXPECT_EQ(app().customSystemPrompt(), "") << "typing alone stores nothing";
    EXPECT_TRUE(isShown(item("cleanupInstructionsEditorReset")));
    EXPECT_FALSE(isShown(item("cleanupInstructionsEditorPlaceholder")));

    key(Qt::Key_Tab);
    EXPECT_FALSE(editor->hasActiveFocus());
    EXPECT_EQ(app().customSystemPrompt(), "Use bullets");
    EXPECT_EQ(app().customSystemPromptLastModified(), fixture_.app.main.wallNow().localDayStamp());

    click(item("cleanupInstructionsEditorReset"));
    EXPECT_EQ(app().customSystemPrompt(), "");
    EXPECT_EQ(app().customSystemPromptLastModified(), "");
    EXPECT_TRUE(isShown(item("cleanupInstructionsEditorPlaceholder")));
    EXPECT_FALSE(isShown(item("cleanupInstructionsEditorReset")));
    EXPECT_EQ(item("cleanupInstructionsEditorStatus")->property("text").toString(),
              "Using the built-in defaults");
}

TEST_F(VoiceCleanupSettingsViewTest, ResetOnATextNeverCommittedWritesNothing) {
    open();
    QQuickItem* editor = item("contextInstructionsEditor");
    scrollTo(editor);
    editor->forceActiveFocus();
    type("draft");
    int writes = 0;
    Connection c = app().customContextPrompt.observe([&](const std::string&) { ++writes; });
    click(item("contextInstructionsEditorReset"));
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(editor->hasActiveFocus()) << "clicking Reset leaves the focus in the editor";
}

TEST_F(VoiceCleanupSettingsViewTest, LeavingTheTabWhileTypingKeepsWhatWasTyped) {
    app().customContextPrompt.set("Keep identifiers");
    app().customContextPromptLastModified.set("2024-12-24");
    open();
    QQuickItem* cleanup = item("cleanupInstructionsEditor");
    scrollTo(cleanup);
    cleanup->forceActiveFocus();
    type("Spell out numbers");
    ASSERT_EQ(app().customSystemPrompt(), "");
    leave();
    EXPECT_EQ(app().customSystemPrompt(), "Spell out numbers");
    EXPECT_EQ(app().customContextPrompt(), "Keep identifiers");
    EXPECT_EQ(app().customContextPromptLastModified(), "2024-12-24") << "the untouched editor keeps its day";
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(VoiceCleanupSettingsViewTest, CorrectionsAndSwitchesWriteThroughAtOnce) {
    open();
    QQuickItem* corrections = item("wordCorrectionsEditor");
    scrollTo(corrections);
    corrections->forceActiveFocus();
    type("teh");
    EXPECT_EQ(defaults().stringValue(AppState::wordCorrectionsStorageKey), "teh")
        << "stored with every keystroke";
    type(" -> the");
    EXPECT_EQ(app().wordCorrections(), "teh -> the");

    click(item("automaticLearningSwitch"));
    EXPECT_EQ(defaults().boolValue("dictionary_automatic_learning_enabled"), false);
    key(Qt::Key_Space);
    EXPECT_EQ(defaults().boolValue("dictionary_automatic_learning_enabled"), true)
        << "the switch has the keyboard";

    QMetaObject::invokeMethod(item("emojiPicker"), "activated", Q_ARG(int, 1));
    EXPECT_EQ(defaults().stringValue("emoji_policy"), "whenSpoken");
    QMetaObject::invokeMethod(item("outputLanguagePicker"), "activated", Q_ARG(int, 0));
    EXPECT_EQ(defaults().stringValue(AppState::outputLanguageStorageKey), "");
    click(findNamedItem(item("formalityPicker_Work chat"), "segment_Formal"));
    const auto stored = defaults().dictionaryValue(AppState::writingFormalityByContextStorageKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1u);
    EXPECT_EQ(*stored->at("workChat").asString(), "formal");
}

TEST_F(VoiceCleanupSettingsViewTest, TabReachesEveryControlAndScrollsItIntoView) {
    open();
    item("transcriptionLanguagePicker")->forceActiveFocus(Qt::TabFocusReason);
    std::set<QString> reached;
    for (int i = 0; i < 60 && !reached.contains("wordCorrectionsEditor"); ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focused = view_->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused->objectName());
        // The control with the keyboard is on screen.
        const QPointF topLeft = focused->mapToScene(QPointF(0, 0));
        EXPECT_GE(topLeft.y(), 0) << focused->objectName().toStdString();
        EXPECT_LE(topLeft.y() + std::min(focused->height(), 100.0), view_->height())
            << focused->objectName().toStdString();
    }
    for (const char* name :
         {"speechModelDownloadButton", "segment_Basic", "segment_Exact", "outputLanguagePicker",
          "segment_Formal", "emojiPicker", "cleanupInstructionsEditor", "contextInstructionsEditor",
          "automaticLearningSwitch", "wordCorrectionsEditor"})
        EXPECT_TRUE(reached.contains(name)) << name;
}

// A download that reports 42%, 75% once `advance` is called, and then waits until it is stopped.
struct HeldStorage : LanguageModelStorage {
    std::optional<std::filesystem::path> installedFolder(const std::string&) override { return std::nullopt; }
    Result<std::filesystem::path, Error>
    download(const std::string&, const std::function<void(double)>& progress, std::stop_token stop) override {
        progress(0.42);
        std::stop_callback wake(stop, [&] {
            std::lock_guard lock(mutex);
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop.stop_requested() || advanced; });
        if (advanced) progress(0.75);
        changed.wait(lock, [&] { return stop.stop_requested(); });
        return fail(Error::cancelled());
    }
    void advance() {
        std::lock_guard lock(mutex);
        advanced = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool advanced = false;
};

TEST_F(VoiceCleanupSettingsViewTest, TheLanguageModelPickerDownloadsThePickedModelWithItsProgress) {
    LocalLanguageModel model([](const std::filesystem::path&, std::stop_token) {
        return Result<std::shared_ptr<ml::LanguageModelEngine>, Error>(
            std::make_shared<testing::FakeLanguageModelEngine>());
    });
    HeldStorage storage;
    auto library = std::make_unique<LanguageModelLibrary>(fixture_.app.main, defaults(), model, storage);
    fixture_.languageModels = library.get();
    library->start(true);
    library->drainStorage();
    settle();
    open(QSize(640, 900));

    ASSERT_TRUE(isShown(item("languageModelPicker")));
    EXPECT_NE(withText(QStringLiteral("Qwen2.5 1.5B Instruct (recommended)")), nullptr);
    EXPECT_EQ(item("languageModelStatus_1")->property("text").toString(), "Not downloaded");
    EXPECT_TRUE(isShown(item("languageModelDownload_0")));
    EXPECT_FALSE(isShown(item("languageModelProgress_1")));

    // What the application's model reports while its model downloads.
    fixture_.languageModel.setAvailability(
        LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::ModelNotReady));
    click(item("languageModelDownload_1"));
    ASSERT_TRUE(processEventsUntil([&] {
        fixture_.app.main.runPending();
        return item("languageModelStatus_1")->property("text").toString() ==
               QStringLiteral("Downloading\u2026 42%");
    }));
    EXPECT_TRUE(isShown(item("languageModelProgress_1")));
    EXPECT_TRUE(item("languageModelChoice_1")->property("checked").toBool());
    EXPECT_FALSE(isShown(item("languageModelDownload_1")));
    snapshot("voice-cleanup-language-model-downloading.png");
    // Each step of the download updates the row in place: the row with its controls stays the same
    // item, so the keyboard focus and what assistive technology reads of it are not torn down.
    const QPointer<QQuickItem> choice = item("languageModelChoice_1");
    choice->forceActiveFocus();
    storage.advance();
    ASSERT_TRUE(processEventsUntil([&] {
        fixture_.app.main.runPending();
        return item("languageModelStatus_1")->property("text").toString() ==
               QStringLiteral("Downloading\u2026 75%");
    }));
    EXPECT_FALSE(choice.isNull());
    EXPECT_EQ(item("languageModelChoice_1"), choice.data());
    EXPECT_TRUE(choice && choice->hasActiveFocus());

    // Basic cleanup needs no model: the picker goes with the readiness.
    app().smartCleanupMode.set(SmartCleanupMode::Basic);
    settle();
    EXPECT_FALSE(isShown(item("languageModelPicker")));
    view_.reset();
    library.reset();
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
