// What dictations leave on disk and what the user is told when one cannot be kept: the tidy-up at launch,
// a run the history cannot take (a full disk, a history kept in memory), a tap of the shortcut, a
// recording that stops while the last dictation is still being pasted, settings that cannot be saved.
#include "app/AppState.h"
#include "app/DictationRunHarness.h"
#include "history/SavedAudioFileName.h"
#include "support/SmallFileSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace talvora {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

class AppStateHistoryTest : public ::testing::Test, protected testing::DictationRunHarness {
protected:
    // A whole toggle dictation from the menu: `seconds` of tone, after which the live session hears
    // `heard` (nothing: the saved file is transcribed, which gives `fileResult`).
    void dictateFor(double seconds, const std::string& heard) {
        dictation.engine->nextFinal = heard;
        ASSERT_TRUE(startToggleDictation());
        speak(seconds);
        state->toggleRecording();
        ASSERT_TRUE(waitUntil([&] { return !state->isTranscribing() && !state->isRecording(); }));
        settle();
    }

    std::vector<std::string> namesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& file : filesIn(folder)) names.push_back(file.filename().string());
        return names;
    }

    static size_t linesWith(const testing::LogCapture& log, const std::string& fragment) {
        size_t count = 0;
        for (const auto& record : log.records())
            if (record.message.find(fragment) != std::string::npos) ++count;
        return count;
    }

    size_t notices(const std::string& text) const {
        return static_cast<size_t>(std::count(dictation.overlay.calls.begin(), dictation.overlay.calls.end(),
                                              "notice(" + text + ")"));
    }
};

// ---- The tidy-up at launch ----

// A dictation killed between its recording and its history entry leaves copies of the user's speech:
// the recorder's own file and the saved copy no run names. The next launch removes them, and only them.
TEST_F(AppStateHistoryTest, ALaunchRemovesTheRecordingsAndTheAudioNoRunNames) {
    start();
    PipelineHistoryItem named;
    named.audioFileName = saveRecording(1);
    storeEntry(named);
    state.reset();

    const std::string orphan = saveRecording(1);
    const std::string ended = std::to_string(testing::endedProcessId());
    const std::string cutShort = SavedAudioFileName::make(Uuid::random()) + ".tmp-" + ended + "-0";
    const std::string beingCopied =
        SavedAudioFileName::make(Uuid::random()) + ".tmp-" + std::to_string(::getpid()) + "-7";
    for (const auto& name : {cutShort, beingCopied, std::string("notes.txt")})
        writeBytes(audioFolder() / name, 10);
    const fs::path recordings = paths.temporaryDirectory;
    const std::string leftBehind = Uuid::random().string() + ".wav";
    const std::string afterLaunch = Uuid::random().string() + ".wav";
    std::string lowerCase = Uuid::random().string();
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& name :
         {leftBehind, afterLaunch, std::string("talvora-selftest-1.wav"), lowerCase + ".wav"})
        writeBytes(recordings / name, 100);
    // Written after the launch (a clock that went back, a recording of this launch): not a leftover.
    fs::last_write_time(recordings / afterLaunch, fs::file_time_type::clock::now() + std::chrono::hours(1));

    start();
    EXPECT_THAT(namesIn(audioFolder()), UnorderedElementsAre(*named.audioFileName, beingCopied, "notes.txt"));
    EXPECT_FALSE(fs::exists(recordings / leftBehind));
    EXPECT_TRUE(fs::exists(recordings / afterLaunch));
    EXPECT_TRUE(fs::exists(recordings / "talvora-selftest-1.wav"));
    EXPECT_THAT(namesIn(recordings), SizeIs(3));
}

