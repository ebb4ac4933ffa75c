#include "foundation/SettingsStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

using testing::LogCapture;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Which typed accessors answer for a key, e.g. "int,double".
std::string readableAs(const SettingsStore& store, const std::string& key) {
    std::string out;
    auto add = [&](bool present, const char* name) {
        if (!present) return;
        if (!out.empty()) out += ",";
        out += name;
    };
    add(store.boolValue(key).has_value(), "bool");
    add(store.intValue(key).has_value(), "int");
    add(store.doubleValue(key).has_value(), "double");
    add(store.stringValue(key).has_value(), "string");
    add(store.dataValue(key).has_value(), "data");
    add(store.dateValue(key).has_value(), "date");
    add(store.stringArrayValue(key).has_value(), "stringArray");
    add(store.dictionaryValue(key).has_value(), "dictionary");
    return out;
}

Json fileJson(const std::filesystem::path& file) {
    auto parsed = json::parse(readFile(file));
    EXPECT_TRUE(parsed.has_value()) << "not JSON: " << readFile(file);
    return parsed.value_or(Json());
}

using testing::folderEntries;

class SettingsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "config" / "defaults.json";
};

TEST_F(SettingsStoreTest, TypesStayDistinctInMemoryAndAfterReload) {
    struct Case {
        const char* key;
        Value value;
        const char* readableAs;
    };
    const std::vector<Case> cases = {
        {"bool", Value(true), "bool"},
        {"falseBool", Value(false), "bool"},
        {"int", Value(7), "int,double"},
        {"zero", Value(0), "int,double"},
        {"double", Value(2.5), "double"},
        {"integralDouble", Value(3.0), "double"},
        {"string", Value("7"), "string"},
        {"data", Value(Data{1, 2, 3}), "data"},
        {"date", Value(Date{100.5}), "date"},
        {"strings", Value::stringArray({"a", "b"}), "stringArray"},
        {"emptyArray", Value(ValueArray{}), "stringArray"},
        {"mixedArray", Value(ValueArray{Value("a"), Value(1)}), ""},
        {"dictionary", Value(ValueDictionary{{"a", Value(1)}}), "dictionary"},
    };
    {
        SettingsStore store(file);
        for (const auto& c : cases) store.set(c.key, c.value);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_TRUE(store.contains(c.key));
            EXPECT_EQ(readableAs(store, c.key), c.readableAs);
            EXPECT_EQ(store.object(c.key), c.value);
        }
        store.flush();
    }
    SettingsStore reloaded(file);
    EXPECT_EQ(reloaded.snapshot().size(), cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(readableAs(reloaded, c.key), c.readableAs);
        EXPECT_EQ(reloaded.object(c.key), c.value);
    }
    EXPECT_EQ(reloaded.intValue("int"), 7);
    EXPECT_EQ(reloaded.doubleValue("int"), 7.0);
    EXPECT_EQ(reloaded.stringArrayValue("strings"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SettingsStoreTest, PresenceAndAbsenceAreReportedApart) {
    SettingsStore store(file);
    EXPECT_FALSE(store.contains("key"));
    EXPECT_EQ(store.object("key"), std::nullopt);
    EXPECT_EQ(readableAs(store, "key"), "");

    store.set("key", Value(false));
    EXPECT_TRUE(store.contains("key"));
    EXPECT_EQ(store.boolValue("key"), false);

    store.set("key", Value("now a string"));
    EXPECT_EQ(store.boolValue("key"), std::nullopt);
    EXPECT_EQ(store.stringValue("key"), "now a string");

    store.remove("key");
    EXPECT_FALSE(store.contains("key"));
    store.remove("never-set");
    store.flush();
    EXPECT_EQ(fileJson(file), Json::object());
}

TEST_F(SettingsStoreTest, ValuesRoundTripExactlyThroughTheFile) {
    Data allBytes;
    for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<std::uint8_t>(b));
    const std::vector<std::pair<std::string, Value>> values = {
        {"nan", Value(std::numeric_limits<double>::quiet_NaN())},
        {"inf", Value(std::numeric_limits<double>::infinity())},
        {"minusInf", Value(-std::numeric_limits<double>::infinity())},
        {"minusZero", Value(-0.0)},
        {"tenth", Value(0.1)},
        {"denormal", Value(std::numeric_limits<double>::denorm_min())},
        {"largest", Value(std::numeric_limits<double>::max())},
        {"intMin", Value(std::numeric_limits<std::int64_t>::min())},
        {"intMax", Value(std::numeric_limits<std::int64_t>::max())},
        {"emptyData", Value(Data{})},
        {"allBytes", Value(allBytes)},
        {"emptyString", Value("")},
        {"awkwardString", Value("Gr\xC3\xBC\xC3\x9F"
                                "e \"q\" \\ / \n\t\x01 \xF0\x9F\x8E\x99")},
        {"fractionalDate", Value(Date{1'700'000'000.123456})},
        {"emptyArray", Value(ValueArray{})},
        {"mixedArray", Value(ValueArray{Value(1), Value("a"), Value(2.5), Value(true), Value(Data{0}),
                                        Value(Date{1}), Value(ValueDictionary{})})},
        {"emptyDictionary", Value(ValueDictionary{})},
        {"nested",
         Value(ValueDictionary{{"a", Value(ValueDictionary{{"b", Value(ValueArray{Value(1), Value(2)})}})},
                               {"d", Value(Data{9, 8})}})},
        // Dictionaries that look like the file's own tagged forms.
        {"dollarData", Value(ValueDictionary{{"$data", Value("not really data")}})},
        {"dollarDate", Value(ValueDictionary{{"$date", Value(1.5)}})},
        {"dollarDict", Value(ValueDictionary{{"$dict", Value(5)}})},
        {"dollarInDollar", Value(ValueDictionary{{"$a", Value(ValueDictionary{{"$b", Value(1)}})}})},
        {"dollarInArray", Value(ValueArray{Value(ValueDictionary{{"$double", Value("nan")}})})},
        {"twoDollarKeys", Value(ValueDictionary{{"$a", Value(1)}, {"$b", Value(2)}})},
        {"$topLevelDollarKey", Value(1)},
    };
    {
        SettingsStore store(file);
        for (const auto& [key, value] : values) store.set(key, value);
        store.flush();
    }
    for (int generation = 0; generation < 2; ++generation) {
        SCOPED_TRACE(generation == 0 ? "first reload" : "reload after saving the reloaded values");
        SettingsStore reloaded(file);
        EXPECT_EQ(reloaded.snapshot().size(), values.size());
        for (const auto& [key, value] : values) {
            SCOPED_TRACE(key);
            auto read = reloaded.object(key);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, value);
            if (value.type() == Value::Type::Double) {
                ASSERT_EQ(read->type(), Value::Type::Double);
                // Bit for bit: keeps the sign of zero and every digit.
                if (!std::isnan(*value.asDouble())) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read->asDouble()),
                              std::bit_cast<std::uint64_t>(*value.asDouble()));
                }
            }
        }
        reloaded.set("touch", Value(1));
        reloaded.remove("touch");
        reloaded.flush();
    }
}

