#include "Meetings/MeetingStore.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace talvora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readFile;
using testing::writeFile;

MeetingSession meeting(const char* title, double createdAt = 1741944413) {
    MeetingSession m;
    m.id = Uuid::random();
    m.createdAt = Date{createdAt};
    m.title = title;
    return m;
}

std::vector<std::string> titles(const std::vector<MeetingSession>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions) out.push_back(s.title);
    return out;
}

// The files "Meetings" holds, other than the meetings' folders.
std::vector<std::string> indexFiles(const fs::path& meetings) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(meetings))
        if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class MeetingStoreTest : public ::testing::Test {
protected:
    testing::TempDir root_;
    fs::path meetings() const { return root_.path() / "Meetings"; }
    fs::path index() const { return meetings() / "index.json"; }
};

TEST_F(MeetingStoreTest, ChangesKeepTheirPlaceAndAreOnDiskForTheNextStore) {
    MeetingStore store(root_.path());
    EXPECT_TRUE(store.sessions().empty());
    EXPECT_FALSE(fs::exists(meetings()));

    int notified = 0;
    Connection observing = store.observeSessions([&](const auto&) { ++notified; });
    MeetingSession a = meeting("A");
    MeetingSession b = meeting("B");
    // Recorded while no meeting application played: the record keeps saying so.
    b.noMeetingAudio = true;
    store.upsert(a);
    store.upsert(b);
    a.title = "A changed";
    a.status = MeetingStatus::processing;
    EXPECT_EQ(store.upsert(a).title, "A changed");
    EXPECT_EQ(notified, 3);
    EXPECT_THAT(titles(store.sessions()), ElementsAre("A changed", "B"));
    EXPECT_EQ(store.session(b.id), b);
    EXPECT_FALSE(store.session(Uuid::random()));
    EXPECT_FALSE(store.saveProblem());

    MeetingStore reopened(root_.path());
    EXPECT_EQ(reopened.sessions(), store.sessions());
    EXPECT_TRUE(reopened.session(b.id)->noMeetingAudio);
    EXPECT_FALSE(reopened.loadProblem());
    EXPECT_EQ(fs::status(index()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(MeetingStoreTest, TheIndexIsAPrettyPrintedArrayWithSortedKeys) {
    MeetingStore store(root_.path());
    store.deleteSession(Uuid::random());
    EXPECT_EQ(Json::parse(readFile(index())), Json::array());

    MeetingSession m = meeting("Standup");
    m.id = *Uuid::parse("6f1c2b7a-0d3e-4c55-9a11-2b3c4d5e6f70");
    store.upsert(m);
    EXPECT_EQ(readFile(index()), R"([
  {
    "createdAt": "2025-03-14T09:26:53Z",
    "durationSeconds": 0.0,
    "id": "6F1C2B7A-0D3E-4C55-9A11-2B3C4D5E6F70",
    "segments": [],
    "speakerNames": {},
    "status": "recording",
    "title": "Standup"
  }
]
)");
}

TEST_F(MeetingStoreTest, RecordsWithTheSameIdAreAllLoadedTheFirstReplacedAndAllDeleted) {
    MeetingSession first = meeting("first");
    MeetingSession second = first;
    second.title = "second";
    const MeetingSession other = meeting("other");
    fs::create_directories(meetings());
    writeFile(index(), MeetingStore::encodeIndex({first, other, second}).value());

    MeetingStore store(root_.path());
    EXPECT_THAT(titles(store.sessions()), ElementsAre("first", "other", "second"));
    EXPECT_EQ(store.session(first.id)->title, "first");
    first.title = "first again";
    store.upsert(first);
    EXPECT_THAT(titles(store.sessions()), ElementsAre("first again", "other", "second"));
    store.deleteSession(first.id);
    EXPECT_THAT(titles(store.sessions()), ElementsAre("other"));
    EXPECT_THAT(titles(MeetingStore(root_.path()).sessions()), ElementsAre("other"));
}

TEST_F(MeetingStoreTest, MeetingFoldersAreMadeOnRequestAndRemovedWithTheirAudio) {
    MeetingStore store(root_.path());
    const MeetingSession m = store.upsert(meeting("with audio"));
    const fs::path folder = store.sessionDirectory(m.id);
    EXPECT_EQ(folder, meetings() / m.id.string());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(store.sessionDirectory(m.id), folder);
    writeFile(folder / "system.wav", "RIFF");
    writeFile(folder / "mic.wav", "RIFF");
    const fs::path neighbour = store.sessionDirectory(Uuid::random());

    store.deleteSession(m.id);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(neighbour));
    EXPECT_TRUE(store.sessions().empty());

    // A folder left behind by a meeting the index no longer lists goes too.
    const Uuid orphan = Uuid::random();
    writeFile(store.sessionDirectory(orphan) / "imported.mp3", "ID3");
    store.deleteSession(orphan);
    EXPECT_FALSE(fs::exists(meetings() / orphan.string()));
}

TEST_F(MeetingStoreTest, ADamagedIndexIsKeptAsideAndTheStoreStartsEmpty) {
    struct Case {
        const char* what;
        std::string contents;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"not JSON", "[{\"id\": ", "not valid JSON"},
        {"not a list", R"({"sessions": []})", "not a list of meetings"},
        {"nested far too deep", std::string(200, '[') + std::string(200, ']'), "nests too deeply"},
        // Two megabytes that would take 75 MiB once read: far more than an index of this length takes.
        {"countless empty records", "[" + testing::repeated("{},", 700'000) + "{}]", "holds too many values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir root;
        fs::create_directories(root.path() / "Meetings");
        writeFile(root.path() / "Meetings" / "index.json", c.contents);

        testing::LogCapture logs;
        MeetingStore store(root.path());
        EXPECT_TRUE(logs.contains("could not be read"));
        EXPECT_TRUE(store.sessions().empty());
        ASSERT_TRUE(store.loadProblem());
        EXPECT_THAT(*store.loadProblem(), HasSubstr(c.reason));
        EXPECT_THAT(*store.loadProblem(), HasSubstr("index.json.damaged-"));

        store.upsert(meeting("new"));
        EXPECT_FALSE(store.saveProblem());
        const std::vector<std::string> files = indexFiles(root.path() / "Meetings");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], "index.json");
        EXPECT_EQ(readFile(root.path() / "Meetings" / files[1]), c.contents);
        EXPECT_THAT(titles(MeetingStore(root.path()).sessions()), ElementsAre("new"));
    }
}

