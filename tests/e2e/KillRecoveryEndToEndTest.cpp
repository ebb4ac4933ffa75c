// The application killed at random moments (SIGKILL: a crash or a power cut) while it launches, records,
// transcribes, saves a run and writes its settings (each dictation updates the stored statistics), with
// a meeting in its store. After every kill it is started again and must launch; every run it said it
// saved is in the history, the settings file reads, the meeting is intact, and nothing is left half
// written or littered: no temporary copy of a file, no file set aside as damaged, and no copy of the
// user's speech that nothing reaches (saved audio no run names, a recording in the runtime folder).
//
// TALVORA_KILL_CYCLES sets the number of kills (50 by default, the CI budget); TALVORA_KILL_SEED the
// random moments (scripts/kill-recovery.sh runs many more with a new seed each time).

#include "Meetings/MeetingStore.h"
#include "app/AppState.h"
#include "e2e/DictationHarness.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <set>

namespace talvora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The values of one column of the runs in the history file (text as stored; rows without one left out).
std::set<std::string> storedColumn(const fs::path& file, const std::string& column) {
    std::set<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT " + column + " FROM PipelineHistoryEntry";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                if (const unsigned char* value = sqlite3_column_text(statement, 0))
                    values.insert(reinterpret_cast<const char*>(value));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

// The ids of the runs in the history file (upper case, as stored).
std::set<std::string> storedRunIds(const fs::path& file) { return storedColumn(file, "id"); }

// Copies of the user's speech that nothing reaches, not even deleting the history: saved audio that no
// run names, and recordings left in the runtime folder (the application is idle when this is asked).
std::vector<std::string> unreachableSpeech(const fs::path& audio, const fs::path& historyFile,
                                           const fs::path& recordings) {
    const auto named = storedColumn(historyFile, "audioFileName");
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(audio, ec), end; !ec && it != end; it.increment(ec))
        if (!named.contains(it->path().filename().string()))
            found.push_back("audio/" + it->path().filename().string());
    for (fs::directory_iterator it(recordings, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".wav") found.push_back("recording " + it->path().filename().string());
    return found;
}

// The runs the application reported saved in its log so far, oldest first.
void collectSavedRuns(ApplicationProcess& app, std::vector<std::string>& saved) {
    static const std::regex pattern(R"(run ([0-9A-Fa-f-]{36}) saved in the history)");
    for (const auto& line : app.linesContaining("saved in the history")) {
        std::smatch match;
        if (std::regex_search(line, match, pattern) &&
            std::find(saved.begin(), saved.end(), match[1].str()) == saved.end())
            saved.push_back(match[1].str());
    }
}

// Temporary copies of interrupted writes and files set aside as damaged, anywhere in the profile (a write
// of the running application may be under way: its own are not litter).
std::vector<std::string> litter(const fs::path& home, pid_t running) {
    const std::string ownWrite = ".tmp-" + std::to_string(running) + "-";
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(ownWrite) != std::string::npos) continue;
        if (name.find(".tmp-") != std::string::npos || name.find(".damaged-") != std::string::npos)
            found.push_back(it->path().lexically_relative(home).string());
    }
    return found;
}