TEST_F(SettingsStoreTest, ReadsAHandWrittenFile) {
    writeFile(file, R"({
        "flag": true, "count": 3, "ratio": 3.0, "name": "x", "words": ["a", "b"],
        "table": {"k": [1]}, "blob": {"$data": "AAH/"}, "when": {"$date": 12.5},
        "wrapped": {"$dict": {"$x": 1}}, "notANumber": {"$double": "nan"}
    })");
    SettingsStore store(file);
    EXPECT_EQ(store.damagedFileMovedTo(), std::nullopt);
    EXPECT_EQ(store.boolValue("flag"), true);
    EXPECT_EQ(store.intValue("count"), 3);
    EXPECT_EQ(store.intValue("ratio"), std::nullopt);
    EXPECT_EQ(store.doubleValue("ratio"), 3.0);
    EXPECT_EQ(store.stringValue("name"), "x");
    EXPECT_EQ(store.stringArrayValue("words"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store.dictionaryValue("table"), (ValueDictionary{{"k", Value(ValueArray{Value(1)})}}));
    EXPECT_EQ(store.dataValue("blob"), (Data{0x00, 0x01, 0xFF}));
    EXPECT_EQ(store.dateValue("when"), Date{12.5});
    EXPECT_EQ(store.dictionaryValue("wrapped"), (ValueDictionary{{"$x", Value(1)}}));
    EXPECT_TRUE(std::isnan(store.doubleValue("notANumber").value_or(0)));
}

