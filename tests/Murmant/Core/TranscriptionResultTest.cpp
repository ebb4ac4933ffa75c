#include "Murmant/Core/TranscriptionResult.h"

#include "KeldrinCore/Logging.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvora::murmant {
namespace {

using keldrin::Logging;

TranscriptionSegment segment(int id, float start, float end, std::string text,
                             std::optional<std::vector<WordTiming>> words) {
    TranscriptionSegment s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    s.tokens = {1, 2};
    s.tokenLogProbs = {{{1, -0.5f}}, {{2, -0.25f}}};
    s.words = std::move(words);
    return s;
}

class ResultLogLines {
public:
    explicit ResultLogLines(Logging::LogLevel level) {
        Logging::updateLogLevel(level);
        Logging::updateCallback([this](const std::string& line) { lines.push_back(line); });
    }
    ~ResultLogLines() {
        Logging::updateCallback(nullptr);
        Logging::updateLogLevel(Logging::LogLevel::none);
    }
    std::vector<std::string> lines;
};

TEST(TranscriptionResultTest, AllWordsAndSegmentLog) {
    WordTiming a{" a", {1}, 0, 1, 0.5f};
    WordTiming b{" b", {2}, 1, 2, 0.5f};
    TranscriptionResult result("t",
                               {segment(5, 1.005f, 4.2f, " one", std::vector<WordTiming>{a}),
                                segment(9, 4.2f, 5.0f, " two", std::nullopt),
                                segment(12, 5.0f, 6.0f, " three", std::vector<WordTiming>{b})},
                               "en", {}, std::nullopt);
    EXPECT_EQ(result.allWords(), std::vector<WordTiming>({a, b}));
    ResultLogLines log(Logging::LogLevel::debug);
    result.logSegments();
    EXPECT_EQ(log.lines, std::vector<std::string>({"[Segment 0] [1.00 --> 4.20]  one",
                                                   "[Segment 1] [4.20 --> 5.00]  two",
                                                   "[Segment 2] [5.00 --> 6.00]  three"}));
}

TEST(TranscriptionResultTest, ResultAndValueFormDifferOnlyInAnAbsentSeekTime) {
    TranscriptionResult result("hi", {segment(0, 0, 1, " hi", std::nullopt)}, "en", {}, std::nullopt);
    coding::Json json = coding::Json::parse(result.toJson().dump());
    ASSERT_TRUE(json.contains("seekTime"));
    EXPECT_TRUE(json["seekTime"].is_null());
    EXPECT_FALSE(json["segments"][0].contains("words"));
    EXPECT_EQ(json["segments"][0]["tokenLogProbs"][1]["2"], -0.25);

    TranscriptionResultStruct value{"hi", result.segments(), "en", {}, std::nullopt};
    coding::Json valueJson = coding::Json::parse(value.toJson().dump());
    EXPECT_FALSE(valueJson.contains("seekTime"));
    EXPECT_TRUE(TranscriptionResultStruct::fromJson(valueJson).ok());
    EXPECT_FALSE(TranscriptionResult::fromJson(valueJson).ok());

    auto decoded = TranscriptionResult::fromJson(json).value();
    EXPECT_EQ(decoded.segments(), result.segments());
    EXPECT_FALSE(decoded.seekTime());
}

TEST(TranscriptionResultTest, TimingsRoundTripAndReport) {
    TranscriptionTimings fresh;
    EXPECT_EQ(fresh.realTimeFactor(), 0);
    EXPECT_TRUE(std::isinf(fresh.speedFactor()));
    EXPECT_TRUE(std::isnan(fresh.tokensPerSecond()));

    TranscriptionTimings timings;
    timings.fullPipeline = 2.0;
    timings.inputAudioSeconds = 10.0;
    timings.decodingLoop = 4.0;
    timings.totalDecodingLoops = 8;
    auto back = TranscriptionTimings::fromJson(coding::Json::parse(timings.toJson().dump())).value();
    EXPECT_EQ(back.pipelineStart, std::numeric_limits<double>::max());
    EXPECT_EQ(back.decodingLoop, 4.0);
    EXPECT_EQ(timings.speedFactor(), 5.0);

    std::string report = timings.report(3);
    EXPECT_NE(report.find("Decoding Full Loop:   4000.00 ms /      8 runs (  500.00 ms/run) 100.00%"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Real Time Factor:              0.200\nSpeed Factor:                  5.000"),
              std::string::npos);
    EXPECT_NE(report.find("Total Tokens:                  3\n"), std::string::npos);
    EXPECT_EQ(report.substr(report.rfind('\n') + 1), "Fallbacks:                     0.0");

    coding::Json incomplete = coding::Json::parse(timings.toJson().dump());
    incomplete.erase("decodingLoop");
    EXPECT_FALSE(TranscriptionTimings::fromJson(incomplete).ok());
}

TEST(TranscriptionResultTest, OffsetMovesSegmentAndWords) {
    auto moved =
        segment(0, 1.0f, 2.0f, " x", std::vector<WordTiming>{{" x", {1}, 1.0f, 2.0f, 1.0f}}).offsetBy(2.5f);
    EXPECT_EQ(moved.seek, 40000);
    EXPECT_FLOAT_EQ(moved.start, 3.5f);
    EXPECT_FLOAT_EQ((*moved.words)[0].end, 4.5f);
}

} // namespace
} // namespace talvora::murmant
