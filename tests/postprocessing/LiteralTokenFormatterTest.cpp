#include "postprocessing/LiteralTokenFormatter.h"

#include "foundation/Regex.h"
#include "postprocessing/CleanupCorpusSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace talvora {
namespace {

struct LiteralCase {
    const char* input;
    std::string expected;
};

void expectFormatted(AppWritingContext context, const std::vector<LiteralCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(caseName(context)) + ": " + c.input);
        EXPECT_EQ(LiteralTokenFormatter::format(c.input, context), c.expected);
    }
}

TEST(LiteralTokenFormatterTest, CodeAndTerminalGetSlashCommandsAfterALeadInOrAtASentenceStart) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {
                        {"slash help", "/help"},
                        {"Run slash deploy now", "Run /deploy now"},
                        {"type forward slash clear.", "type /clear."},
                        {"Fixed it. slash test", "Fixed it. /test"},
                        {"Fixed it.\t slash test", "Fixed it.\t /test"},
                        {"  \n slash test", "  \n /test"},
                        {"Slash Build", "/Build"},
                        {"please, run / status", "please, run /status"},
                        {"then execute slash rebuild", "then execute /rebuild"},
                        {"use slash my_tool-2 then", "use /my_tool-2 then"},
                        {"try slash a1 and slash b2", "try /a1 and slash b2"},
                    });
}

TEST(LiteralTokenFormatterTest, OrdinarySpeechAroundSlashStaysAsSpoken) {
    expectFormatted(
        AppWritingContext::CodeOrTerminal,
        {
            {"and slash or", "and slash or"},
            {"the logs in slash tmp", "the logs in slash tmp"},
            {"forty km slash hour", "forty km slash hour"},
            {"slash Home", "slash Home"},
            {"check slash status", "check slash status"},
            {"Done? slash test", "Done? slash test"},
            {"Done! slash test", "Done! slash test"},
            {"Done\nslash test", "Done\nslash test"},
            {"slash x", "slash x"},
            {"slash 2fa", "slash 2fa"},
            {"backslash help", "backslash help"},
            // A token longer than forty characters is not cut.
            {"slash abcdefghijabcdefghijabcdefghijabcdefghijz",
             "slash abcdefghijabcdefghijabcdefghijabcdefghijz"},
            {"slash abcdefghijabcdefghijabcdefghijabcdefghij", "/abcdefghijabcdefghijabcdefghijabcdefghij"},
            {"slash héllo", "slash héllo"},
            // Function words of ordinary speech are no commands, at a sentence start or after a lead-in.
            {"forward slash as the separator", "forward slash as the separator"},
            {"use forward slash as the separator", "use forward slash as the separator"},
            {"type slash for each path", "type slash for each path"},
            {"slash by slash", "slash by slash"},
        });
}

TEST(LiteralTokenFormatterTest, ChatsGetMentionsButNoSlashCommands) {
    for (auto context : {AppWritingContext::WorkChat, AppWritingContext::CasualChat}) {
        expectFormatted(context, {
                                     {"ping at sign dana", "ping @dana"},
                                     {"at the rate dev-team please", "@dev-team please"},
                                     {"thanks At Sign Dana.Smith", "thanks @Dana.Smith"},
                                     {"ping at dana_r", "ping @dana_r"},
                                     {"please, ping at dana_r", "please, ping @dana_r"},
                                     {"cc at bob.k and tell at alice_w", "cc @bob.k and tell @alice_w"},
                                     {"see you at Dana's", "see you at Dana's"},
                                     {"at Dana hi", "at Dana hi"},
                                     {"ping me at noon", "ping me at noon"},
                                     {"ask at least two people", "ask at least two people"},
                                     {"tell at noon.", "tell at noon."},
                                     {"ping at dana_r.", "ping @dana_r."},
                                     // Only a name follows "at" in a mention.
                                     {"send at five o'clock", "send at five o'clock"},
                                     {"invite at short notice", "invite at short notice"},
                                     {"ask at reception", "ask at reception"},
                                     {"send at random", "send at random"},
                                     {"message at the end", "message at the end"},
                                     {"slash help", "slash help"},
                                     {"cat sign here", "cat sign here"},
                                 });
    }
}

