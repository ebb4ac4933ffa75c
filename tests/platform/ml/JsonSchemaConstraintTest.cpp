// Guided generation of JSON: the byte automaton of a schema (tables of documents it takes, prefixes it
// waits on and texts it refuses), the schemas it refuses to build, and the token layer: its masks equal
// a token-by-token check, and generation from random logits always ends in a document that parses and
// validates against the schema, on a synthetic vocabulary and on the GPT-2 byte-level one.
#include "platform/ml/JsonSchemaConstraint.h"

#include "KeldrinCore/BpeTokenizer.h"
#include "foundation/Json.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace talvora {
namespace {

// The schema the meeting notes are generated with, as the application sends it.
const char* kMeetingNotesSchema =
    R"({"type":"object","properties":{)"
    R"("title":{"type":"string","description":"A concise 3 to 7 word title naming what the meeting was about"},)"
    R"("summary":{"type":"string","description":"A neutral 2 to 4 sentence summary of what was discussed"},)"
    R"("keyPoints":{"type":"array","items":{"type":"string"},"description":"The most important points raised, each a short standalone phrase"},)"
    R"("decisions":{"type":"array","items":{"type":"string"},"description":"Concrete decisions the participants agreed on, or an empty list if none"},)"
    R"("actionItems":{"type":"array","items":{"type":"string"},"description":"Action items or follow-up tasks, each starting with a verb, or an empty list if none"}},)"
    R"("required":["title","summary","keyPoints","decisions","actionItems"],"additionalProperties":false})";

// Every kind nested in another: enums with awkward values, numbers, booleans, arrays of objects and
// of arrays with item bounds.
const char* kNestedSchema =
    R"({"type":"object","properties":{)"
    R"("mode":{"type":"string","enum":["low","lower","high","a\"b","é",""]},)"
    R"("count":{"type":"integer"},)"
    R"("score":{"type":"number"},)"
    R"("tasks":{"type":"array","minItems":1,"maxItems":3,"items":{"type":"object","properties":{)"
    R"("name":{"type":"string"},"done":{"type":"boolean"},)"
    R"("grid":{"type":"array","maxItems":2,"items":{"type":"array","minItems":1,"maxItems":2,"items":{"type":"number"}}}},)"
    R"("required":["name","done","grid"]}},)"
    R"("empty":{"type":"object"}},)"
    R"("required":["mode","count"],"additionalProperties":false})";

enum class Outcome { Complete, Prefix, Rejected };

struct ByteCase {
    std::string text;
    Outcome outcome;
};

std::shared_ptr<const JsonSchemaGrammar> grammarOf(const std::string& schema,
                                                   const JsonGrammarLimits& limits = {}) {
    auto grammar = JsonSchemaGrammar::make(schema, limits);
    EXPECT_TRUE(grammar.ok()) << (grammar.ok() ? "" : grammar.error().message);
    return grammar.ok() ? grammar.value() : nullptr;
}

void expectCases(const std::string& schema, const std::vector<ByteCase>& cases,
                 const JsonGrammarLimits& limits = {}) {
    auto grammar = grammarOf(schema, limits);
    ASSERT_TRUE(grammar);
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(schema + " <- " + c.text);
        auto state = grammar->initialState();
        const bool taken = grammar->advance(state, c.text);
        switch (c.outcome) {
        case Outcome::Complete:
            EXPECT_TRUE(taken);
            EXPECT_TRUE(grammar->complete(state));
            break;
        case Outcome::Prefix:
            EXPECT_TRUE(taken);
            EXPECT_FALSE(grammar->complete(state));
            break;
        case Outcome::Rejected: EXPECT_FALSE(taken); break;
        }
    }
}

constexpr Outcome C = Outcome::Complete;
constexpr Outcome P = Outcome::Prefix;
constexpr Outcome R = Outcome::Rejected;

