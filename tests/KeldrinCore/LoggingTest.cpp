#include "KeldrinCore/Logging.h"

#include <gtest/gtest.h>

namespace talvora::keldrin {
namespace {

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logging::updateCallback([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        Logging::updateCallback(nullptr);
        Logging::updateLogLevel(Logging::LogLevel::none);
    }
    void logAllTypes() {
        for (auto type : {Logging::LogType::debug, Logging::LogType::info, Logging::LogType::error,
                          Logging::LogType::fault, Logging::LogType::defaultType}) {
            Logging::shared().log({"m"}, " ", std::nullopt, type);
        }
    }
    std::vector<std::string> lines;
};

TEST_F(LoggingTest, LevelsFilterMessages) {
    struct Case {
        Logging::LogLevel level;
        size_t passed;
    };
    for (const Case& c : std::vector<Case>{{Logging::LogLevel::none, 0},
                                           {Logging::LogLevel::error, 2}, // error and fault
                                           {Logging::LogLevel::info, 4},  // plus info and default
                                           {Logging::LogLevel::debug, 5}}) {
        lines.clear();
        Logging::updateLogLevel(c.level);
        logAllTypes();
        EXPECT_EQ(lines.size(), c.passed) << static_cast<int>(c.level);
    }
    EXPECT_FALSE(Logging::logLevelFromRawValue(0));
    EXPECT_FALSE(Logging::logLevelFromRawValue(5));
    EXPECT_EQ(Logging::logLevelFromRawValue(3), Logging::LogLevel::error);
}

TEST_F(LoggingTest, ItemsAreJoinedWithSeparatorAndTerminator) {
    Logging::updateLogLevel(Logging::LogLevel::debug);
    Logging::shared().log({logText(1), logText("a"), logText(2.5)}, ", ", "!", Logging::LogType::info);
    Logging::debug("Fallbacks", 2.0, "at", 0.1f, true);
    EXPECT_EQ(lines, std::vector<std::string>({"1, a, 2.5!", "Fallbacks 2.0 at 0.1 true"}));
}

TEST_F(LoggingTest, ACallbackMayLogItself) {
    Logging::updateLogLevel(Logging::LogLevel::info);
    int depth = 0;
    Logging::updateCallback([&](const std::string& line) {
        lines.push_back(line);
        if (depth++ == 0) Logging::info("inner");
    });
    Logging::info("outer");
    EXPECT_EQ(lines, std::vector<std::string>({"outer", "inner"}));
}

TEST(LoggingFormatTest, TimeWithPercentage) {
    EXPECT_EQ(Logging::formatTimeWithPercentage(0.5, 10, 2000),
              "  500.00 ms /     10 runs (   50.00 ms/run) 25.00%");
    EXPECT_EQ(Logging::formatTimeWithPercentage(0.5, 0, 2000),
              "  500.00 ms /      0 runs (    0.00 ms/run) 25.00%");
}

TEST(SignpostTest, IntervalsAreTimedLinesWhileEnabled) {
    std::vector<std::string> events;
    Signposter::setEventSink([&](const std::string& category, const std::string& event) {
        events.push_back(category + ": " + event.substr(0, event.find('#')));
    });
    const Signposter& signposter = Logging::audioEncodingSignposter();
    auto quiet = Logging::beginSignpost("EncodeAudio", signposter);
    Logging::endSignpost("EncodeAudio", quiet, signposter);
    EXPECT_TRUE(events.empty());

    Signposter::setEnabled(true);
    auto interval = Logging::beginSignpost("EncodeAudio", signposter);
    Logging::endSignpost("EncodeAudio", interval, signposter);
    Logging::endSignpost("EncodeAudio", interval, signposter);
    Signposter::setEnabled(false);
    Signposter::setEventSink(nullptr);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "AudioEncoding: begin EncodeAudio ");
    EXPECT_EQ(events[1], "AudioEncoding: end EncodeAudio ");
    EXPECT_EQ(events[2], "AudioEncoding: end EncodeAudio ");
}

} // namespace
} // namespace talvora::keldrin