// Only a history read from its file tells which audio is unnamed; audio that may belong to a damaged
// history set aside stays for the user to recover.
TEST_F(AppStateHistoryTest, AudioIsLeftAloneWhereTheHistoryCannotTellWhoseItIs) {
    const std::string orphan = saveRecording(1);
    const fs::path inTheWay = paths.dataDirectory / PipelineHistoryStore::kFileName;
    fs::create_directories(inTheWay / "inside");
    start(); // the history file cannot be opened: this session's is kept in memory
    EXPECT_EQ(state->pipelineHistoryStore().location(), PipelineHistoryStoreLocation::inMemory);
    EXPECT_TRUE(fs::exists(audioFolder() / orphan));
    state.reset();
    fs::remove_all(inTheWay);

    const fs::path setAside = paths.dataDirectory / "PipelineHistory.sqlite.damaged-20250101-120000-wal";
    writeBytes(setAside, 100);
    const std::string later = saveRecording(1);
    fs::last_write_time(audioFolder() / later, fs::last_write_time(setAside) + std::chrono::seconds(10));
    start();
    EXPECT_TRUE(fs::exists(audioFolder() / orphan));
    EXPECT_FALSE(fs::exists(audioFolder() / later));
}

// The saved copy is what is transcribed and kept: the recorder's file goes as soon as the copy is made,
// so a run killed while it is transcribed leaves no recording behind; a killed copy leaves no part of
// itself under a real name.
TEST_F(AppStateHistoryTest, ARunKeepsOnlyItsSavedCopyWhileItIsTranscribed) {
    AppState& s = start();
    dictation.engine->holdFiles = true;
    dictation.engine->nextFinal = std::string();
    ASSERT_TRUE(startToggleDictation());
    speak(0.5);
    s.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !dictation.engine->heldFiles.empty(); }));
    EXPECT_THAT(filesIn(paths.temporaryDirectory), IsEmpty());
    ASSERT_THAT(filesIn(audioFolder()), SizeIs(1));
    EXPECT_TRUE(SavedAudioFileName::isValid(filesIn(audioFolder())[0].filename().string()));
    dictation.engine->finishHeldFile(std::string("Kept."));
    ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing(); }));
    settle();
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_EQ(filesIn(audioFolder())[0].filename().string(), s.pipelineHistory()[0].audioFileName);
}

