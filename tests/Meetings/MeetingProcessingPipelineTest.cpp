#include "Meetings/MeetingProcessingPipeline.h"

#include "Meetings/MeetingStore.h"
#include "Transcription/SpeechAnalyzerServiceError.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakeOnDeviceLanguageModel.h"
#include "platform/fake/FakeOnDeviceSpeech.h"
#include "platform/fake/FakeSystemLocale.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Reply = FakeOnDeviceLanguageModel::Reply;
using Runs = std::vector<std::tuple<std::string, double, double>>;

// 2025-03-14T09:26:53Z
constexpr double kCreatedAt = 1741944413;
const char* const kDateTitle = "Meeting Mar 14, 2025";

SpeechTranscriptionResult finalResult(const Runs& runs) {
    SpeechTranscriptionResult result;
    result.isFinal = true;
    for (const auto& [text, start, end] : runs) {
        result.words.push_back({text, {start, end - start}});
        result.text += (result.text.empty() ? "" : " ") + text;
    }
    return result;
}

std::string pipelineNotesAnswer(const std::string& title, const std::string& summary = "They met.") {
    return Json{{"title", title},
                {"summary", summary},
                {"keyPoints", {"A point"}},
                {"decisions", Json::array()},
                {"actionItems", Json::array()}}
        .dump();
}

std::vector<std::string> lineTexts(const MeetingSession& session) {
    std::vector<std::string> out;
    for (const auto& segment : session.segments)
        out.push_back(session.displayName(segment.speaker) + ": " + segment.text);
    return out;
}

class MeetingProcessingPipelineTest : public ::testing::Test {
protected:
    void SetUp() override { model.setDefaultReply(Reply::answer(pipelineNotesAnswer("Budget review"))); }

    // A recorded meeting in the store whose tracks are on disk, each analysed into the given runs.
    MeetingSession recorded(const std::string& title = "", std::optional<Runs> mic = Runs{},
                            std::optional<Runs> system = Runs{}, double duration = 0) {
        MeetingSession session;
        session.id = Uuid::random();
        session.createdAt = Date{kCreatedAt};
        session.durationSeconds = duration;
        session.status = MeetingStatus::processing;
        session.title = title;
        if (mic) session.micAudioFileName = addTrack(session.id, "mic.wav", *mic);
        if (system) session.systemAudioFileName = addTrack(session.id, "system.wav", *system);
        store.upsert(session);
        return session;
    }

    std::string addTrack(const Uuid& id, const std::string& name, const Runs& runs) {
        const fs::path file = store.sessionDirectory(id) / name;
        testing::writeFile(file, "RIFF");
        speech.files[file] = {16000 * 60, 16000.0};
        if (!runs.empty()) speech.resultsByFile[file] = {finalResult(runs)};
        return name;
    }

    MeetingSession stored(const Uuid& id) {
        auto session = store.session(id);
        EXPECT_TRUE(session) << "the meeting is gone";
        return session.value_or(MeetingSession{});
    }

    // Processes one meeting to its end on the manual scheduler.
    void processToEnd(const Uuid& id) {
        bool done = false;
        pipeline->process(id, store, "en-US", [&] { done = true; });
        scheduler.runPending();
        ASSERT_TRUE(done);
    }

    testing::TempDir root;
    ManualScheduler scheduler{Date{kCreatedAt + 3600}};
    FakeOnDeviceSpeech speech;
    FakeSystemLocale systemLocale{"en-US"};
    SpeechAnalyzerEnvironment environment{speech, systemLocale, scheduler, "test"};
    TimedTranscription transcription{environment};
    FakeOnDeviceLanguageModel model{scheduler};
    MeetingStore store{root.path()};
    std::unique_ptr<MeetingProcessingPipeline> pipeline = std::make_unique<MeetingProcessingPipeline>(
        transcription, model, scheduler, systemLocale, MeetingProcessingPipeline::Options{"UTC"});
};