// After "slash", a word of the closed classes (an adverb, a preposition...) or one naming the key is
// ordinary speech even where a command could stand; a word that can name a command at a command's
// place is still one, as is any word the speaker calls a command.
TEST(LiteralTokenFormatterTest, OrdinaryWordsAfterSlashAreNoCommands) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {
                        {"press slash again to search", "press slash again to search"},
                        {"type slash twice", "type slash twice"},
                        {"use slash instead", "use slash instead"},
                        {"use slash once more", "use slash once more"},
                        {"type slash quickly then enter", "type slash quickly then enter"},
                        {"press slash key to search", "press slash key to search"},
                        {"press the slash key twice", "press the slash key twice"},
                        {"Slash again.", "Slash again."},
                        {"run slash now", "run slash now"},
                        {"type slash here and there", "type slash here and there"},
                    });
}

TEST(LiteralTokenFormatterTest, SpokenCommandsStayCommands) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {
                        {"run slash deploy", "run /deploy"},
                        {"slash compact", "/compact"},
                        {"type slash help again", "type /help again"},
                        {"type slash apply", "type /apply"},
                        {"run slash reply now", "run /reply now"},
                        {"use the slash deploy command", "use the /deploy command"},
                        {"the slash review command is broken", "the /review command is broken"},
                        {"check slash status", "check slash status"},
                        {"press slash again then run slash deploy", "press slash again then run /deploy"},
                    });
}

// A bare "at" makes a mention only before a word that reads as a name or a handle: a capital, a
// handle's marks, or one of the user's own names; "at sign" always makes one.
TEST(LiteralTokenFormatterTest, ABareAtMentionsOnlyANameOrAHandle) {
    for (auto context : {AppWritingContext::WorkChat, AppWritingContext::CodeOrTerminal}) {
        expectFormatted(context, {
                                     {"you can add at checkout", "you can add at checkout"},
                                     {"ask at tonight's meeting", "ask at tonight's meeting"},
                                     {"we could send at sundown", "we could send at sundown"},
                                     {"ping at dana", "ping at dana"},
                                     {"tell at Once", "tell at Once"},
                                     {"ask at Noon", "ask at Noon"},
                                     {"ping at Dana", "ping at Dana"},
                                     {"ask at dana_r about it", "ask @dana_r about it"},
                                     {"cc at dana.smith.", "cc @dana.smith."},
                                     {"ping at bob2", "ping @bob2"},
                                     {"add at sign checkout", "add @checkout"},
                                     {"send at the rate sundown", "send @sundown"},
                                     {"it grew at the rate of ten a day", "it grew at the rate of ten a day"},
                                     {"at the rate that it grows", "at the rate that it grows"},
                                 });
    }
    const std::vector<std::string> names{"Dana", " Priya ", "Kubernetes Cluster"};
    const std::pair<const char*, const char*> known[] = {
        {"ping at dana", "ping @dana"},
        {"cc at priya. thanks", "cc @priya. thanks"},
        {"ask at priya. thanks", "ask at priya. thanks"},
        {"ask at tonight's meeting", "ask at tonight's meeting"},
        {"ping at kubernetes", "ping at kubernetes"},
        {"see you at dana's", "see you at dana's"},
    };
    for (const auto& [input, expected] : known) {
        SCOPED_TRACE(input);
        EXPECT_EQ(LiteralTokenFormatter::format(input, AppWritingContext::CasualChat, names), expected);
    }
}

