#include "KeldrinCore/ChatTemplate.h"

#include "support/ChatModelFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace talvora::keldrin {
namespace {

using talvora::testing::ChatModelFamily;

const std::vector<ChatMessage> kTwoMessages{{"system", "Be brief."}, {"user", "Hi there"}};

std::string rendered(const std::string& source, const std::vector<ChatMessage>& messages = kTwoMessages,
                     bool addGenerationPrompt = false) {
    auto parsed = ChatTemplate::make(source, "<s>", "</s>");
    if (!parsed) return "load error: " + parsed.error().message;
    auto out = parsed.value().render(messages, addGenerationPrompt);
    if (!out) return "render error: " + out.error().message;
    return out.value();
}

TEST(ChatTemplateTest, RendersTheLanguageSubset) {
    struct Case {
        const char* what;
        std::string source;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"text and output", "a {{ 1 + 2 }} b", "a 3 b"},
             {"string escapes and braces in strings", R"({{ 'x\ny' }}|{{ '}}' }}|{{ "%}" }})", "x\ny|}}|%}"},
             {"comment", "a{# note #}b", "ab"},
             {"undefined prints nothing", "[{{ nothing }}]", "[]"},
             {"none and booleans print as words", "{{ none }} {{ true }} {{ false }}", "None True False"},
             {"one trailing line break is dropped", "x\n", "x"},
             {"special tokens", "{{ bos_token }}|{{ eos_token }}", "<s>|</s>"},
             {"dash strips white space around tags", "a  \n {{- 'x' -}} \n  b", "axb"},
             {"block tags take their line break and indentation", "  {% if true %}\nyes\n  {% endif %}\nend",
              "yes\nend"},
             {"output tags keep their line break", "{{ 'a' }}\nb", "a\nb"},
             {"nested block tags on their own lines",
              "{% if true %}\n    {% if true %}\n  x\n    {% endif %}\n{% endif %}\n", "  x\n"},
             {"a block tag after text keeps the spaces before it", "a  {% if true %}b{% endif %}", "a  b"},
             {"plus keeps indentation", "  {%+ if true %}x{% endif %}", "  x"},
             {"if, elif and else",
              "{% for n in [1, 2, 3] %}{% if n == 1 %}one{% elif n == 2 %}two{% else %}many{% endif %} {% "
              "endfor %}",
              "one two many "},
             {"loop variables",
              "{% for m in messages %}{{ loop.index0 }}{{ loop.index }}{{ loop.first }}{{ loop.last }}{{ "
              "loop.length }}:{{ m.role }};{% endfor %}",
              "01TrueFalse2:system;12FalseTrue2:user;"},
             {"loop over dictionary items with two names",
              "{% for k, v in {'a': 1, 'b': 2} | items %}{{ k }}={{ v }}{% if not loop.last %},{% endif %}{% "
              "endfor %}",
              "a=1,b=2"},
             {"a set in a loop stays in the loop",
              "{% set x = 'outer' %}{% for i in [1] %}{% set x = 'inner' %}{{ x }} {% endfor %}{{ x }}",
              "inner outer"},
             {"a set in an if block is seen after it", "{% if true %}{% set x = 'set' %}{% endif %}{{ x }}",
              "set"},
             {"namespace carries values out of a loop",
              "{% set ns = namespace(found=false, n=0) %}{% for i in [1, 2, 3] %}{% if i == 2 %}{% set "
              "ns.found = true %}{% endif %}{% set ns.n = ns.n + i %}{% endfor %}{{ ns.found }} {{ ns.n }}",
              "True 6"},
             {"item and key lookups",
              "{{ messages[0]['role'] }} {{ messages[-1].content }} {{ messages[5] is defined }} {{ "
              "messages[0].missing is defined }}",
              "system Hi there False False"},
             {"slices",
              "{{ messages[1:] | length }} {{ 'hello'[1:3] }} {{ [1, 2, 3][::-1] }} {{ 'abc'[-1] }}",
              "1 el [3, 2, 1] c"},
             {"comparisons and membership",
              "{{ 1 < 2 }} {{ 'b' in 'abc' }} {{ 3 not in [1, 2] }} {{ 'role' in messages[0] }} {{ 2 >= 3 }} "
              "{{ 'a' != 'a' }}",
              "True True True True False False"},
             {"and/or give their operand, not binds looser than is",
              "{{ '' or 'x' }} {{ 'a' and 'b' }} {{ not none is none }} {{ not 1 == 2 }}", "x b False True"},
             {"concatenation and arithmetic",
              "{{ 'n' ~ 1 ~ none }} {{ 'a' + 'b' }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % 3 }} {{ 7 / 2 }} {{ 2 "
              "** 10 }} {{ 1 + 2 * 3 }}",
              "n1None ab 3 -4 1 3.5 1024 7"},
             {"conditional expression", "{{ 'yes' if messages | length > 1 else 'no' }}|{{ 'x' if false }}",
              "yes|"},
             {"tests",
              "{{ x is defined }} {{ none is none }} {{ messages is iterable }} {{ messages[0] is mapping }} "
              "{{ 'a' is string }} {{ 3 is odd }} {{ 1 is not number }}",
              "False True True True True True False"},
             {"trim and length", "[{{ '  a b \n' | trim }}] {{ 'été' | length }} {{ messages | length }}",
              "[a b] 3 2"},
             {"tojson", R"({{ {'a': [1, 'x"', none, true, 1.5], 'b': {}} | tojson }})",
              R"({"a": [1, "x\"", null, true, 1.5], "b": {}})"},
             {"tojson with indentation", "{{ {'a': [1]} | tojson(indent=2) }}",
              "{\n  \"a\": [\n    1\n  ]\n}"},
             {"join, reject, select, first, last",
              "{{ ['a', 'b', 'c'] | reject('equalto', 'b') | join(', ') }} {{ [1, 2, 3] | select('odd') | "
              "list }} {{ [1, 2] | first }}{{ [1, 2] | last }}",
              "a, c [1, 3] 12"},
             {"default", "{{ missing | default('d') }} {{ '' | default('e', true) }} {{ 'v' | d('x') }}",
              "d e v"},
             {"string methods",
              "[{{ '  x '.strip() }}] {{ 'abc'.startswith('ab') }} {{ 'abc'.endswith('x') }} {{ "
              "'xxaxx'.lstrip('x') }} {{ 'a,b'.split(',') }} {{ 'Ab'.upper() }}",
              "[x] True False axx ['a', 'b'] AB"},
             {"dictionary methods",
              "{{ {'a': 1}.get('a') }} {{ {'a': 1}.get('b', 2) }} {{ {'a': 1}.keys() }}", "1 2 ['a']"},
             {"a name that looks like an attribute is only a key",
              "[{{ messages.__class__ }}][{{ 'x'.__len__ }}]", "[][]"},
             {"range",
              "{% for i in range(3) %}{{ i }}{% endfor %}{% for i in range(5, 1, -2) %}{{ i }}{% endfor %}",
              "01253"},
             {"ranges at the ends of the integers, and empty ones",
              "{% for i in range(9223372036854775805, 9223372036854775807, 5) %}{{ i }}{% endfor %}|"
              "{% for i in range(-9223372036854775807, -9223372036854775807 - 1, -7) %}{{ i }}{% endfor %}|"
              "{{ range(3, 3) | length }}{{ range(5, 1) | length }}{{ range(1, 5, -1) | length }}",
              "9223372036854775805|-9223372036854775807|000"},
         }) {
        EXPECT_EQ(rendered(c.source), c.expected) << c.what << "\n" << c.source;
    }
}

