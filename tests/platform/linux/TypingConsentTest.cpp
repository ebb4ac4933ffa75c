#include "platform/linux/TypingConsent.h"

#include "platform/linux/LinuxSessionAccess.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace talvora {
namespace {

using State = PortalKeyboard::State;

// The desktop's keyboard, the main thread and our windows, as the consent sees them; what happened is
// written into `log` in order.
struct Desktop {
    State state = State::NotStarted;
    bool remembered = false;
    // Whether the desktop offers a remote-desktop keyboard at all (read without a dialog).
    bool offered = true;
    std::vector<std::function<void(State)>> pendingAnswers;
    std::deque<std::function<void()>> mainThread;
    std::vector<std::string> log;

    TypingConsent::Parts parts(const std::filesystem::path& marker) {
        return {[this](std::function<void(State)> done) {
                    log.push_back(remembered ? "start (remembered)" : "start (dialog)");
                    state = State::Starting;
                    pendingAnswers.push_back(std::move(done));
                },
                [this] { return state; },
                [this] { return remembered; },
                [this] {
                    if (!offered && state == State::NotStarted) state = State::Unavailable;
                },
                [this](std::function<void()> task) { mainThread.push_back(std::move(task)); },
                [this] { log.push_back("step aside"); },
                [this] { log.push_back("come back"); },
                marker};
    }
    // The user (or the desktop) answers; the answer reaches the main thread.
    void answer(State reached) {
        state = reached;
        for (auto& done : pendingAnswers) done(reached);
        pendingAnswers.clear();
        while (!mainThread.empty()) {
            auto task = std::move(mainThread.front());
            mainThread.pop_front();
            task();
        }
    }
};

TEST(TypingConsentTest, AsksWhenFirstNeededOncePerLoginWithOurWindowsOutOfTheWay) {
    testing::TempDir runtime;
    const auto marker = TypingConsent::markerIn(runtime.path(), "com.example.talvora");
    Desktop desktop;
    {
        TypingConsent consent(desktop.parts(marker));
        // Nothing is asked at launch without a consent the desktop remembers.
        consent.startRemembered();
        EXPECT_TRUE(desktop.log.empty());

        consent.firstNeed();
        consent.firstNeed(); // a second dictation while the dialog shows asks nothing more
        EXPECT_EQ(desktop.log, (std::vector<std::string>{"step aside", "start (dialog)"}));
        EXPECT_TRUE(consent.askedThisLogin());
        desktop.answer(State::Refused);
        EXPECT_EQ(desktop.log.back(), "come back");

        // Refused: the next dictations do not ask again.
        desktop.log.clear();
        consent.firstNeed();
        EXPECT_TRUE(desktop.log.empty());
    }
    // Nor does the application started again in the same login...
    desktop.log.clear();
    TypingConsent restarted(desktop.parts(marker));
    restarted.firstNeed();
    EXPECT_TRUE(desktop.log.empty());
    // ...unless the user asks for it.
    restarted.request();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"step aside", "start (dialog)"}));
    desktop.answer(State::Ready);
    EXPECT_EQ(desktop.log.back(), "come back");
    EXPECT_TRUE(restarted.grantedThisLogin());
    desktop.log.clear();
    restarted.request();
    EXPECT_TRUE(desktop.log.empty()) << "nothing to ask while the keyboard is ready";
}

// A consent given to a desktop that cannot remember it is lost when the application restarts: the first
// dictation afterwards asks for it again (the user wants the typing to go on), and only that once.
TEST(TypingConsentTest, AConsentGivenEarlierInTheLoginIsAskedForAgainAfterARestartOnce) {
    testing::TempDir runtime;
    const auto marker = TypingConsent::markerIn(runtime.path(), "app");
    Desktop desktop;
    {
        TypingConsent consent(desktop.parts(marker));
        consent.firstNeed();
        desktop.answer(State::Ready);
    }
    desktop.state = State::NotStarted;
    desktop.log.clear();
    TypingConsent restarted(desktop.parts(marker));
    restarted.firstNeed();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"step aside", "start (dialog)"}));
    desktop.answer(State::Refused);
    EXPECT_FALSE(restarted.grantedThisLogin());
    desktop.log.clear();
    restarted.firstNeed();
    TypingConsent again(desktop.parts(marker));
    again.firstNeed();
    EXPECT_TRUE(desktop.log.empty()) << "refused now: not asked again in this login";
}

