#include "history/SavedAudioFileName.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

namespace fs = std::filesystem;

TEST(SavedAudioFileNameTest, OnlyUpperCaseUuidWavNamesAreOurs) {
    Uuid id = Uuid::random();
    EXPECT_TRUE(SavedAudioFileName::isValid(SavedAudioFileName::make(id)));
    EXPECT_TRUE(SavedAudioFileName::isValid("6F9619FF-8B86-4D01-B42D-00C04FC964FF.wav"));
    for (const char* name : {
             "6f9619ff-8b86-4d01-b42d-00c04fc964ff.wav", // lower case
             "6F9619FF-8B86-4D01-B42D-00C04FC964FF.WAV",
             "6F9619FF-8B86-4D01-B42D-00C04FC964FF.wav.txt",
             "6F9619FF8B864D01B42D00C04FC964FF.wav",
             "6F9619FF-8B86-4D01-B42D-00C04FC964FG.wav",
             "../6F9619FF-8B86-4D01-B42D-00C04FC964.wav",
             "/tmp/6F9619FF-8B86-4D01-B42D-00C0.wav",
             "6F9619FF-8B86-4D01-B42D/00C04FC964FF.wav",
             "",
         })
        EXPECT_FALSE(SavedAudioFileName::isValid(name)) << name;
}

TEST(SavedAudioFileNameTest, PathsAndDeletionStayInsideTheAudioFolder) {
    testing::TempDir temp;
    fs::path audio = temp / "audio";
    fs::create_directories(audio);
    testing::writeFile(temp / "victim.wav", "keep me");
    const std::string ours = "6F9619FF-8B86-4D01-B42D-00C04FC964FF.wav";
    testing::writeFile(audio / ours, "recording");

    EXPECT_EQ(SavedAudioFileName::path(audio, ours), audio / ours);
    EXPECT_EQ(SavedAudioFileName::path(audio, "../victim.wav"), std::nullopt);
    EXPECT_FALSE(SavedAudioFileName::remove(audio, "../victim.wav"));
    EXPECT_TRUE(fs::exists(temp / "victim.wav"));

    EXPECT_TRUE(SavedAudioFileName::remove(audio, ours));
    EXPECT_FALSE(fs::exists(audio / ours));
    // Already gone: nothing to report.
    EXPECT_FALSE(SavedAudioFileName::remove(audio, ours));
}

} // namespace
} // namespace talvora
