#include "context/AppContextService.h"

#include "app/AppContextDictationContext.h"
#include "context/UserFrontApplication.h"

#include "context/ContextTestRig.h"
#include "context/ContextText.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvora {
namespace {

using testing::Answer;
using testing::ContextRig;
using testing::Gate;
using Role = AccessibilityRole;

std::shared_ptr<FakeAccessibilityElement> window(std::optional<std::string> title) {
    return FakeAccessibilityElement::make({.role = Role::Window, .title = std::move(title)});
}

class AppContextServiceTest : public ::testing::Test, protected ContextRig {
protected:
    AppSelectionSnapshot snapshot() {
        Answer<AppSelectionSnapshot> answer;
        service.collectSelectionSnapshot(answer.receiver(main));
        EXPECT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        return answer.value.value_or(AppSelectionSnapshot{});
    }
    AppContext context() {
        Answer<AppContext> answer;
        service.collectContext(answer.receiver(main));
        EXPECT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        return answer.value.value_or(AppContext{});
    }
    AXAvailability availability() {
        Answer<AXAvailability> answer;
        service.accessibilityAvailability(answer.receiver(main));
        EXPECT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        return answer.value.value_or(AXAvailability::Unavailable);
    }
};

TEST_F(AppContextServiceTest, WithoutAFrontmostApplicationEverythingIsAbsent) {
    workspace.set(std::nullopt);
    EXPECT_EQ(snapshot(), AppSelectionSnapshot{});
    AppContext expected;
    expected.currentActivity = "You are dictating in an unrecognized context.";
    EXPECT_EQ(context(), expected);
}

TEST_F(AppContextServiceTest, WindowTitleIsNormalisedAndFallsBackToTheWindowSystemThenTheName) {
    struct Case {
        std::optional<std::string> accessibleTitle;
        std::optional<std::string> windowSystemTitle;
        std::optional<std::string> appName;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"  Draft\nreply  ", "ignored", "Mail", "Draft reply"},
        {"Line\rbreak", std::nullopt, "Mail", "Line\rbreak"}, // a carriage return stays
        {"   ", " Inbox — Mail \n", "Mail", "Inbox — Mail"},
        {std::nullopt, std::nullopt, "Mail", "Mail"},
        {"", "", "Mail", "Mail"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        workspace.set(FrontmostApplication{kPid, c.appName, "org.example.Mail", c.windowSystemTitle});
        app->update([&](auto& p) { p.focusedWindow = window(c.accessibleTitle); });
        EXPECT_EQ(snapshot().windowTitle, c.expected) << c.accessibleTitle.value_or("(none)");
        EXPECT_EQ(context().windowTitle, c.expected) << c.accessibleTitle.value_or("(none)");
    }
}

TEST_F(AppContextServiceTest, SnapshotKeepsTheSelectionAsReportedAndTheContextNormalisesIt) {
    auto field = FakeAccessibilityElement::make({.role = Role::TextArea, .selectedText = "  two\nlines  "});
    focus(field);
    EXPECT_EQ(snapshot().selectedText, "  two\nlines  ");
    AppContext c = context();
    EXPECT_EQ(c.selectedText, "two lines");
    EXPECT_EQ(c.currentActivity, "The user is writing in Text Editor, treated as general writing. Nearby "
                                 "selected text is available as a tone and spelling hint.");

    // Only spaces: kept by the snapshot, absent from the context, and no hint.
    field->update([](auto& p) { p.selectedText = "   "; });
    EXPECT_EQ(snapshot().selectedText, "   ");
    c = context();
    EXPECT_EQ(c.selectedText, std::nullopt);
    EXPECT_EQ(c.currentActivity, "The user is writing in Text Editor, treated as general writing.");

    // Nothing selected in the focused element: the application's own selection.
    field->update([](auto& p) { p.selectedText = ""; });
    app->update([](auto& p) { p.selectedText = "from the app"; });
    EXPECT_EQ(snapshot().selectedText, "from the app");
    EXPECT_EQ(context().selectedText, "from the app");
}

TEST_F(AppContextServiceTest, TextBeforeTheCaretComesFromTheFocusedFieldButNeverFromAPasswordField) {
    auto field = FakeAccessibilityElement::make({.role = Role::TextField,
                                                 .value = "Dear Sam, thanks",
                                                 .selectedRange = AccessibilityTextRange{9, 0}});
    focus(field);
    EXPECT_EQ(context().textBeforeCaret, "Dear Sam,");

    field->update([](auto& p) {
        p.secure = true;
        p.value = "hunter2";
    });
    EXPECT_EQ(context().textBeforeCaret, std::nullopt);
    // A field whose kind cannot be read counts as a password field.
    field->update([](auto& p) { p.secure = std::nullopt; });
    EXPECT_EQ(context().textBeforeCaret, std::nullopt);
    EXPECT_EQ(field->secureValueReads(), 0);
}

// Read again right before a paste: only the stretch before the caret, never the field's whole text.
TEST_F(AppContextServiceTest, TheCurrentTextBeforeTheCaretIsReadAtTheCaretAlone) {
    const std::string longText = std::string(5000, 'x') + " Dear Sam,";
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<AccessibilityTextRange> range;
        std::optional<bool> secure;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a composition committed before the caret", "Dear Sam, ni", AccessibilityTextRange{12, 0}, false,
         "Dear Sam, ni"},
        {"the caret at the start", "Dear Sam", AccessibilityTextRange{0, 0}, false, ""},
        {"a selection: the text before its start", "Dear Sam, old", AccessibilityTextRange{10, 3}, false,
         "Dear Sam, "},
        {"characters beyond the basic plane", "a😀b tail", AccessibilityTextRange{4, 0}, false, "a😀b"},
        {"a long text: its last characters only", longText, AccessibilityTextRange{5010, 0}, false,
         std::string(230, 'x') + " Dear Sam,"},
        {"no caret", "Dear Sam", std::nullopt, false, std::nullopt},
        {"a password field", "hunter2", AccessibilityTextRange{7, 0}, true, std::nullopt},
        {"a field whose kind cannot be read", "hunter2", AccessibilityTextRange{7, 0}, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = FakeAccessibilityElement::make(
            {.role = Role::TextArea, .secure = c.secure, .value = c.value, .selectedRange = c.range});
        focus(field);
        Answer<std::optional<std::string>> answer;
        service.currentTextBeforeCaret(answer.receiver(main));
        ASSERT_TRUE(runUntil([&] { return answer.value.has_value(); }));
        EXPECT_EQ(*answer.value, c.expected);
        EXPECT_EQ(field->valueReads(), 0);
        EXPECT_EQ(field->caretTextReads(), c.secure == false ? 1 : 0);
    }
    // Nothing in front, or nothing focused: unknown.
    workspace.set(std::nullopt);
    EXPECT_EQ(service.currentTextBeforeCaret(), std::nullopt);
    focus(nullptr);
    EXPECT_EQ(service.currentTextBeforeCaret(), std::nullopt);
}