TEST_F(MeetingStoreTest, ALargeIndexOfMeetingsWithoutWordsIsRead) {
    // Records without transcript words take the most memory for their length (about five times it):
    // forty thousand of them, more than the memory any index may take whatever its length.
    std::vector<MeetingSession> many;
    for (int i = 0; i < 40'000; ++i) many.push_back(meeting("Weekly sync"));
    const Result<std::string> text = MeetingStore::encodeIndex(many, {});
    ASSERT_TRUE(text.ok());
    ASSERT_GT(text->size(), 8u << 20);
    const auto decoded = MeetingStore::decodeIndex(*text);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->sessions.size(), many.size());
    EXPECT_TRUE(decoded->unreadable.empty());
}

// The files beside the index that hold copies of a damaged one.
std::vector<fs::path> damagedCopies(const fs::path& meetings) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(meetings))
        if (entry.path().filename().string().starts_with("index.json.damaged-"))
            copies.push_back(entry.path());
    return copies;
}

TEST_F(MeetingStoreTest, UnreadableRecordsAreKeptAsTheyStandAndTheIndexIsCopiedOnce) {
    const MeetingSession first = meeting("first");
    const MeetingSession second = meeting("second");
    Json noNames = meeting("lost names").toJson().value();
    noNames.erase("speakerNames");
    Json archived = meeting("archived").toJson().value();
    archived["status"] = "archived";
    archived["extra"] = {{"kept", true}};
    Json damaged = Json::array({first.toJson().value(), noNames, second.toJson().value(), archived});
    fs::create_directories(meetings());
    const std::string original = damaged.dump(4);
    writeFile(index(), original);

    testing::LogCapture logs;
    {
        MeetingStore store(root_.path());
        EXPECT_THAT(titles(store.sessions()), ElementsAre("first", "second"));
        ASSERT_TRUE(store.loadProblem());
        EXPECT_THAT(*store.loadProblem(), HasSubstr("2 meetings in the meetings list could not be read"));
        EXPECT_THAT(*store.loadProblem(), HasSubstr("lacks \"speakerNames\""));
        EXPECT_THAT(*store.loadProblem(), HasSubstr("a copy of the list was kept as"));
        EXPECT_TRUE(logs.contains("could not be read"));
        // Loading writes nothing over the index; the copy holds it byte for byte.
        EXPECT_EQ(readFile(index()), original);
        ASSERT_EQ(damagedCopies(meetings()).size(), 1u);
        EXPECT_EQ(readFile(damagedCopies(meetings())[0]), original);

        // Every change writes the unreadable records back unchanged, after the readable ones.
        MeetingSession changed = first;
        changed.title = "first, renamed";
        store.upsert(changed);
        store.upsert(meeting("third"));
        store.deleteSession(second.id);
        EXPECT_FALSE(store.saveProblem());
        const Json written = Json::parse(readFile(index()));
        ASSERT_EQ(written.size(), 4u);
        EXPECT_EQ(written[0]["title"], "first, renamed");
        EXPECT_EQ(written[1]["title"], "third");
        EXPECT_EQ(written[2], noNames);
        EXPECT_EQ(written[3], archived);
    }

    // The next start finds the same records again, and the copy it already has is enough.
    MeetingStore reopened(root_.path());
    EXPECT_THAT(titles(reopened.sessions()), ElementsAre("first, renamed", "third"));
    ASSERT_TRUE(reopened.loadProblem());
    EXPECT_THAT(*reopened.loadProblem(), HasSubstr("They are kept in the list as they are."));
    EXPECT_EQ(damagedCopies(meetings()).size(), 1u);

    // A record that breaks later is new damage: it gets a copy of its own.
    Json again = Json::parse(readFile(index()));
    again[0]["createdAt"] = "yesterday";
    writeFile(index(), again.dump());
    MeetingStore third(root_.path());
    EXPECT_THAT(titles(third.sessions()), ElementsAre("third"));
    EXPECT_THAT(*third.loadProblem(), HasSubstr("3 meetings"));
    EXPECT_EQ(damagedCopies(meetings()).size(), 2u);
}

