#pragma once

// The next dictation after a way into our windows, with two native Wayland editors on a Wayland desktop:
// the user types in A, uses one of our ways in over it, clicks into B and dictates by the desktop's key;
// B must get that text, A keep exactly what it had (the way in's own text, where it made one), and the
// next key dictation into A land there too. The desktop's own parts (its window switcher, its key, its
// pointer, its consent dialog) come from the test of that desktop; every case runs on one desktop start.
// Header only.

#include "e2e/NativeEditor.h"
#include "e2e/PillFinishButton.h"
#include "e2e/StatusMenu.h"
#include "e2e/UiDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

namespace talvora::testing {

enum class NativeWayIn {
    ConsentDialog,               // the desktop's dialog asking whether we may type, answered in a dictation
    DashboardStartStopAndClose,  // Start and Stop Dictating in the dashboard, then the dashboard closed
    SettingsOpenedAndClosed,     // Settings opened from the dashboard, then both closed
    SecondLaunchDashboardClosed, // the dashboard a second launch opened, closed at once
    PillFinishButton,            // a dictation started by the desktop's key and ended with the pill's ✓
    PillCancelButton,            // the same, cancelled with the pill's ✗
    SwitchThenDashboard,         // from B, a switch to A and at once a second launch's dashboard: Start and
                                 // Stop Dictating there, then the dashboard closed
};

inline const char* nativeWayInName(NativeWayIn way) {
    switch (way) {
    case NativeWayIn::ConsentDialog: return "ConsentDialog";
    case NativeWayIn::DashboardStartStopAndClose: return "DashboardStartStopAndClose";
    case NativeWayIn::SettingsOpenedAndClosed: return "SettingsOpenedAndClosed";
    case NativeWayIn::SecondLaunchDashboardClosed: return "SecondLaunchDashboardClosed";
    case NativeWayIn::PillFinishButton: return "PillFinishButton";
    case NativeWayIn::PillCancelButton: return "PillCancelButton";
    case NativeWayIn::SwitchThenDashboard: return "SwitchThenDashboard";
    }
    return "?";
}

// Which editor is A (typed in first, the way in used over it) and which is B.
struct NativeEditorOrder {
    NativeEditorKind a;
    NativeEditorKind b;
};

inline void PrintTo(const NativeEditorOrder& order, std::ostream* os) {
    *os << "A = " << nativeEditorName(order.a) << ", B = " << nativeEditorName(order.b);
}

inline std::string nativeEditorOrderName(const ::testing::TestParamInfo<NativeEditorOrder>& info) {
    return std::string(info.param.a == NativeEditorKind::Mousepad ? "Mousepad" : "Gedit") + "Then" +
           (info.param.b == NativeEditorKind::Mousepad ? "Mousepad" : "Gedit");
}

// What the test of a desktop gives the runner: the user's hands on that desktop.
struct NativeDesktopHands {
    std::string desktop; // "GNOME", "KWin": for the table printed
    // The window switcher's quick Alt+Tab.
    std::function<bool()> switchWindow;
    // Alt+F4 on the window in front.
    std::function<bool()> closeFrontWindow;
    // The desktop's pointer.
    std::function<bool(int, int)> pointTo;
    std::function<bool(int, int)> click;
    // The desktop's dictation key: pressed to start, pressed again (or let go) to stop.
    std::function<bool()> startByKey;
    std::function<bool()> stopByKey;
    // The program started again with these arguments; its exit status.
    std::function<int(const std::vector<std::string>&)> launchAgain;
    // Answers the desktop's consent dialog while the first dictation records (unset: none shows).
    std::function<bool(std::string&)> answerConsent;
};

class NativeNextDictation {
public:
    NativeNextDictation(NativeDesktopHands hands, UiDriver& ui, ApplicationProcess& app, Display* x,
                        std::filesystem::path recordingFlag)
        : hands_(std::move(hands)), ui_(ui), app_(app), x_(x), recordingFlag_(std::move(recordingFlag)) {}

