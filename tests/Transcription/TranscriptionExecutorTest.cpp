#include "Transcription/TranscriptionExecutor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvora {
namespace {

using namespace std::chrono_literals;
using TextResult = Result<std::string, Error>;

// What the test threads tell each other; every wait is bounded so a fault fails instead of hanging.
class Board {
public:
    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(
            lock, 10s, [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A decode that runs until it is told to stop, then returns the cancellation error, as a pipeline
// checking its stop token between stages does.
auto blockingDecode(Board& board, const std::string& name) {
    return [&board, name](std::stop_token stop) -> TextResult {
        board.note(name + " started");
        std::mutex mutex;
        std::condition_variable wake;
        std::stop_callback onStop(stop, [&] {
            std::lock_guard lock(mutex);
            wake.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, 10s, [&] { return stop.stop_requested(); });
        }
        board.note(name + " ended");
        if (stop.stop_requested()) return fail(Error::cancelled());
        return std::string(name + " text");
    };
}

auto immediateDecode(Board& board, const std::string& name) {
    return [&board, name](std::stop_token) -> TextResult {
        board.note(name + " started");
        return std::string(name + " text");
    };
}

auto recordOutcome(Board& board, const std::string& name, std::optional<TextResult>& slot) {
    return [&board, name, &slot](TextResult outcome) {
        slot.emplace(std::move(outcome));
        board.note(name + " heard");
    };
}

TEST(TranscriptionExecutorTest, ANewerRunCancelsTheOneInFlightAndStartsAfterItEnded) {
    Board board;
    std::optional<TextResult> first, second;
    {
        TranscriptionExecutor executor;
        executor.run(blockingDecode(board, "A"), recordOutcome(board, "A", first));
        ASSERT_TRUE(board.waitFor("A started"));
        executor.run(immediateDecode(board, "B"), recordOutcome(board, "B", second));
        ASSERT_TRUE(board.waitFor("B heard"));
    }
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->ok());
    EXPECT_TRUE(first->error().isCancellation());
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(second->value(), "B text");
    EXPECT_EQ(board.events(),
              (std::vector<std::string>{"A started", "A ended", "A heard", "B started", "B heard"}));
}

TEST(TranscriptionExecutorTest, NewestWinsExactlyWaitingOperationsNeverRun) {
    Board board;
    std::optional<TextResult> a, b, c;
    {
        TranscriptionExecutor executor;
        // A ignores its stop token and runs on until C has been queued, then produces text anyway.
        executor.run(
            [&board](std::stop_token) -> TextResult {
                board.note("A started");
                bool released = board.waitFor("C queued");
                board.note("A ended");
                return released ? TextResult(std::string("A text"))
                                : TextResult(fail(Error("Test", 1, "timed out")));
            },
            recordOutcome(board, "A", a));
        ASSERT_TRUE(board.waitFor("A started"));
        // B waits behind A; C arrives while A still runs and replaces both.
        executor.run(immediateDecode(board, "B"), recordOutcome(board, "B", b));
        executor.run(immediateDecode(board, "C"), recordOutcome(board, "C", c));
        board.note("C queued");
        ASSERT_TRUE(board.waitFor("C heard"));
    }
    ASSERT_TRUE(a && b && c);
    // A's caller hears cancellation, not the text A went on to produce.
    ASSERT_FALSE(a->ok());
    EXPECT_TRUE(a->error().isCancellation());
    ASSERT_FALSE(b->ok());
    EXPECT_TRUE(b->error().isCancellation());
    ASSERT_TRUE(c->ok());
    EXPECT_EQ(c->value(), "C text");
    EXPECT_EQ(board.events(), (std::vector<std::string>{"A started", "C queued", "A ended", "A heard",
                                                        "B heard", "C started", "C heard"}));
}

TEST(TranscriptionExecutorTest, ErrorsAndValuesOfUncancelledOperationsPassThrough) {
    Board board;
    std::optional<TextResult> failed, thrown, done;
    TranscriptionExecutor executor;
    // Each waits for the previous one to be heard, so none replaces another.
    executor.run(
        [](std::stop_token) -> TextResult { return fail(Error("Pipeline", 7, "Mel output is nil")); },
        recordOutcome(board, "failed", failed));
    ASSERT_TRUE(board.waitFor("failed heard"));
    executor.run([](std::stop_token) -> TextResult { throw std::runtime_error("out of memory"); },
                 recordOutcome(board, "thrown", thrown));
    ASSERT_TRUE(board.waitFor("thrown heard"));
    executor.run(immediateDecode(board, "done"), recordOutcome(board, "done", done));
    ASSERT_TRUE(board.waitFor("done heard"));

    EXPECT_EQ(failed->error(), Error("Pipeline", 7, "Mel output is nil"));
    EXPECT_EQ(thrown->error().domain, TranscriptionExecutorError::kDomain);
    EXPECT_FALSE(thrown->error().isCancellation());
    EXPECT_EQ(done->value(), "done text");
}

TEST(TranscriptionExecutorTest, CancelCurrentWithNothingInFlightReturnsAtOnce) {
    TranscriptionExecutor executor;
    bool done = false;
    executor.cancelCurrent([&] { done = true; });
    EXPECT_TRUE(done); // called before cancelCurrent returned, on this thread

    // Cancelling after an operation finished leaves its outcome alone.
    Board board;
    std::optional<TextResult> finished;
    executor.run(immediateDecode(board, "A"), recordOutcome(board, "A", finished));
    ASSERT_TRUE(board.waitFor("A heard"));
    executor.cancelCurrent([&] { board.note("cancel done"); });
    ASSERT_TRUE(board.waitFor("cancel done"));
    EXPECT_TRUE(finished->ok());
}

TEST(TranscriptionExecutorTest, CancelCurrentStopsTheDecodeAndReportsOnceItsCallerHeard) {
    Board board;
    std::optional<TextResult> outcome;
    TranscriptionExecutor executor;
    executor.run(blockingDecode(board, "A"), recordOutcome(board, "A", outcome));
    ASSERT_TRUE(board.waitFor("A started"));
    executor.cancelCurrent([&] { board.note("cancel done"); });
    ASSERT_TRUE(board.waitFor("cancel done"));
    EXPECT_EQ(board.events(), (std::vector<std::string>{"A started", "A ended", "A heard", "cancel done"}));
    EXPECT_TRUE(outcome->error().isCancellation());
}

TEST(TranscriptionExecutorTest, AHandleCancelsOnlyItsOwnOperation) {
    Board board;
    std::optional<TextResult> first, second;
    TranscriptionExecutor executor;
    // One dictation's decode has finished; another's final decode is running.
    auto firstHandle = executor.run(immediateDecode(board, "first"), recordOutcome(board, "first", first));
    ASSERT_TRUE(board.waitFor("first heard"));
    executor.run(
        [&board](std::stop_token stop) -> TextResult {
            board.note("final started");
            // Give a wrong cancellation the chance to land before returning.
            if (!board.waitFor("stale cancel sent")) return fail(Error("Test", 1, "timed out"));
            return stop.stop_requested() ? TextResult(fail(Error::cancelled()))
                                         : TextResult(std::string("final"));
        },
        recordOutcome(board, "final", second));
    ASSERT_TRUE(board.waitFor("final started"));
    firstHandle.cancel(); // the first dictation cancels: its decode is long over
    board.note("stale cancel sent");
    ASSERT_TRUE(board.waitFor("final heard"));
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(second->value(), "final");

    // A handle cancels its own operation while it runs.
    std::optional<TextResult> third;
    auto thirdHandle = executor.run(blockingDecode(board, "third"), recordOutcome(board, "third", third));
    ASSERT_TRUE(board.waitFor("third started"));
    thirdHandle.cancel();
    ASSERT_TRUE(board.waitFor("third heard"));
    EXPECT_TRUE(third->error().isCancellation());
}

TEST(TranscriptionExecutorTest, DestroyingTheExecutorCancelsAndAnswersEveryCaller) {
    Board board;
    std::optional<TextResult> running, waiting, late;
    {
        TranscriptionExecutor executor;
        executor.run(blockingDecode(board, "running"), recordOutcome(board, "running", running));
        ASSERT_TRUE(board.waitFor("running started"));
        executor.run(
            [&board](std::stop_token) -> TextResult {
                board.note("waiting started");
                return std::string("never");
            },
            [&](TextResult outcome) {
                waiting.emplace(std::move(outcome));
                // A caller that falls back to another decode while the executor shuts down still hears.
                executor.run(immediateDecode(board, "late"), recordOutcome(board, "late", late));
            });
    }
    ASSERT_TRUE(running && waiting && late);
    EXPECT_TRUE(running->error().isCancellation());
    EXPECT_TRUE(waiting->error().isCancellation());
    EXPECT_TRUE(late->error().isCancellation());
    auto events = board.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "waiting started"), 0);
}

// A decode that runs until the board says `release` (or it is told to stop), then reports as a pipeline
// does: cancellation when stopped, else its text.
auto gatedDecode(Board& board, const std::string& name, const std::string& release) {
    return [&board, name, release](std::stop_token stop) -> TextResult {
        board.note(name + " started");
        if (!board.waitFor(release)) return fail(Error("Test", 1, "timed out"));
        board.note(name + " ended");
        if (stop.stop_requested()) return fail(Error::cancelled());
        return std::string(name + " text");
    };
}

TEST(TranscriptionExecutorTest, LanesReplaceOnlyTheirOwnWorkAndRequiredWorkPreemptsPreviews) {
    using Kind = TranscriptionExecutor::Kind;
    Board board;
    std::optional<TextResult> finalA, previewB, secondPreviewB, finalB, previewC;
    {
        TranscriptionExecutor executor;
        auto a = executor.makeLane();
        auto b = executor.makeLane();
        auto c = executor.makeLane();
        ASSERT_NE(a, b);
        // Dictation A's final decode runs; dictation B's previews queue behind it instead of cancelling it.
        executor.run(a, Kind::Required, gatedDecode(board, "finalA", "release A"),
                     recordOutcome(board, "finalA", finalA));
        ASSERT_TRUE(board.waitFor("finalA started"));
        executor.run(b, Kind::Disposable, immediateDecode(board, "previewB"),
                     recordOutcome(board, "previewB", previewB));
        // A newer preview of B replaces B's older one, still waiting.
        executor.run(b, Kind::Disposable, gatedDecode(board, "previewB2", "release B"),
                     recordOutcome(board, "previewB2", secondPreviewB));
        // Cancelling B touches nothing of A's.
        executor.cancel(b);
        executor.run(b, Kind::Disposable, gatedDecode(board, "previewB3", "release B"),
                     recordOutcome(board, "previewB3", previewC));
        board.note("release A");
        ASSERT_TRUE(board.waitFor("finalA heard"));
        ASSERT_TRUE(finalA->ok()) << finalA->error().message;
        EXPECT_EQ(finalA->value(), "finalA text");
        ASSERT_TRUE(board.waitFor("previewB heard") && board.waitFor("previewB2 heard"));
        EXPECT_TRUE(previewB->error().isCancellation());
        EXPECT_TRUE(secondPreviewB->error().isCancellation());

        // B's third preview now runs; a required decode of another lane pre-empts it, and B's final is
        // not cancelled by C's required work.
        ASSERT_TRUE(board.waitFor("previewB3 started"));
        executor.run(c, Kind::Required, immediateDecode(board, "fileC"), [&board](TextResult outcome) {
            board.note(outcome.ok() ? "fileC ok" : "fileC failed");
        });
        executor.run(b, Kind::Required, immediateDecode(board, "finalB"),
                     recordOutcome(board, "finalB", finalB));
        board.note("release B");
        ASSERT_TRUE(board.waitFor("finalB heard"));
    }
    EXPECT_TRUE(previewC->error().isCancellation());
    ASSERT_TRUE(finalB->ok());
    EXPECT_EQ(finalB->value(), "finalB text");
    auto events = board.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "previewB started"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "previewB2 started"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "fileC ok"), 1);
}

TEST(TranscriptionExecutorTest, TheExecutorWideRunStillReplacesEveryLane) {
    Board board;
    std::optional<TextResult> laneFinal, wide;
    TranscriptionExecutor executor;
    executor.run(executor.makeLane(), TranscriptionExecutor::Kind::Required, blockingDecode(board, "lane"),
                 recordOutcome(board, "lane", laneFinal));
    ASSERT_TRUE(board.waitFor("lane started"));
    executor.run(immediateDecode(board, "wide"), recordOutcome(board, "wide", wide));
    ASSERT_TRUE(board.waitFor("wide heard"));
    EXPECT_TRUE(laneFinal->error().isCancellation());
    EXPECT_EQ(wide->value(), "wide text");
}

} // namespace
} // namespace talvora