TEST_F(SettingsStoreTest, ReadsReasonablyDeepValues) {
    Value deep(1);
    for (int i = 0; i < 100; ++i) deep = Value(ValueDictionary{{"level", Value(ValueArray{deep})}});
    {
        SettingsStore store(file);
        store.set("deep", deep);
    }
    SettingsStore reloaded(file);
    EXPECT_EQ(reloaded.damagedFileMovedTo(), std::nullopt);
    EXPECT_EQ(reloaded.object("deep"), deep);
}

TEST_F(SettingsStoreTest, WritesSoonAfterEachChangeThroughATemporaryFile) {
    SettingsStore store(file);
    store.set("a", Value(1));
    store.flush();
    EXPECT_EQ(fileJson(file), (Json{{"a", 1}}));

    for (int i = 0; i < 50; ++i) store.set("counter", Value(i));
    store.set("text", Value("hello"));
    store.flush();
    EXPECT_EQ(fileJson(file), (Json{{"a", 1}, {"counter", 49}, {"text", "hello"}}));
    // The folder was created, and nothing but the document is left in it.
    EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"defaults.json"});
}

TEST_F(SettingsStoreTest, ChangesNotYetWrittenAreSavedAtDestruction) {
    {
        SettingsStore store(file);
        for (int i = 0; i < 20; ++i) store.set("key" + std::to_string(i), Value(i));
    }
    SettingsStore reloaded(file);
    EXPECT_EQ(reloaded.snapshot().size(), 20u);
    EXPECT_EQ(reloaded.intValue("key19"), 19);
}

TEST_F(SettingsStoreTest, AFailedSaveIsLoggedAndTheNextChangeSavesEverything) {
    writeFile(dir / "config", "a file where the folder should be");
    LogCapture log;
    SettingsStore store(file);
    store.set("a", Value(1));
    store.flush();
    EXPECT_TRUE(log.contains("could not save settings"));
    EXPECT_EQ(store.intValue("a"), 1);

    std::filesystem::remove(dir / "config");
    store.set("b", Value(2));
    store.flush();
    EXPECT_EQ(fileJson(file), (Json{{"a", 1}, {"b", 2}}));
}