TEST(ChatTemplateTest, RefusesWhatItDoesNotSupportWhenRead) {
    struct Case {
        const char* what;
        std::string source;
        ChatTemplateError::Code code;
    };
    for (const Case& c : std::vector<Case>{
             {"macro", "{% macro m() %}x{% endmacro %}", ChatTemplateError::Unsupported},
             {"include", "{% include 'other.template' %}", ChatTemplateError::Unsupported},
             {"import", "{% import 'x' as y %}", ChatTemplateError::Unsupported},
             {"raw", "{% raw %}{{ x }}{% endraw %}", ChatTemplateError::Unsupported},
             {"unknown filter", "{{ x | safe }}", ChatTemplateError::Unsupported},
             {"unknown filter in an untaken branch", "{% if false %}{{ x | attr('y') }}{% endif %}",
              ChatTemplateError::Unsupported},
             {"unknown test", "{{ 4 is divisibleby 2 }}", ChatTemplateError::Unsupported},
             {"unknown function", "{{ cycler('a') }}", ChatTemplateError::Unsupported},
             {"unknown method", "{{ 'a {}'.format(1) }}", ChatTemplateError::Unsupported},
             {"calling a value", "{{ messages() }}", ChatTemplateError::Unsupported},
             {"loop condition", "{% for m in messages if m %}{% endfor %}", ChatTemplateError::Unsupported},
             {"block set", "{% set x %}a{% endset %}", ChatTemplateError::Unsupported},
             {"unclosed if", "{% if true %}x", ChatTemplateError::Invalid},
             {"stray endfor", "x{% endfor %}", ChatTemplateError::Invalid},
             {"unclosed string", "{{ 'abc }}", ChatTemplateError::Invalid},
             {"unclosed tag", "{{ 1 + 2", ChatTemplateError::Invalid},
             {"unclosed comment", "{# note", ChatTemplateError::Invalid},
             {"missing operand", "{{ 1 + }}", ChatTemplateError::Invalid},
             {"trailing tokens", "{{ 1 2 }}", ChatTemplateError::Invalid},
             {"deep nesting", "{{ " + std::string(200, '(') + "1" + std::string(200, ')') + " }}",
              ChatTemplateError::Invalid},
             {"deep nesting with not",
              "{{ " +
                  [] {
                      std::string s;
                      for (int i = 0; i < 200; ++i) s += "not ";
                      return s;
                  }() +
                  "x }}",
              ChatTemplateError::Invalid},
         }) {
        auto parsed = ChatTemplate::make(c.source);
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_TRUE(ChatTemplateError::is(parsed.error(), c.code))
            << c.what << ": " << parsed.error().message;
    }
    // The message names what is not supported.
    auto macro = ChatTemplate::make("line one\n{% macro m() %}{% endmacro %}");
    ASSERT_FALSE(macro);
    EXPECT_THAT(macro.error().message, ::testing::HasSubstr("'macro' (line 2)"));
}

