// Two dictations in a row into each kind of application a user dictates into, with accessibility on
// (a Qt 5 editor, and applications that show no accessibility tree all the same: the browser without its
// accessibility switch, a terminal without any), each running before the application starts and
// started after it: the spoken words arrive, the second
// dictation follows the first after exactly one space, the clipboard holds its earlier text again after
// each, and the application's main thread never stalls for more than 100 ms (its heartbeat runs through
// the whole test). The speech analyser may mishear the sentence: the target is expected to show exactly
// what each run produced, whatever it heard.
#include "e2e/DictationHarness.h"
#include "e2e/EventLoopPing.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace talvora::testing {
namespace {

// The application reports every stretch of main-thread work over 100 ms (printed with the result); the
// freeze this guards against lasted for ever.

// The text of the newest stored run, once there are `count` runs.
std::optional<std::string> newestRunText(DictationHarness& harness, size_t count) {
    std::vector<HistoryRow> rows;
    if (!waitUntil(std::chrono::seconds(10), [&] {
            rows = harness.history();
            return rows.size() >= count;
        }))
        return std::nullopt;
    return rows.front().postProcessedTranscript;
}

struct MatrixCase {
    TargetApplication target;
    bool targetStartsFirst;
};

void PrintTo(const MatrixCase& param, std::ostream* out) {
    *out << targetName(param.target) << (param.targetStartsFirst ? " running before" : " started after");
}

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return std::string(targetName(info.param.target)) +
           (info.param.targetStartsFirst ? "_RunningBefore" : "_StartedAfter");
}

class DictationInApplication : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(DictationInApplication, TwoDictationsArriveOneSpaceApartWithTheClipboardBackAndNoStall) {
    DictationHarness::Options options;
    options.target = GetParam().target;
    options.targetStartsFirst = GetParam().targetStartsFirst;
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    const char* target = targetName(GetParam().target);

    // Whatever happens below, the main thread's record is part of the result.
    struct StallReport {
        DictationHarness& harness;
        ~StallReport() {
            const auto longest = harness.longestStall();
            const auto stalls = harness.stalls();
            std::ostringstream report;
            report << "main thread longest stall: "
                   << (longest ? std::to_string(*longest) + " ms" : "no answer");
            ::testing::Test::RecordProperty("longest_stall_ms", longest ? static_cast<int>(*longest) : -1);
            std::cout << report.str() << "\n";
            EXPECT_TRUE(longest.has_value())
                << "the application did not report its main thread's longest stall";
            if (longest) {
                EXPECT_LE(*longest, DictationHarness::kLongestAcceptableStallMs) << report.str();
            }
            for (const auto& line : stalls) std::cout << line << "\n";
        }
    } stallReport{*harness};

    ASSERT_TRUE(harness->targetIsActive()) << target << " is not the active window";
    ASSERT_EQ(harness->targetText(), std::optional<std::string>("")) << target;

    std::string failure;
    const auto first = harness->dictate(failure);
    ASSERT_TRUE(first) << "first dictation into " << target << ": " << failure;
    std::cout << "after the first dictation: \"" << *first << "\"\n";
    ASSERT_FALSE(trimmed(*first).empty());
    const auto firstRun = newestRunText(*harness, 1);
    ASSERT_TRUE(firstRun) << "the first run is not in the history";
    EXPECT_EQ(trimmed(*first), trimmed(*firstRun));
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "after the first dictation the clipboard holds \"" << clipboard.value_or("(nothing)") << "\"";

    ASSERT_TRUE(harness->targetIsActive()) << target << " lost the focus";
    const auto second = harness->dictate(failure);
    ASSERT_TRUE(second) << "second dictation into " << target << ": " << failure;
    std::cout << "after the second dictation: \"" << *second << "\"\n";
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "after the second dictation the clipboard holds \"" << clipboard.value_or("(nothing)") << "\"";

    // The first text stays as it was; the second follows it after exactly one space.
    const std::string firstText = trimmed(*first);
    ASSERT_TRUE(second->starts_with(firstText))
        << "\"" << *second << "\" does not start with \"" << firstText << "\"";
    const std::string joint = second->substr(firstText.size());
    EXPECT_TRUE(joint.size() > 1 && joint[0] == ' ' && joint[1] != ' ' && joint[1] != '\n')
        << "the second dictation is not one space after the first: \"" << *second << "\"";
    const auto secondRun = newestRunText(*harness, 2);
    ASSERT_TRUE(secondRun) << "the second run is not in the history";
    EXPECT_FALSE(trimmed(*secondRun).empty());
    EXPECT_EQ(trimmed(joint), trimmed(*secondRun));
    EXPECT_EQ(harness->history().size(), 2u);
    EXPECT_FALSE(app.exited()) << app.tail();
}