// Between the recording's start and the history's copy, someone renames the recording's folder and puts
// one of theirs in its place, or puts something else where the recording was, or makes the audio folder
// theirs to swap: the history keeps the user's own audio, or refuses it with a log line that says why.
// Either way the dictation is delivered and kept, and nothing of theirs is kept or deleted.
TEST_F(AppStateHistoryTest, TheHistoryKeepsOnlyTheUsersOwnRecording) {
    const std::string theirs = "RIFF" + std::string(3000, 'T');
    // 0.5 s of 16 kHz mono 16-bit audio after the header.
    const std::uintmax_t ownBytes = 44 + 16000;
    struct Case {
        const char* name;
        bool needsRoot;
        // Called once the recording's file exists, with it; returns what was put in the user's way.
        std::function<fs::path(const fs::path& recording)> interfere;
        const char* refusal; // empty: the user's own audio is kept
    };
    const fs::path elsewhere = temp / "elsewhere";
    const std::vector<Case> cases{
        {"the recording's folder renamed and another put in its place", false,
         [&](const fs::path& recording) {
             const fs::path folder = recording.parent_path();
             fs::rename(folder, temp / "checked-and-moved");
             fs::create_directory(folder);
             testing::writeFile(recording, theirs);
             return recording;
         },
         ""},
        {"the recording replaced by a link", false,
         [&](const fs::path& recording) {
             fs::rename(recording, recording.parent_path() / "aside");
             testing::writeFile(elsewhere, theirs);
             fs::create_symlink(elsewhere, recording);
             return elsewhere;
         },
         "is a link"},
        {"the recording replaced by another user's file", true,
         [&](const fs::path& recording) {
             fs::rename(recording, recording.parent_path() / "aside");
             testing::writeFile(recording, theirs);
             EXPECT_EQ(::chown(recording.c_str(), 65534, 65534), 0);
             return recording;
         },
         "belongs to another user"},
        {"the audio folder a link to another folder", false,
         [&](const fs::path&) {
             fs::create_directories(elsewhere);
             fs::remove_all(audioFolder());
             fs::create_directories(paths.dataDirectory);
             fs::create_directory_symlink(elsewhere, audioFolder());
             return elsewhere;
         },
         "is not a folder"},
        {"the data folder open to every user", false,
         [&](const fs::path&) {
             fs::create_directories(paths.dataDirectory);
             EXPECT_EQ(::chmod(paths.dataDirectory.c_str(), 0777), 0);
             return fs::path();
         },
         "lets other users rename what it holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue; // handing a file to another user needs the superuser
        for (const auto& path :
             {paths.dataDirectory, paths.temporaryDirectory, elsewhere, temp / "checked-and-moved"})
            fs::remove_all(path);
        AppState& s = start();
        s.smartCleanupMode.set(SmartCleanupMode::Exact);
        testing::LogCapture log;
        dictation.engine->nextFinal = std::string("Words.");
        ASSERT_TRUE(startToggleDictation());
        speak(0.5);
        const auto recordings = filesIn(paths.temporaryDirectory);
        ASSERT_THAT(recordings, SizeIs(1));
        const fs::path planted = c.interfere(recordings.front());
        s.toggleRecording();
        ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing() && !s.isRecording(); }));
        settle();

        EXPECT_EQ(s.lastTranscript(), "Words.");
        ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
        const auto& kept = s.pipelineHistory()[0].audioFileName;
        if (std::string(c.refusal).empty()) {
            ASSERT_TRUE(kept);
            EXPECT_EQ(fs::file_size(audioFolder() / *kept), ownBytes);
            EXPECT_EQ(testing::readFile(audioFolder() / *kept).substr(0, 4), "RIFF");
            EXPECT_EQ(linesWith(log, "failed to persist audio file"), 0u);
            // The user's recording went from the folder it was made in; theirs is left alone.
            EXPECT_THAT(filesIn(temp / "checked-and-moved"), IsEmpty());
        } else {
            EXPECT_FALSE(kept);
            EXPECT_EQ(linesWith(log, "failed to persist audio file"), 1u);
            EXPECT_EQ(linesWith(log, c.refusal), 1u);
            std::error_code ec;
            for (const auto& file : filesIn(audioFolder()))
                EXPECT_NE(fs::file_size(file, ec), theirs.size()) << file;
        }
        if (fs::is_regular_file(planted)) {
            EXPECT_EQ(testing::readFile(planted), theirs);
        }
        if (fs::is_directory(planted)) {
            EXPECT_THAT(filesIn(planted), IsEmpty()) << "written through the link";
        }
        state.reset();
        ::chmod(paths.dataDirectory.c_str(), 0700);
    }
}

// Where no copy can be kept (the audio folder is refused), the recording itself is transcribed: from the
// folder it was made in, not from whatever its path names after someone swapped the folder.
TEST_F(AppStateHistoryTest, AnUnkeptRecordingIsTranscribedFromTheFolderItWasMadeIn) {
    const std::string theirs = "RIFF" + std::string(3000, 'T');
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    fs::create_directories(paths.dataDirectory);
    ASSERT_EQ(::chmod(paths.dataDirectory.c_str(), 0777), 0);
    dictation.engine->nextFinal = std::string();
    dictation.engine->holdFiles = true;
    ASSERT_TRUE(startToggleDictation());
    speak(0.5);
    const auto recordings = filesIn(paths.temporaryDirectory);
    ASSERT_THAT(recordings, SizeIs(1));
    const fs::path moved = temp / "checked-and-moved";
    fs::rename(paths.temporaryDirectory, moved);
    fs::create_directory(paths.temporaryDirectory);
    testing::writeFile(recordings.front(), theirs);
    s.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !dictation.engine->heldFiles.empty(); }));
    ASSERT_THAT(dictation.engine->transcribedFiles, SizeIs(1));
    EXPECT_EQ(testing::readFile(dictation.engine->transcribedFiles[0]),
              testing::readFile(moved / recordings.front().filename()));
    dictation.engine->finishHeldFile(std::string("Words."));
    ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing(); }));
    settle();
    EXPECT_EQ(s.lastTranscript(), "Words.");
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_FALSE(s.pipelineHistory()[0].audioFileName);
    EXPECT_THAT(filesIn(moved), IsEmpty());
    EXPECT_EQ(testing::readFile(recordings.front()), theirs);
    ::chmod(paths.dataDirectory.c_str(), 0700);
}