TEST(ChatTemplateTest, RenderingErrorsAndLimitsFailCleanly) {
    struct Case {
        const char* what;
        std::string source;
        std::string message; // part of the error
    };
    for (const Case& c : std::vector<Case>{
             {"raise_exception",
              "{% if messages | length > 1 %}{{ raise_exception('Only one message!') }}{% endif %}",
              "Only one message!"},
             {"adding text and a number", "{{ 'a' + 1 }}", "cannot use '+'"},
             {"lookup on undefined", "{{ nothing.role }}", "undefined"},
             {"setting an attribute of a non-namespace", "{% set n = 5 %}{% set n.x = 1 %}",
              "not a namespace"},
             {"loop over a number", "{% for x in 5 %}{% endfor %}", "cannot loop"},
             {"division by zero", "{{ 1 // 0 }}", "division by zero"},
             {"integer overflow", "{{ 9223372036854775807 + 1 }}", "too large"},
             {"endless loop work",
              "{% for i in range(2000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}", "too long"},
             {"a range longer than the loops may run",
              "{{ range(-9223372036854775807, 9223372036854775807) }}", "too long"},
             {"endless output", "{% for i in range(10) %}{{ 'x' * 10000000 }}{% endfor %}", "too long"},
             {"a text rebuilt in a loop",
              "{% set ns = namespace(s='') %}{% for i in range(50000) %}{% set ns.s = ns.s ~ 'xxxxxxxxxx' "
              "%}{% endfor %}",
              "too much work"},
             {"a list rebuilt in a loop",
              "{% set ns = namespace(l=[]) %}{% for i in range(50000) %}{% set ns.l = ns.l + [i] %}{% "
              "endfor %}",
              "too much work"},
             {"lists nested without end",
              "{% set ns = namespace(l=[]) %}{% for i in range(1000) %}{% set ns.l = [ns.l] %}{% endfor %}",
              "nested too deeply"},
             {"a namespace holding itself",
              "{% set ns = namespace() %}{% set ns.me = ns %}{{ ns == ns }}{{ ns | tojson }}",
              "tojson of a namespace"},
         }) {
        auto parsed = ChatTemplate::make(c.source);
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error().message;
        auto out = parsed.value().render(kTwoMessages, false);
        ASSERT_FALSE(out) << c.what;
        EXPECT_TRUE(ChatTemplateError::is(out.error(), ChatTemplateError::RenderingFailed)) << c.what;
        EXPECT_THAT(out.error().message, ::testing::HasSubstr(c.message)) << c.what;
    }
}

