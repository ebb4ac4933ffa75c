#include "Meetings/MeetingSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace talvora {
namespace {

using ::testing::HasSubstr;

// 2025-03-14T09:26:53Z
constexpr double kPiDay = 1741944413;

Uuid id(const char* text) { return *Uuid::parse(text); }

MeetingSession fullMeeting() {
    MeetingSession m;
    m.id = id("6F1C2B7A-0D3E-4C55-9A11-2B3C4D5E6F70");
    m.createdAt = Date{kPiDay};
    m.durationSeconds = 1234.5;
    m.status = MeetingStatus::ready;
    m.title = "Weekly sync";
    m.micAudioFileName = "mic.wav";
    m.systemAudioFileName = "system.wav";
    m.segments = {
        {id("00000000-0000-4000-8000-000000000001"),
         MeetingSpeaker::you,
         "Hello there",
         0.5,
         1.75,
         {{"Hello", 0.5, 0.9}, {"there", 1.0, 1.75}}},
        {id("00000000-0000-4000-8000-000000000002"), MeetingSpeaker::others, "Hi — ça va?", 2, 3.25, {}},
    };
    m.notes = MeetingNotes{"Sync", "We met.", {"one", ""}, {}, {"Send the deck"}};
    m.editedNotesMarkdown = "# Mine\n- edited";
    m.speakerNames = {{"others", "Dana"}};
    m.errorMessage = "Notes were not made.";
    return m;
}

Json parsed(const std::string& text) { return Json::parse(text); }

TEST(MeetingSessionTest, AFullRecordReadsBackEqualWithItsKeysInSortedOrder) {
    const MeetingSession original = fullMeeting();
    Result<Json> written = original.toJson();
    ASSERT_TRUE(written);
    const std::string text = written->dump(2);

    std::vector<std::string> keys;
    for (auto it = written->begin(); it != written->end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("createdAt", "durationSeconds", "editedNotesMarkdown",
                                             "errorMessage", "id", "micAudioFileName", "notes", "segments",
                                             "speakerNames", "status", "systemAudioFileName", "title"));
    EXPECT_EQ((*written)["createdAt"], "2025-03-14T09:26:53Z");
    EXPECT_EQ((*written)["id"], "6F1C2B7A-0D3E-4C55-9A11-2B3C4D5E6F70");
    EXPECT_EQ((*written)["segments"][1]["words"], Json::array());
    EXPECT_EQ((*written)["segments"][0]["speaker"], "you");

    Result<MeetingSession> read = MeetingSession::fromJson(parsed(text));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, original);
}

TEST(MeetingSessionTest, ANewRecordIsWrittenWithExactlyItsSevenRequiredKeys) {
    MeetingSession fresh;
    fresh.id = Uuid::random();
    fresh.createdAt = Date{kPiDay};
    Result<Json> written = fresh.toJson();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, parsed(R"({"createdAt": "2025-03-14T09:26:53Z", "durationSeconds": 0,
        "id": ")" + fresh.id.string() +
                               R"(", "segments": [], "speakerNames": {},
        "status": "recording", "title": ""})"));
    EXPECT_EQ(MeetingSession::fromJson(*written).value(), fresh);
}

TEST(MeetingSessionTest, NullOrMissingOptionalFieldsReadAsAbsentAndUnknownKeysAreIgnored) {
    Json object = fullMeeting().toJson().value();
    object["notes"] = nullptr;
    object["errorMessage"] = nullptr;
    object.erase("micAudioFileName");
    object["futureField"] = {1, 2, 3};
    Result<MeetingSession> read = MeetingSession::fromJson(object);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->notes);
    EXPECT_FALSE(read->errorMessage);
    EXPECT_FALSE(read->micAudioFileName);
    EXPECT_EQ(read->systemAudioFileName, "system.wav");
    Json again = read->toJson().value();
    EXPECT_FALSE(again.contains("notes"));
    EXPECT_FALSE(again.contains("errorMessage"));
    EXPECT_FALSE(again.contains("futureField"));
}

TEST(MeetingSessionTest, FractionsOfASecondAreDroppedOnWriting) {
    MeetingSession m = fullMeeting();
    m.createdAt = Date{kPiDay + 0.7};
    Json written = m.toJson().value();
    EXPECT_EQ(written["createdAt"], "2025-03-14T09:26:53Z");
    EXPECT_EQ(MeetingSession::fromJson(written)->createdAt, Date{kPiDay});
}