// ---- Runs that cannot be kept ----

// The disk fills up during a session: the run is pasted, but its panel and the log say it was not saved,
// its audio does not stay behind, and the history is as it was. With room again, runs are kept again.
TEST_F(AppStateHistoryTest, ARunTheFullDiskCannotTakeIsToldInThePanelAndTheLog) {
    testing::SmallFileSystem disk(paths.dataDirectory, 1024 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictateFor(0.5, "First words.");
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    const auto keptAudio = namesIn(audioFolder());

    disk.fill();
    testing::LogCapture log;
    dictation.overlay.calls.clear();
    dictateFor(0.5, "Words the disk has no room for.");
    EXPECT_EQ(s.lastTranscript(), "Words the disk has no room for.");
    EXPECT_EQ(notices("Not saved to history: the disk is full"), 1u);
    EXPECT_FALSE(dictation.overlay.saw("done(1)"));
    EXPECT_EQ(linesWith(log, "could not be stored in the run history"), 1u);
    EXPECT_EQ(linesWith(log, "saved in the history"), 0u);
    ASSERT_TRUE(s.errorMessage());
    EXPECT_THAT(*s.errorMessage(), ::testing::HasSubstr("the disk is full"));
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_EQ(s.pipelineHistory()[0].postProcessedTranscript, "First words.");
    EXPECT_EQ(namesIn(audioFolder()), keptAudio);
    EXPECT_THAT(filesIn(paths.temporaryDirectory), IsEmpty());

    disk.makeRoom();
    dictation.overlay.calls.clear();
    dictateFor(0.5, "Room again.");
    EXPECT_THAT(s.pipelineHistory(), SizeIs(2));
    EXPECT_TRUE(dictation.overlay.saw("done(1)"));
    EXPECT_EQ(linesWith(log, "saved in the history"), 1u);
}

// However a run the full disk cannot take is delivered, the user hears that it was not kept: in place of
// the done state, or under the copy prompt's title where the text is offered for copying (the prompt
// takes the pill's place). With room, nothing is said.
TEST_F(AppStateHistoryTest, EveryDeliveryOfARunTheHistoryCannotTakeSaysSo) {
    testing::SmallFileSystem disk(paths.dataDirectory, 1024 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    const std::string said = "Not saved to history: the disk is full";
    struct Case {
        const char* name;
        AXAvailability availability;
        EditableFocus focus;
        bool ownApplication;
        std::string heard;
        std::string shown;   // with room
        std::string notKept; // on the full disk
    };
    const Case cases[] = {
        {"pasted", AXAvailability::Available, EditableFocus::Editable, false, "Words.", "done(1)",
         "notice(" + said + ")"},
        {"nothing heard", AXAvailability::Available, EditableFocus::Editable, false, "", "done(1)",
         "notice(" + said + ")"},
        {"no text field", AXAvailability::Available, EditableFocus::NotEditable, false, "Words.",
         "copyPrompt(Words.,noEditableField,org.example.editor)",
         "copyPrompt(Words.,noEditableField,org.example.editor," + said + ")"},
        {"accessibility lost", AXAvailability::NotTrusted, EditableFocus::NotEditable, false, "Words.",
         "copyPrompt(Words.,accessibilityLost,-)", "copyPrompt(Words.,accessibilityLost,-," + said + ")"},
        {"our own window in front", AXAvailability::Available, EditableFocus::NotEditable, true, "Words.",
         "copyPrompt(Words.,noEditableField,-)", "copyPrompt(Words.,noEditableField,-," + said + ")"},
    };
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    for (const auto& c : cases) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (full ? ", disk full" : ", with room"));
            if (full)
                disk.fill();
            else
                disk.makeRoom();
            dictation.context.availability = c.availability;
            dictation.context.focus = c.focus;
            dictation.context.frontmost =
                c.ownApplication
                    ? FrontmostApplication{1000, "Talvora", "com.talvora.Talvora", "Settings"}
                    : FrontmostApplication{4242, "Text Editor", "org.example.editor", "notes.txt"};
            dictation.overlay.calls.clear();
            const size_t kept = s.pipelineHistory().size();
            dictateFor(0.5, c.heard);
            EXPECT_EQ(s.pipelineHistory().size(), kept + (full ? 0 : 1));
            EXPECT_TRUE(dictation.overlay.saw(full ? c.notKept : c.shown))
                << ::testing::PrintToString(dictation.overlay.calls);
            // What the history kept says whether the text was offered instead of pasted.
            if (!full) {
                EXPECT_EQ(s.pipelineHistory()[0].postProcessingStatus.ends_with(
                              AppState::offeredForCopyingStatusSuffix),
                          c.shown.starts_with("copyPrompt"))
                    << s.pipelineHistory()[0].postProcessingStatus;
            }
            main.advance(10.0); // the notice is read, the status back to ready
        }
    }
}