TEST(ContextTextTest, TextBeforeCaretFollowsTheCaretRules) {
    const std::string thousand = std::string(700, 'a') + std::string(60, ' ') + std::string(240, 'b');
    struct Case {
        const char* name;
        std::string value;
        std::int64_t caret;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"caret at the start", "hello", 0, std::nullopt},
        {"negative caret", "hello", -3, std::nullopt},
        {"caret in the middle", "hello world", 5, "hello"},
        {"caret beyond the end", "hello", 99, "hello"},
        {"caret inside the first emoji", "😀 hi", 1, std::nullopt},
        {"caret inside a later emoji", "ab😀cd", 3, "ab"},
        {"caret after an emoji counts UTF-16 units", "ab😀cd", 4, "ab😀"},
        {"caret between a letter and its combining mark", "xe\u0301y", 2, "x"},
        {"only white space before the caret", " \n\t next", 3, std::nullopt},
        {"last 240 characters", std::string(760, 'x') + std::string(240, 'y'), 1000, std::string(240, 'y')},
        {"the last 240 of 1,000 characters", thousand, 1000, std::string(240, 'b')},
        {"kept part starts with spaces", std::string(700, 'a') + std::string(10, ' ') + std::string(230, 'b'),
         940, std::string(10, ' ') + std::string(230, 'b')},
        {"characters, not code units, are counted",
         std::string(10, 'a') +
             [] {
                 std::string s;
                 for (int i = 0; i < 240; ++i) s += "😀";
                 return s;
             }(),
         10 + 480,
         [] {
             std::string s;
             for (int i = 0; i < 240; ++i) s += "😀";
             return s;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contexttext::textBeforeCaret(c.value, {c.caret, 0}, 240), c.expected) << c.name;
}

TEST_F(AppContextServiceTest, LocalActivityNamesTheKindOfApplicationIncludingLinuxOnes) {
    struct Case {
        std::optional<std::string_view> name;
        std::optional<std::string_view> bundle;
        std::optional<std::string_view> title;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt,
         "The user is writing in the active application, treated as general writing."},
        {"Slack", "com.slack.Slack", std::nullopt, "The user is writing in Slack, treated as work chat."},
        {"Terminal", "org.gnome.Terminal", std::nullopt,
         "The user is writing in Terminal, treated as code or terminal."},
        {"Konsole", "org.kde.konsole", std::nullopt,
         "The user is writing in Konsole, treated as code or terminal."},
        {"Thunderbird", "org.mozilla.Thunderbird", "Inbox",
         "The user is writing in Thunderbird, treated as email."},
        {"LibreOffice Writer", "libreoffice-writer", "Untitled 1",
         "The user is writing in LibreOffice Writer, treated as document."},
        // The application's own rules come first: a chat open in a terminal's title is a chat.
        {"Konsole", "org.kde.konsole", "slack-cli", "The user is writing in Konsole, treated as work chat."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppContextService::localActivity(c.name, c.bundle, std::nullopt, c.title), c.expected);
}

TEST_F(AppContextServiceTest, AvailabilityMapsTheInterfaceAnswer) {
    permissions.accessibilityTrusted = false;
    EXPECT_EQ(availability(), AXAvailability::NotTrusted);
    EXPECT_EQ(accessibility.focusedApplicationReads(), 0) << "no accessibility read without trust";

    permissions.accessibilityTrusted = true;
    const std::pair<AccessibilityStatus, AXAvailability> cases[] = {
        {AccessibilityStatus::Success, AXAvailability::Available},
        {AccessibilityStatus::NoValue, AXAvailability::Available}, // nothing focused is an answer
        {AccessibilityStatus::AttributeUnsupported, AXAvailability::Available},
        {AccessibilityStatus::Failure, AXAvailability::Available},
        {AccessibilityStatus::APIDisabled, AXAvailability::Unavailable},
        {AccessibilityStatus::NotImplemented, AXAvailability::Unavailable},
        {AccessibilityStatus::CannotComplete, AXAvailability::NoAnswer},
        {AccessibilityStatus::InvalidElement, AXAvailability::Unavailable},
    };
    for (auto [status, expected] : cases) {
        accessibility.setFocusedApplicationStatus(status);
        EXPECT_EQ(availability(), expected) << static_cast<int>(status);
    }
}

TEST_F(AppContextServiceTest, UnavailableAccessibilityLeavesOnlyWhatTheWindowSystemKnows) {
    // An application that takes no part in accessibility: every read fails.
    workspace.set(FrontmostApplication{777, "Game", "org.example.Game", "Level 3"});
    EXPECT_EQ(snapshot(), (AppSelectionSnapshot{"Game", "org.example.Game", "Level 3", std::nullopt}));
    AppContext c = context();
    EXPECT_EQ(c.windowTitle, "Level 3");
    EXPECT_EQ(c.selectedText, std::nullopt);
    EXPECT_EQ(c.textBeforeCaret, std::nullopt);
    EXPECT_EQ(c.currentActivity, "The user is writing in Game, treated as general writing.");
}

TEST_F(AppContextServiceTest, ReadsRunOnTheAccessibilityQueueNeverOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> readsOnMain = 0;
    std::atomic<int> reads = 0;
    auto field = FakeAccessibilityElement::make(
        {.role = Role::TextField, .value = "abc", .selectedRange = AccessibilityTextRange{3, 0}});
    for (const auto& element : {app, field})
        element->setBeforeRead([&] {
            ++reads;
            if (std::this_thread::get_id() == mainThread) ++readsOnMain;
        });
    focus(field);
    snapshot();
    context();
    Answer<bool> editable;
    service.isEditableElementFocused(editable.receiver(main));
    ASSERT_TRUE(runUntil([&] { return editable.value.has_value(); }));
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(readsOnMain.load(), 0);
}

TEST_F(AppContextServiceTest, AnApplicationThatDoesNotAnswerCostsTheTimeOutAndNoMore) {
    Gate gate;
    app->update([](auto& p) { p.focusedWindow = window("Stuck window"); });
    workspace.set(FrontmostApplication{kPid, "Stuck", "org.example.Stuck", "Stuck — X title"});
    app->setBeforeRead([&] { gate.wait(); });

    Answer<AppContext> context;
    service.collectContext(context.receiver(main));
    ASSERT_TRUE(gate.waitForArrival());
    main.advance(AppContextService::kContextTimeout - 0.01);
    EXPECT_FALSE(context.value);
    main.advance(0.01);
    ASSERT_TRUE(context.value);
    EXPECT_NEAR(context.at, AppContextService::kContextTimeout, 1e-9);
    // What the window system knew; nothing read through accessibility.
    EXPECT_EQ(context.value->appName, "Stuck");
    EXPECT_EQ(context.value->windowTitle, "Stuck — X title");
    EXPECT_EQ(context.value->textBeforeCaret, std::nullopt);
    EXPECT_EQ(context.value->currentActivity, "The user is writing in Stuck, treated as general writing.");

    Answer<AXAvailability> availability;
    accessibility.setFocusedApplicationStatus(AccessibilityStatus::Success);
    service.accessibilityAvailability(availability.receiver(main));
    main.advance(AppContextService::kAvailabilityTimeout);
    EXPECT_EQ(availability.value, AXAvailability::NoAnswer)
        << "still queued behind the stuck read: no answer in time";

    gate.open();
    settle();
    EXPECT_EQ(context.value->appName, "Stuck") << "the late answer is dropped";
}

TEST_F(AppContextServiceTest, PrimingReadsTheRoleOnceAndEscalationRemembersUnsupportedApplications) {
    // A role read that fails leaves the application unprimed, so the next call tries again.
    EXPECT_FALSE(primer.prime(kPid));
    EXPECT_FALSE(primer.isPrimed(kPid));
    app->update([](auto& p) { p.role = Role::Application; });
    EXPECT_TRUE(primer.prime(kPid));
    const int readsAfterPriming = app->reads();
    EXPECT_FALSE(primer.prime(kPid));
    EXPECT_EQ(app->reads(), readsAfterPriming) << "a primed application is not read again";
    EXPECT_FALSE(primer.prime(0)) << "an unknown process is never primed";

    accessibility.setManualAccessibilityResult(kPid, AccessibilityStatus::AttributeUnsupported);
    EXPECT_FALSE(primer.escalate(kPid));
    EXPECT_FALSE(primer.escalate(kPid));
    EXPECT_EQ(accessibility.manualAccessibilityRequests().size(), 1u);

    // Another failure records nothing: the next call asks again.
    accessibility.setManualAccessibilityResult(99, AccessibilityStatus::CannotComplete);
    EXPECT_FALSE(primer.escalate(99));
    accessibility.setManualAccessibilityResult(99, AccessibilityStatus::Success);
    EXPECT_TRUE(primer.escalate(99));
    EXPECT_FALSE(primer.escalate(99));
    EXPECT_EQ(accessibility.manualAccessibilityRequests().size(), 3u);
}

TEST_F(AppContextServiceTest, TheSnapshotPrimesTheApplicationAndTheContextDoesNot) {
    app->update([](auto& p) { p.role = Role::Application; });
    workspace.set(frontmost());
    context();
    EXPECT_FALSE(primer.isPrimed(kPid));
    snapshot();
    EXPECT_TRUE(primer.isPrimed(kPid));
}

// After our window let the keyboard go, the front is read again until it no longer names ours: the
// reader may name ours (or not yet the user's application) a moment after the keyboard moved. It answers
// once it stopped, or after the limit with the front still ours, and reads nothing more afterwards.
TEST_F(AppContextServiceTest, TheFrontIsReadAgainUntilItSettlesForAMomentAtMost) {
    constexpr int kOwnPid = 77;
    const FrontmostApplication ours{kOwnPid, "Talvora", "com.talvora.Talvora.dev", std::nullopt};
    const auto notOurs = [](const std::optional<FrontmostApplication>& front) {
        return !front || front->processIdentifier != kOwnPid;
    };
    struct Case {
        const char* name;
        double oursUntil; // virtual time at which the user's application is named instead; < 0: never
        bool settled;
        double answeredBy;
    };
    const double limit = AppContextService::kFrontSettleLimit,
                 interval = AppContextService::kFrontLookInterval;
    for (const Case& c :
         {Case{"the user's application at once", 0, true, 0},
          Case{"ours for a moment", 0.3, true, 0.3 + interval}, Case{"ours throughout", -1, false, limit}}) {
        SCOPED_TRACE(c.name);
        const double start = main.now();
        const int readsBefore = workspace.reads();
        workspace.set(c.oursUntil == 0 ? frontmost() : ours);
        Answer<bool> answer;
        service.lookAtFrontUntil(notOurs, answer.receiver(main));
        ASSERT_TRUE(runUntil([&] {
            if (c.oursUntil > 0 && main.now() - start >= c.oursUntil) workspace.set(frontmost());
            return answer.value.has_value();
        }));
        EXPECT_EQ(answer.value, c.settled);
        EXPECT_LE(answer.at - start, c.answeredBy + kTolerance);
        if (c.oursUntil > 0) {
            EXPECT_GE(answer.at - start, c.oursUntil - kTolerance);
        }
        if (c.oursUntil == 0) {
            EXPECT_EQ(workspace.reads() - readsBefore, 1);
        }
        if (c.oursUntil < 0) {
            EXPECT_GE(answer.at - start, limit - interval - kTolerance);
            EXPECT_GE(workspace.reads() - readsBefore, static_cast<int>(limit / interval) - 1);
        }
        const int readsAtAnswer = workspace.reads();
        main.advance(2 * limit);
        settle();
        EXPECT_EQ(workspace.reads(), readsAtAnswer) << "read again after the answer";
    }
}

// Once our window let the keyboard go, the dictation's checks wait until the front names the user's
// application: on a Wayland desktop the tree names no window at all for a moment between ours letting go
// and the user's being activated, and a field read then finds nothing editable. Where nothing better
// comes within the limit, the checks go on all the same.
TEST_F(AppContextServiceTest, AKeyboardGivenBackWaitsUntilTheFrontNamesTheUsersApplication) {
    constexpr int kOwnPid = 77;
    const FrontmostApplication ours{kOwnPid, "Talvora", "com.talvora.Talvora.dev", std::nullopt};
    UserFrontApplication user(workspace, kOwnPid);
    AppContextDictationContext dictationContext(service, nullptr, user,
                                                [](std::function<void(bool)> done) { done(true); });
    struct Case {
        const char* name;
        std::optional<FrontmostApplication> meanwhile; // named until `until`
        double until;                                  // < 0: throughout
    };
    const double limit = AppContextService::kFrontSettleLimit,
                 interval = AppContextService::kFrontLookInterval;
    for (const Case& c : {Case{"nobody named for a moment", std::nullopt, 0.3},
                          Case{"ours named for a moment", ours, 0.3},
                          Case{"nobody named throughout", std::nullopt, -1}}) {
        SCOPED_TRACE(c.name);
        const double start = main.now();
        workspace.set(c.meanwhile);
        Answer<bool> answer;
        dictationContext.returnKeyboardToUser(answer.receiver(main));
        ASSERT_TRUE(runUntil([&] {
            if (c.until > 0 && main.now() - start >= c.until) workspace.set(frontmost());
            return answer.value.has_value();
        }));
        EXPECT_EQ(answer.value, true);
        const double answeredAfter = answer.at - start;
        if (c.until > 0) {
            EXPECT_GE(answeredAfter, c.until - kTolerance);
            EXPECT_LE(answeredAfter, c.until + interval + kTolerance);
        } else {
            EXPECT_GE(answeredAfter, limit - interval - kTolerance);
        }
        main.advance(2 * limit);
        settle();
    }
}

TEST_F(AppContextServiceTest, NoWorkRunsAfterTheServiceIsGone) {
    auto service = std::make_unique<AppContextService>(main, queue, workspace, accessibility, permissions,
                                                       primer, defaults);
    Gate gate;
    queue.async([&] { gate.wait(); }); // the queue is busy when the request comes
    workspace.set(frontmost());
    bool answered = false;
    service->collectContext([&](AppContext) { answered = true; });
    ASSERT_TRUE(gate.waitForArrival());
    service.reset();
    gate.open();
    settle();
    main.advance(AppContextService::kContextTimeout);
    EXPECT_FALSE(answered);
    EXPECT_EQ(workspace.reads(), 0);
}

} // namespace
} // namespace talvora