    bool recording() const { return std::filesystem::exists(recordingFlag_); }
    // Runs a step that may fail fatally (ASSERT_*); whether it went through. A failure of an earlier case
    // does not count: the cases of one desktop go on after one failed.
    template <typename Step> static bool step(Step&& run) {
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result->total_part_count();
        run();
        for (int i = before; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).fatally_failed()) return false;
        return true;
    }
    static bool microphoneOpen() {
        std::string output;
        return runProgram({"pactl", "list", "short", "source-outputs"}, &output) == 0 && !output.empty();
    }

    // The editor in front, through the window switcher where it is not.
    void bringToFront(const NativeEditor& editor) {
        if (editor.active(std::chrono::milliseconds(300))) return;
        for (int press = 0; press < 4; ++press) {
            ASSERT_TRUE(hands_.switchWindow()) << "the window switcher was not reached";
            if (editor.active(std::chrono::seconds(3))) return;
        }
        FAIL() << "Alt+Tab did not bring " << editor.name() << " in front";
    }

    // Once the recording runs: the sentence spoken into the microphone.
    void speakWhileRecording(const std::function<bool(std::string&)>& whileRecording = {}) {
        ASSERT_TRUE(waitUntil(std::chrono::seconds(15), [&] { return recording(); }))
            << "no recording started\n"
            << app_.tail();
        ASSERT_TRUE(waitUntil(
            std::chrono::seconds(10), [] { return microphoneOpen(); }, std::chrono::milliseconds(20)))
            << "the microphone was not opened";
        if (whileRecording) {
            std::string failure;
            ASSERT_TRUE(whileRecording(failure)) << failure;
        }
        ASSERT_EQ(runProgram({"paplay", "--device=speaker", spokenAudio()->file16k.string()}), 0);
    }

    // A dictation by the desktop's key into the editor in front: its text once it arrived and settled.
    std::optional<std::string> keyDictation(const NativeEditor& into,
                                            const std::function<bool(std::string&)>& whileRecording = {}) {
        const std::string before = into.text();
        if (!step([&] {
                ASSERT_TRUE(hands_.startByKey()) << "the key was not pressed";
                if (!step([&] { speakWhileRecording(whileRecording); })) return;
                ASSERT_TRUE(hands_.stopByKey()) << "the key was not pressed again";
            })) {
            hands_.stopByKey(); // a key still held is let go
            return std::nullopt;
        }
        auto arrived = into.changedFrom(before, std::chrono::seconds(60));
        waitUntil(std::chrono::seconds(20), [&] { return !recording(); });
        return arrived;
    }

    // One case: the way in over A, then a key dictation into B, then one into A. Prints where each text
    // landed, a row of the table.
    void run(NativeWayIn way, NativeEditor& a, NativeEditor& b) {
        SCOPED_TRACE(std::string(nativeWayInName(way)) + " with A = " + a.name() + ", B = " + b.name());
        Row row;
        runCase(way, a, b, row);
        std::printf("[ table ] %s | %s | A=%s B=%s | way in's text: %s | key into B: %s | next into A: %s\n",
                    hands_.desktop.c_str(), nativeWayInName(way), a.name(), b.name(), row.wayIn.c_str(),
                    row.next.c_str(), row.back.c_str());
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string wayIn = "?", next = "?", back = "?";
    };
    // Where a dictation went, by what changed.
    static std::string landed(bool inA, bool inB) {
        if (inA && inB) return "A and B";
        return inA ? "A" : inB ? "B" : "nowhere";
    }