TEST(JsonSchemaGrammarTest, StringsTakeUtf8AndJsonEscapes) {
    expectCases(R"({"type":"string"})", {
                                            {R"("")", C},
                                            {R"("plain text, with: {braces} [and] 'quotes'")", C},
                                            {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", C},
                                            {R"("\" \\ \/ \b \f \n \r \t")", C},
                                            {R"("\u00e9\u0000\uFFFF")", C},
                                            {R"("\ud83d\ude00")", C},
                                            {"\"ab", P},
                                            {"\"\xC3", P},
                                            {"\"\xF0\x9F\x98", P},
                                            {R"("\)", P},
                                            {R"("\u00)", P},
                                            {R"("\ud83d)", P},
                                            {R"("\ud83d\)", P},
                                            {"abc", R},
                                            {R"( "a")", R},
                                            {R"("a"b)", R},
                                            {R"("a" )", R},
                                            {"\"\x01\"", R},
                                            {"\"a\nb\"", R},
                                            {"\"\xC3(\"", R},        // a lead byte without its continuation
                                            {"\"\xA9\"", R},         // a continuation byte alone
                                            {"\"\xC0\xAF\"", R},     // over-long form
                                            {"\"\xED\xA0\x80\"", R}, // a surrogate written as UTF-8
                                            {"\"\xF4\x90\x80\x80\"", R}, // above U+10FFFF
                                            {"\"\xFF\"", R},
                                            {R"("\x")", R},
                                            {R"("\u12g4")", R},
                                            {R"("\udc00")", R},  // second half of a pair alone
                                            {R"("\ud83dx")", R}, // first half alone
                                            {R"("\ud83d\n")", R},
                                            {R"("\ud83d\u0041")", R},
                                        });
}

TEST(JsonSchemaGrammarTest, StringLengthBoundLeavesRoomToClose) {
    JsonGrammarLimits limits;
    limits.maxStringBytes = 4;
    expectCases(R"({"type":"string"})",
                {
                    {R"("abcd")", C},
                    {"\"ab\xC3\xA9\"", C},
                    {R"("ab\n")", C},
                    {R"("abcde)", R},
                    {"\"abc\xC3", R},   // the character would not fit
                    {R"("abc\)", R},    // neither would the escape
                    {R"("\u00e9")", R}, // a \u escape keeps room for a surrogate pair
                },
                limits);
    limits.maxStringBytes = 12;
    expectCases(R"({"type":"string"})", {{R"("\ud83d\ude00")", C}, {R"("a\u00e9)", R}}, limits);
}

TEST(JsonSchemaGrammarTest, EnumsAndBooleansTakeOnlyTheirValues) {
    expectCases(R"({"type":"string","enum":["low","lower","high","a\"b",""]})", {
                                                                                    {R"("low")", C},
                                                                                    {R"("lower")", C},
                                                                                    {R"("high")", C},
                                                                                    {R"("a\"b")", C},
                                                                                    {R"("")", C},
                                                                                    {R"("lo)", P},
                                                                                    {R"("low)", P},
                                                                                    {R"("lo")", R},
                                                                                    {R"("lowe")", R},
                                                                                    {R"("lowest")", R},
                                                                                    {R"("hig")", R},
                                                                                    {R"("x)", R},
                                                                                    {R"(low)", R},
                                                                                    {R"("low" )", R},
                                                                                });
    expectCases(R"({"enum":["only"]})", {{R"("only")", C}, {R"("onl)", P}, {R"("Only")", R}});
    expectCases(
        R"({"type":"boolean"})",
        {{"true", C}, {"false", C}, {"tru", P}, {"True", R}, {"truee", R}, {"null", R}, {"\"true\"", R}});
}

TEST(JsonSchemaGrammarTest, NumbersFollowJsonWithBoundedDigits) {
    expectCases(R"({"type":"integer"})", {
                                             {"0", C},
                                             {"-12", C},
                                             {"123456789012345", C},
                                             {"-", P},
                                             {"01", R},
                                             {"1.5", R},
                                             {"1e3", R},
                                             {"+1", R},
                                             {"--1", R},
                                             {"1234567890123456", R},
                                             {"12 ", R},
                                         });
    expectCases(R"({"type":"number"})", {
                                            {"0", C},
                                            {"-0.5", C},
                                            {"3.25e-10", C},
                                            {"1E+2", C},
                                            {"12.", P},
                                            {"1e", P},
                                            {"1e+", P},
                                            {"-", P},
                                            {".5", R},
                                            {"1.e3", R},
                                            {"1e123", R},
                                            {"00", R},
                                            {"1.2.3", R},
                                            {"0.1234567890123456", R},
                                        });
}

TEST(JsonSchemaGrammarTest, ObjectsWritePropertiesInDeclaredOrder) {
    const std::string schema =
        R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a","b"],"additionalProperties":false})";
    expectCases(schema, {
                            {R"({"a":"x","b":1})", C},
                            {R"({"a": "x", "b": 12})", C},
                            {R"({"a":"x","b":1)", P},
                            {R"({"a":"x","b":)", P},
                            {R"({"b":1,"a":"x"})", R},
                            {R"({"a":"x"})", R},
                            {R"({"a":"x","b":1,"c":2})", R},
                            {R"({ "a":"x","b":1})", R},
                            {R"({"a":  "x")", R},
                            {R"({"a" :"x")", R},
                            {R"({"a":"x","b":1 })", R},
                            {R"({"a":"x","b":1} )", R},
                            {"{\"a\":\"x\",\"b\":1}\n", R},
                            {R"({"a":"x","b":1}})", R},
                        });
    expectCases(R"({"type":"object"})", {{"{}", C}, {"{", P}, {R"({"a":1})", R}});
    // A property name that needs escaping is written escaped.
    expectCases(R"({"type":"object","properties":{"say \"hi\"":{"type":"boolean"}}})",
                {{R"({"say \"hi\"":true})", C}, {R"({"say "hi"":true})", R}});
}

