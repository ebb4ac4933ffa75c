#include "context/UserTextInputAppStore.h"

#include "foundation/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using List = std::vector<std::string>;
namespace list = usertextinputapplist;

List numbered(int count) {
    List out;
    for (int i = 1; i <= count; ++i) out.push_back("com.example.app" + std::to_string(i));
    return out;
}

TEST(UserTextInputAppListTest, IdentifiersMatchTrimmedAndIgnoringCase) {
    EXPECT_TRUE(list::contains("COM.Example.App", {"com.example.app"}));
    EXPECT_TRUE(list::contains(" com.example.app\n", {"\tCom.Example.App "}));
    EXPECT_FALSE(list::contains("com.example", {"com.example.app"}));
    EXPECT_FALSE(list::contains(std::nullopt, {"com.example.app"}));
    EXPECT_FALSE(list::contains("  ", {"", "  "}));
}

TEST(UserTextInputAppListTest, SanitisedListsAreTrimmedUniqueAndCapped) {
    EXPECT_EQ(list::sanitized({"  com.Example.One ", "com.example.one", "", "com.example.two"}),
              (List{"com.Example.One", "com.example.two"}));
    List many = numbered(205);
    List kept = list::sanitized(many);
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front(), "com.example.app6");
    EXPECT_EQ(kept.back(), "com.example.app205");
}

TEST(UserTextInputAppListTest, AddingAndRemovingKeepTheListValid) {
    EXPECT_EQ(list::adding(" com.example.new\n", {"a.b"}), (List{"a.b", "com.example.new"}));
    EXPECT_EQ(list::adding("A.B", {"a.b"}), (List{"a.b"}));
    EXPECT_EQ(list::adding(std::nullopt, {"a.b"}), (List{"a.b"}));
    EXPECT_EQ(list::adding(" \n", {"a.b"}), (List{"a.b"}));
    List full = list::adding("com.example.app201", numbered(200));
    ASSERT_EQ(full.size(), 200u);
    EXPECT_EQ(full.front(), "com.example.app2") << "the oldest entry goes first";
    EXPECT_EQ(full.back(), "com.example.app201");

    EXPECT_EQ(list::removing("a.b", {"A.B", "c.d", " a.b"}), (List{"c.d"}));
    EXPECT_EQ(list::removing("", {"a.b"}), (List{"a.b"}));
}

class UserTextInputAppStoreTest : public ::testing::Test {
protected:
    TempDir dir_;
    std::filesystem::path file_ = dir_ / "defaults.json";
    SettingsStore defaults_{file_};
    int writes_ = 0;
    Connection watch_ = defaults_.observe("user_text_input_apps", [this](const std::string&) { ++writes_; });

    // The value stored on disk under the key.
    Json stored() {
        defaults_.flush();
        return Json::parse(readFile(file_)).value("user_text_input_apps", Json());
    }
};

TEST_F(UserTextInputAppStoreTest, AddStoresTheTrimmedIdentifierAsAnArrayOfStrings) {
    UserTextInputAppStore store(defaults_);
    List published;
    Connection c = store.bundleIDsChanged.connect([&](const List& ids) { published = ids; });
    EXPECT_TRUE(store.add(" com.Example.Canvas\n"));
    EXPECT_TRUE(store.add("org.example.Board"));
    EXPECT_EQ(store.bundleIDs(), (List{"com.Example.Canvas", "org.example.Board"}));
    EXPECT_EQ(published, store.bundleIDs());
    EXPECT_EQ(stored(), Json::array({"com.Example.Canvas", "org.example.Board"}));
    EXPECT_EQ(writes_, 2);

    // The same application again, in another case, or an unusable identifier: no change, no write.
    EXPECT_FALSE(store.add("COM.EXAMPLE.CANVAS"));
    EXPECT_FALSE(store.add(std::nullopt));
    EXPECT_FALSE(store.add(""));
    EXPECT_FALSE(store.add(" \t"));
    EXPECT_EQ(writes_, 2);
}

