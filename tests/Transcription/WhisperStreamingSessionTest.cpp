#include "Transcription/WhisperStreamingSession.h"

#include "Transcription/WhisperTestPipeline.h"
#include "foundation/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::appendRecorderAudio;
using ::testing::ElementsAre;
using testing::PartialSink;
using testing::ScriptedWhisper;
using testing::TextPromise;

class WhisperStreamingSessionTest : public ::testing::Test {
protected:
    // Declared before the executor: decodes still finishing while it shuts down may report here.
    PartialSink partials;
    ManualScheduler main;
    ScriptedWhisper whisper;
    std::shared_ptr<TranscriptionExecutor> executor = std::make_shared<TranscriptionExecutor>("test.whisper");

    std::shared_ptr<WhisperStreamingSession> session(double cadence, bool withPreview = true) {
        WhisperStreamingSession::Settings settings;
        settings.pipeline = whisper.pipeline;
        settings.executor = executor;
        settings.scheduler = &main;
        settings.language = "en";
        settings.cadence = cadence;
        auto made = std::make_shared<WhisperStreamingSession>(settings);
        if (withPreview) made->setOnPartialTranscript(partials.callback());
        return made;
    }
    // Waits until every decode queued so far has finished and its caller has heard: a disposable no-op of
    // its own lane queues behind them without replacing any.
    void settle() {
        TextPromise done;
        executor->run(
            executor->makeLane(), TranscriptionExecutor::Kind::Disposable,
            [](std::stop_token) -> Result<std::string, Error> { return std::string(); }, done.completion());
        ASSERT_TRUE(done.get());
    }
    static Result<std::string, Error> commit(WhisperStreamingSession& s) {
        TextPromise final;
        s.commitAndAwaitFinal(final.completion());
        return final.get();
    }
};

TEST_F(WhisperStreamingSessionTest, WithoutPreviewsNothingIsDecodedBeforeTheCommit) {
    struct Case {
        const char* name;
        double cadence;
        bool callback;
    };
    for (const Case& c : {Case{"no callback", 1.0, false}, Case{"model that does not stream", 0.0, true}}) {
        ScriptedWhisper fresh;
        whisper.pipeline = fresh.pipeline;
        auto s = session(c.cadence, c.callback);
        s->start();
        appendRecorderAudio(*s, 3.0, 0.4f);
        main.advance(30);
        settle();
        EXPECT_EQ(fresh.decodes(), 0u) << c.name;
        EXPECT_EQ(main.pendingCount(), 0u) << c.name;
        auto final = commit(*s);
        ASSERT_TRUE(final) << c.name << ": " << final.error().message;
        EXPECT_EQ(*final, "w1004") << c.name;
        EXPECT_EQ(fresh.decodes(), 1u) << c.name;
        EXPECT_TRUE(partials.texts().empty()) << c.name;
    }
}

TEST_F(WhisperStreamingSessionTest, PreviewsNeedMoreThanASecondAndFollowTheCadence) {
    auto s = session(0.5);
    s->start();
    appendRecorderAudio(*s, 0.9, 0.2f);
    main.advance(0.5);
    settle();
    EXPECT_EQ(whisper.decodes(), 0u);
    // Not due yet: the loop waits a whole cadence after each round.
    appendRecorderAudio(*s, 0.6, 0.2f);
    main.advance(0.4);
    EXPECT_EQ(whisper.decodes(), 0u);
    main.advance(0.1);
    ASSERT_TRUE(partials.waitForCount(1));
    EXPECT_THAT(partials.texts(), ElementsAre("w1002"));
    EXPECT_EQ(s->preview().volatileTail, "w1002");
    // The next round is timed from the end of this one.
    main.advance(0.5);
    ASSERT_TRUE(partials.waitForCount(2));
    EXPECT_THAT(partials.texts(), ElementsAre("w1002", "w1002"));
    EXPECT_EQ(s->preview().finalized, "w1002");
}