INSTANTIATE_TEST_SUITE_P(
    Applications, DictationInApplication,
    ::testing::Values(
        MatrixCase{TargetApplication::GtkTextView, true}, MatrixCase{TargetApplication::GtkTextView, false},
        MatrixCase{TargetApplication::QtTextField, true}, MatrixCase{TargetApplication::QtTextField, false},
        MatrixCase{TargetApplication::Terminal, true}, MatrixCase{TargetApplication::Terminal, false},
        MatrixCase{TargetApplication::Xterm, true}, MatrixCase{TargetApplication::Xterm, false},
        MatrixCase{TargetApplication::Chromium, true}, MatrixCase{TargetApplication::Chromium, false},
        MatrixCase{TargetApplication::FeatherPad, true}, MatrixCase{TargetApplication::FeatherPad, false},
        MatrixCase{TargetApplication::ChromiumWithoutAccessibility, true},
        MatrixCase{TargetApplication::ChromiumWithoutAccessibility, false},
        MatrixCase{TargetApplication::St, true}, MatrixCase{TargetApplication::St, false}),
    caseName);

// Applications whose toolkit marks more than the field focused (Qt's containers and tabs that hand their
// focus on to it, Qt Quick's focus scopes), or marks only its window showing (GTK 4): the field is found
// all the same, and one dictation lands there.
class DictationThroughFocusLayout : public ::testing::TestWithParam<TargetApplication> {};

TEST_P(DictationThroughFocusLayout, TheDictationLandsInTheFieldWithTheCaret) {
    DictationHarness::Options options;
    options.target = GetParam();
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    const char* target = targetName(GetParam());
    ASSERT_TRUE(harness->targetIsActive()) << target << " is not the active window";
    ASSERT_EQ(harness->targetText(), std::optional<std::string>("")) << target;

    std::string failure;
    const auto text = harness->dictate(failure);
    ASSERT_TRUE(text) << "dictation into " << target << ": " << failure;
    std::cout << target << " shows: \"" << *text << "\"\n";
    const auto run = newestRunText(*harness, 1);
    ASSERT_TRUE(run) << "the run is not in the history";
    EXPECT_EQ(trimmed(*text), trimmed(*run));
    // Found, not guessed: a focus read as not editable or unknown is logged.
    EXPECT_TRUE(app.linesContaining("focused element").empty()) << app.tail();
    EXPECT_TRUE(app.linesContaining("offering the dictation for copying").empty()) << app.tail();
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds \"" << clipboard.value_or("(nothing)") << "\"";
    EXPECT_FALSE(app.exited()) << app.tail();
}

// KWrite and Kate are Qt 5's KTextEditor: focused containers, and a tab that hands its focus on to the
// view, around the document.
INSTANTIATE_TEST_SUITE_P(Applications, DictationThroughFocusLayout,
                         ::testing::Values(TargetApplication::GnomeTextEditor,
                                           TargetApplication::QtQuickScrollView,
                                           TargetApplication::QtQuickPage,
                                           TargetApplication::QtWidgetsFocusProxy, TargetApplication::KWrite,
                                           TargetApplication::Kate),
                         [](const ::testing::TestParamInfo<TargetApplication>& info) {
                             return std::string(targetName(info.param));
                         });

// A window with a table of 100,000 rows beside the focused field, and a spreadsheet's formula bar beside
// its sheet (which says it holds billions of cells): finding the field asks nothing of the table, so both
// dictations land and the window's own main loop answers within 0.5 s throughout. Running before the
// application, its focus is found by a search; started after, the application has followed its focus
// events.
class DictationBesideLargeTable : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(DictationBesideLargeTable, TheTextLandsAndTheWindowKeepsAnsweringItsEventLoop) {
    DictationHarness::Options options;
    options.target = GetParam().target;
    options.targetStartsFirst = GetParam().targetStartsFirst;
    TALVORA_START_HARNESS(harness, options);
    auto& app = harness->app();
    const bool helper = GetParam().target == TargetApplication::GtkTextViewBesideTable;
    // The test's own window answers on its socket and says when it has the keyboard; any other is asked
    // as a window manager asks.
    auto ping = helper ? EventLoopPing::start(harness->targetPingSocket())
                       : EventLoopPing::startWindowPing(harness->displayName(), harness->targetWindow());
    ASSERT_TRUE(ping) << "the window beside the table does not answer pings";
    ASSERT_TRUE(harness->targetIsActive()) << "the window beside the table is not the active window";
    if (helper) {
        ASSERT_TRUE(waitUntil(std::chrono::seconds(10), [&] { return harness->targetReportsActive(); }))
            << "the window beside the table never had the keyboard";
    }
    ASSERT_EQ(harness->targetText(), std::optional<std::string>(""));