TEST_F(MeetingStoreTest, AudioFilesAreOnlyOurOwnNamesInsideTheMeetingsFolder) {
    MeetingStore store(root_.path());
    const Uuid id = Uuid::random();
    const fs::path folder = meetings() / id.string();
    struct Case {
        std::optional<std::string> name;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"mic.wav", true},
        {"system.wav", true},
        {"imported.m4a", true},
        {"imported.M4A", true},
        {std::nullopt, false},
        {"", false},
        {"../index.json", false},
        {"/etc/passwd", false},
        {"imported.", false},
        {"imported./../../x", false},
        {"imported.m4a/../../x", false},
        {"imported..", false},
        {"sub/mic.wav", false},
        {"Mic.wav", false},
        {"other.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(absent)"));
        std::optional<fs::path> path = store.audioFile(id, c.name);
        ASSERT_EQ(path.has_value(), c.accepted);
        if (path) {
            EXPECT_EQ(*path, folder / *c.name);
        }
    }
    EXPECT_FALSE(fs::exists(meetings()));
}

TEST_F(MeetingStoreTest, AnIndexThatCannotBeReadIsNeverOverwritten) {
    // A folder in the index's place stands for a file we may not read.
    fs::create_directories(index() / "inside");
    testing::LogCapture logs;
    MeetingStore store(root_.path());
    ASSERT_TRUE(store.loadProblem());
    EXPECT_THAT(*store.loadProblem(), HasSubstr("could not be read"));

    store.upsert(meeting("kept in memory"));
    EXPECT_THAT(titles(store.sessions()), ElementsAre("kept in memory"));
    ASSERT_TRUE(store.saveProblem());
    EXPECT_TRUE(fs::is_directory(index() / "inside"));
}

TEST_F(MeetingStoreTest, AFailedWriteKeepsTheChangeInMemoryAndSaysSo) {
    testing::LogCapture logs;
    MeetingStore store(root_.path());
    store.upsert(meeting("saved"));
    const std::string saved = readFile(index());

    MeetingSession broken = meeting("broken");
    broken.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    store.upsert(broken);
    ASSERT_TRUE(store.saveProblem());
    EXPECT_THAT(*store.saveProblem(), HasSubstr("duration is not a finite number"));
    EXPECT_EQ(store.sessions().size(), 2u);
    EXPECT_EQ(readFile(index()), saved);

    broken.durationSeconds = 12;
    store.upsert(broken);
    EXPECT_FALSE(store.saveProblem());
    EXPECT_THAT(titles(MeetingStore(root_.path()).sessions()), ElementsAre("saved", "broken"));

    // No folder can be made where a file stands.
    testing::TempDir other;
    writeFile(other.path() / "Meetings", "a file");
    MeetingStore blocked(other.path());
    blocked.upsert(meeting("unsaved"));
    EXPECT_TRUE(blocked.saveProblem());
    EXPECT_EQ(blocked.sessions().size(), 1u);
    EXPECT_EQ(readFile(other.path() / "Meetings"), "a file");
}

} // namespace
} // namespace talvora