TEST_F(WhisperStreamingSessionTest, APreviewDecodesTheLastThirtySecondsAndTheCommitEverything) {
    auto s = session(1.0);
    s->start();
    // 40 s: silence, then speech from 9 s on; the last 30 s start inside the speech.
    appendRecorderAudio(*s, 9.0, 0.0f);
    appendRecorderAudio(*s, 31.0, 0.5f);
    main.advance(1.0);
    ASSERT_TRUE(partials.waitForCount(1));
    EXPECT_THAT(partials.texts(), ElementsAre("w1005"));
    ASSERT_EQ(whisper.decodes(), 1u); // one window
    auto final = commit(*s);
    ASSERT_TRUE(final) << final.error().message;
    EXPECT_EQ(*final, "w1000 w1005"); // two windows, from the start
    EXPECT_EQ(whisper.decodes(), 3u);
}

TEST_F(WhisperStreamingSessionTest, TheCommitReplacesItsOwnPreviewInFlightAndDropsItsText) {
    auto s = session(1.0);
    s->start();
    appendRecorderAudio(*s, 2.0, 0.3f);
    whisper.gate->close();
    main.advance(1.0);
    ASSERT_TRUE(whisper.gate->waitForArrivals(1)); // the preview decodes
    TextPromise final;
    s->commitAndAwaitFinal(final.completion());
    appendRecorderAudio(*s, 2.0, 0.9f); // after the commit: ignored
    whisper.gate->open();
    auto text = final.get();
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text.value(), "w1003");
    EXPECT_TRUE(partials.texts().empty());
    EXPECT_EQ(main.pendingCount(), 0u); // the loop has ended
    main.advance(10);
    EXPECT_EQ(whisper.decodes(), 2u);
}

TEST_F(WhisperStreamingSessionTest, ANewDictationNeverCancelsAnOlderOnesFinalDecode) {
    // Dictation A has stopped: its final decode runs (held at the gate).
    auto a = session(1.0, false);
    appendRecorderAudio(*a, 2.0, 0.1f);
    whisper.gate->close();
    TextPromise finalA;
    a->commitAndAwaitFinal(finalA.completion());
    ASSERT_TRUE(whisper.gate->waitForArrivals(1));

    // Dictation B starts at once with live previews, and one more is started and abandoned.
    auto b = session(1.0);
    b->start();
    appendRecorderAudio(*b, 2.0, 0.3f);
    main.advance(1.0); // B's first preview queues behind A's final
    auto abandoned = session(1.0, false);
    abandoned->cancel(); // cancels only its own work

    whisper.gate->open();
    auto textA = finalA.get();
    ASSERT_TRUE(textA) << textA.error().message;
    EXPECT_EQ(textA.value(), "w1001");
    ASSERT_TRUE(partials.waitForCount(1));
    EXPECT_THAT(partials.texts(), ElementsAre("w1003"));

    // B stops; its final decode is not disturbed by what comes next either.
    auto finalB = commit(*b);
    ASSERT_TRUE(finalB);
    EXPECT_EQ(finalB.value(), "w1003");
}

TEST_F(WhisperStreamingSessionTest, CancelEndsPreviewsAndFailsTheSessionsOwnDecode) {
    auto s = session(1.0);
    s->start();
    appendRecorderAudio(*s, 2.0, 0.3f);
    whisper.gate->close();
    main.advance(1.0);
    ASSERT_TRUE(whisper.gate->waitForArrivals(1));
    s->cancel();
    whisper.gate->open();
    EXPECT_EQ(main.pendingCount(), 0u);
    EXPECT_EQ(s->sampleCount(), 0u);
    // A commit after cancel has nothing to decode.
    auto final = commit(*s);
    ASSERT_TRUE(final);
    EXPECT_EQ(*final, "");
    EXPECT_TRUE(partials.texts().empty());
}

TEST_F(WhisperStreamingSessionTest, NoAudioGivesAnEmptyTextAndLostAudioFailsTheCommit) {
    auto empty = session(1.0, false);
    auto none = commit(*empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
    EXPECT_EQ(whisper.decodes(), 0u);

    // A chunk that cannot be converted: the final text would have a hole, so the caller is told and
    // transcribes the saved recording instead.
    auto holed = session(1.0, false);
    appendRecorderAudio(*holed, 1.0, 0.3f);
    const std::uint8_t oddByte[] = {7};
    holed->appendPCM16(oddByte);
    appendRecorderAudio(*holed, 1.0, 0.3f);
    auto failed = commit(*holed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), WhisperStreamingSessionError::audioLost());
    EXPECT_EQ(whisper.decodes(), 0u);
}

} // namespace
} // namespace talvora
