#include "Selection/TransformStore.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace talvora {
namespace {

Transform user(const char* id, std::string name) {
    return Transform{*Uuid::parse(id), std::move(name), "Do it", false};
}

std::vector<std::string> names(const std::vector<Transform>& transforms) {
    std::vector<std::string> out;
    for (const auto& t : transforms) out.push_back(t.name);
    return out;
}

TEST(TransformStoreTest, TheBuiltInsArePolishThenPromptWithFixedIdsAndInstructions) {
    const auto& builtIns = TransformStore::builtIns();
    ASSERT_EQ(builtIns.size(), 2u);
    EXPECT_EQ(builtIns[0].id.string(), "E1A7C7D2-4B1B-4F5A-9A64-6D0B4C8F1A01");
    EXPECT_EQ(builtIns[1].id.string(), "E1A7C7D2-4B1B-4F5A-9A64-6D0B4C8F1A02");
    EXPECT_EQ(names(builtIns), (std::vector<std::string>{"Polish", "Prompt"}));
    EXPECT_TRUE(builtIns[0].isBuiltIn && builtIns[1].isBuiltIn);
    EXPECT_TRUE(builtIns[0].instruction.starts_with("Tighten the grammar and flow of the text."));
    EXPECT_TRUE(builtIns[0].instruction.ends_with("never produce the thing it asks for."));
    // Eight lines, no line feed at the end.
    EXPECT_EQ(std::count(builtIns[1].instruction.begin(), builtIns[1].instruction.end(), '\n'), 7);
    EXPECT_TRUE(builtIns[1].instruction.ends_with("- Only if the smoke tests look good."));
}

TEST(TransformStoreTest, Normalize) {
    const std::pair<const char*, const char*> cases[] = {
        {"Fix-Grammar!!", "fix grammar"},
        {"  Polish \t", "polish"},
        {"Make\nit\u00a0short", "make it short"},
        {"\u00c9t\u00e9 \u2014 r\u00e9sum\u00e9", "\u00e9t\u00e9 r\u00e9sum\u00e9"},
        {"E\u0301TE\u0301", "\u00e9t\u00e9"}, // canonically equivalent forms compare equal
        {"cost $5 + tax \U0001F600", "cost 5 tax"},
        {"...", ""},
        {"", ""},
        {"\u2028\u3000", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(TransformStore::normalize(input), expected) << input;
}

TEST(TransformStoreTest, AUserTransformNamedLikeABuiltInHidesIt) {
    const Transform shout = user("11111111-1111-4111-8111-111111111111", "POLISH.");
    const Transform blank = user("22222222-2222-4222-8222-222222222222", "");
    const Transform dots = user("33333333-3333-4333-8333-333333333333", "?!");
    // A copy carrying the built-in's id under another name hides nothing.
    Transform copy = user("44444444-4444-4444-8444-444444444444", "Polish copy");
    copy.id = TransformStore::builtIns()[0].id;

    struct Case {
        std::vector<Transform> users;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{}, {"Polish", "Prompt"}},
        {{shout}, {"Prompt", "POLISH."}},
        {{blank, dots}, {"Polish", "Prompt", "", "?!"}},
        {{copy}, {"Polish", "Prompt", "Polish copy"}},
        {{shout, shout}, {"Prompt", "POLISH.", "POLISH."}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(TransformStore::resolved(c.users)), c.listed);
}

TEST(TransformStoreTest, MatchTakesTheNameAloneOrWithThatThisOrApply) {
    const Transform blank = user("22222222-2222-4222-8222-222222222222", "");
    const Transform first = user("55555555-5555-4555-8555-555555555555", "Fix grammar");
    const Transform second = user("66666666-6666-4666-8666-666666666666", "fix-GRAMMAR");
    const std::vector<Transform> list = [&] {
        std::vector<Transform> l{blank, first, second};
        return TransformStore::resolved(l);
    }();

    const std::pair<const char*, const char*> cases[] = {
        {"polish", "Polish"},
        {"Polish that.", "Polish"},
        {"polish this", "Polish"},
        {"Apply polish!", "Polish"},
        {"polish it", nullptr},
        {"please polish", nullptr},
        {"polish that text", nullptr},
        {"apply polish that", nullptr},
        {"fix grammar", "Fix grammar"}, // the first of two that normalise alike
        {"", nullptr},
        {"  \t", nullptr},
        {"?!", nullptr}, // not even the transform with the empty name
        {"that", nullptr},
    };
    for (const auto& [command, expected] : cases) {
        const auto found = TransformStore::match(command, list);
        if (!expected) {
            EXPECT_EQ(found, std::nullopt) << command;
        } else {
            ASSERT_TRUE(found) << command;
            EXPECT_EQ(found->name, expected) << command;
            if (std::string(expected) == "Fix grammar") {
                EXPECT_EQ(found->id, first.id);
            }
        }
    }
}

} // namespace
} // namespace talvora