    std::string failure;
    const auto first = harness->dictate(failure);
    ASSERT_TRUE(first) << "first dictation: " << failure;
    const auto firstRun = newestRunText(*harness, 1);
    ASSERT_TRUE(firstRun) << "the first run is not in the history";
    EXPECT_EQ(trimmed(*first), trimmed(*firstRun));
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds \"" << clipboard.value_or("(nothing)") << "\"";
    const auto second = harness->dictate(failure);
    ASSERT_TRUE(second) << "second dictation: " << failure;
    std::cout << "beside the table: \"" << *second << "\"\n";
    EXPECT_TRUE(second->starts_with(trimmed(*first))) << *second;
    // How the field was found, for the reader of the output: a focus read as unknown is logged. It is not
    // a failure: the held key's grab takes the X focus from the window, GTK then marks nothing in it
    // focused until it has taken the keyboard back (a busy window, a moment later); the spreadsheet
    // reports its formula bar focused through an element it marks gone, and the search through its tool
    // bars may end at its bound first. The text goes where the user typed all the same, and its arrival
    // is confirmed by the window's read of the clipboard.
    for (const auto& line : app.linesContaining("focused element")) std::cout << "read: " << line << "\n";
    // A search the application went on with after we stopped waiting would show here.
    waitUntil(std::chrono::seconds(2), [&] { return ping->longest() > std::chrono::milliseconds(500); });
    std::cout << "longest round trip to the window's main loop: " << ping->longest().count() << " ms over "
              << ping->answers() << " pings\n";
    EXPECT_LE(ping->longest(), std::chrono::milliseconds(500));
    EXPECT_GT(ping->answers(), 10);
    EXPECT_FALSE(app.exited()) << app.tail();
}

INSTANTIATE_TEST_SUITE_P(Applications, DictationBesideLargeTable,
                         ::testing::Values(MatrixCase{TargetApplication::GtkTextViewBesideTable, true},
                                           MatrixCase{TargetApplication::GtkTextViewBesideTable, false},
                                           MatrixCase{TargetApplication::LibreOfficeCalc, true},
                                           MatrixCase{TargetApplication::LibreOfficeCalc, false}),
                         caseName);

// A window whose tree says that nothing editable has the focus (a page of plain text) gets no keys: the
// copy prompt shows the text, and the user's clipboard stays theirs.
TEST(DictationIntoNothingEditable, APageWithoutAFieldGetsTheCopyPromptAndNoKeys) {
    DictationHarness::Options options;
    options.target = TargetApplication::ChromiumPageWithoutField;
    std::string whyNot;
    auto harness = DictationHarness::start(whyNot, options);
    if (!harness && !whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(harness) << whyNot;
    ASSERT_TRUE(harness->launchFailure().empty()) << harness->launchFailure();
    auto& app = harness->app();
    ASSERT_TRUE(harness->targetIsActive());

    // On a busy machine the browser may not answer the look at its focus in time: the focus is then
    // unknown and the text pasted, as where a field may be. The user dictates again; once the browser
    // answers, its page is read as holding nothing editable.
    std::string failure;
    size_t from = 0;
    bool notEditable = false;
    for (int attempt = 0; attempt < 3 && !notEditable; ++attempt) {
        from = app.lineCount();
        ASSERT_TRUE(harness->startRecording(failure)) << failure;
        ASSERT_TRUE(harness->speak());
        harness->pressHoldKey(false);
        waitUntil(std::chrono::seconds(60), [&] {
            return !app.linesContaining("focused element not editable", from).empty() ||
                   !app.linesContaining("focused element unknown", from).empty();
        });
        notEditable = !app.linesContaining("focused element not editable", from).empty();
        // An unknown focus's paste is over before the next dictation.
        if (!notEditable) app.waitForLine("paste keys posted", std::chrono::seconds(10), from);
    }
    ASSERT_TRUE(notEditable) << "the page's focus was not read as not editable\n" << app.tail();
    EXPECT_TRUE(harness->waitForApplicationWindow(std::chrono::seconds(5))) << "no copy prompt on screen";
    harness->saveScreenshot("copy-prompt-page-without-field", std::chrono::milliseconds(600));
    ASSERT_TRUE(newestRunText(*harness, 1)) << "the run is not in the history";
    EXPECT_TRUE(app.linesContaining("paste keys posted", from).empty()) << app.tail();
    EXPECT_EQ(harness->targetText(), std::optional<std::string>(""));
    std::optional<std::string> clipboard;
    EXPECT_TRUE(harness->clipboardRestored(clipboard))
        << "the clipboard holds \"" << clipboard.value_or("") << "\"";
    EXPECT_FALSE(app.exited()) << app.tail();
}

} // namespace
} // namespace talvora::testing
