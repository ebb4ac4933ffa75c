// The cost of guided generation's token mask at the size of a real instruct model's vocabulary
// (151,643 tokens, random but with realistic byte lengths: words with and without a leading space, CJK
// and other multi-byte text, pieces cut inside a character, punctuation runs that hold quotes and
// backslashes, digits and blanks), for the meeting notes' schema.
//
// Figures: building the vocabulary's index (once per model); the mask at a few typical states (inside a
// string's text, where most steps are; at a value's start; after an array item); and "Document", the
// mean mask time per step over all the states of a whole generated document ("us_per_step"), to set
// against a decode step of the model (tens of milliseconds). That document must read as meeting notes.
#include "Meetings/MeetingNotesGenerator.h"
#include "platform/ml/JsonSchemaConstraint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace talvora {
namespace {

constexpr std::size_t kVocabularySize = 151643;

std::string utf8(std::uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

ConstraintVocabulary syntheticVocabulary() {
    std::mt19937 random(7);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    ConstraintVocabulary v;
    auto& tokens = v.tokenBytes;
    for (int b = 0; b < 256; ++b) tokens.push_back(std::string(1, static_cast<char>(b)));
    const std::string punctuation = "{}[]()\":,.;!?<>=+-*/\\_'#@&|`~";
    while (tokens.size() < kVocabularySize - 3) {
        const int kind = uniform(0, 99);
        std::string token;
        if (kind < 55) { // a word, often with its leading space
            if (uniform(0, 9) < 6) token += ' ';
            const int length = std::min(15, 1 + std::geometric_distribution<int>(0.2)(random));
            for (int i = 0; i < length; ++i)
                token += static_cast<char>(uniform(0, 3) == 0 ? uniform('A', 'Z') : uniform('a', 'z'));
        } else if (kind < 70) { // CJK
            for (int i = uniform(1, 3); i > 0; --i)
                token += utf8(static_cast<std::uint32_t>(uniform(0x4E00, 0x9FFF)));
        } else if (kind < 75) { // a piece of a character
            std::string whole = utf8(static_cast<std::uint32_t>(uniform(0x4E00, 0x9FFF)));
            token = uniform(0, 1) ? whole.substr(0, uniform(1, 2))
                                  : whole.substr(static_cast<std::size_t>(uniform(1, 2)));
        } else if (kind < 85) { // accented and Cyrillic words
            if (uniform(0, 1)) token += ' ';
            for (int i = uniform(1, 6); i > 0; --i)
                token += utf8(
                    static_cast<std::uint32_t>(uniform(0, 1) ? uniform(0xC0, 0xFF) : uniform(0x410, 0x44F)));
        } else if (kind < 93) { // punctuation runs, some with quotes and backslashes
            for (int i = uniform(1, 4); i > 0; --i)
                token += punctuation[static_cast<std::size_t>(
                    uniform(0, static_cast<int>(punctuation.size()) - 1))];
        } else if (kind < 98) {
            for (int i = uniform(1, 3); i > 0; --i) token += static_cast<char>(uniform('0', '9'));
        } else {
            const char* blanks[] = {" ", "\n", "\t", "  "};
            for (int i = uniform(1, 16); i > 0; --i) token += blanks[uniform(0, 3)];
        }
        tokens.push_back(token);
    }
    v.specialTokens.push_back(static_cast<std::int32_t>(tokens.size()));
    tokens.push_back("<|im_start|>");
    v.endTokens.push_back(static_cast<std::int32_t>(tokens.size()));
    tokens.push_back("<|im_end|>");
    v.endTokens.push_back(static_cast<std::int32_t>(tokens.size()));
    tokens.push_back("<|endoftext|>");
    return v;
}

const ConstraintVocabulary& vocabulary() {
    static const ConstraintVocabulary v = syntheticVocabulary();
    return v;
}

const JsonSchemaConstraint& constraint() {
    static const std::shared_ptr<const JsonSchemaConstraint> c = [] {
        auto made = JsonSchemaConstraint::make(GeneratedMeetingNotes::schema().jsonSchema, vocabulary());
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().message.c_str());
            std::abort();
        }
        return made.value();
    }();
    return *c;
}