    void runCase(NativeWayIn way, NativeEditor& a, NativeEditor& b, Row& row) {
        if (!step([&] { bringToFront(a); })) return;
        const std::string aBefore = a.text(), bBefore = b.text();
        bool pastes = false;
        const bool wayInDone = step([&] { useTheWayIn(way, a, b, pastes); });
        const std::string aAfterWayIn = a.text();
        row.wayIn = pastes ? landed(aAfterWayIn != aBefore, b.text() != bBefore) : "none made";
        if (!wayInDone) {
            // Whatever of ours the failed way in left on screen goes, for the next case.
            for (const UiQuery& window : {settingsSidebar(), dashboardSidebar()})
                if (ui_.find(window)) step([&] { closeOurWindow(window); });
            if (recording()) hands_.launchAgain({"--toggle-dictation"});
            waitUntil(std::chrono::seconds(20), [&] { return !recording(); });
            return;
        }
        EXPECT_EQ(b.text(), bBefore) << "the way in's text went to " << b.name();

        // The user brings B in front (with the window switcher: the pointer cannot find a native window
        // from here) and dictates with the desktop's key.
        if (!step([&] { bringToFront(b); })) return;
        const size_t linesBefore = app_.lineCount();
        const auto intoB = keyDictation(b);
        const std::string aNow = a.text();
        row.next = landed(aNow != aAfterWayIn, intoB.has_value());
        if (!intoB && !app_.linesContaining("offering", linesBefore).empty())
            row.next += " (offered for copying)";
        EXPECT_TRUE(intoB) << "the key dictation never arrived in " << b.name() << "\n" << app_.tail();
        EXPECT_EQ(aNow, aAfterWayIn) << a.name() << " got text it was not given";
        EXPECT_TRUE(b.active(std::chrono::milliseconds(0)))
            << "another window was brought in front of " << b.name();
        EXPECT_TRUE(app_.linesContaining("for the paste", linesBefore).empty())
            << "a window was activated for a dictation into the window in front:\n"
            << app_.tail();

        // And back to A: the next dictation lands there.
        const std::string bNow = b.text();
        if (!step([&] { bringToFront(a); })) return;
        const auto intoA = keyDictation(a);
        row.back = landed(intoA.has_value(), b.text() != bNow);
        EXPECT_TRUE(intoA) << "the next key dictation never arrived in " << a.name() << "\n" << app_.tail();
        EXPECT_EQ(b.text(), bNow) << b.name() << " got text it was not given";
    }

    void clickIn(const UiElement& window, const std::string& name) {
        // Where it settled: a window just shown may still be laying itself out.
        auto element =
            ui_.waitForSettled(within(labelled(name), window.windowObject), std::chrono::seconds(10));
        ASSERT_TRUE(element) << "no \"" << name << "\" in our window:\n" << ui_.dump();
        ASSERT_TRUE(hands_.click(element->centreX(), element->centreY()));
    }
    // Our window in front with the keyboard (a start of the program brings it there). Where an editor was
    // in front before, it must have let the keyboard go too: on a busy desktop our X window can read as
    // active while the native editor the user left is still in front of it, and takes the clicks.
    void ourWindowInFront(const UiQuery& which, const NativeEditor* before = nullptr) {
        auto shown = ui_.waitFor(which, std::chrono::seconds(15));
        ASSERT_TRUE(shown) << "not on screen:\n" << ui_.dump();
        const auto inFront = [&] {
            return ui_.waitForActiveWindow(shown->windowObject, std::chrono::milliseconds(0)) &&
                   !(before && before->active(std::chrono::milliseconds(0)));
        };
        if (!waitUntil(std::chrono::seconds(5), inFront)) {
            // A click on it gives it the keyboard, as the user's would.
            ASSERT_TRUE(hands_.click(shown->centreX(), shown->centreY()));
            const bool front = waitUntil(std::chrono::seconds(5), inFront);
            const bool editorKeptIt = before && before->active(std::chrono::milliseconds(0));
            ASSERT_TRUE(front) << (editorKeptIt ? std::string(before->name()) + " kept the keyboard"
                                                : std::string("our window did not get the keyboard"))
                               << "\n"
                               << ui_.dump();
        }
    }
    // Our window in front, closed with Alt+F4.
    void closeOurWindow(const UiQuery& which) {
        ourWindowInFront(which);
        ASSERT_TRUE(hands_.closeFrontWindow());
        ASSERT_TRUE(ui_.waitUntilGone(which, std::chrono::seconds(10)))
            << "Alt+F4 did not close it\n" << ui_.dump() << "\n" << app_.tail();
    }
    std::optional<UiElement> openDashboard() {
        if (hands_.launchAgain({}) != 0) return std::nullopt;
        // A loaded desktop may leave the accessibility bus unanswered for a while.
        return ui_.waitFor(dashboardSidebar(), std::chrono::seconds(30));
    }