// Every change of a failing store fails to save again: that is said once, when the failures begin, and
// once more when a save works again.
TEST_F(SettingsStoreTest, SavesThatKeepFailingAreSaidOnceAndTheirEndToo) {
    writeFile(dir / "config", "a file where the folder should be");
    LogCapture log;
    SettingsStore store(file);
    std::vector<std::optional<std::string>> heard;
    std::mutex heardMutex;
    auto connection = store.observeSaveProblem([&](const std::optional<std::string>& problem) {
        std::lock_guard lock(heardMutex);
        heard.push_back(problem);
    });
    for (int i = 0; i < 5; ++i) {
        store.set("key" + std::to_string(i), Value(i));
        store.flush();
    }
    ASSERT_TRUE(store.saveProblem());
    EXPECT_NE(store.saveProblem()->find("Not a directory"), std::string::npos) << *store.saveProblem();
    auto failures = [&] {
        const auto records = log.records();
        return std::count_if(records.begin(), records.end(), [](const auto& record) {
            return record.message.find("could not save settings") != std::string::npos;
        });
    };
    EXPECT_EQ(failures(), 1);

    std::filesystem::remove(dir / "config");
    store.set("key5", Value(5));
    store.flush();
    EXPECT_EQ(store.saveProblem(), std::nullopt);
    EXPECT_TRUE(log.contains("settings are saved again, after 5 failed saves"));
    {
        std::lock_guard lock(heardMutex);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_TRUE(heard[0].has_value());
        EXPECT_EQ(heard[1], std::nullopt);
    }

    // A new spell of failures is news again.
    std::filesystem::remove_all(dir / "config");
    writeFile(dir / "config", "in the way again");
    store.set("key6", Value(6));
    store.flush();
    EXPECT_EQ(failures(), 2);
}

