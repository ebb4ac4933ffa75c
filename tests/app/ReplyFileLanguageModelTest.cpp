// The development build's stand-in language model, which the end-to-end tests script through a file: a
// test holds an answer back by writing the file only when the moment it is after has come.
#include "app/startup/ReplyFileLanguageModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace talvora {
namespace {

using testing::TempDir;

// The answers one request got, from whichever thread gave them.
class ReplyFileAnswers {
public:
    LanguageModelCompletion completion() {
        return [this](Result<std::string, Error> answer) {
            std::lock_guard lock(mutex_);
            ++count_;
            last_.emplace(std::move(answer));
            changed_.notify_all();
        };
    }
    // The first answer, waiting for it (the limit only guards against a hang).
    std::optional<Result<std::string, Error>> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ > 0; });
        return last_;
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    std::optional<Result<std::string, Error>> last_;
};

TEST(ReplyFileLanguageModelTest, AWrittenFileIsTheAnswerAtOnceAndIsReadAgainForEachRequest) {
    TempDir folder;
    const auto reply = folder / "reply.txt";
    testing::writeFile(reply, "First answer.");
    ReplyFileLanguageModel model(reply);
    ReplyFileAnswers first;
    model.makeSession("")->respond("prompt", {}, {}, first.completion());
    ASSERT_EQ(first.count(), 1); // answered before respond returned
    ASSERT_TRUE(*first.wait());
    EXPECT_EQ(first.wait()->value(), "First answer.");

    testing::writeFile(reply, "Second answer.");
    ReplyFileAnswers second;
    model.makeSession("")->respondGenerating("prompt", {}, {}, {}, second.completion());
    ASSERT_TRUE(*second.wait());
    EXPECT_EQ(second.wait()->value(), "Second answer.");
}

TEST(ReplyFileLanguageModelTest, AMissingFileHoldsTheAnswerBackUntilItIsWritten) {
    TempDir folder;
    const auto reply = folder / "reply.txt";
    ReplyFileLanguageModel model(reply);
    ReplyFileAnswers answers;
    std::stop_source stop;
    model.makeSession("")->respond("prompt", {}, stop.get_token(), answers.completion());
    EXPECT_EQ(answers.count(), 0) << "answered without the file";

    testing::writeFile(folder / "reply.part", "Held back.");
    std::filesystem::rename(folder / "reply.part", reply);
    const auto answer = answers.wait();
    ASSERT_TRUE(answer) << "no answer after the file was written";
    ASSERT_TRUE(*answer) << answer->error().message;
    EXPECT_EQ(answer->value(), "Held back.");
    EXPECT_EQ(answers.count(), 1);
}

TEST(ReplyFileLanguageModelTest, ARequestStoppedWhileItWaitsIsCancelled) {
    TempDir folder;
    ReplyFileLanguageModel model(folder / "never-written.txt");
    ReplyFileAnswers answers;
    std::stop_source stop;
    model.makeSession("")->respond("prompt", {}, stop.get_token(), answers.completion());
    stop.request_stop();
    const auto answer = answers.wait();
    ASSERT_TRUE(answer) << "the stopped request never answered";
    ASSERT_FALSE(*answer);
    EXPECT_TRUE(answer->error().isCancellation()) << answer->error().message;
}

} // namespace
} // namespace talvora
