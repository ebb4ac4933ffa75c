#include "Murmant/Core/ResultWriters.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

// Subtitle and JSON files of a result, byte for byte.

namespace talvora::murmant {
namespace {

struct TimeCase {
    float seconds;
    bool hours;
    const char* marker;
    const char* expected;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.expected; }

class FormatTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTimeTest, Formats) {
    const TimeCase& c = GetParam();
    WriteSRT writer("/tmp");
    EXPECT_EQ(writer.formatTime(c.seconds, c.hours, c.marker), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Times, FormatTimeTest,
                         ::testing::Values(TimeCase{3661.5f, true, ",", "01:01:01,500"},
                                           TimeCase{75.25f, false, ".", "01:15.250"},
                                           TimeCase{3600.0f, false, ".", "01:00:00.000"},
                                           TimeCase{0.0f, true, ",", "00:00:00,000"},
                                           TimeCase{std::nextafter(1.0f, 0.0f), true, ",", "00:00:00,999"},
                                           TimeCase{std::nanf(""), false, ".", "00:00.000"}));

TranscriptionSegment segment(float start, float end, std::string text,
                             std::optional<std::vector<WordTiming>> words = std::nullopt) {
    TranscriptionSegment s;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.words = std::move(words);
    return s;
}

TranscriptionResult resultOf(std::vector<TranscriptionSegment> segments) {
    return TranscriptionResult("text", std::move(segments), "en", TranscriptionTimings{}, std::nullopt);
}

class ResultWritersTest : public ::testing::Test {
protected:
    std::string folder() const { return dir.path().string(); }
    talvora::testing::TempDir dir;
};

TEST_F(ResultWritersTest, SubtitlesUseWordsWhereASegmentHasThem) {
    const auto result = resultOf({segment(0.0f, 1.5f, " Hello there, you.",
                                          std::vector<WordTiming>{{" Hello", {1}, 0.0f, 0.5f, 0.9f},
                                                                  {" there,", {2}, 0.5f, 1.0f, 0.8f},
                                                                  {" you.", {3}, 1.0f, 1.5f, 0.7f}}),
                                  segment(3601.25f, 3602.0f, " Bye", std::vector<WordTiming>{})});
    auto srt = WriteSRT(folder()).write(result, "talk");
    ASSERT_TRUE(srt) << srt.error().message;
    EXPECT_EQ(srt.value(), "file://" + (dir.path() / "talk.srt").string());
    EXPECT_EQ(talvora::testing::readFile(dir.path() / "talk.srt"),
              "1\n00:00:00,000 --> 00:00:00,500\n Hello\n\n"
              "2\n00:00:00,500 --> 00:00:01,000\n there,\n\n"
              "3\n00:00:01,000 --> 00:00:01,500\n you.\n\n"
              "4\n01:00:01,250 --> 01:00:02,000\n Bye\n\n");
    auto vtt = WriteVTT(folder()).write(result, "talk");
    ASSERT_TRUE(vtt);
    EXPECT_EQ(talvora::testing::readFile(dir.path() / "talk.vtt"), "WEBVTT\n\n"
                                                                   "00:00.000 --> 00:00.500\n Hello\n\n"
                                                                   "00:00.500 --> 00:01.000\n there,\n\n"
                                                                   "00:01.000 --> 00:01.500\n you.\n\n"
                                                                   "01:00:01.250 --> 01:00:02.000\n Bye\n\n");
}

TEST_F(ResultWritersTest, AnEmptyResultGivesEmptySubtitles) {
    ASSERT_TRUE(WriteSRT(folder()).write(resultOf({}), "empty"));
    EXPECT_EQ(talvora::testing::readFile(dir.path() / "empty.srt"), "");
    ASSERT_TRUE(WriteVTT(folder()).write(resultOf({}), "empty"));
    EXPECT_EQ(talvora::testing::readFile(dir.path() / "empty.vtt"), "WEBVTT\n\n");
}

TEST_F(ResultWritersTest, JsonIsThePrettyFormOfTheResultAndReadsBack) {
    TranscriptionResult result("hi / there", {segment(0.0f, 1.0f, " hi")}, "de", TranscriptionTimings{},
                               2.5f);
    auto written = WriteJSON(folder()).write(result, "talk");
    ASSERT_TRUE(written) << written.error().message;
    const std::string text = talvora::testing::readFile(dir.path() / "talk.json");
    EXPECT_EQ(text.rfind("{\n  \"text\" : \"hi \\/ there\",\n  \"segments\" : [\n    {\n      \"", 0), 0u)
        << text;
    auto decoded = TranscriptionResult::fromJson(coding::Json::parse(text));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value().segments(), result.segments());
    EXPECT_EQ(decoded.value().seekTime(), 2.5f);
    EXPECT_EQ(decoded.value().language(), "de");

    coding::OrderedJson small = coding::OrderedJson::object();
    small["b"] = 1;
    small["a"] = coding::OrderedJson::array({0.5, "x"});
    small["c"] = coding::OrderedJson::array();
    small["d"] = nullptr;
    EXPECT_EQ(prettyPrintedJson(small).value(), "{\n  \"b\" : 1,\n  \"a\" : [\n    0.5,\n    \"x\"\n  ],\n"
                                                "  \"c\" : [\n\n  ],\n  \"d\" : null\n}");
}

TEST_F(ResultWritersTest, FailuresAreReturnedNotThrown) {
    const auto result = resultOf({segment(0.0f, 1.0f, " hi")});
    for (const char* name : {"", "..", "a/b"}) EXPECT_FALSE(WriteSRT(folder()).write(result, name)) << name;
    EXPECT_FALSE(WriteSRT((dir.path() / "missing").string()).write(result, "talk"));
    EXPECT_FALSE(WriteJSON((dir.path() / "missing").string()).write(result, "talk"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    auto broken = resultOf({segment(std::nanf(""), 1.0f, " hi")});
    EXPECT_FALSE(WriteJSON(folder()).write(broken, "broken"));
}

} // namespace
} // namespace talvora::murmant