TEST_F(MeetingProcessingPipelineTest, ATwoTrackMeetingBecomesReadyWithItsLinesInTimeOrderAndNotes) {
    const auto meeting = recorded(
        "", Runs{{"Hello", 0.5, 0.8}, {"there.", 0.9, 1.2}, {"Fine,", 4.0, 4.4}, {"thanks.", 4.5, 5.0}},
        Runs{{"Hi,", 2.0, 2.3}, {"how", 2.4, 2.6}, {"are", 2.7, 2.8}, {"you?", 2.9, 3.1}});
    model.setDefaultReply(Reply::answer(pipelineNotesAnswer("Budget review"), 5.0));
    bool done = false;
    pipeline->process(meeting.id, store, "en-US", [&] { done = true; });
    EXPECT_EQ(speech.analyzers().size(), 0u) << "a job starts from the run loop, not inside the call";
    scheduler.runPending();

    // The transcript shows while the notes are written, under the date title.
    MeetingSession midway = stored(meeting.id);
    EXPECT_FALSE(done);
    EXPECT_EQ(midway.status, MeetingStatus::processing);
    EXPECT_THAT(lineTexts(midway),
                ElementsAre("You: Hello there.", "Others: Hi, how are you?", "You: Fine, thanks."));
    EXPECT_EQ(midway.title, kDateTitle);
    EXPECT_DOUBLE_EQ(midway.durationSeconds, 5.0);
    EXPECT_FALSE(midway.notes);

    scheduler.advance(5.0);
    ASSERT_TRUE(done);
    const MeetingSession ready = stored(meeting.id);
    EXPECT_EQ(ready.status, MeetingStatus::ready);
    EXPECT_EQ(ready.errorMessage, std::nullopt);
    ASSERT_TRUE(ready.notes);
    EXPECT_EQ(ready.notes->summary, "They met.");
    EXPECT_EQ(ready.title, "Budget review");
    EXPECT_EQ(ready.segments, midway.segments);

    // Each track by itself, microphone first; the notes from the merged lines.
    const auto analysers = speech.analyzers();
    ASSERT_EQ(analysers.size(), 2u);
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_THAT(model.requests()[0].prompt, HasSubstr("[00:00] You: Hello there.\n[00:02] Others: Hi, how"));
    EXPECT_EQ(pipeline->pendingJobs(), 0u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(MeetingProcessingPipelineTest, TheTracksAreTranscribedOneAfterTheOtherMicrophoneFirst) {
    const auto meeting = recorded("", Runs{{"mine", 1, 2}}, Runs{{"theirs", 1, 2}});
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; };
    pipeline->process(meeting.id, store, "auto");
    scheduler.runPending();
    ASSERT_EQ(speech.analyzers().size(), 1u);
    speech.analyzers()[0]->completeAnalysis(FakeSpeechAnalyzer::Analysed(std::optional<double>(60.0)));
    scheduler.runPending();
    ASSERT_EQ(speech.analyzers().size(), 2u);
    speech.analyzers()[1]->completeAnalysis(FakeSpeechAnalyzer::Analysed(std::optional<double>(60.0)));
    scheduler.runPending();
    EXPECT_THAT(lineTexts(stored(meeting.id)), ElementsAre("You: mine", "Others: theirs"));
}

TEST_F(MeetingProcessingPipelineTest, TitleAndDurationAreFilledInOnlyWhereMissing) {
    struct Case {
        const char* name;
        std::string title;
        double duration;
        std::string notesTitle;
        std::string expectedTitle;
        double expectedDuration;
    };
    const std::vector<Case> cases{
        {"blank title: the notes' title", "  \t ", 0, "Budget review", "Budget review", 61.0},
        {"the date title gives way too", kDateTitle, 0, " Budget review\n", "Budget review", 61.0},
        {"a blank notes title leaves the date title", "", 0, " \n ", kDateTitle, 61.0},
        {"the user's title stays", "Call with Ana", 58.2, "Budget review", "Call with Ana", 58.2},
        {"a negative duration is replaced", "Call with Ana", -1, "x", "Call with Ana", 61.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setDefaultReply(Reply::answer(pipelineNotesAnswer(c.notesTitle)));
        const auto meeting =
            recorded(c.title, Runs{{"One.", 10.0, 12.4}}, Runs{{"Two.", 60.0, 61.0}}, c.duration);
        processToEnd(meeting.id);
        const auto done = stored(meeting.id);
        EXPECT_EQ(done.title, c.expectedTitle);
        EXPECT_DOUBLE_EQ(done.durationSeconds, c.expectedDuration);
        EXPECT_EQ(done.status, MeetingStatus::ready);
    }
}

TEST_F(MeetingProcessingPipelineTest, SilenceFailsWithNoSpeechAndAsksForNoNotes) {
    const auto meeting = recorded("", Runs{}, Runs{});
    processToEnd(meeting.id);
    const auto done = stored(meeting.id);
    EXPECT_EQ(done.status, MeetingStatus::failed);
    EXPECT_EQ(done.errorMessage, MeetingProcessingPipeline::kNoSpeechMessage);
    EXPECT_TRUE(done.segments.empty());
    EXPECT_EQ(done.title, kDateTitle);
    EXPECT_DOUBLE_EQ(done.durationSeconds, 0);
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(MeetingProcessingPipelineTest, MissingOrForeignTrackNamesCountAsTracksWithoutWords) {
    struct Case {
        const char* name;
        std::optional<std::string> micName;
        bool micFileOnDisk;
    };
    const std::vector<Case> cases{
        {"no name", std::nullopt, false},
        {"an empty name", "", false},
        {"a name whose file is missing", "mic.wav", false},
        {"a name that leads out of the folder", "../escape.wav", true},
        {"a name that is not ours", "notes.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meeting = recorded("", std::nullopt, Runs{{"Only", 1.0, 1.3}, {"them.", 1.4, 1.8}});
        meeting.micAudioFileName = c.micName;
        if (c.micFileOnDisk) {
            // A readable file at the place the name points to: it must never be opened.
            const fs::path file = store.sessionDirectory(meeting.id) / *c.micName;
            testing::writeFile(file, "RIFF");
            speech.files[file] = {16000, 16000.0};
            speech.resultsByFile[file] = {finalResult({{"leaked", 0.1, 0.2}})};
        }
        store.upsert(meeting);
        const size_t analysersBefore = speech.analyzers().size();
        processToEnd(meeting.id);
        const auto done = stored(meeting.id);
        EXPECT_THAT(lineTexts(done), ElementsAre("Others: Only them."));
        EXPECT_EQ(done.status, MeetingStatus::ready);
        EXPECT_EQ(speech.analyzers().size(), analysersBefore + 1) << "only the system track was analysed";
    }
}

TEST_F(MeetingProcessingPipelineTest, AFailedTranscriptionIsReportedAsSuchAndTheAudioIsKept) {
    struct Case {
        const char* name;
        const char* failingTrack;
        Runs micRuns;
        Runs systemRuns;
        MeetingStatus status;
        std::string message;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"nothing else was heard",
         "mic.wav",
         {},
         {},
         MeetingStatus::failed,
         "This recording could not be transcribed: The file could not be opened. The audio is still saved.",
         {}},
        {"the other track was heard",
         "mic.wav",
         {},
         {{"Still", 1.0, 1.2}, {"here.", 1.3, 1.5}},
         MeetingStatus::ready,
         "The microphone track could not be transcribed: The file could not be opened. Its audio is still "
         "saved.",
         {"Others: Still here."}},
        {"the system track fails",
         "system.wav",
         {{"Mine.", 1.0, 1.2}},
         {},
         MeetingStatus::ready,
         "The system audio track could not be transcribed: The file could not be opened. Its audio is still "
         "saved.",
         {"You: Mine."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t requestsBefore = model.requests().size();
        const auto meeting = recorded("", c.micRuns, c.systemRuns);
        // The file is on disk but the analyser cannot open it: a real failure, not silence.
        const fs::path failing = store.sessionDirectory(meeting.id) / c.failingTrack;
        speech.files.erase(failing);
        processToEnd(meeting.id);
        const auto done = stored(meeting.id);
        EXPECT_EQ(done.status, c.status);
        EXPECT_EQ(done.errorMessage, c.message);
        EXPECT_EQ(lineTexts(done), c.lines);
        EXPECT_TRUE(fs::exists(failing)) << "the audio stays for another try";
        EXPECT_EQ(model.requests().size() - requestsBefore, c.lines.empty() ? 0u : 1u);
    }
}

TEST_F(MeetingProcessingPipelineTest, NotesThatCannotBeMadeLeaveAReadyMeetingWithItsTranscriptAndTheReason) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
        double wait;
    };
    const std::vector<Case> cases{
        {"no model on this system",
         [&] {
             model.setAvailability(
                 LanguageModelAvailability::unavailable(LanguageModelUnavailableReason::DeviceNotEligible));
         },
         "No language model is ready for meeting notes. Choose and download one in Settings \u25B8 Voice & "
         "Cleanup.",
         0},
        {"the model never answers",
         [&] {
             model.setAvailability(LanguageModelAvailability::available());
             model.setDefaultReply(Reply::hang());
         },
         "Meeting notes generation timed out after 20 seconds.", 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto meeting = recorded("", Runs{{"Hello.", 1.0, 1.5}});
        bool done = false;
        pipeline->process(meeting.id, store, "en-US", [&] { done = true; });
        scheduler.runPending();
        scheduler.advance(c.wait);
        ASSERT_TRUE(done);
        const auto ready = stored(meeting.id);
        EXPECT_EQ(ready.status, MeetingStatus::ready);
        EXPECT_EQ(ready.errorMessage, c.message);
        EXPECT_FALSE(ready.notes);
        EXPECT_THAT(lineTexts(ready), ElementsAre("You: Hello."));
        EXPECT_EQ(ready.title, kDateTitle);
    }
}

TEST_F(MeetingProcessingPipelineTest, AStuckTrackTimesOutAndTheNextMeetingStillRuns) {
    const auto stuck = recorded("", Runs{{"never", 1, 2}}, Runs{{"Heard.", 3.0, 3.5}});
    const auto next = recorded("", Runs{{"Next.", 1.0, 1.5}});
    // The first analyser (the stuck meeting's microphone) never finishes its analysis.
    int made = 0;
    speech.configureAnalyzer = [&made](FakeSpeechAnalyzer& a) { a.holdAnalysis = made++ == 0; };
    std::vector<std::string> finished;
    pipeline->process(stuck.id, store, "en-US", [&] { finished.push_back("stuck"); });
    pipeline->process(next.id, store, "en-US", [&] { finished.push_back("next"); });
    scheduler.runPending();
    EXPECT_EQ(pipeline->pendingJobs(), 2u);
    EXPECT_EQ(stored(next.id).status, MeetingStatus::processing);

    // A 60 s track may take its length plus 30 s.
    scheduler.advance(89.0);
    EXPECT_TRUE(finished.empty());
    scheduler.advance(1.0);
    EXPECT_THAT(finished, ElementsAre("stuck", "next"));
    const auto first = stored(stuck.id);
    EXPECT_EQ(first.status, MeetingStatus::ready);
    EXPECT_EQ(first.errorMessage,
              "The microphone track could not be transcribed: On-device transcription did "
              "not finish returning results. Its audio is still saved.");
    EXPECT_THAT(lineTexts(first), ElementsAre("Others: Heard."));
    EXPECT_EQ(stored(next.id).status, MeetingStatus::ready);
    EXPECT_EQ(pipeline->pendingJobs(), 0u);
}

TEST_F(MeetingProcessingPipelineTest, NoSilentStepOfTheAnalyserHoldsTheQueue) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"locale queries are never answered", [&] { speech.answerLocaleQueries = false; }},
        {"the file never opens", [&] { speech.answerOpenFile = false; }},
        {"the results never end",
         [&] { speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.endResultsOnFinalize = false; }; }},
        {"finishing never answers",
         [&] { speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.finalizeReply.reset(); }; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto first = recorded("", Runs{{"one", 1, 2}}, Runs{{"two", 3, 4}});
        const auto second = recorded("", Runs{{"three", 1, 2}});
        std::vector<std::string> finished;
        pipeline->process(first.id, store, "en-US", [&] { finished.push_back("first"); });
        pipeline->process(second.id, store, "en-US", [&] { finished.push_back("second"); });
        scheduler.runPending();
        // Three tracks of 60 s; each wait of a track is bounded by 90 s, and no track waits twice in full.
        scheduler.advance(3 * 2 * 90.0);
        EXPECT_THAT(finished, ElementsAre("first", "second"));
        for (const auto& id : {first.id, second.id}) {
            const auto done = stored(id);
            EXPECT_EQ(done.status, MeetingStatus::failed);
            EXPECT_THAT(done.errorMessage.value_or(""),
                        HasSubstr("This recording could not be transcribed: "));
        }
        speech.answerLocaleQueries = true;
        speech.answerOpenFile = true;
        speech.configureAnalyzer = nullptr;
    }
}

TEST_F(MeetingProcessingPipelineTest, JobsRunOneAtATimeInTheOrderAskedFor) {
    const auto a = recorded("", Runs{{"First", 1.0, 1.5}, {"meeting.", 1.6, 2.0}});
    const fs::path source = root.path() / "Recorded call.wav";
    testing::writeFile(source, "RIFF-imported");
    // The imported file's path is known once its record is stored.
    Connection scripting = store.observeSessions([&](const std::vector<MeetingSession>& sessions) {
        for (const auto& s : sessions)
            if (auto file = store.audioFile(s.id, s.systemAudioFileName);
                file && s.systemAudioFileName != "system.wav" && !speech.files.count(*file)) {
                speech.files[*file] = {16000 * 30, 16000.0};
                speech.resultsByFile[*file] = {finalResult({{"Imported", 0.2, 0.6}, {"words.", 0.7, 1.0}})};
            }
    });
    model.enqueue(Reply::answer(pipelineNotesAnswer("A's notes"), 3.0));
    model.enqueue(Reply::answer(pipelineNotesAnswer("B's notes"), 3.0));
    model.enqueue(Reply::answer(pipelineNotesAnswer("A's notes again"), 3.0));

    std::vector<std::string> order;
    std::optional<Uuid> imported;
    std::optional<Result<void, Error>> regenerated;
    pipeline->process(a.id, store, "en-US", [&] { order.push_back("process A"); });
    pipeline->importAudio(source, store, "en-US", [&](std::optional<Uuid> id) {
        order.push_back("import B");
        imported = id;
    });
    pipeline->regenerateNotes(a.id, store, [&](Result<void, Error> r) {
        order.push_back("regenerate A");
        // The regeneration saw the notes the processing wrote, and replaced them.
        regenerated = r;
    });
    EXPECT_EQ(pipeline->pendingJobs(), 3u);
    scheduler.runPending();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(store.sessions().size(), 1u) << "the import waits for the processing";
    scheduler.advance(3.0);
    EXPECT_THAT(order, ElementsAre("process A"));
    EXPECT_EQ(stored(a.id).title, "A's notes");
    scheduler.advance(3.0);
    EXPECT_THAT(order, ElementsAre("process A", "import B"));
    scheduler.advance(3.0);
    EXPECT_THAT(order, ElementsAre("process A", "import B", "regenerate A"));
    ASSERT_TRUE(regenerated && regenerated->ok());
    EXPECT_EQ(stored(a.id).notes->title, "A's notes again");
    EXPECT_EQ(stored(a.id).title, "A's notes") << "a title from earlier notes is no longer the date title";
    ASSERT_TRUE(imported);
    EXPECT_EQ(stored(*imported).notes->title, "B's notes");
    EXPECT_EQ(stored(*imported).title, "Recorded call");

    // The notes requests came in the same order.
    const auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_THAT(requests[0].prompt, HasSubstr("You: First meeting."));
    EXPECT_THAT(requests[1].prompt, HasSubstr("Others: Imported words."));
    EXPECT_THAT(requests[2].prompt, HasSubstr("You: First meeting."));
}

TEST_F(MeetingProcessingPipelineTest, AMeetingDeletedWhileQueuedOrRunningIsNotWrittenBack) {
    const auto running = recorded("", Runs{{"Hello.", 1.0, 1.5}});
    const auto queued = recorded("", Runs{{"Queued.", 1.0, 1.5}});
    const auto after = recorded("", Runs{{"After.", 1.0, 1.5}});
    model.setDefaultReply(Reply::answer(pipelineNotesAnswer("Notes"), 5.0));
    std::vector<std::string> finished;
    for (const auto& [meeting, name] : {std::pair{running, "running"}, {queued, "queued"}, {after, "after"}})
        pipeline->process(meeting.id, store, "en-US", [&, name = name] { finished.push_back(name); });
    scheduler.runPending();
    ASSERT_EQ(stored(running.id).segments.size(), 1u);

    // Deleted while its notes are written, and while waiting its turn.
    store.deleteSession(running.id);
    store.deleteSession(queued.id);
    scheduler.advance(5.0);
    scheduler.advance(5.0);
    EXPECT_THAT(finished, ElementsAre("running", "queued", "after"));
    EXPECT_FALSE(store.session(running.id));
    EXPECT_FALSE(store.session(queued.id));
    EXPECT_FALSE(fs::exists(store.meetingsDirectory() / running.id.string()));
    EXPECT_FALSE(fs::exists(store.meetingsDirectory() / queued.id.string()));
    EXPECT_EQ(stored(after.id).status, MeetingStatus::ready);
    EXPECT_EQ(model.requests().size(), 2u) << "nothing was asked for the meeting deleted in the queue";
}

// Someone else decided the meeting's outcome (the coordinator gave up waiting): the running job writes
// nothing more, a queued one does nothing, and the jobs after them run as usual.
TEST_F(MeetingProcessingPipelineTest, ACancelledMeetingKeepsTheOutcomeGivenElsewhere) {
    const auto running = recorded("", Runs{{"Hello.", 1.0, 1.5}});
    const auto queued = recorded("", Runs{{"Queued.", 1.0, 1.5}});
    const auto after = recorded("", Runs{{"After.", 1.0, 1.5}});
    model.setDefaultReply(Reply::answer(pipelineNotesAnswer("Notes"), 5.0));
    std::vector<std::string> finished;
    for (const auto& [meeting, name] : {std::pair{running, "running"}, {queued, "queued"}, {after, "after"}})
        pipeline->process(meeting.id, store, "en-US", [&, name = name] { finished.push_back(name); });
    scheduler.runPending();
    for (const auto& meeting : {running, queued}) {
        auto failed = stored(meeting.id);
        failed.status = MeetingStatus::failed;
        failed.errorMessage = "Given up.";
        store.upsert(failed);
        pipeline->cancel(meeting.id);
    }
    scheduler.advance(5.0);
    scheduler.advance(5.0);
    EXPECT_THAT(finished, ElementsAre("running", "queued", "after"));
    for (const auto& meeting : {running, queued}) {
        EXPECT_EQ(stored(meeting.id).status, MeetingStatus::failed);
        EXPECT_EQ(stored(meeting.id).errorMessage, std::optional<std::string>("Given up."));
    }
    EXPECT_EQ(stored(after.id).status, MeetingStatus::ready);
    // A meeting cancelled once can be processed again later.
    bool again = false;
    pipeline->process(queued.id, store, "en-US", [&] { again = true; });
    scheduler.runPending();
    scheduler.advance(5.0);
    EXPECT_TRUE(again);
    EXPECT_EQ(stored(queued.id).status, MeetingStatus::ready);
}

TEST_F(MeetingProcessingPipelineTest, ChangesMadeWhileTheNotesAreWrittenAreKept) {
    const auto meeting = recorded("", Runs{{"Hello.", 1.0, 1.5}});
    model.setDefaultReply(Reply::answer(pipelineNotesAnswer("Budget review"), 5.0));
    pipeline->process(meeting.id, store, "en-US");
    scheduler.runPending();
    auto renamed = stored(meeting.id);
    renamed.title = "Call with Ana";
    renamed.speakerNames["you"] = "Ben";
    store.upsert(renamed);
    scheduler.advance(5.0);
    const auto done = stored(meeting.id);
    EXPECT_EQ(done.title, "Call with Ana");
    EXPECT_THAT(lineTexts(done), ElementsAre("Ben: Hello."));
    EXPECT_EQ(done.status, MeetingStatus::ready);
    ASSERT_TRUE(done.notes);
    EXPECT_EQ(done.notes->title, "Budget review");
}

// ---- Import ----

TEST_F(MeetingProcessingPipelineTest, AnImportedFileBecomesAMeetingOfOneSpeaker) {
    struct Case {
        const char* sourceName;
        const char* storedName;
        const char* title;
    };
    const std::vector<Case> cases{
        {"Team call.M4A", "imported.M4A", "Team call"},
        {"memo", "imported.m4a", "memo"},
        {"archive.2024.mp3", "imported.mp3", "archive.2024"},
    };
    Connection scripting = store.observeSessions([&](const std::vector<MeetingSession>& sessions) {
        for (const auto& s : sessions)
            if (auto file = store.audioFile(s.id, s.systemAudioFileName);
                file && !speech.files.count(*file)) {
                speech.files[*file] = {16000 * 30, 16000.0};
                speech.resultsByFile[*file] = {finalResult({{"Welcome", 0.2, 0.6},
                                                            {"everyone.", 0.7, 1.0},
                                                            {"Let's", 5.0, 5.3},
                                                            {"start.", 5.4, 5.8}})};
            }
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceName);
        const fs::path source = root.path() / c.sourceName;
        testing::writeFile(source, std::string("audio of ") + c.sourceName);
        std::optional<std::optional<Uuid>> result;
        pipeline->importAudio(source, store, "en-US", [&](std::optional<Uuid> id) { result = id; });
        scheduler.runPending();
        ASSERT_TRUE(result && *result);
        const auto meeting = stored(**result);
        EXPECT_EQ(meeting.systemAudioFileName, c.storedName);
        EXPECT_EQ(meeting.micAudioFileName, std::nullopt);
        EXPECT_EQ(testing::readFile(store.meetingsDirectory() / meeting.id.string() / c.storedName),
                  testing::readFile(source));
        EXPECT_TRUE(fs::exists(source)) << "the user's file is copied, not moved";
        // The notes' title replaces the file's name only when it was the date title; a file name stays.
        EXPECT_EQ(meeting.title, c.title);
        EXPECT_EQ(meeting.speakerNames, (std::map<std::string, std::string>{{"others", "Speaker"}}));
        EXPECT_THAT(lineTexts(meeting), ElementsAre("Speaker: Welcome everyone.", "Speaker: Let's start."));
        for (const auto& segment : meeting.segments) EXPECT_EQ(segment.speaker, MeetingSpeaker::others);
        EXPECT_DOUBLE_EQ(meeting.durationSeconds, 5.8);
        EXPECT_EQ(meeting.createdAt, scheduler.wallNow());
        EXPECT_EQ(meeting.status, MeetingStatus::ready);
    }
}

TEST_F(MeetingProcessingPipelineTest, AFileThatCannotBeImportedLeavesNothingBehind) {
    const fs::path folder = root.path() / "a folder.wav";
    fs::create_directories(folder);
    testing::writeFile(root.path() / "odd.m4a;rm", "audio");
    const std::vector<fs::path> sources{root.path() / "missing.wav", folder, root.path() / "odd.m4a;rm"};
    for (const auto& source : sources) {
        SCOPED_TRACE(source.filename().string());
        std::optional<std::optional<Uuid>> result;
        pipeline->importAudio(source, store, "en-US", [&](std::optional<Uuid> id) { result = id; });
        scheduler.runPending();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_TRUE(store.sessions().empty());
        EXPECT_TRUE(fs::is_empty(store.meetingsDirectory())) << "no meeting folder is left";
    }
    // The queue goes on.
    const auto meeting = recorded("", Runs{{"Fine.", 1.0, 1.5}});
    processToEnd(meeting.id);
    EXPECT_EQ(stored(meeting.id).status, MeetingStatus::ready);
}

TEST_F(MeetingProcessingPipelineTest, ImportedFilesAreCopiedOffTheMainThreadWhenGivenAQueue) {
    SerialQueue files("test.meeting-files");
    pipeline = std::make_unique<MeetingProcessingPipeline>(transcription, model, scheduler, systemLocale,
                                                           MeetingProcessingPipeline::Options{"UTC", &files});
    const fs::path source = root.path() / "call.wav";
    testing::writeFile(source, "RIFF-call");
    // The file queue is held until the main thread has looked: the copy happens there, not here.
    std::promise<void> release;
    files.async([held = release.get_future().share()] { held.wait(); });
    std::optional<std::optional<Uuid>> result;
    pipeline->importAudio(source, store, "en-US", [&](std::optional<Uuid> id) { result = id; });
    scheduler.runPending();
    EXPECT_TRUE(store.sessions().empty()) << "the record follows the copy";
    EXPECT_FALSE(result);
    release.set_value();
    files.drain();
    scheduler.runPending();
    ASSERT_TRUE(result && *result);
    // Nothing could be heard in the fake's unknown file: the failure is the analyser's, not silence.
    const auto meeting = stored(**result);
    EXPECT_EQ(meeting.status, MeetingStatus::failed);
    EXPECT_THAT(meeting.errorMessage.value_or(""), HasSubstr("could not be transcribed"));
    EXPECT_EQ(testing::readFile(store.meetingsDirectory() / meeting.id.string() / "imported.wav"),
              "RIFF-call");
}

// ---- Notes again ----

TEST_F(MeetingProcessingPipelineTest, RegeneratedNotesReplaceTheOldAndTheEditedOnes) {
    struct Case {
        const char* name;
        std::string title;
        std::string expectedTitle;
    };
    const std::vector<Case> cases{
        {"the date title gives way", kDateTitle, "Fresh notes"},
        {"an empty title too", "", "Fresh notes"},
        {"the user's title stays", "Call with Ana", "Call with Ana"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto meeting = recorded(c.title, Runs{{"Hello.", 1.0, 1.5}});
        processToEnd(meeting.id);
        meeting = stored(meeting.id);
        meeting.title = c.title;
        meeting.editedNotesMarkdown = "## Summary\nMine";
        meeting.status = MeetingStatus::failed;
        meeting.errorMessage = "Old problem";
        store.upsert(meeting);

        model.enqueue(Reply::answer(pipelineNotesAnswer("Fresh notes", "Fresh summary")));
        std::optional<Result<void, Error>> outcome;
        pipeline->regenerateNotes(meeting.id, store, [&](Result<void, Error> r) { outcome = r; });
        scheduler.runPending();
        ASSERT_TRUE(outcome && outcome->ok());
        const auto done = stored(meeting.id);
        ASSERT_TRUE(done.notes);
        EXPECT_EQ(done.notes->summary, "Fresh summary");
        EXPECT_EQ(done.editedNotesMarkdown, std::nullopt);
        EXPECT_EQ(done.title, c.expectedTitle);
        EXPECT_EQ(done.status, MeetingStatus::ready);
        EXPECT_EQ(done.errorMessage, std::nullopt);
        EXPECT_EQ(done.segments, meeting.segments);
    }
}

TEST_F(MeetingProcessingPipelineTest, AFailedRegenerationReportsItsErrorAndTouchesNothing) {
    auto meeting = recorded("", Runs{{"Hello.", 1.0, 1.5}});
    processToEnd(meeting.id);
    meeting = stored(meeting.id);
    meeting.editedNotesMarkdown = "## Summary\nMine";
    store.upsert(meeting);
    auto silent = recorded("Silent", Runs{});
    processToEnd(silent.id);
    silent = stored(silent.id);

    const Error modelError =
        LanguageModelGenerationError::make(LanguageModelGenerationError::GuardrailViolation);
    struct Case {
        const char* name;
        Uuid id;
        std::function<void()> arrange;
        Error expected;
        double wait;
    };
    const std::vector<Case> cases{
        {"the model fails", meeting.id, [&] { model.enqueue(Reply::failure(modelError)); }, modelError, 0},
        {"the model never answers", meeting.id, [&] { model.enqueue(Reply::hang()); },
         MeetingNotesError::timedOut(20), 20},
        {"a meeting without lines", silent.id, [] {}, MeetingNotesError::emptyTranscript(), 0},
        {"a missing meeting", Uuid::random(), [] {}, MeetingNotesError::emptyTranscript(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::optional<Result<void, Error>> outcome;
        pipeline->regenerateNotes(c.id, store, [&](Result<void, Error> r) { outcome = r; });
        scheduler.runPending();
        scheduler.advance(c.wait);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error(), c.expected);
        EXPECT_EQ(stored(meeting.id), meeting);
        EXPECT_EQ(stored(silent.id), silent);
    }
}

// ---- Lifetime and titles ----

TEST_F(MeetingProcessingPipelineTest, APipelineGoneMidJobRunsNoMoreCompletions) {
    const auto meeting = recorded("", Runs{{"Hello.", 1.0, 1.5}});
    speech.configureAnalyzer = [](FakeSpeechAnalyzer& a) { a.holdAnalysis = true; };
    bool done = false;
    pipeline->process(meeting.id, store, "en-US", [&] { done = true; });
    pipeline->process(meeting.id, store, "en-US", [&] { done = true; });
    scheduler.runPending();
    pipeline.reset();
    scheduler.advance(200);
    EXPECT_FALSE(done);
    EXPECT_EQ(stored(meeting.id).status, MeetingStatus::processing);
}

TEST(MeetingProcessingPipelineTitles, TheDateTitleIsTheMediumDateOfTheLocale) {
    const Date date{kCreatedAt};
    EXPECT_EQ(MeetingProcessingPipeline::fallbackTitle(date, "en-US", "UTC"), "Meeting Mar 14, 2025");
    EXPECT_EQ(MeetingProcessingPipeline::fallbackTitle(date, "de-DE", "UTC"), "Meeting 14.03.2025");
    // The day in the user's time zone.
    EXPECT_EQ(
        MeetingProcessingPipeline::fallbackTitle(Date{kCreatedAt + 15 * 3600}, "en-US", "America/New_York"),
        "Meeting Mar 14, 2025");
    EXPECT_EQ(MeetingProcessingPipeline::fallbackTitle(Date{kCreatedAt + 15 * 3600}, "en-US", "Asia/Tokyo"),
              "Meeting Mar 15, 2025");
}

} // namespace
} // namespace talvora