// Runs kept in memory outlive nothing: the log must not call them saved (the kill test reads that line
// as proof), and the user was told at launch, not after every dictation.
TEST_F(AppStateHistoryTest, ARunKeptInMemoryIsNotLoggedAsSaved) {
    fs::create_directories(paths.dataDirectory / PipelineHistoryStore::kFileName / "inside");
    AppState& s = start();
    ASSERT_EQ(s.pipelineHistoryStore().location(), PipelineHistoryStoreLocation::inMemory);
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    testing::LogCapture log;
    dictateFor(0.5, "Only for now.");
    EXPECT_THAT(s.pipelineHistory(), SizeIs(1));
    EXPECT_EQ(linesWith(log, "saved in the history"), 0u);
    EXPECT_EQ(linesWith(log, "kept for this session only"), 1u);
    EXPECT_TRUE(dictation.overlay.saw("done(1)"));
}

struct TapCase {
    const char* name;
    double seconds;
    const char* heard;
    bool transcriptionFails;
    bool kept;
};

class AppStateTapTest : public AppStateHistoryTest, public ::testing::WithParamInterface<TapCase> {};

// A tap of the hold key records a moment of nothing: it must not push real dictations out of the 20
// the history keeps. Anything that gave words, and any longer recording, is a run like every other.
TEST_P(AppStateTapTest, ATapThatGaveNothingIsNotKeptAsARun) {
    const TapCase& c = GetParam();
    AppState& s = start();
    if (c.transcriptionFails) dictation.engine->fileResult = fail(Error("test", 1, "The engine gave up."));
    testing::LogCapture log;
    dictateFor(c.seconds, c.heard);
    EXPECT_THAT(s.pipelineHistory(), SizeIs(c.kept ? 1 : 0));
    EXPECT_THAT(filesIn(audioFolder()), SizeIs(c.kept ? 1 : 0));
    EXPECT_THAT(filesIn(paths.temporaryDirectory), IsEmpty());
    EXPECT_EQ(linesWith(log, "failed to persist audio file"), 0u);
    EXPECT_FALSE(s.isTranscribing());
}