// Whether typing counts as refused in a later run of the application in the same login, where no
// dictation asks again: what the user answered in the first run decides.
TEST(TypingConsentTest, ARefusalEarlierInTheLoginCountsAsOneUntilTheUserAsksAgain) {
    struct Case {
        const char* name;
        std::optional<State> firstAnswer; // none: the first run ended while the dialog showed
        bool asked = true;
        bool refusedLater;
    };
    const Case cases[] = {
        {"refused", State::Refused, true, true},
        {"left unanswered", std::nullopt, true, true},
        {"granted (the desktop cannot remember it)", State::Ready, true, false},
        {"the desktop failed to ask", State::Unavailable, true, false},
        {"never asked", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir runtime;
        const auto marker = TypingConsent::markerIn(runtime.path(), "app");
        Desktop desktop;
        {
            TypingConsent first(desktop.parts(marker));
            if (c.asked) first.firstNeed();
            if (c.firstAnswer) desktop.answer(*c.firstAnswer);
            // Refused now counts at once; a dialog still showing is no refusal yet.
            EXPECT_EQ(first.refused(), c.firstAnswer == State::Refused);
        }
        desktop = Desktop{};
        TypingConsent later(desktop.parts(marker));
        // A granted consent is asked for again by the next dictation; a refusal is not.
        later.firstNeed();
        if (desktop.state == State::Starting) desktop.answer(State::Ready);
        EXPECT_EQ(later.refused(), c.refusedLater);
        if (!c.refusedLater) continue;

        // The user asks for it again (the copy prompt's button): while the desktop asks, nothing is
        // refused; its answer decides, and is what the next run remembers.
        later.request();
        EXPECT_EQ(desktop.log.back(), "start (dialog)");
        EXPECT_FALSE(later.refused());
        desktop.answer(State::Ready);
        EXPECT_FALSE(later.refused());
        desktop = Desktop{};
        EXPECT_FALSE(TypingConsent(desktop.parts(marker)).refused());
    }
}

TEST(TypingConsentTest, AConsentTheDesktopRemembersIsUsedFromTheLaunchWithoutADialog) {
    testing::TempDir runtime;
    Desktop desktop;
    desktop.remembered = true;
    TypingConsent consent(desktop.parts(TypingConsent::markerIn(runtime.path(), "app")));
    consent.startRemembered();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"start (remembered)"}));
    desktop.answer(State::Ready);
    EXPECT_FALSE(consent.askedThisLogin()) << "no dialog was shown";

    // The session closed later: a dictation opens it again, still without a dialog or hidden windows.
    desktop.state = State::Closed;
    desktop.log.clear();
    consent.firstNeed();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"start (remembered)"}));
    desktop.answer(State::Ready);
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"start (remembered)"}));
}

// A desktop without a remote-desktop keyboard (sway's portal) is known as such at every launch, also after
// an earlier run of the login left "failed" in the marker, so a dictation's copy prompt says typing is not
// offered here (and how to allow it) instead of the ordinary failure. Where the desktop offers it again
// later in the login, a question it failed to put is asked once more.
TEST(TypingConsentTest, WhetherTheDesktopOffersTheKeyboardIsReadAtEveryLaunch) {
    testing::TempDir runtime;
    const auto marker = TypingConsent::markerIn(runtime.path(), "app");
    Desktop desktop;
    desktop.offered = false;
    {
        TypingConsent first(desktop.parts(marker));
        first.startRemembered();
        EXPECT_EQ(desktop.state, State::Unavailable);
        EXPECT_TRUE(desktop.log.empty()) << "no dialog to read that";
        // The first dictation of the login still tries (the desktop may answer the start).
        first.firstNeed();
        desktop.answer(State::Unavailable);
        EXPECT_FALSE(first.refused());
    }
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        desktop = Desktop{};
        desktop.offered = false;
        TypingConsent again(desktop.parts(marker));
        again.startRemembered();
        again.firstNeed();
        EXPECT_TRUE(desktop.log.empty()) << "nothing to ask, and our windows stay";
        EXPECT_FALSE(again.refused());
        EXPECT_EQ(LinuxSessionAccess::typingFor(desktop.state, false), TypingAccess::NotOffered);
        EXPECT_EQ(LinuxSessionAccess::typingFor(desktop.state, true), TypingAccess::VirtualKeyboard);
    }

    // The desktop offers the keyboard now: the first dictation asks, once in this run.
    desktop = Desktop{};
    TypingConsent offered(desktop.parts(marker));
    offered.startRemembered();
    EXPECT_EQ(desktop.state, State::NotStarted);
    offered.firstNeed();
    EXPECT_EQ(desktop.log, (std::vector<std::string>{"step aside", "start (dialog)"}));
    desktop.answer(State::Unavailable);
    desktop.log.clear();
    offered.firstNeed();
    EXPECT_TRUE(desktop.log.empty());
}

TEST(TypingConsentTest, WithoutARuntimeFolderItStillAsksOnlyOncePerRun) {
    EXPECT_EQ(TypingConsent::markerIn("", "app"), std::filesystem::path());
    Desktop desktop;
    TypingConsent consent(desktop.parts({}));
    consent.firstNeed();
    desktop.answer(State::Refused);
    EXPECT_TRUE(consent.askedThisLogin());
    desktop.log.clear();
    consent.firstNeed();
    EXPECT_TRUE(desktop.log.empty());
}

} // namespace
} // namespace talvora