// Places, shops, companies and times have capitals as much as people: after a bare "at" a capital
// makes no mention, nor does a possessive, nor a number standing as a word of its own. A dictionary term
// makes one only where a handle fits ("ping", "cc", "dm"): after "ask" or "hello" a place fits as well.
TEST(LiteralTokenFormatterTest, PlacesShopsAndTimesAfterABareAtStayAsSaid) {
    const std::vector<std::string> names{"Tesco", "Maria", "Platform", "Dana"};
    const std::pair<const char*, const char*> cases[] = {
        {"Ask at Tesco if they have boxes.", "Ask at Tesco if they have boxes."},
        {"ask at tesco if they have boxes", "ask at tesco if they have boxes"},
        {"We can say hello at Maria's party.", "We can say hello at Maria's party."},
        {"we can say hello at maria's party", "we can say hello at maria's party"},
        {"say hi at Maria\u2019s", "say hi at Maria\u2019s"},
        {"Ask at Platform 9 for the guard.", "Ask at Platform 9 for the guard."},
        {"ask at platform 9 for the guard", "ask at platform 9 for the guard"},
        {"Tell at Heathrow T5 where to go.", "Tell at Heathrow T5 where to go."},
        {"ask at T5 for the guard", "ask at T5 for the guard"},
        {"send at M25 junction", "send at M25 junction"},
        {"Invite at Christmas", "Invite at Christmas"},
        {"ask at Dana's desk", "ask at Dana's desk"},
        {"ask at tesco.com", "ask at tesco.com"},
        {"ping at Dana's", "ping at Dana's"},
        // Where a handle fits, the user's own names and handles are mentioned.
        {"ping at Dana", "ping @Dana"},
        {"cc at maria please", "cc @maria please"},
        {"dm at tesco about the order", "dm @tesco about the order"},
        {"ask at dev_ops for the guard", "ask @dev_ops for the guard"},
        {"tell at maria.k to wait", "tell @maria.k to wait"},
        {"ping at dana99", "ping @dana99"},
        {"ask at sign tesco", "ask @tesco"},
        {"say hello at sign Maria", "say hello @Maria"},
    };
    for (auto context : {AppWritingContext::WorkChat, AppWritingContext::CodeOrTerminal}) {
        for (const auto& [input, expected] : cases) {
            SCOPED_TRACE(std::string(caseName(context)) + ": " + input);
            EXPECT_EQ(LiteralTokenFormatter::format(input, context, names), expected);
        }
    }
}

// "at sign" and "slash" in ordinary sentences: the mark named as a noun ("an at sign", "the at sign"),
// a word after it that cannot be a name, an abbreviation after a bare "at", a verb with a subject that
// tells what someone does. Each case as written and as the speech analyser writes it, in a chat and a
// terminal; beside them the mentions and commands said in the same places, which are still made.
TEST(LiteralTokenFormatterTest, AtSignAndSlashNextToOrdinaryWordsStayAsSaid) {
    struct Case {
        const char* written;
        const char* chat;     // "" where the words stay
        const char* terminal; // "" where the words stay
    };
    const Case cases[] = {
        {"Put an at sign before the domain.", "", ""},
        {"The at sign goes between the name and the domain.", "", ""},
        {"Is there an at sign in your address?", "", ""},
        {"Type at sign then the name.", "", ""},
        {"We met at sign language class.", "", ""},
        {"At sign goes first, then the name.", "", ""},
        {"Ask at e.g. the front desk.", "", ""},
        {"Ask at i.e. the main office.", "", ""},
        {"I usually run slash jog in the park.", "", ""},
        {"We run slash walk every morning.", "", ""},
        {"You often run slash walk on Sundays.", "", ""},
        {"I like to run slash jog in the park.", "", ""},
        {"Do you prefer to type slash write your notes?", "", ""},
        // Mentions and commands.
        {"Ping at sign dana about it.", "Ping @dana about it.", "Ping @dana about it."},
        {"Ask at bob2 about it.", "Ask @bob2 about it.", "Ask @bob2 about it."},
        {"You can run slash deploy now.", "", "You can run /deploy now."},
        {"You just type slash help.", "", "You just type /help."},
        {"Then run slash deploy.", "", "Then run /deploy."},
    };
    for (const auto& c : cases) {
        const std::pair<AppWritingContext, const char*> contexts[] = {
            {AppWritingContext::WorkChat, c.chat}, {AppWritingContext::CodeOrTerminal, c.terminal}};
        for (const auto& [context, made] : contexts) {
            SCOPED_TRACE(std::string(caseName(context)) + ": " + c.written);
            const std::string expected = *made ? made : c.written;
            EXPECT_EQ(LiteralTokenFormatter::format(c.written, context), expected);
            // As the analyser writes it: the same words, with the same tokens made of them.
            const std::string said = cleanupcorpus::analyserShape(c.written);
            EXPECT_EQ(cleanupcorpus::analyserShape(LiteralTokenFormatter::format(said, context)),
                      cleanupcorpus::analyserShape(expected))
                << said;
            EXPECT_EQ(LiteralTokenFormatter::format(said, context).find_first_of("@/") != std::string::npos,
                      *made != '\0')
                << said;
        }
    }
}

