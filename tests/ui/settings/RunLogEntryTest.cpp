#include "ui/settings/RunLogEntry.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(RunLogEntryTest, StatusClassesARun) {
    struct Case {
        const char* status;
        RunLogRunKind kind;
    };
    const Case cases[] = {
        {"Error: The model could not be loaded", RunLogRunKind::failed},
        {"Error:", RunLogRunKind::failed},
        {"error: lower case is an ordinary run", RunLogRunKind::ordinary},
        {" Error: a blank first is an ordinary run", RunLogRunKind::ordinary},
        {"Dismissed before transcription", RunLogRunKind::dismissed},
        {"Dismissed before transcription.", RunLogRunKind::ordinary},
        {"dismissed before transcription", RunLogRunKind::ordinary},
        {"Smart cleanup applied", RunLogRunKind::ordinary},
        {"", RunLogRunKind::ordinary},
    };
    for (const auto& c : cases) EXPECT_EQ(runLogRunKind(c.status), c.kind) << c.status;
}

TEST(RunLogEntryTest, RetryAndRecoveryNeedSavedAudio) {
    struct Case {
        const char* status;
        bool audio;
        RunLogRecoveryAction action;
        const char* tooltip;
    };
    const Case cases[] = {
        {"Error: timed out", true, RunLogRecoveryAction::retry, "Retry transcription"},
        {"Error: timed out", false, RunLogRecoveryAction::none, ""},
        {"Dismissed before transcription", true, RunLogRecoveryAction::recover, "Recover this dictation"},
        {"Dismissed before transcription", false, RunLogRecoveryAction::none, ""},
        {"Cleaned", true, RunLogRecoveryAction::none, ""},
    };
    for (const auto& c : cases) {
        PipelineHistoryItem item;
        item.postProcessingStatus = c.status;
        if (c.audio) item.audioFileName = "A.wav";
        const auto action = runLogRecoveryAction(item);
        EXPECT_EQ(action, c.action) << c.status << " audio " << c.audio;
        EXPECT_EQ(runLogRecoveryTooltip(action), c.tooltip);
    }
}

TEST(RunLogEntryTest, VocabularySplitsAtCommasSemicolonsAndLineFeeds) {
    struct Case {
        const char* text;
        std::vector<std::string> terms;
    };
    const Case cases[] = {
        {"alpha, beta;gamma\n delta ", {"alpha", "beta", "gamma", "delta"}},
        {" ,;, ; ", {}},
        {"", {}},
        {"\tKubernetes\t", {"Kubernetes"}},
        // A carriage return is not a separator nor trimmed; the same term twice stays twice.
        {"one\r\ntwo,two", {"one\r", "two", "two"}},
        {"New York, São Paulo", {"New York", "São Paulo"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parseVocabulary(c.text), c.terms) << c.text;
}

TEST(RunLogEntryTest, HeaderShowsAndCopiesTheFinalTextElseTheRawOne) {
    struct Case {
        const char* raw;
        const char* cleaned;
        const char* header;
        const char* copied;
    };
    const Case cases[] = {
        {"hello world", "Hello world.", "Hello world.", "Hello world."},
        {"hello world", "", "(no transcript)", "hello world"},
        {"", "", "(no transcript)", ""},
    };
    for (const auto& c : cases) {
        PipelineHistoryItem item;
        item.rawTranscript = c.raw;
        item.postProcessedTranscript = c.cleaned;
        EXPECT_EQ(runLogHeaderText(item), c.header);
        EXPECT_EQ(runLogCopyText(item), c.copied);
    }
}

TEST(RunLogEntryTest, CaptionStatesTheLimit) {
    EXPECT_EQ(runLogCaption(20), "Stored locally. Only the 20 most recent runs are kept.");
}

} // namespace
} // namespace talvora