TEST(MeetingSessionTest, RecordsThatCannotBeReadNameWhatIsWrong) {
    struct Case {
        const char* what;
        std::function<void(Json&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"unknown status", [](Json& j) { j["status"] = "archived"; }, "unknown status \"archived\""},
        {"no speaker names", [](Json& j) { j.erase("speakerNames"); }, "lacks \"speakerNames\""},
        {"null title", [](Json& j) { j["title"] = nullptr; }, "lacks \"title\""},
        {"bad id", [](Json& j) { j["id"] = "meeting-1"; }, "A meeting has a \"id\" that is no UUID"},
        {"bad time", [](Json& j) { j["createdAt"] = "14/03/2025"; }, "\"createdAt\" that is no date"},
        {"duration as text", [](Json& j) { j["durationSeconds"] = "12"; },
         "\"durationSeconds\" that is not a number"},
        {"unknown speaker", [](Json& j) { j["segments"][1]["speaker"] = "them"; },
         "transcript line 2 that names the unknown speaker \"them\""},
        {"word without end", [](Json& j) { j["segments"][0]["words"][1].erase("end"); },
         "transcript line 1 that has a word that lacks \"end\""},
        {"line without words", [](Json& j) { j["segments"][0].erase("words"); }, "lacks \"words\""},
        {"notes without action items", [](Json& j) { j["notes"].erase("actionItems"); },
         "notes object that lacks \"actionItems\""},
        {"key point not a text", [](Json& j) { j["notes"]["keyPoints"][0] = 3; }, "\"keyPoints\" entry"},
        {"speaker name not a text", [](Json& j) { j["speakerNames"]["you"] = false; }, "speaker name"},
        {"segments not a list", [](Json& j) { j["segments"] = Json::object(); },
         "\"segments\" that is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json object = fullMeeting().toJson().value();
        c.damage(object);
        Result<MeetingSession> read = MeetingSession::fromJson(object);
        ASSERT_FALSE(read);
        EXPECT_THAT(read.error(), HasSubstr(c.message));
    }
    EXPECT_FALSE(MeetingSession::fromJson(Json::array()));
}

TEST(MeetingSessionTest, NumbersJsonCannotHoldRefuseToBeWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MeetingSession m = fullMeeting();
    m.durationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(m.toJson());
    m = fullMeeting();
    m.segments[0].words[0].end = nan;
    EXPECT_FALSE(m.toJson());
    m = fullMeeting();
    m.createdAt = Date{nan};
    EXPECT_FALSE(m.toJson());
}

TEST(MeetingSessionTest, SpeakerDisplayNames) {
    struct Case {
        std::map<std::string, std::string> names;
        const char* you;
        const char* others;
    };
    const std::vector<Case> cases = {
        {{}, "You", "Others"},
        {{{"you", "   "}}, "You", "Others"},
        {{{"you", "\t \u00a0"}}, "You", "Others"},
        {{{"you", " Sam "}}, " Sam ", "Others"},
        {{{"others", "Dana"}}, "You", "Dana"},
        // A line break is not blank: the name is kept as stored.
        {{{"you", "\n"}}, "\n", "Others"},
        {{{"You", "Capitalised key"}}, "You", "Others"},
    };
    for (const Case& c : cases) {
        MeetingSession m;
        m.speakerNames = c.names;
        EXPECT_EQ(m.displayName(MeetingSpeaker::you), c.you);
        EXPECT_EQ(m.displayName(MeetingSpeaker::others), c.others);
    }
}

TEST(MeetingAudioTest, ImportedFilesKeepTheirExtensionWhenItIsAPlainOne) {
    struct Case {
        const char* source;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"/home/u/Call with Dana.mp3", "imported.mp3"},
        {"/home/u/talk.M4A", "imported.M4A"},
        {"/home/u/talk", "imported.m4a"},
        {"/home/u/talk.", "imported.m4a"},
        {"/home/u/archive.tar.wav", "imported.wav"},
        {"/home/u/talk.mp3~", std::nullopt},
        {"/home/u/talk.\xc3\xa9t\xc3\xa9", std::nullopt},
        {"/home/u/talk.abcdefghijklmnopq", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::optional<std::string> stored = meetingAudio::importedFileName(c.source);
        EXPECT_EQ(stored, c.stored);
        // Whatever the importer names a file, the check accepts.
        if (stored) {
            EXPECT_TRUE(meetingAudio::isOwnFileName(*stored));
        }
    }
}

TEST(MeetingTimeTest, InternetDateTimesInAndOut) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const std::vector<Case> cases = {
        {"2025-03-14T09:26:53Z", kPiDay},
        {"2025-03-14T09:26:53.25Z", kPiDay + 0.25},
        {"2025-03-14T11:26:53+02:00", kPiDay},
        {"2025-03-14T04:26:53-05:00", kPiDay},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-03-14T24:00:00Z", std::nullopt},
        {"2025-03-14T09:26:53", std::nullopt},
        {"2025-03-14 09:26:53Z", std::nullopt},
        {"2025-03-14T09:26:53.Z", std::nullopt},
        {"2025-03-14T09:26:53Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Date> date = meetingTime::parseInternetDateTime(c.text);
        ASSERT_EQ(date.has_value(), c.seconds.has_value());
        if (date) {
            EXPECT_DOUBLE_EQ(date->secondsSince1970, *c.seconds);
        }
    }
    EXPECT_EQ(meetingTime::internetDateTime(Date{-0.5}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(meetingTime::internetDateTime(Date{1709164800}), "2024-02-29T00:00:00Z");
}

} // namespace
} // namespace talvora