TEST(JsonSchemaGrammarTest, ArraysCountTheirOwnItems) {
    expectCases(R"({"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":3})",
                {
                    {"[1]", C},
                    {"[1, 2,3]", C},
                    {"[", P},
                    {"[1,", P},
                    {"[]", R},
                    {"[1,2,3,4]", R},
                    {"[1,]", R},
                    {"[,", R},
                    {"[ 1]", R},
                    {"[1 ]", R},
                });
    // The inner arrays' counts do not disturb the outer one's.
    expectCases(
        R"({"type":"array","maxItems":2,"items":{"type":"array","minItems":1,"maxItems":2,"items":{"type":"integer"}}})",
        {
            {"[[1,2],[3,4]]", C},
            {"[]", C},
            {"[[1],[2]]", C},
            {"[[]]", R},
            {"[[1,2,3]]", R},
            {"[[1],[2],[3]]", R},
        });
    JsonGrammarLimits limits;
    limits.maxArrayItems = 2;
    expectCases(R"({"type":"array","items":{"type":"boolean"}})",
                {{"[true,false]", C}, {"[true,false,true]", R}}, limits);
}

TEST(JsonSchemaGrammarTest, NestedDocumentsOfEveryKind) {
    expectCases(
        kNestedSchema,
        {
            {R"({"mode":"lower","count":-3,"score":2.5e1,"tasks":[{"name":"x","done":true,"grid":[[1],[2.5,3]]}],"empty":{}})",
             C},
            {R"({"mode": "", "count": 0, "score": 0, "tasks": [{"name": "", "done": false, "grid": []}, {"name": "y", "done": true, "grid": [[0]]}], "empty": {}})",
             C},
            {R"({"mode":"é","count":1,"score":1,"tasks":[{"name":"x","done":true,"grid":[)", P},
            {R"({"mode":"low","count":1,"score":1,"tasks":[],"empty":{}})", R},
            {R"({"mode":"low","count":1,"score":1,"tasks":[{"name":"x","done":true,"grid":[]}]})", R},
            {R"({"mode":"low","count":1.5)", R},
        });
    // The document of a lone number ends where the output ends.
    expectCases(R"({"type":"number"})", {{"12", C}, {"12}", R}, {"12,", R}});
}

