#include "platform/linux/EspeakSpeechSynthesizer.h"

#include "Transcription/WavFileReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class EspeakSpeechSynthesizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(EspeakSpeechSynthesizer::kDefaultProgram))
            GTEST_SKIP() << "espeak-ng is not installed (" << EspeakSpeechSynthesizer::kDefaultProgram << ")";
    }

    // Nothing but the requested file is left behind.
    void expectOnly(const std::vector<std::string>& names) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
    }

    TempDir temp;
    EspeakSpeechSynthesizer synthesizer;
};

TEST_F(EspeakSpeechSynthesizerTest, WritesSpeechAsTwentyFourKilohertzSixteenBitMono) {
    struct Case {
        const char* name;
        std::optional<std::string> voice;
        std::string text;
    };
    const Case cases[] = {
        {"english.wav", std::nullopt, "We should ship this tomorrow."},
        {"hindi.wav", synthesizer.hindiVoice(), "मुझे कल सुबह दूध खरीदना है।"},
        // A leading hyphen is spoken, not taken for an option.
        {"hyphen.wav", std::nullopt, "-w hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = synthesizer.synthesize({temp / c.name, 150, c.voice, c.text});
        ASSERT_TRUE(status) << status.error().localizedDescription();
        EXPECT_EQ(status.value(), 0);
        auto layout = WavFileReader::readLayout(temp / c.name);
        ASSERT_TRUE(layout) << layout.error().localizedDescription();
        EXPECT_EQ(layout.value().formatTag, 1);
        EXPECT_EQ(layout.value().sampleRate, 24000u);
        EXPECT_EQ(layout.value().channels, 1);
        EXPECT_EQ(layout.value().bitsPerSample, 16);
        EXPECT_GT(layout.value().frameCount, 24000u / 2); // at least half a second of speech
        auto audio = WavFileReader::read(temp / c.name);
        ASSERT_TRUE(audio);
        float peak = 0;
        for (float v : audio.value().monoFloatSamples()) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.05f) << "silence";
    }
    expectOnly({"english.wav", "hindi.wav", "hyphen.wav"});
}

TEST_F(EspeakSpeechSynthesizerTest, UnknownVoiceReportsTheExitStatusAndLeavesNothing) {
    auto status = synthesizer.synthesize({temp / "x.wav", 150, std::string("nosuchvoice"), "hello"});
    ASSERT_TRUE(status) << status.error().localizedDescription();
    EXPECT_NE(status.value(), 0);
    expectOnly({});
}

TEST_F(EspeakSpeechSynthesizerTest, FailuresAreErrorsNotSuccess) {
    // espeak-ng itself exits 0 when it cannot write its file.
    auto unwritable = synthesizer.synthesize({temp / "missing-folder" / "x.wav", 150, std::nullopt, "hello"});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().domain, SpeechSynthesisError::kDomain);

    EspeakSpeechSynthesizer missing(temp / "no-such-program");
    auto launch = missing.synthesize({temp / "y.wav", 150, std::nullopt, "hello"});
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error().code, SpeechSynthesisError::LaunchFailed);

    // An existing file is never replaced.
    testing::writeFile(temp / "kept.wav", "precious");
    auto existing = synthesizer.synthesize({temp / "kept.wav", 150, std::nullopt, "hello"});
    EXPECT_FALSE(existing);
    EXPECT_EQ(testing::readFile(temp / "kept.wav"), "precious");
    expectOnly({"kept.wav"});
}

} // namespace
} // namespace talvora