// After "slash", a word is a command only at a place no ordinary sentence can fill: "slash" is also a
// word of its own ("slash fiction", "slash prices") and a spoken "or" ("open slash closed").
TEST(LiteralTokenFormatterTest, SlashInOrdinarySentencesStaysAsSaid) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {
                        {"He likes to write slash poetry.", "He likes to write slash poetry."},
                        {"she tried slash fiction once", "she tried slash fiction once"},
                        {"Slash fiction is a genre.", "Slash fiction is a genre."},
                        {"slash prices by ten percent", "slash prices by ten percent"},
                        {"the door is open slash closed", "the door is open slash closed"},
                        {"press start slash stop", "press start slash stop"},
                        {"pick slash choose one", "pick slash choose one"},
                        {"what type slash kind of file is it", "what type slash kind of file is it"},
                        {"a run slash walk each morning", "a run slash walk each morning"},
                        {"use slash commands to do it", "use slash commands to do it"},
                        {"say slash deploy", "say slash deploy"},
                        {"Fixed it. slash test this too", "Fixed it. slash test this too"},
                        // Real commands.
                        {"slash deploy", "/deploy"},
                        {"Slash deploy.", "/deploy."},
                        {"Fixed it. slash test", "Fixed it. /test"},
                        {"run slash deploy", "run /deploy"},
                        {"type slash help", "type /help"},
                        {"now type slash poetry", "now type /poetry"},
                        {"you can run slash deploy now", "you can run /deploy now"},
                        {"use the slash deploy command", "use the /deploy command"},
                        {"try slash v2 now", "try /v2 now"},
                        {"write slash my_notes", "write /my_notes"},
                    });
}

TEST(LiteralTokenFormatterTest, CodeAndTerminalGetMentionsToo) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {{"run slash review then ping at sign sam", "run /review then ping @sam"}});
}

TEST(LiteralTokenFormatterTest, OtherContextsLeaveTheTextAlone) {
    for (auto context : {AppWritingContext::Email, AppWritingContext::Document, AppWritingContext::Neutral}) {
        expectFormatted(context,
                        {{"slash help", "slash help"}, {"ping at sign dana", "ping at sign dana"}, {"", ""}});
    }
}

TEST(LiteralTokenFormatterTest, KeepsTextAroundTheTokensIntact) {
    expectFormatted(AppWritingContext::CodeOrTerminal,
                    {
                        {"", ""},
                        {"   ", "   "},
                        {"Ça marche. slash déployer", "Ça marche. slash déployer"},
                        {"Ça marche. slash deploy 👍", "Ça marche. /deploy 👍"},
                        {"日本語 run slash build", "日本語 run /build"},
                        {"café\u0301 run slash build", "café\u0301 run /build"},
                        {"👍 ping at sign dana 👍", "👍 ping @dana 👍"},
                    });
}

TEST(LiteralTokenFormatterTest, RewritesEveryMatchInAVeryLongText) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        input += "run slash build then ping at sign Sam. ";
        expected += "run /build then ping @Sam. ";
    }
    EXPECT_EQ(LiteralTokenFormatter::format(input, AppWritingContext::CodeOrTerminal), expected);
}

TEST(LiteralTokenFormatterTest, RewriteHandsTheTransformTheWordBeforeAndTheSentenceStart) {
    auto pattern = Regex::compile("(?i)\\bat\\s+(\\w+)");
    std::vector<std::tuple<std::string, std::string, bool>> seen;
    auto result = LiteralTokenFormatter::rewrite("At one. Then, Ping… at TWO", pattern,
                                                 [&](std::string_view token, std::string_view previous,
                                                     bool sentenceStart) -> std::optional<std::string> {
                                                     seen.emplace_back(token, previous, sentenceStart);
                                                     return token == "one" ? std::optional<std::string>("1")
                                                                           : std::nullopt;
                                                 });
    EXPECT_EQ(result, "1. Then, Ping… at TWO");
    // From the last match to the first.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(std::string("TWO"), std::string("ping"), false));
    EXPECT_EQ(seen[1], std::make_tuple(std::string("one"), std::string(""), true));
}

} // namespace
} // namespace talvora