JsonSchemaConstraint::State stateAfter(const std::string& text) {
    auto state = constraint().initialState();
    if (!constraint().grammar().advance(state, text)) {
        std::fprintf(stderr, "not a prefix: %s\n", text.c_str());
        std::abort();
    }
    return state;
}

void BM_IndexBuild(benchmark::State& state) {
    const ConstraintVocabulary& v = vocabulary();
    for (auto _ : state) benchmark::DoNotOptimize(JsonTokenIndex::make(v));
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

void maskAt(benchmark::State& state, const std::string& prefix) {
    const auto at = stateAfter(prefix);
    TokenMask mask;
    for (auto _ : state) {
        constraint().allowed(at, mask);
        benchmark::DoNotOptimize(mask.words().data());
    }
    state.counters["allowed"] = static_cast<double>(mask.count());
}

void BM_MaskInStringText(benchmark::State& state) {
    maskAt(state, R"({"title":"Quarterly planning for the)");
}
BENCHMARK(BM_MaskInStringText)->Unit(benchmark::kMicrosecond);

void BM_MaskAtValueStart(benchmark::State& state) { maskAt(state, R"({"title":)"); }
BENCHMARK(BM_MaskAtValueStart)->Unit(benchmark::kMicrosecond);

void BM_MaskAfterArrayItem(benchmark::State& state) {
    maskAt(state, R"({"title":"a","summary":"b","keyPoints":["one")");
}
BENCHMARK(BM_MaskAfterArrayItem)->Unit(benchmark::kMicrosecond);

// The states of one whole document: greedy choices over random logits, which favour ending a string a
// little so that the document has a realistic shape.
std::vector<JsonSchemaConstraint::State> documentStates() {
    const JsonSchemaConstraint& c = constraint();
    std::mt19937 random(11);
    std::normal_distribution<float> logit(0.0f, 1.0f);
    std::vector<JsonSchemaConstraint::State> states;
    auto state = c.initialState();
    TokenMask mask;
    std::string text;
    for (int step = 0; step < 4000; ++step) {
        states.push_back(state);
        c.allowed(state, mask);
        std::int32_t best = -1;
        float bestLogit = 0;
        for (std::size_t id = 0; id < mask.size(); ++id) {
            if (!mask.test(id)) continue;
            const std::string& bytes = c.vocabulary().isEnd(static_cast<std::int32_t>(id))
                                           ? std::string()
                                           : c.vocabulary().bytes(static_cast<std::int32_t>(id));
            const float value = logit(random) + (bytes.find('"') != std::string::npos ? 2.5f : 0.0f);
            if (best < 0 || value > bestLogit) {
                best = static_cast<std::int32_t>(id);
                bestLogit = value;
            }
        }
        if (c.vocabulary().isEnd(best)) break;
        c.advance(state, best);
        text += c.vocabulary().bytes(best);
    }
    // What was measured must be a document the notes generator reads.
    if (!GeneratedMeetingNotes::fromJsonText(text)) {
        std::fprintf(stderr, "not a meeting notes document: %s\n", text.c_str());
        std::abort();
    }
    return states;
}

void BM_Document(benchmark::State& state) {
    static const std::vector<JsonSchemaConstraint::State> states = documentStates();
    TokenMask mask;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& at : states) {
            constraint().allowed(at, mask);
            benchmark::DoNotOptimize(mask.words().data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["steps"] = static_cast<double>(states.size());
    state.counters["us_per_step"] =
        seconds * 1e6 / (static_cast<double>(state.iterations()) * static_cast<double>(states.size()));
}
BENCHMARK(BM_Document)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace talvora

BENCHMARK_MAIN();