TEST(ChatTemplateTest, ReadsTheTemplateFromTheTokenizerConfiguration) {
    auto plain = ChatTemplate::fromTokenizerConfig(
        {{"chat_template", "{{ bos_token }}{{ messages[0].content }}"}, {"bos_token", {{"content", "<b>"}}}});
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain.value().render({{"user", "x"}}, false).value(), "<b>x");

    auto named = ChatTemplate::fromTokenizerConfig(
        {{"chat_template",
          {{{"name", "tool_use"}, {"template", "tools"}}, {{"name", "default"}, {"template", "main"}}}}});
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_EQ(named.value().render({}, false).value(), "main");

    auto missing = ChatTemplate::fromTokenizerConfig({{"eos_token", "x"}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(ChatTemplateError::is(missing.error(), ChatTemplateError::Missing));
    auto wrongType = ChatTemplate::fromTokenizerConfig({{"chat_template", 3}});
    ASSERT_FALSE(wrongType);
    EXPECT_TRUE(ChatTemplateError::is(wrongType.error(), ChatTemplateError::Invalid));
}

// The instruct models' own templates, against the text they describe, written out by hand.
TEST(ChatTemplateTest, ModelTemplatesRenderConversations) {
    const std::string qwenSystem = "<|im_start|>system\nYou are a careful editor.<|im_end|>\n";
    const std::string qwenDefaultSystem = "<|im_start|>system\nYou are Qwen, created by Alibaba Cloud. You "
                                          "are a helpful assistant.<|im_end|>\n";
    const std::string llamaHeader = "<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n"
                                    "Cutting Knowledge Date: December 2023\nToday Date: 26 Jul 2024\n\n";
    const std::vector<ChatMessage> systemAndUser{{"system", "You are a careful editor."},
                                                 {"user", "Fix: teh cat"}};
    const std::vector<ChatMessage> withAnswer{
        {"system", "You are a careful editor."}, {"user", "Fix: teh cat"}, {"assistant", "The cat."}};
    const std::vector<ChatMessage> userOnly{{"user", "  Hi  "}};
    const std::vector<ChatMessage> twoTurns{{"user", "One"}, {"assistant", "Two"}, {"user", "Three\n"}};

    struct Case {
        const char* what;
        ChatModelFamily family;
        std::vector<ChatMessage> messages;
        bool addGenerationPrompt;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"qwen: system and user, prompt", ChatModelFamily::qwen2, systemAndUser, true,
              qwenSystem + "<|im_start|>user\nFix: teh cat<|im_end|>\n<|im_start|>assistant\n"},
             {"qwen: system and user, no prompt", ChatModelFamily::qwen2, systemAndUser, false,
              qwenSystem + "<|im_start|>user\nFix: teh cat<|im_end|>\n"},
             {"qwen: with the answer", ChatModelFamily::qwen2, withAnswer, false,
              qwenSystem +
                  "<|im_start|>user\nFix: teh cat<|im_end|>\n<|im_start|>assistant\nThe cat.<|im_end|>\n"},
             {"qwen: no system message gets the default one, content kept as is", ChatModelFamily::qwen2,
              userOnly, true,
              qwenDefaultSystem + "<|im_start|>user\n  Hi  <|im_end|>\n<|im_start|>assistant\n"},
             {"qwen: several turns", ChatModelFamily::qwen2, twoTurns, true,
              qwenDefaultSystem + "<|im_start|>user\nOne<|im_end|>\n<|im_start|>assistant\nTwo<|im_end|>\n"
                                  "<|im_start|>user\nThree\n<|im_end|>\n<|im_start|>assistant\n"},
             {"llama: system and user, prompt", ChatModelFamily::llama3, systemAndUser, true,
              llamaHeader + "You are a careful editor.<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n"
                            "Fix: teh cat<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n"},
             {"llama: system and user, no prompt", ChatModelFamily::llama3, systemAndUser, false,
              llamaHeader + "You are a careful editor.<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n"
                            "Fix: teh cat<|eot_id|>"},
             {"llama: with the answer", ChatModelFamily::llama3, withAnswer, false,
              llamaHeader + "You are a careful editor.<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n"
                            "Fix: teh cat<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\nThe "
                            "cat.<|eot_id|>"},
             {"llama: no system message, content trimmed", ChatModelFamily::llama3, userOnly, true,
              llamaHeader + "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\nHi<|eot_id|>"
                            "<|start_header_id|>assistant<|end_header_id|>\n\n"},
             {"llama: several turns", ChatModelFamily::llama3, twoTurns, false,
              llamaHeader + "<|eot_id|><|start_header_id|>user<|end_header_id|>\n\nOne<|eot_id|>"
                            "<|start_header_id|>assistant<|end_header_id|>\n\nTwo<|eot_id|>"
                            "<|start_header_id|>user<|end_header_id|>\n\nThree<|eot_id|>"},
         }) {
        auto files = talvora::testing::chatModelFiles(c.family);
        auto chatTemplate = ChatTemplate::fromTokenizerConfig(files.config);
        ASSERT_TRUE(chatTemplate) << c.what << ": " << chatTemplate.error().message;
        auto out = chatTemplate.value().render(c.messages, c.addGenerationPrompt);
        ASSERT_TRUE(out) << c.what << ": " << out.error().message;
        EXPECT_EQ(out.value(), c.expected) << c.what;
        if (c.family == ChatModelFamily::llama3) {
            // Llama 3.2's template (for the small models) writes the same without tools; without a clock
            // function it dates the conversation as its own default does.
            auto newer = ChatTemplate::make(talvora::testing::chatTemplateFile("llama-3.2-instruct.template"),
                                            "<|begin_of_text|>", "<|eot_id|>");
            ASSERT_TRUE(newer) << c.what << ": " << newer.error().message;
            auto newerOut = newer.value().render(c.messages, c.addGenerationPrompt);
            ASSERT_TRUE(newerOut) << c.what << ": " << newerOut.error().message;
            EXPECT_EQ(newerOut.value(), c.expected) << c.what << " (3.2)";
        }
    }
}

