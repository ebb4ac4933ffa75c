// SIGTERM (a logout, or a new copy replacing this one) ends the application promptly whatever it shows or
// does: the rewrite bubble, the action panel, a dictation recording, a meeting recording, an alert, the
// copy prompt. Each case reaches its state the way a user does, sends SIGTERM and times the process's end
// from the signal; what the quit keeps (the settings, a running meeting for the next launch) is read back.
#include "Meetings/MeetingStore.h"
#include "e2e/DictationHarness.h"
#include "e2e/SelectionBubble.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace talvora::testing {
namespace {

using namespace std::chrono_literals;

enum class QuitState { Idle, Bubble, ActionPanel, Recording, Meeting, Alert, CopyPrompt };

struct QuitCase {
    const char* name;
    QuitState state;
};

// The process ends within a second of the signal (each case prints its figures; a teardown still
// running 0.75 s after the quit saved its state is cut short and says so); the bound leaves room for a
// machine busy with other builds and tests.
constexpr auto kExitBound = 3s;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TerminationEndToEnd : public ::testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override {
        const QuitState state = GetParam().state;
        {
            std::ofstream reply(folder_ / "model-reply.txt");
            reply << "Hello there, friend.";
        }
        DictationHarness::Options options;
        switch (state) {
        case QuitState::Bubble:
        case QuitState::ActionPanel:
            options.target = TargetApplication::GtkTextView;
            options.settings = {{"selection_assistant_enabled", true}};
            options.modelReplyFile = folder_ / "model-reply.txt";
            break;
        case QuitState::Meeting:
        case QuitState::Alert: options.target = TargetApplication::NoTarget; break;
        case QuitState::CopyPrompt: options.target = TargetApplication::ChromiumPageWithoutField; break;
        case QuitState::Idle:
        case QuitState::Recording: break;
        }
        std::string whyNot;
        harness_ = DictationHarness::start(whyNot, options);
        if (!harness_ && !whyNot.empty()) GTEST_SKIP() << whyNot;
        ASSERT_TRUE(harness_);
        ASSERT_TRUE(harness_->launchFailure().empty()) << harness_->launchFailure();
        if (state == QuitState::ActionPanel || state == QuitState::Meeting || state == QuitState::Alert) {
            ui_ = std::make_unique<UiDriver>(harness_->display(), static_cast<int>(harness_->app().pid()));
            if (!ui_->available())
                GTEST_SKIP() << UiDriver::whyUnavailable().value_or("no accessibility bus");
        }
    }

    // Brings the application into the case's state.
    void reachState() {
        std::string failure;
        switch (GetParam().state) {
        case QuitState::Idle: break;
        case QuitState::Bubble:
        case QuitState::ActionPanel: {
            ASSERT_TRUE(harness_->activateTarget());
            std::optional<XWindowAttributes> bubble;
            ASSERT_TRUE(
                selectTypedTextForTheBubble(*harness_, {XK_h, XK_e, XK_l, XK_l, XK_o}, "hello", &bubble));
            if (GetParam().state == QuitState::Bubble) break;
            ASSERT_TRUE(ui_->clickAt(bubble->x + bubble->width / 2, bubble->y + bubble->height / 2));
            ASSERT_TRUE(ui_->waitFor(button("Grammar"), 10s)) << "no panel on screen:\n" << ui_->dump();
            break;
        }
        case QuitState::Recording:
            ASSERT_TRUE(harness_->startRecording(failure)) << failure;
            ASSERT_TRUE(harness_->speak());
            break;
        case QuitState::Meeting: {
            // A call application takes the microphone; the prompt's Start recording starts the meeting.
            call_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"parec", "--property=application.process.binary=zoom",
                                         "--property=application.name=Zoom", "/dev/null"});
            ASSERT_TRUE(call_->started());
            const auto start = ui_->waitForSettled(button("Start recording"), 30s);
            ASSERT_TRUE(start) << "no record prompt:\n" << ui_->dump() << harness_->app().tail();
            ASSERT_TRUE(ui_->click(*start));
            ASSERT_TRUE(ui_->waitFor(button("Finish"), 10s)) << "no meeting started:\n"
                                                             << ui_->dump() << harness_->app().tail();
            ASSERT_TRUE(harness_->speak());
            break;
        }
        case QuitState::Alert:
            // Check for Updates answers with an alert (up to date, or the check failed) and its OK.
            ASSERT_TRUE(
                openFromStatusMenu(*harness_, *ui_, StatusMenuItem::CheckForUpdates, button("OK"), failure))
                << failure << harness_->app().tail();
            break;
        case QuitState::CopyPrompt: {
            // Dictated into a page with nothing editable: the text waits in the copy prompt.
            const size_t from = harness_->app().lineCount();
            ASSERT_TRUE(harness_->startRecording(failure)) << failure;
            ASSERT_TRUE(harness_->speak());
            ASSERT_TRUE(harness_->pressHoldKey(false));
            ASSERT_TRUE(harness_->app().waitForLine("focused element not editable", 60s, from))
                << harness_->app().tail();
            ASSERT_TRUE(harness_->waitForApplicationWindow(5s)) << "no copy prompt on screen";
            break;
        }
        }
    }

    TempDir folder_;
    std::unique_ptr<DictationHarness> harness_;
    std::unique_ptr<UiDriver> ui_;
    std::unique_ptr<ChildProcess> call_;
};