TEST_F(SettingsStoreTest, ReadersOfTheFileNeverSeeAPartialDocument) {
    SettingsStore store(file);
    store.set("big", Value(std::string(200'000, 'a')));
    store.flush();
    std::atomic<bool> done{false};
    std::atomic<int> partialReads{0};
    std::thread reader([&] {
        while (!done) {
            auto parsed = json::parse(readFile(file));
            if (!parsed || !parsed->is_object() || !parsed->contains("big")) ++partialReads;
        }
    });
    for (int i = 0; i < 40; ++i) {
        store.set("big", Value(std::string(200'000 + i * 1000, static_cast<char>('a' + i % 26))));
        store.flush();
    }
    done = true;
    reader.join();
    EXPECT_EQ(partialReads.load(), 0);
}

TEST_F(SettingsStoreTest, ObserversHearTheirKeyOrEveryKeyAfterTheChange) {
    SettingsStore store(file);
    std::vector<std::string> keyEvents;
    std::vector<std::string> allEvents;
    auto keyConnection = store.observe("volume", [&](const std::string& key) {
        // The new state is visible to the observer.
        keyEvents.push_back(key + "=" + (store.contains(key) ? std::to_string(*store.intValue(key)) : "-"));
    });
    auto allConnection = store.observeAll([&](const std::string& key) { allEvents.push_back(key); });

    store.set("volume", Value(3));
    store.set("other", Value(1));
    store.set("volume", Value(3));
    store.remove("volume");
    EXPECT_EQ(keyEvents, (std::vector<std::string>{"volume=3", "volume=3", "volume=-"}));
    EXPECT_EQ(allEvents, (std::vector<std::string>{"volume", "other", "volume", "volume"}));

    keyConnection.disconnect();
    allConnection = Connection();
    store.set("volume", Value(4));
    EXPECT_EQ(keyEvents.size(), 3u);
    EXPECT_EQ(allEvents.size(), 4u);
}

TEST_F(SettingsStoreTest, AnObserverMayChangeTheStore) {
    SettingsStore store(file);
    auto connection = store.observe(
        "source", [&](const std::string&) { store.set("mirror", Value(*store.intValue("source") * 2)); });
    store.set("source", Value(21));
    EXPECT_EQ(store.intValue("mirror"), 42);
    store.flush();
    EXPECT_EQ(fileJson(file), (Json{{"mirror", 42}, {"source", 21}}));
}

// "w<writer>-<write>": the key one write of the concurrency test uses.
std::string writtenKey(int writer, int write) {
    std::string key("w");
    key.append(std::to_string(writer)).append("-").append(std::to_string(write));
    return key;
}

TEST_F(SettingsStoreTest, ConcurrentReadersWritersAndObserversStayConsistent) {
    constexpr int kWriters = 4;
    constexpr int kWrites = 250;
    SettingsStore store(file);
    std::atomic<int> notifications{0};
    std::atomic<int> sharedNotifications{0};
    auto all = store.observeAll([&](const std::string&) { ++notifications; });
    auto shared = store.observe("shared", [&](const std::string&) { ++sharedNotifications; });

    std::atomic<bool> writing{true};
    std::atomic<int> inconsistentReads{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            while (writing) {
                // "shared" only ever holds a string array of two equal elements.
                if (auto words = store.stringArrayValue("shared")) {
                    if (words->size() != 2 || (*words)[0] != (*words)[1]) ++inconsistentReads;
                }
                if (auto value = store.object("shared"); value && !value->asStringArray())
                    ++inconsistentReads;
                auto values = store.snapshot();
                if (auto it = values.find("shared"); it != values.end() && !it->second.asStringArray())
                    ++inconsistentReads;
            }
        });
    }
    std::thread flusher([&] {
        while (writing) store.flush();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                store.set(writtenKey(w, i), Value(i));
                std::string word = std::to_string(w * kWrites + i);
                store.set("shared", Value::stringArray({word, word}));
            }
        });
    }
    for (auto& t : writers) t.join();
    writing = false;
    for (auto& t : threads) t.join();
    flusher.join();
    store.flush();

    EXPECT_EQ(inconsistentReads.load(), 0);
    EXPECT_EQ(notifications.load(), kWriters * kWrites * 2);
    EXPECT_EQ(sharedNotifications.load(), kWriters * kWrites);
    SettingsStore reloaded(file);
    EXPECT_EQ(reloaded.snapshot().size(), static_cast<size_t>(kWriters * kWrites + 1));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i) ASSERT_EQ(reloaded.intValue(writtenKey(w, i)), i);
    EXPECT_EQ(reloaded.stringArrayValue("shared"), store.stringArrayValue("shared"));
}

TEST_F(SettingsStoreTest, ADamagedFileIsMovedAsideLoggedAndReplacedByAFreshOne) {
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"not JSON", "{ \"a\": 1, this is not JSON"},
        {"an array", "[1, 2, 3]"},
        {"a string", "\"just text\""},
        {"a number", "42"},
        {"empty", ""},
        {"trailing text", "{\"a\": 1} and more"},
        {"binary", std::string("\0\xFF\xFE{", 4)},
        // Valid JSON, but reading it would exhaust the stack.
        {"nested too deeply",
         "{\"ok\": 1, \"deep\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
        // Two megabytes that would take 64 MiB once read: no settings of this length take that much.
        {"countless tiny values", "{\"ok\": 1, \"wide\": [" + testing::repeated("{},", 600'000) + "{}]}"},
    };
    for (const auto& [what, contents] : damaged) {
        SCOPED_TRACE(what);
        TempDir folder;
        auto path = folder / "defaults.json";
        writeFile(path, contents);
        LogCapture log;
        SettingsStore store(path);

        EXPECT_TRUE(store.snapshot().empty());
        auto moved = store.damagedFileMovedTo();
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(moved->parent_path(), folder.path());
        EXPECT_EQ(moved->filename().string().rfind("defaults.json.damaged-", 0), 0u) << *moved;
        EXPECT_EQ(readFile(*moved), contents);
        ASSERT_FALSE(log.messages("Settings").empty());
        EXPECT_TRUE(log.contains("damaged"));
        EXPECT_TRUE(log.contains(moved->string()));

        // A fresh document replaces the damaged one without waiting for a change.
        store.flush();
        EXPECT_EQ(fileJson(path), Json::object());
        store.set("key", Value("value"));
        store.flush();
        EXPECT_EQ(fileJson(path), (Json{{"key", "value"}}));
        EXPECT_EQ(readFile(*moved), contents);
    }
}

TEST_F(SettingsStoreTest, UnreadableEntriesAreKeptUntouchedWhileTheRestWorks) {
    const std::string original = R"({
        "good": 1,
        "badData": {"$data": "not base64!"},
        "unknownTag": {"$colour": "red"},
        "badDouble": {"$double": "zero"},
        "badDate": {"$date": "yesterday"},
        "tooBig": 18446744073709551615,
        "nothing": null,
        "arrayWithBadElement": [1, {"$data": "%%%%"}],
        "dictionaryWithBadValue": {"ok": 1, "bad": {"$data": "="}}
    })";
    writeFile(file, original);
    const Json originalJson = *json::parse(original);
    LogCapture log;
    SettingsStore store(file);

    EXPECT_EQ(store.damagedFileMovedTo(), std::nullopt);
    EXPECT_EQ(store.intValue("good"), 1);
    EXPECT_EQ(store.snapshot().size(), 1u);
    for (const auto& [key, raw] : originalJson.items()) {
        if (key == "good") continue;
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.contains(key));
        EXPECT_EQ(readableAs(store, key), "");
    }
    EXPECT_TRUE(log.contains("unreadable"));

    store.set("other", Value("x"));
    store.flush();
    Json expected = originalJson;
    expected["other"] = "x";
    EXPECT_EQ(fileJson(file), expected);

    // Changing an unreadable key replaces it; removing one drops it.
    store.set("badData", Value(Data{1}));
    store.remove("unknownTag");
    store.flush();
    expected["badData"] = Json{{"$data", "AQ=="}};
    expected.erase("unknownTag");
    EXPECT_EQ(fileJson(file), expected);
    EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"defaults.json"});
}