TEST_F(UserTextInputAppStoreTest, RemoveMatchesAnyCaseAndWritesOnlyWhenSomethingWentAway) {
    UserTextInputAppStore store(defaults_);
    store.add("com.Example.Canvas");
    store.add("org.example.Board");
    writes_ = 0;
    store.remove("com.example.canvas");
    EXPECT_EQ(store.bundleIDs(), (List{"org.example.Board"}));
    EXPECT_EQ(writes_, 1);
    store.remove("com.example.missing");
    store.remove(std::nullopt);
    EXPECT_EQ(writes_, 1);
    EXPECT_EQ(stored(), Json::array({"org.example.Board"}));
}

TEST_F(UserTextInputAppStoreTest, TheTwoHundredAndFirstApplicationPushesOutTheOldest) {
    defaults_.set("user_text_input_apps", Value::stringArray(numbered(200)));
    UserTextInputAppStore store(defaults_);
    EXPECT_TRUE(store.add("com.example.newest"));
    ASSERT_EQ(store.bundleIDs().size(), 200u);
    EXPECT_EQ(store.bundleIDs().front(), "com.example.app2");
    EXPECT_EQ(stored().size(), 200u);
}

TEST_F(UserTextInputAppStoreTest, TheStoredListIsSanitisedWhenReadAndNotWrittenBack) {
    writeFile(
        file_,
        R"({"user_text_input_apps": ["  com.Example.One ", "com.example.one", "", "org.example.Two"]})");
    SettingsStore defaults(file_);
    int writes = 0;
    Connection c = defaults.observe("user_text_input_apps", [&](const std::string&) { ++writes; });
    UserTextInputAppStore store(defaults);
    EXPECT_EQ(store.bundleIDs(), (List{"com.Example.One", "org.example.Two"}));
    EXPECT_EQ(writes, 0);
    // Matching trims both sides, so an entry stored with spaces still answers.
    EXPECT_TRUE(UserTextInputAppStore::alwaysPastes("com.example.one", defaults));
    EXPECT_TRUE(UserTextInputAppStore::alwaysPastes(" ORG.EXAMPLE.TWO", defaults));
    EXPECT_FALSE(UserTextInputAppStore::alwaysPastes("org.example.three", defaults));
}

TEST_F(UserTextInputAppStoreTest, AStoredValueThatIsNotAnArrayOfStringsReadsAsEmpty) {
    const char* documents[] = {
        R"({"user_text_input_apps": ["com.example.one", 7]})",
        R"({"user_text_input_apps": "[\"com.example.one\"]"})", // JSON text in a string is not the form
        R"({"user_text_input_apps": {"com.example.one": true}})",
    };
    for (const char* document : documents) {
        writeFile(file_, document);
        SettingsStore defaults(file_);
        UserTextInputAppStore store(defaults);
        EXPECT_TRUE(store.bundleIDs().empty()) << document;
        EXPECT_FALSE(UserTextInputAppStore::alwaysPastes("com.example.one", defaults)) << document;
    }
}

TEST_F(UserTextInputAppStoreTest, AlwaysPastesSeesEachAdditionAtOnceAndOnlyUnderTheFixedKey) {
    UserTextInputAppStore store(defaults_);
    EXPECT_FALSE(UserTextInputAppStore::alwaysPastes("com.example.canvas", defaults_));
    store.add("com.example.canvas");
    EXPECT_TRUE(UserTextInputAppStore::alwaysPastes("com.example.canvas", defaults_));
    EXPECT_FALSE(UserTextInputAppStore::alwaysPastes(std::nullopt, defaults_));

    UserTextInputAppStore other(defaults_, "other_apps");
    other.add("com.example.elsewhere");
    EXPECT_FALSE(UserTextInputAppStore::alwaysPastes("com.example.elsewhere", defaults_));
}

} // namespace
} // namespace talvora
