#include "foundation/Log.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

using testing::LogCapture;

// Captures log records and restores the process-wide settings afterwards.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { savedSubsystem_ = Logger::subsystem(); }
    void TearDown() override {
        Logger::setMinimumLevel(LogLevel::Info);
        Logger::setSubsystem(savedSubsystem_);
    }
    LogCapture capture;

private:
    std::string savedSubsystem_;
};

TEST_F(LogTest, RecordsCarryLevelCategorySubsystemAndTheFormattedMessage) {
    Logger::setSubsystem("com.example.talvora");
    Logger launch("Launch");
    launch.info("started in %d ms (%s)", 42, "cold");
    Logger("Recording").error("device %s failed: %.1f", "mic", 2.5);
    launch.fault("gave up");

    auto records = capture.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[0].category, "Launch");
    EXPECT_EQ(records[0].subsystem, "com.example.talvora");
    EXPECT_EQ(records[0].message, "started in 42 ms (cold)");
    EXPECT_EQ(records[1].level, LogLevel::Error);
    EXPECT_EQ(records[1].category, "Recording");
    EXPECT_EQ(records[1].message, "device mic failed: 2.5");
    EXPECT_EQ(records[2].level, LogLevel::Fault);
    EXPECT_EQ(capture.messages("Launch"), (std::vector<std::string>{"started in 42 ms (cold)", "gave up"}));
}

TEST_F(LogTest, LongMessagesAreKeptWhole) {
    std::string longText(5000, 'x');
    Logger("Long").info("<%s>", longText.c_str());
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "<" + longText + ">");
}

TEST_F(LogTest, LogTakesTheMessageLiterally) {
    Logger("Plain").log(LogLevel::Error, "100% %s %d");
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "100% %s %d");
    EXPECT_EQ(capture.records()[0].level, LogLevel::Error);
}

TEST_F(LogTest, TheMinimumLevelFiltersLowerLevels) {
    struct Case {
        LogLevel minimum;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {LogLevel::Info, {"info", "error", "fault", "log-info"}},
        {LogLevel::Debug, {"debug", "info", "error", "fault", "log-debug", "log-info"}},
        {LogLevel::Error, {"error", "fault"}},
        {LogLevel::Fault, {"fault"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(static_cast<int>(c.minimum));
        Logger log("Filter" + std::to_string(i));
        Logger::setMinimumLevel(c.minimum);
        log.debug("debug");
        log.info("info");
        log.error("error");
        log.fault("fault");
        log.log(LogLevel::Debug, "log-debug");
        log.log(LogLevel::Info, "log-info");
        EXPECT_EQ(capture.messages(log.category()), c.expected);
    }
}

TEST_F(LogTest, DebugIsFilteredByDefault) {
    Logger::setMinimumLevel(LogLevel::Info);
    Logger("Quiet").debug("hidden %d", 1);
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(LogTest, LinesFromManyThreadsAllArriveWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            Logger log("Thread" + std::to_string(t));
            for (int i = 0; i < kLines; ++i) log.info("line %d of thread %d", i, t);
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        auto lines = capture.messages("Thread" + std::to_string(t));
        ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
        for (int i = 0; i < kLines; ++i)
            ASSERT_EQ(lines[i], "line " + std::to_string(i) + " of thread " + std::to_string(t));
    }
}

} // namespace
} // namespace talvora