INSTANTIATE_TEST_SUITE_P(Table, AppStateTapTest,
                         ::testing::Values(TapCase{"TapThatHeardNothing", 0.12, "", false, false},
                                           TapCase{"TapWhoseTranscriptionFailed", 0.2, "", true, false},
                                           TapCase{"TapThatHeardAWord", 0.2, "Yes.", false, true},
                                           TapCase{"HoldThatHeardNothing", 0.4, "", false, true},
                                           TapCase{"HoldWhoseTranscriptionFailed", 0.4, "", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last dictation is still being pasted (the desktop has not answered where the focus is) when a
// short new one stops: the new recording is the new run's, and the paste's end must not delete it.
TEST_F(AppStateHistoryTest, ARecordingThatStopsWhileTheLastDictationIsPastedIsTranscribed) {
    AppState& s = start();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    dictation.context.holdFocus = true;
    testing::LogCapture log;
    dictateFor(0.5, "First.");
    ASSERT_THAT(s.pipelineHistory(), SizeIs(1));

    dictation.engine->nextFinal = std::string();
    dictation.engine->fileResult = std::string("Second.");
    ASSERT_TRUE(startToggleDictation());
    speak(0.5);
    s.toggleRecording();
    state->audioRecorder().waitForPendingWork(); // the recording is handed out; its run has not seen it yet
    dictation.context.holdFocus = false;
    dictation.context.releaseFocus(); // the first dictation's paste goes on
    ASSERT_TRUE(waitUntil([&] { return s.pipelineHistory().size() == 2; }));
    settle();
    EXPECT_EQ(linesWith(log, "failed to persist audio file"), 0u);
    EXPECT_EQ(s.pipelineHistory()[0].postProcessedTranscript, "Second.");
    ASSERT_TRUE(s.pipelineHistory()[0].audioFileName);
    EXPECT_TRUE(fs::exists(audioFolder() / *s.pipelineHistory()[0].audioFileName));
    EXPECT_THAT(filesIn(paths.temporaryDirectory), IsEmpty());
}

// ---- Settings that cannot be saved ----

class AppStateSettingsSaveTest : public AppStateHistoryTest {
protected:
    // The controller goes before the settings it writes.
    void TearDown() override { state.reset(); }
    // The controller on a settings file whose folder is a file: no save can work.
    AppState& startWithBrokenSettingsFolder() {
        writeBytes(temp / "config", 5);
        settingsOnDisk = std::make_unique<SettingsStore>(temp / "config" / "defaults.json");
        services = std::make_unique<AppServices>(AppServices{main, *settingsOnDisk, notifications,
                                                             permissions, loginItems, workspace, alerts,
                                                             bundle, paths, dictation.services});
        state = std::make_unique<AppState>(*services);
        settingsSaved();
        return *state;
    }
    // Waits until the writes so far are done and what they told has reached the main thread (the store
    // tells before it counts a write done).
    void settingsSaved() {
        settingsOnDisk->flush();
        settle();
    }
    std::unique_ptr<SettingsStore> settingsOnDisk;
};

// Every dictation writes its statistics: a settings folder that cannot be written is said once, not for
// every failed save; during a dictation it waits for the dictation's end. A new spell is news again.
TEST_F(AppStateSettingsSaveTest, SettingsThatCannotBeSavedAreSaidOncePerSpell) {
    AppState& s = startWithBrokenSettingsFolder();
    const std::string notice = "Settings not saved: not a directory";
    for (int i = 0; i < 3; ++i) {
        s.soundVolume.set(0.1f * static_cast<float>(i));
        settingsSaved();
    }
    EXPECT_EQ(notices(notice), 1u);

    fs::remove(temp / "config");
    s.soundVolume.set(0.5f);
    settingsSaved();
    ASSERT_EQ(settingsOnDisk->saveProblem(), std::nullopt);

    // Failing again while a dictation records: said at its end, in place of the done state.
    ASSERT_TRUE(startToggleDictation());
    fs::remove_all(temp / "config");
    writeBytes(temp / "config", 5);
    s.soundVolume.set(0.6f);
    settingsSaved();
    EXPECT_EQ(notices(notice), 1u);
    speak(0.5);
    dictation.engine->nextFinal = std::string("Said.");
    s.toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing(); }));
    settle();
    EXPECT_EQ(notices(notice), 2u);
    EXPECT_EQ(dictation.overlay.calls.back(), "notice(" + notice + ")");
}