MeetingSession storedMeeting() {
    MeetingSession meeting;
    meeting.id = *Uuid::parse("3D6B0E0C-5B7E-4C1F-9E55-0A1B2C3D4E5F");
    meeting.createdAt = Date{1'780'000'000};
    meeting.durationSeconds = 754;
    meeting.status = MeetingStatus::ready;
    meeting.title = "Weekly planning";
    meeting.segments = {{*Uuid::parse("9A6B0E0C-5B7E-4C1F-9E55-0A1B2C3D4E5F"),
                         MeetingSpeaker::others,
                         "Shall we start with the release dates?",
                         0,
                         3.5,
                         {}}};
    meeting.notes =
        MeetingNotes{"Weekly planning", "The team set the beta date.", {"Beta on Friday"}, {}, {}};
    return meeting;
}

TEST(KillRecoveryEndToEnd, NothingSavedIsLostAndNothingIsLeftBehindAfterKillsAtRandomMoments) {
    DictationHarness::Options options;
    options.target = TargetApplication::QtTextField;
    options.prepareData = [](const fs::path& data) { MeetingStore(data).upsert(storedMeeting()); };
    TALVORA_START_HARNESS(harness, options);

    const int kills = environmentNumber("TALVORA_KILL_CYCLES", 50);
    const int seed = environmentNumber("TALVORA_KILL_SEED", 40);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const fs::path historyFile = harness->dataDirectory() / "PipelineHistory.sqlite";
    // The recorder's folder in the application's runtime folder (XDG_RUNTIME_DIR beside the home).
    const fs::path recordings = harness->homeDirectory().parent_path() / "run" / TALVORA_BUNDLE_ID;
    std::vector<std::string> saved;
    int killed = 0, dictations = 0, killedWhileLaunching = 0;

    auto killNow = [&] {
        collectSavedRuns(harness->app(), saved);
        harness->killApplication();
        ++killed;
    };
    auto launch = [&](std::string& failure) {
        if (!harness->launchAgain(failure)) return false;
        if (!harness->app().waitForLine("launch finished", 60s)) {
            failure = "the application did not finish launching after a kill:\n" + harness->app().tail();
            return false;
        }
        return true;
    };

    while (killed < kills) {
        SCOPED_TRACE("kill " + std::to_string(killed + 1) + " (seed " + std::to_string(seed) + ")");
        std::string failure;
        std::thread speaker;
        if (between(0, 1) == 0) {
            // At rest, shortly after the launch.
            std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 300)));
        } else if (harness->startRecording(failure)) {
            // During a dictation: recording, transcribing, pasting or saving the run and the statistics.
            ++dictations;
            speaker = std::thread([&] { harness->speak(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(between(300, 2500)));
            harness->pressHoldKey(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 3000)));
        } else {
            ADD_FAILURE() << failure << "\n" << harness->app().tail();
        }
        harness->pressHoldKey(false);
        killNow();
        if (speaker.joinable()) speaker.join();
        // Every other time, once more while it launches again.
        if (killed < kills && between(0, 1) == 0) {
            ASSERT_TRUE(harness->launchAgain(failure)) << failure;
            std::this_thread::sleep_for(std::chrono::milliseconds(between(0, 1500)));
            killNow();
            ++killedWhileLaunching;
        }
        ASSERT_TRUE(launch(failure)) << failure;

        // What it reported saved is there, its files read, and nothing lies around.
        const auto stored = storedRunIds(historyFile);
        // The history keeps the newest runs only: those must all be there.
        const size_t kept = std::min(saved.size(), static_cast<size_t>(AppState::maxPipelineHistoryCount));
        for (auto id = saved.end() - static_cast<std::ptrdiff_t>(kept); id != saved.end(); ++id)
            EXPECT_TRUE(stored.contains(*id)) << "the saved run " << *id << " is gone";
        auto settings = json::parse(readFile(harness->defaultsFile()));
        EXPECT_TRUE(settings && settings->is_object()) << "the settings file does not read";
        auto index =
            MeetingStore::decodeIndex(readFile(harness->dataDirectory() / "Meetings" / "index.json"));
        ASSERT_TRUE(index.ok()) << "the meetings list does not read";
        EXPECT_EQ(index->sessions, std::vector<MeetingSession>{storedMeeting()});
        EXPECT_EQ(litter(harness->homeDirectory(), harness->app().pid()), std::vector<std::string>{});
        EXPECT_EQ(unreachableSpeech(harness->audioDirectory(), historyFile, recordings),
                  std::vector<std::string>{});
        if (::testing::Test::HasFailure()) break;
        harness->activateTarget();
    }
    collectSavedRuns(harness->app(), saved);
    std::cout << "[ kill recovery ] " << killed << " kills (" << killedWhileLaunching << " while launching), "
              << dictations << " dictations, " << saved.size() << " runs saved, "
              << storedRunIds(historyFile).size() << " in the history\n";
}

} // namespace
} // namespace talvora::testing