    void useTheWayIn(NativeWayIn way, NativeEditor& a, NativeEditor& b, bool& pastes) {
        const std::string before = a.text();
        switch (way) {
        case NativeWayIn::SwitchThenDashboard: {
            pastes = true;
            // The user works in B, goes to A (the window before, for the switcher) and at once starts the
            // program again: no look at the front can have seen A before the dashboard took the keyboard.
            if (!step([&] { bringToFront(b); })) return;
            ASSERT_TRUE(hands_.switchWindow()) << "the window switcher was not reached";
            ASSERT_TRUE(a.active(std::chrono::seconds(5))) << "Alt+Tab did not bring " << a.name() << " back";
            const size_t linesBefore = app_.lineCount();
            ASSERT_EQ(hands_.launchAgain({}), 0);
            if (!step([&] { ourWindowInFront(dashboardSidebar(), &a); })) return;
            auto dashboard = ui_.find(dashboardSidebar());
            ASSERT_TRUE(dashboard) << ui_.dump();
            for (int click = 0; click < 2 && !recording(); ++click) {
                if (!step([&] { clickIn(*dashboard, "Start Dictating"); })) return;
                waitUntil(std::chrono::seconds(8), [&] { return recording(); });
            }
            if (!step([&] { speakWhileRecording(); })) return;
            if (!ui_.waitForActiveWindow(dashboard->windowObject, std::chrono::seconds(1))) {
                ASSERT_EQ(hands_.launchAgain({}), 0);
                if (!step([&] { ourWindowInFront(dashboardSidebar(), &a); })) return;
            }
            if (!step([&] { clickIn(*dashboard, "Stop Dictating"); })) return;
            ASSERT_TRUE(a.changedFrom(before, std::chrono::seconds(60)))
                << "the dictation stopped in the dashboard never arrived in " << a.name() << "\n"
                << app_.tail();
            EXPECT_TRUE(app_.linesContaining("offering", linesBefore).empty())
                << "the dictation was offered for copying:\n"
                << app_.tail();
            waitUntil(std::chrono::seconds(20), [&] { return !recording(); });
            ASSERT_EQ(hands_.launchAgain({}), 0);
            if (!step([&] { closeOurWindow(dashboardSidebar()); })) return;
            return;
        }
        case NativeWayIn::ConsentDialog: {
            ASSERT_TRUE(hands_.answerConsent) << "no consent dialog on this desktop";
            pastes = true;
            ASSERT_TRUE(keyDictation(a, hands_.answerConsent))
                << "the first dictation never arrived in " << a.name() << "\n"
                << app_.tail();
            return;
        }
        case NativeWayIn::DashboardStartStopAndClose: {
            pastes = true;
            auto dashboard = openDashboard();
            ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard:\n" << ui_.dump();
            if (!step([&] { bringToFront(a); })) return;
            // The user typed in A and brings the dashboard over it again (another start of the program):
            // A's window may cover the dashboard's buttons, and a click there would go to A.
            ASSERT_EQ(hands_.launchAgain({}), 0);
            if (!step([&] { ourWindowInFront(dashboardSidebar(), &a); })) return;
            // A click the busy window did not take is given again, once.
            for (int click = 0; click < 2 && !recording(); ++click) {
                if (!step([&] { clickIn(*dashboard, "Start Dictating"); })) return;
                waitUntil(std::chrono::seconds(8), [&] { return recording(); });
            }
            if (!step([&] { speakWhileRecording(); })) return;
            // Where the desktop asked its consent to type at this first dictation, our windows stepped aside
            // for its dialog and came back behind A: the user brings the dashboard over A again.
            if (!ui_.waitForActiveWindow(dashboard->windowObject, std::chrono::seconds(1))) {
                ASSERT_EQ(hands_.launchAgain({}), 0);
                if (!step([&] { ourWindowInFront(dashboardSidebar(), &a); })) return;
            }
            if (!step([&] { clickIn(*dashboard, "Stop Dictating"); })) return;
            ASSERT_TRUE(a.changedFrom(before, std::chrono::seconds(60)))
                << "the dictation stopped in the dashboard never arrived in " << a.name() << "\n"
                << app_.tail();
            waitUntil(std::chrono::seconds(20), [&] { return !recording(); });
            // The dashboard in front again (another start brings it), then closed.
            ASSERT_EQ(hands_.launchAgain({}), 0);
            if (!step([&] { closeOurWindow(dashboardSidebar()); })) return;
            return;
        }
        case NativeWayIn::SettingsOpenedAndClosed: {
            auto dashboard = openDashboard();
            ASSERT_TRUE(dashboard) << "the second launch did not open the dashboard:\n" << ui_.dump();
            // The editor the user typed in last may still cover the dashboard on a busy desktop: the user
            // sees ours in front before clicking in it, and clicks once more where the busy window did not
            // take the click.
            if (!step([&] { ourWindowInFront(dashboardSidebar()); })) return;
            for (int click = 0; click < 2 && !ui_.find(settingsSidebar()); ++click) {
                if (!step([&] { clickIn(*dashboard, "Settings"); })) return;
                ui_.waitFor(settingsSidebar(), std::chrono::seconds(10));
            }
            ASSERT_TRUE(ui_.waitFor(settingsSidebar(), std::chrono::seconds(5)))
                << ui_.dump() << "\n"
                << app_.tail();
            if (!step([&] { closeOurWindow(settingsSidebar()); })) return;
            if (ui_.find(dashboardSidebar())) {
                if (!step([&] { closeOurWindow(dashboardSidebar()); })) return;
            }
            return;
        }
        case NativeWayIn::SecondLaunchDashboardClosed: {
            ASSERT_TRUE(openDashboard()) << "the second launch did not open the dashboard:\n" << ui_.dump();
            if (!step([&] { closeOurWindow(dashboardSidebar()); })) return;
            return;
        }
        case NativeWayIn::PillFinishButton:
        case NativeWayIn::PillCancelButton: {
            const bool finish = way == NativeWayIn::PillFinishButton;
            pastes = finish;
            // Started by the toggle command (a launcher's, a script's), as a held key would be held over
            // the click.
            ASSERT_EQ(hands_.launchAgain({"--toggle-dictation"}), 0);
            if (!step([&] { speakWhileRecording(); })) return;
            ASSERT_EQ(clickPillButton(x_, app_.pid(), hands_.pointTo, hands_.click,
                                      finish ? PillButton::Finish : PillButton::Cancel),
                      "");
            ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return !recording(); }))
                << "the click on the pill did not end the dictation\n"
                << app_.tail();
            if (finish) {
                ASSERT_TRUE(a.changedFrom(before, std::chrono::seconds(60)))
                    << "the dictation ended on the pill never arrived in " << a.name() << "\n"
                    << app_.tail();
            }
            return;
        }
        }
    }

    NativeDesktopHands hands_;
    UiDriver& ui_;
    ApplicationProcess& app_;
    Display* x_;
    std::filesystem::path recordingFlag_;
};

} // namespace talvora::testing