TEST_F(SettingsStoreTest, ANumberTooLargeForADoubleCostsOnlyItsOwnEntry) {
    // Valid JSON that no double holds: the entries holding such numbers are unreadable and kept as the
    // file has them; every other setting keeps its value.
    const std::string original = R"({
        "huge": 1e400,
        "good": true,
        "nested": {"n": [-2.5E+999, 3]},
        "name": "1e400 stays text",
        "tiny": 1e-400
    })";
    writeFile(file, original);
    LogCapture log;
    SettingsStore store(file);

    EXPECT_EQ(store.damagedFileMovedTo(), std::nullopt);
    EXPECT_EQ(store.boolValue("good"), true);
    EXPECT_EQ(store.stringValue("name"), "1e400 stays text");
    EXPECT_EQ(store.doubleValue("tiny"), 0.0);
    EXPECT_FALSE(store.contains("huge"));
    EXPECT_FALSE(store.contains("nested"));
    EXPECT_TRUE(log.contains("unreadable"));

    store.set("other", Value(std::int64_t{7}));
    store.flush();
    const std::string written = readFile(file);
    EXPECT_NE(written.find("\"huge\": 1e400"), std::string::npos) << written;
    EXPECT_NE(written.find("-2.5E+999"), std::string::npos) << written;

    // The next start reads the same.
    SettingsStore again(file);
    EXPECT_EQ(again.boolValue("good"), true);
    EXPECT_EQ(again.intValue("other"), 7);
    EXPECT_FALSE(again.contains("huge"));
    EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"defaults.json"});
}

// Runs the test inside an empty working folder, so a stray relative write would show.
class InMemorySettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    TempDir dir;

private:
    std::filesystem::path previous_;
};

TEST_F(InMemorySettingsStoreTest, KeepsValuesAndNotifiesButNeverTouchesTheDisk) {
    std::vector<std::string> events;
    {
        SettingsStore store;
        auto connection = store.observeAll([&](const std::string& key) { events.push_back(key); });
        store.set("a", Value(1));
        store.set("b", Value(Data{1, 2}));
        store.remove("a");
        store.flush();
        EXPECT_FALSE(store.contains("a"));
        EXPECT_EQ(store.dataValue("b"), (Data{1, 2}));
        EXPECT_TRUE(store.file().empty());
        EXPECT_EQ(store.damagedFileMovedTo(), std::nullopt);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace talvora