TEST(JsonSchemaGrammarTest, RefusesWhatItCannotGenerate) {
    struct Case {
        std::string schema;
        std::string mention; // part of the message
    };
    std::string deep = R"({"type":"string"})";
    for (int i = 0; i < 40; ++i) deep = R"({"type":"object","properties":{"a":)" + deep + "}}";
    const std::vector<Case> cases = {
        {"{", "not valid JSON"},
        {"[]", "must be an object"},
        {R"({"type":"null"})", "\"null\""},
        {R"({"type":["string","null"]})", "one type"},
        {R"({"description":"no type"})", "needs a \"type\""},
        {R"({"anyOf":[{"type":"string"}]})", "needs a \"type\""},
        {R"({"type":"string","maxLength":5})", "\"maxLength\""},
        {R"({"type":"string","pattern":"a+"})", "\"pattern\""},
        {R"({"type":"object","properties":{"a":{"type":"string","format":"date"}}})", "/properties/a"},
        {R"({"type":"object","properties":{"a":{"type":"string"}},"required":["b"]})", "\"b\""},
        {R"({"type":"object","additionalProperties":{"type":"string"}})", "additionalProperties"},
        {R"({"type":"object","$ref":"#"})", "\"$ref\""},
        {R"({"type":"array"})", "\"items\""},
        {R"({"type":"array","items":{"type":"string"},"minItems":5,"maxItems":2})", "minItems"},
        {R"({"type":"array","items":{"type":"string"},"minItems":-1})", "non-negative"},
        {R"({"type":"array","items":{"type":"string"},"minItems":100})", "minItems"},
        {R"({"type":"array","items":{"type":"string"},"uniqueItems":true})", "uniqueItems"},
        {R"({"enum":[1,2]})", "strings"},
        {R"({"enum":[]})", "non-empty"},
        {R"({"type":"integer","enum":[1]})", "only supported for strings"},
        {deep, "too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema.substr(0, 120));
        auto grammar = JsonSchemaGrammar::make(c.schema);
        ASSERT_FALSE(grammar.ok());
        EXPECT_EQ(grammar.error().domain, JsonSchemaGrammar::kErrorDomain);
        EXPECT_EQ(grammar.error().code, JsonSchemaGrammar::UnsupportedSchema);
        EXPECT_NE(grammar.error().message.find(c.mention), std::string::npos) << grammar.error().message;
    }
}

// The token layer

struct Vocabulary {
    std::string name;
    ConstraintVocabulary tokens;
};

// Single bytes, UTF-8 pieces (whole and split), pieces that span structure, white space, special and
// end tokens, and a duplicate.
Vocabulary syntheticVocabulary() {
    Vocabulary v{"synthetic", {}};
    auto& t = v.tokens.tokenBytes;
    for (int b = 0; b < 256; ++b) t.push_back(std::string(1, static_cast<char>(b)));
    for (const char* piece : {"\":",          "\":\"",        "\",\"",
                              "\"},{\"",      "},{",          "\"}",
                              "\"]",          "\"]}",         "[\"",
                              "{\"",          "\":[",         "\": \"",
                              "\", \"",       "\"],\"",       "\"], \"",
                              "\\\"",         "\\n",          "\\u",
                              "00e9",         "\\ud83d",      "\\ude00",
                              "\"\\",         "true",         "false",
                              "fal",          "se",           "tr",
                              "ue",           "-1",           "0.",
                              "12",           "345",          "1e",
                              "E+",           "e-",           ".5",
                              "1,",           "2]",           "3}",
                              "  ",           "\n",           " \n",
                              "\t",           "\xC3\xA9",     "\xE2\x82",
                              "\x82\xAC",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                              "\xF0\x9F",     "\x98\x80",     "\xED\xA0\x80",
                              "\xC0\xAF",     "caf\xC3",      "title",
                              "\"title\":\"", "summary",      "\"keyPoints\":[\"",
                              "decisions",    "actionItems",  " the",
                              "Hello",        " meeting",     "\"low",
                              "high\"",       "lower",        "\"mode\":",
                              "count",        "\":-",         "\"tasks\":[{\"",
                              "grid\":[[",    "]]",           "]],",
                              "}],",          "{}",           "\":{}",
                              "\":{}}",       "\"\"",         "\"é\"",
                              "a\\\"b"})
        t.push_back(piece);
    t.push_back("\":\""); // the same bytes as another token
    v.tokens.specialTokens.push_back(static_cast<std::int32_t>(t.size()));
    t.push_back("<|im_start|>");
    v.tokens.endTokens.push_back(static_cast<std::int32_t>(t.size()));
    t.push_back("<|im_end|>");
    v.tokens.endTokens.push_back(static_cast<std::int32_t>(t.size()));
    t.push_back("");
    return v;
}

std::filesystem::path sourceDir() {
#ifdef TALVORA_SOURCE_DIR
    return TALVORA_SOURCE_DIR;
#else
    return ".";
#endif
}

// The GPT-2 vocabulary as bytes: its tokens are written in the byte-level alphabet.
const Vocabulary& gpt2Vocabulary() {
    static const Vocabulary vocabulary = [] {
        Vocabulary v{"gpt2", {}};
        std::ifstream in(sourceDir() / "tests" / "data" / "gpt2-bpe" / "encoder.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto encoder = json::parse(text.str());
        if (!encoder || !encoder->is_object()) {
            ADD_FAILURE() << "cannot read the GPT-2 vocabulary";
            return v;
        }
        std::map<std::string, char> byteOf;
        for (int b = 0; b < 256; ++b)
            byteOf[keldrin::BpeTokenizer::byteLevelCharacter(static_cast<std::uint8_t>(b))] =
                static_cast<char>(b);
        v.tokens.tokenBytes.resize(encoder->size());
        for (const auto& [token, id] : encoder->items()) {
            std::string bytes;
            for (std::size_t i = 0; i < token.size();) {
                std::size_t length = 1;
                const auto lead = static_cast<unsigned char>(token[i]);
                if (lead >= 0xC0) length = lead >= 0xE0 ? 3 : 2;
                bytes += byteOf.at(token.substr(i, length));
                i += length;
            }
            v.tokens.tokenBytes.at(id.get<std::size_t>()) = token == "<|endoftext|>" ? "" : bytes;
            if (token == "<|endoftext|>") v.tokens.endTokens.push_back(id.get<std::int32_t>());
        }
        return v;
    }();
    return vocabulary;
}

// A validator for the schemas above, independent of the automaton: the value has the schema's type,
// an object holds exactly its properties in their declared order, arrays keep their item bounds and an
// enum's value is one of its values.
std::string validate(const OrderedJson& schema, const OrderedJson& value, const JsonGrammarLimits& limits,
                     const std::string& where = "") {
    if (schema.contains("enum")) {
        for (const auto& option : schema["enum"])
            if (value == option) return "";
        return where + ": not one of the enum's values";
    }
    const std::string type = schema["type"];
    if (type == "string") return value.is_string() ? "" : where + ": not a string";
    if (type == "boolean") return value.is_boolean() ? "" : where + ": not a boolean";
    if (type == "integer") return value.is_number_integer() ? "" : where + ": not an integer";
    if (type == "number") return value.is_number() ? "" : where + ": not a number";
    if (type == "array") {
        if (!value.is_array()) return where + ": not an array";
        const std::size_t minItems = schema.value("minItems", 0u);
        const std::size_t maxItems =
            std::min<std::size_t>(schema.value("maxItems", 1000000u), limits.maxArrayItems);
        if (value.size() < minItems || value.size() > maxItems) return where + ": item count out of bounds";
        for (std::size_t i = 0; i < value.size(); ++i) {
            std::string error = validate(schema["items"], value[i], limits, where + "/" + std::to_string(i));
            if (!error.empty()) return error;
        }
        return "";
    }
    if (type == "object") {
        if (!value.is_object()) return where + ": not an object";
        const OrderedJson properties = schema.value("properties", OrderedJson::object());
        std::vector<std::string> declared, written;
        for (const auto& property : properties.items()) declared.push_back(property.key());
        for (const auto& property : value.items()) written.push_back(property.key());
        if (declared != written) return where + ": properties differ from the declared ones";
        for (const auto& property : properties.items()) {
            std::string error =
                validate(property.value(), value[property.key()], limits, where + "/" + property.key());
            if (!error.empty()) return error;
        }
        return "";
    }
    return where + ": unknown type " + type;
}

// An upper bound on a document's length in bytes, from the schema and the limits.
std::size_t maxDocumentBytes(const OrderedJson& schema, const JsonGrammarLimits& limits) {
    if (schema.contains("enum")) {
        std::size_t longest = 0;
        for (const auto& option : schema["enum"]) longest = std::max(longest, option.dump().size());
        return longest;
    }
    const std::string type = schema["type"];
    if (type == "string") return 2 + limits.maxStringBytes;
    if (type == "boolean") return 5;
    if (type == "integer") return 1 + limits.maxIntegerDigits;
    if (type == "number")
        return 5 + limits.maxIntegerDigits + limits.maxFractionDigits + limits.maxExponentDigits;
    if (type == "array") {
        const std::size_t maxItems =
            std::min<std::size_t>(schema.value("maxItems", 1000000u), limits.maxArrayItems);
        return 2 + maxItems * (2 + maxDocumentBytes(schema["items"], limits));
    }
    std::size_t total = 2;
    const OrderedJson properties = schema.value("properties", OrderedJson::object());
    for (const auto& property : properties.items())
        total += 4 + OrderedJson(property.key()).dump().size() + maxDocumentBytes(property.value(), limits);
    return total;
}

// The mask a token-by-token check gives.
TokenMask bruteForceMask(const JsonSchemaConstraint& constraint, const JsonSchemaConstraint::State& state) {
    TokenMask mask(constraint.vocabulary().size());
    for (std::size_t id = 0; id < mask.size(); ++id) {
        auto next = state;
        if (constraint.advance(next, static_cast<std::int32_t>(id))) mask.set(id);
    }
    return mask;
}

struct Generation {
    std::string text;
    bool ended = false;
};

// Greedy decoding over fresh random logits at each step; `checkEvery` compares the mask with the
// token-by-token check at every n-th step.
Generation generate(const JsonSchemaConstraint& constraint, std::uint64_t seed, std::size_t stepBound,
                    std::size_t checkEvery) {
    std::mt19937_64 random(seed);
    std::normal_distribution<float> logit(0.0f, 1.0f);
    Generation out;
    auto state = constraint.initialState();
    TokenMask mask;
    for (std::size_t step = 0; step < stepBound; ++step) {
        constraint.allowed(state, mask);
        EXPECT_FALSE(mask.empty()) << "no way on after " << out.text;
        if (mask.empty()) return out;
        if (checkEvery != 0 && step % checkEvery == 0) {
            TokenMask expected = bruteForceMask(constraint, state);
            EXPECT_EQ(mask, expected) << "mask differs after " << out.text;
            if (mask != expected) return out;
        }
        std::int32_t best = -1;
        float bestLogit = 0;
        for (std::size_t id = 0; id < mask.size(); ++id) {
            const float value = logit(random);
            if (mask.test(id) && (best < 0 || value > bestLogit)) {
                best = static_cast<std::int32_t>(id);
                bestLogit = value;
            }
        }
        if (constraint.vocabulary().isEnd(best)) {
            EXPECT_TRUE(constraint.complete(state));
            out.ended = true;
            return out;
        }
        EXPECT_TRUE(constraint.advance(state, best));
        out.text += constraint.vocabulary().bytes(best);
    }
    return out;
}

struct PropertyCase {
    std::string name;
    std::string schema;
};

const std::vector<PropertyCase>& propertyCases() {
    static const std::vector<PropertyCase> cases = {
        {"meeting notes", kMeetingNotesSchema},
        {"nested", kNestedSchema},
        {"array of strings", R"({"type":"array","items":{"type":"string"},"minItems":2})"},
        {"string", R"({"type":"string"})"},
        {"number", R"({"type":"number"})"},
        {"enum", R"({"type":"string","enum":["low","lower","high","a\"b","é",""]})"},
    };
    return cases;
}

// Small bounds, so that documents often reach them.
JsonGrammarLimits smallLimits() {
    JsonGrammarLimits limits;
    limits.maxStringBytes = 48;
    limits.maxArrayItems = 4;
    return limits;
}

void checkGeneratedDocuments(const Vocabulary& vocabulary, const std::vector<PropertyCase>& cases,
                             const JsonGrammarLimits& limits, int seeds, std::size_t checkEvery) {
    auto index = JsonTokenIndex::make(vocabulary.tokens);
    ASSERT_TRUE(index.ok()) << index.error().message;
    for (const PropertyCase& c : cases) {
        auto constraint = JsonSchemaConstraint::make(c.schema, index.value(), limits);
        ASSERT_TRUE(constraint.ok()) << constraint.error().message;
        const OrderedJson schema = *json::parseOrdered(c.schema);
        // Each token adds at least one byte; the end token is one more step.
        const std::size_t stepBound = maxDocumentBytes(schema, limits) + 2;
        for (int seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(vocabulary.name + ", " + c.name + ", seed " + std::to_string(seed));
            Generation generation =
                generate(**constraint, static_cast<std::uint64_t>(seed), stepBound, checkEvery);
            ASSERT_TRUE(generation.ended) << "no end within " << stepBound << " steps: " << generation.text;
            std::optional<OrderedJson> document = json::parseOrdered(generation.text);
            ASSERT_TRUE(document) << "not JSON: " << generation.text;
            EXPECT_EQ(validate(schema, *document, limits), "") << generation.text;
        }
    }
}

TEST(JsonSchemaConstraintTest, RandomGenerationGivesValidDocumentsOnASyntheticVocabulary) {
    checkGeneratedDocuments(syntheticVocabulary(), propertyCases(), smallLimits(), 30, 1);
}

TEST(JsonSchemaConstraintTest, RandomGenerationGivesValidDocumentsOnTheGpt2Vocabulary) {
    ASSERT_FALSE(gpt2Vocabulary().tokens.tokenBytes.empty());
    checkGeneratedDocuments(gpt2Vocabulary(), propertyCases(), smallLimits(), 4, 5);
}

TEST(JsonSchemaConstraintTest, RandomMeetingNotesEndWithinTheDefaultBounds) {
    ASSERT_FALSE(gpt2Vocabulary().tokens.tokenBytes.empty());
    checkGeneratedDocuments(gpt2Vocabulary(), {propertyCases().front()}, JsonGrammarLimits{}, 1, 97);
}

TEST(JsonSchemaConstraintTest, EndOnlyWhenCompleteAndSpecialTokensNever) {
    Vocabulary v = syntheticVocabulary();
    auto constraint = JsonSchemaConstraint::make(R"({"type":"boolean"})", v.tokens);
    ASSERT_TRUE(constraint.ok()) << constraint.error().message;
    const JsonSchemaConstraint& c = **constraint;
    const std::int32_t special = v.tokens.specialTokens[0];
    auto state = c.initialState();
    TokenMask mask = c.allowed(state);
    EXPECT_FALSE(mask.test(static_cast<std::size_t>(special)));
    for (std::int32_t end : v.tokens.endTokens) EXPECT_FALSE(mask.test(static_cast<std::size_t>(end)));
    EXPECT_FALSE(c.advance(state, v.tokens.endTokens[0]));
    EXPECT_FALSE(c.advance(state, special));
    EXPECT_FALSE(c.advance(state, -1));
    EXPECT_FALSE(c.advance(state, static_cast<std::int32_t>(v.tokens.tokenBytes.size())));
    EXPECT_EQ(state, c.initialState());

    auto tokenOf = [&](const std::string& bytes) {
        auto at = std::find(v.tokens.tokenBytes.begin(), v.tokens.tokenBytes.end(), bytes);
        return static_cast<std::int32_t>(at - v.tokens.tokenBytes.begin());
    };
    ASSERT_TRUE(c.advance(state, tokenOf("tr")));
    ASSERT_TRUE(c.advance(state, tokenOf("ue")));
    EXPECT_TRUE(c.complete(state));
    mask = c.allowed(state);
    TokenMask ends(mask.size());
    for (std::int32_t end : v.tokens.endTokens) ends.set(static_cast<std::size_t>(end));
    EXPECT_EQ(mask, ends);
    EXPECT_TRUE(c.advance(state, v.tokens.endTokens[1]));
}

TEST(JsonSchemaConstraintTest, TokensSpanStructureAndSplitCharacters) {
    Vocabulary v = syntheticVocabulary();
    auto constraint = JsonSchemaConstraint::make(
        R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"array","items":{"type":"string"}}}})",
        v.tokens);
    ASSERT_TRUE(constraint.ok()) << constraint.error().message;
    const JsonSchemaConstraint& c = **constraint;
    auto tokenOf = [&](const std::string& bytes) {
        auto at = std::find(v.tokens.tokenBytes.begin(), v.tokens.tokenBytes.end(), bytes);
        EXPECT_NE(at, v.tokens.tokenBytes.end()) << bytes;
        return static_cast<std::int32_t>(at - v.tokens.tokenBytes.begin());
    };
    auto state = c.initialState();
    for (const char* piece : {"{\"", "a", "\":\"", "caf\xC3", "\xA9", " ", "\xE2\x82", "\xAC", "\\n", "\",\"",
                              "b", "\":[", "\"", "\xF0\x9F", "\x98\x80", "\"]", "}"}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(c.allowed(state), bruteForceMask(c, state));
        ASSERT_TRUE(c.allowed(state).test(static_cast<std::size_t>(tokenOf(piece))));
        ASSERT_TRUE(c.advance(state, tokenOf(piece)));
    }
    EXPECT_TRUE(c.complete(state));

    // A character cut short, or continued wrongly, is refused.
    state = c.initialState();
    ASSERT_TRUE(c.advance(state, tokenOf("{\"")));
    ASSERT_TRUE(c.advance(state, tokenOf("a")));
    ASSERT_TRUE(c.advance(state, tokenOf("\":\"")));
    ASSERT_TRUE(c.advance(state, tokenOf("\xE2\x82")));
    TokenMask mask = c.allowed(state);
    EXPECT_FALSE(mask.test(static_cast<std::size_t>(tokenOf("\"}"))));
    EXPECT_FALSE(mask.test(static_cast<std::size_t>(tokenOf("\xC3\xA9"))));
    EXPECT_TRUE(mask.test(static_cast<std::size_t>(tokenOf("\xAC"))));
    EXPECT_FALSE(mask.test(static_cast<std::size_t>(tokenOf("\xED\xA0\x80"))));
}

TEST(JsonSchemaConstraintTest, RefusesAnUnusableVocabulary) {
    struct Case {
        std::string name;
        ConstraintVocabulary vocabulary;
    };
    const std::vector<Case> cases = {
        {"empty", {{}, {}, {0}}},
        {"no end token", {{"a", "b"}, {}, {}}},
        {"end token outside", {{"a", "b"}, {}, {2}}},
        {"special token outside", {{"a", "b"}, {-1}, {1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto index = JsonTokenIndex::make(c.vocabulary);
        ASSERT_FALSE(index.ok());
        EXPECT_EQ(index.error().code, JsonSchemaGrammar::InvalidVocabulary);
    }
}

} // namespace
} // namespace talvora
