#pragma once

// What the corpus tests of the basic cleanup share: how a sentence's words are compared, how a
// sentence is written the way the speech analyser writes it, and which rule of the chain changed it.
#include "postprocessing/LiteralTokenFormatter.h"
#include "postprocessing/RuleChain.h"
#include "postprocessing/SelfCorrectionResolver.h"
#include "postprocessing/TranscriptTidier.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::cleanupcorpus {

inline bool isPlainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
}

inline std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words as the reader compares them: without case or punctuation, filler words left out.
inline std::vector<std::string> comparedWords(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& word : splitWords(text)) {
        std::string key = SelfCorrectionResolver::normalize(word);
        const auto& fillers = TranscriptTidier::fillerWords;
        if (key.empty() || std::find(fillers.begin(), fillers.end(), key) != fillers.end()) continue;
        out.push_back(std::move(key));
    }
    return out;
}

// A sentence as the speech analyser writes it: lower case, no punctuation, apostrophes of contractions
// kept; a hyphen or dash between words is a space.
inline std::string analyserShape(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool kept = std::isalnum(u) || c == '\'';
        if (kept)
            out += static_cast<char>(std::tolower(u));
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    // Quotation marks written as apostrophes ('word') are no contractions.
    std::string cleaned;
    for (const auto& word : splitWords(out)) {
        std::string_view w = word;
        while (!w.empty() && w.front() == '\'') w.remove_prefix(1);
        while (!w.empty() && w.back() == '\'') w.remove_suffix(1);
        if (w.empty()) continue;
        if (!cleaned.empty()) cleaned += ' ';
        cleaned += w;
    }
    return cleaned;
}

// A sentence as a speech engine that writes sentence case gives it: the analyser's words, the first
// letter and the pronoun "I" in capitals, and a period at the end.
inline std::string sentenceCaseShape(std::string_view text) {
    std::string out;
    for (const auto& word : splitWords(analyserShape(text))) {
        std::string w = word;
        if (out.empty() || w == "i" || w.starts_with("i'"))
            w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        out += (out.empty() ? "" : " ") + w;
    }
    return out.empty() ? out : out + ".";
}

// A text in sentence case with its marks kept: lower case, a capital opening each sentence.
inline std::string sentenceCase(std::string_view text) {
    std::string out;
    bool opening = true;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += static_cast<char>(opening ? std::toupper(u) : std::tolower(u));
            opening = false;
            continue;
        }
        out += c;
        if (c == '.' || c == '!' || c == '?') opening = true;
    }
    return out;
}

// The shapes a dictation reaches the cleanup in.
struct Shape {
    const char* name;
    std::string (*make)(std::string_view);
};
inline std::string asWritten(std::string_view text) { return std::string(text); }
inline std::string lowerCaseWithoutMarks(std::string_view text) { return analyserShape(text); }
inline constexpr Shape kShapes[] = {{"as written", &asWritten},
                                    {"lower case without punctuation", &lowerCaseWithoutMarks},
                                    {"sentence case", &sentenceCaseShape}};

// The kind of application a dictation lands in: the controller turns spoken commands and mentions into
// tokens after the cleanup, in chats and terminals only.
struct Destination {
    const char* name;
    AppWritingContext context;
};
inline constexpr Destination kDestinations[] = {{"editor", AppWritingContext::Document},
                                                {"chat", AppWritingContext::WorkChat},
                                                {"terminal", AppWritingContext::CodeOrTerminal}};

// Whether the chain delivered every word of a sentence, in basic mode (and so in smart mode's fallback)
// and to the on-device model in smart mode; with a destination, after the controller's last step for it
// (a faithful model gives back what it was sent).
inline bool keepsEveryWord(std::string_view sentence, const RuleChain::Outcome& outcome,
                           const Destination* destination = nullptr) {
    if (outcome.cancelled || outcome.onlyFillers) return false;
    const auto words = comparedWords(sentence);
    auto delivered = [&](const std::string& text) {
        return destination ? LiteralTokenFormatter::format(text, destination->context) : text;
    };
    return comparedWords(delivered(outcome.basicText)) == words &&
           comparedWords(delivered(outcome.smartInput)) == words;
}

// Which rule of the chain changed the words: the first step whose text reads differently from the
// text it was given; inside the tidier, the first of its own steps.
inline std::string culprit(const std::string& input, const RuleChain::Outcome& outcome) {
    if (outcome.cancelled) return "self-correction (cancelled the dictation)";
    if (outcome.onlyFillers) return "tidy (only fillers)";
    std::string before = input;
    for (const auto& step : outcome.steps) {
        if (comparedWords(step.text) == comparedWords(before)) {
            before = step.text;
            continue;
        }
        if (step.rule != "tidy") return std::string(step.rule);
        using T = TranscriptTidier;
        const std::pair<const char*, std::string (*)(std::string_view)> inner[] = {
            {"tidy: whitespace", &T::normalizeWhitespace},           {"tidy: fillers", &T::removeFillers},
            {"tidy: repeated words", &T::collapseSafeRepeatedWords}, {"tidy: stutters", &T::repairStutters},
            {"tidy: punctuation", &T::normalizePunctuationSpacing},
        };
        for (const auto& [name, rule] : inner) {
            const std::string after = rule(before);
            if (comparedWords(after) != comparedWords(before)) return name;
            before = after;
        }
        return "tidy";
    }
    if (comparedWords(outcome.smartInput) != comparedWords(input)) return "spoken structure (smart input)";
    return "?";
}

// How many sentences the chain delivers with every word, and a line for each it does not, naming the
// rule that changed it.
struct KeptFigures {
    size_t sentences = 0;
    size_t kept = 0;
    std::string report;
    double share() const { return sentences == 0 ? 0 : 100.0 * double(kept) / double(sentences); }
};

inline KeptFigures measureKept(const std::vector<std::string>& sentences,
                               const Destination* destination = nullptr) {
    KeptFigures figures;
    std::ostringstream report;
    for (const auto& sentence : sentences) {
        ++figures.sentences;
        const RuleChain::Outcome outcome = RuleChain::run(sentence, EmojiPolicy::Never, {});
        if (keepsEveryWord(sentence, outcome, destination)) {
            ++figures.kept;
            continue;
        }
        const bool tokens = destination && keepsEveryWord(sentence, outcome);
        report << "  [" << (tokens ? "literal tokens" : culprit(sentence, outcome)) << "] " << sentence
               << "\n    -> "
               << (tokens ? LiteralTokenFormatter::format(outcome.basicText, destination->context)
                          : outcome.basicText)
               << "\n";
    }
    figures.report = report.str();
    return figures;
}

} // namespace talvora::cleanupcorpus