TEST_P(TerminationEndToEnd, SigtermEndsTheApplicationPromptlyAndKeepsWhatItMustKeep) {
    ASSERT_NO_FATAL_FAILURE(reachState());
    harness_->saveScreenshot(std::string("sigterm-") + GetParam().name);
    auto& app = harness_->app();
    ASSERT_FALSE(app.exited()) << app.tail();
    const size_t from = app.lineCount();

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(app.pid(), SIGTERM), 0);
    const bool ended = waitUntil(
        kExitBound, [&] { return app.exited(); }, 2ms);
    const auto end = std::chrono::steady_clock::now();
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    // The quit went through the application's own ending, which keeps what must outlast it.
    const auto quitting = app.waitForLine("quitting", 1s, from);
    std::cout << "[ SIGTERM  ] " << GetParam().name << ": ended " << seconds(end - sent)
              << " s after the signal";
    if (quitting)
        std::cout << " (quit began after " << seconds(quitting->arrived - sent) << " s, teardown "
                  << seconds(end - quitting->arrived) << " s)";
    std::cout << std::endl;
    ASSERT_TRUE(ended) << "still running " << seconds(end - sent) << " s after SIGTERM\n" << app.tail();
    EXPECT_TRUE(quitting) << app.tail();
    EXPECT_TRUE(json::parse(fileText(harness_->defaultsFile()))) << "the settings do not read back";
    if (app.waitForLine("ending the process", 0ms, from))
        std::cout << "[ SIGTERM  ] " << GetParam().name << ": the teardown was cut short" << std::endl;
    if (GetParam().state == QuitState::Meeting) {
        EXPECT_TRUE(app.waitForLine("meeting recording preserved for next launch", 1s, from)) << app.tail();
        const auto indexFile = harness_->dataDirectory() / "Meetings/index.json";
        const auto index = MeetingStore::decodeIndex(fileText(indexFile));
        ASSERT_TRUE(index) << "the meetings index does not read back";
        ASSERT_EQ(index->sessions.size(), 1u);
        // Kept for the next launch, which takes both tracks up again.
        EXPECT_EQ(index->sessions.front().status, MeetingStatus::processing);
        std::string failure;
        ASSERT_TRUE(harness_->launchAgain(failure)) << failure;
        ASSERT_TRUE(harness_->app().waitForLine("launch finished", 60s)) << harness_->app().tail();
        const auto session = indexFile.parent_path() / index->sessions.front().id.string();
        for (const char* track : {"mic.wav", "system.wav"})
            EXPECT_TRUE(waitUntil(10s,
                                  [&] {
                                      std::error_code error;
                                      return std::filesystem::file_size(session / track, error) > 44 &&
                                             !error;
                                  }))
                << track << " is not in the meeting's folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, TerminationEndToEnd,
    ::testing::Values(QuitCase{"Idle", QuitState::Idle}, QuitCase{"Bubble", QuitState::Bubble},
                      QuitCase{"ActionPanel", QuitState::ActionPanel},
                      QuitCase{"Recording", QuitState::Recording}, QuitCase{"Meeting", QuitState::Meeting},
                      QuitCase{"Alert", QuitState::Alert}, QuitCase{"CopyPrompt", QuitState::CopyPrompt}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace talvora::testing