// Templates come with downloaded models: damaged ones are refused or fail to render, with an error
// of their own kind, and never take the application down.
TEST(ChatTemplateTest, DamagedTemplatesFailCleanly) {
    const std::vector<std::string> sources{talvora::testing::chatTemplateFile("qwen2.5-instruct.template"),
                                           talvora::testing::chatTemplateFile("llama-3.1-instruct.template"),
                                           talvora::testing::chatTemplateFile("llama-3.2-instruct.template")};
    for (const auto& source : sources) ASSERT_FALSE(source.empty());
    const std::string pieces = "{}%#-+()[]'\".|~=<>!,:* \nabcinotsfrdelx0123456789";
    std::mt19937 random(26);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    int loaded = 0, rendered = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = sources[static_cast<size_t>(round) % sources.size()];
        for (size_t edits = 1 + below(4); edits > 0 && !text.empty(); --edits) {
            size_t at = below(text.size());
            switch (below(3)) {
            case 0: text.erase(at, 1 + below(8)); break;
            case 1: text.insert(at, 1, pieces[below(pieces.size())]); break;
            default: text.insert(at, text.substr(below(text.size()), 1 + below(64))); break;
            }
        }
        auto chatTemplate = ChatTemplate::make(text, "<s>", "</s>");
        if (!chatTemplate) {
            EXPECT_EQ(chatTemplate.error().domain, ChatTemplateError::kDomain);
            continue;
        }
        ++loaded;
        auto out = chatTemplate.value().render(kTwoMessages, round % 2 == 0);
        if (out)
            ++rendered;
        else
            EXPECT_TRUE(ChatTemplateError::is(out.error(), ChatTemplateError::RenderingFailed))
                << out.error().message;
    }
    EXPECT_GT(loaded, 100);
    EXPECT_GT(rendered, 100);
}

TEST(ChatTemplateTest, MarksTheTextThatCameFromTheMessages) {
    auto chatTemplate = ChatTemplate::make(
        "{% for m in messages %}<{{ m.role }}>{{ m.content | trim }}{{ '!' ~ m.content[0] }}</>{% endfor %}");
    ASSERT_TRUE(chatTemplate);
    auto out = chatTemplate.value().renderMarked({{"user", " ab "}, {"assistant", "c"}}, false);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out.value().text, "<user>ab! </><assistant>c!c</>");
    using R = RenderedText::Range;
    // "ab" (trimmed), " " (the first character), "c", "c".
    EXPECT_THAT(out.value().messageText, ::testing::ElementsAre(R{6, 8}, R{9, 10}, R{24, 25}, R{26, 27}));
}

} // namespace
} // namespace talvora::keldrin