// Settings that cannot be saved and a run the history cannot take, on a full disk: both are said, whichever
// comes first and however the run is delivered; the later notice never replaces an earlier one still
// showing, and one already read is not said again.
TEST_F(AppStateSettingsSaveTest, WhatWasNotSavedIsSaidTogetherNotOneOverTheOther) {
    testing::SmallFileSystem disk(paths.dataDirectory, 1024 * 1024);
    if (disk.whyNot()) GTEST_SKIP() << *disk.whyNot();
    fs::remove_all(temp / "config"); // the settings can be saved, for now
    AppState& s = startWithBrokenSettingsFolder();
    s.smartCleanupMode.set(SmartCleanupMode::Exact);
    disk.fill();
    const std::string settings = "Settings not saved: not a directory";
    const std::string history = "Not saved to history: the disk is full";
    const auto breakSettings = [&] {
        fs::remove_all(temp / "config");
        writeBytes(temp / "config", 5);
        s.soundVolume.set(s.soundVolume() + 0.01f);
        settingsSaved();
    };
    const auto mendSettings = [&] {
        fs::remove(temp / "config");
        s.soundVolume.set(s.soundVolume() + 0.01f);
        settingsSaved();
    };
    struct Case {
        const char* name;
        EditableFocus focus;
        bool settingsFirst; // the settings fail while the run is delivered, before it is said
        std::string expected;
    };
    const Case cases[] = {
        {"failed during the run, pasted", EditableFocus::Editable, false,
         "notice(" + history + ". " + settings + ")"},
        {"failed during the delivery, pasted", EditableFocus::Editable, true,
         "notice(" + settings + ". " + history + ")"},
        {"failed during the run, copy prompt", EditableFocus::NotEditable, false,
         "copyPrompt(Words.,noEditableField,org.example.editor," + history + ". " + settings + ")"},
        {"failed during the delivery, copy prompt", EditableFocus::NotEditable, true,
         "copyPrompt(Words.,noEditableField,org.example.editor," + settings + ". " + history + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mendSettings();
        dictation.context.focus = c.focus;
        dictation.context.holdFocus = c.settingsFirst;
        dictation.overlay.calls.clear();
        ASSERT_TRUE(startToggleDictation());
        speak(0.5);
        if (!c.settingsFirst) breakSettings();
        dictation.engine->nextFinal = std::string("Words.");
        s.toggleRecording();
        ASSERT_TRUE(waitUntil([&] { return !s.isTranscribing(); }));
        settle();
        if (c.settingsFirst) {
            breakSettings();
            EXPECT_EQ(notices(settings), 1u);
            main.advance(0.035);
            dictation.context.holdFocus = false;
            dictation.context.releaseFocus();
            settle();
        }
        EXPECT_TRUE(dictation.overlay.saw(c.expected)) << ::testing::PrintToString(dictation.overlay.calls);
        main.advance(10.0);
    }

    // A notice the user had time to read is not said again with the next one.
    mendSettings();
    dictation.context.focus = EditableFocus::Editable;
    dictation.context.holdFocus = true;
    dictation.overlay.calls.clear();
    dictateFor(0.5, "Words.");
    breakSettings();
    main.advance(DictationOverlay::kNoticeSeconds);
    dictation.context.holdFocus = false;
    dictation.context.releaseFocus();
    settle();
    EXPECT_EQ(notices(settings), 1u);
    EXPECT_EQ(notices(history), 1u) << ::testing::PrintToString(dictation.overlay.calls);
}

} // namespace
} // namespace talvora
