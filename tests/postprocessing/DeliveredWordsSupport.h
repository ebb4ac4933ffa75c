#pragma once

// Whole-chain measurement of ordinary sentences: each one through the rule chain as the controller runs
// it, into an editor, a chat and a terminal (where mentions and commands are made of the delivered
// text), in the three shapes a transcript comes in. Basic cleanup and smart cleanup falling back deliver
// the rules' text; smart cleanup with a faithful model delivers what the model was sent.
#include "postprocessing/CleanupCorpusSupport.h"
#include "postprocessing/LiteralTokenFormatter.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::cleanupcorpus {

// A sentence in sentence case: lower case, with a capital opening each sentence; marks kept.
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

struct DeliveredFigures {
    size_t sentences = 0;
    // One line per shape, context and cleanup: "as written, chat, basic: 4026/4027".
    std::string table;
    // One entry for each sentence that lost or changed words, with where.
    std::string report;
    // The most sentences any one shape, context and cleanup changed.
    size_t worst = 0;
};

inline DeliveredFigures measureDelivered(const std::vector<std::string>& sentences) {
    const std::pair<const char*, std::string (*)(std::string_view)> shapes[] = {
        {"as written", [](std::string_view s) { return std::string(s); }},
        {"lower case, no marks", [](std::string_view s) { return analyserShape(s); }},
        {"sentence case", [](std::string_view s) { return sentenceCase(s); }},
    };
    const std::pair<const char*, AppWritingContext> contexts[] = {
        {"editor", AppWritingContext::Document},
        {"chat", AppWritingContext::WorkChat},
        {"terminal", AppWritingContext::CodeOrTerminal}};
    const char* const cleanups[] = {"basic", "smart, no model", "smart with a model"};
    DeliveredFigures figures;
    figures.sentences = sentences.size();
    std::ostringstream table;
    std::ostringstream report;
    for (const auto& [shapeName, shape] : shapes) {
        size_t kept[3][3] = {};
        for (const auto& written : sentences) {
            const std::string sentence = shape(written);
            const auto words = comparedWords(sentence);
            const RuleChain::Outcome outcome = RuleChain::run(sentence, EmojiPolicy::Never, {});
            const bool delivers = !outcome.cancelled && !outcome.onlyFillers;
            for (size_t c = 0; c < 3; ++c) {
                const auto context = contexts[c].second;
                const std::string rules =
                    delivers ? LiteralTokenFormatter::format(outcome.basicText, context) : "";
                // A faithful model answers with what it was sent.
                const std::string model =
                    delivers ? LiteralTokenFormatter::format(outcome.smartInput, context) : "";
                const std::string delivered[3] = {rules, rules, model};
                for (size_t m = 0; m < 3; ++m) {
                    if (comparedWords(delivered[m]) == words) {
                        ++kept[m][c];
                        continue;
                    }
                    if (m == 1) continue; // the same text as basic cleanup's, reported there
                    report << "  [" << shapeName << ", " << contexts[c].first << ", " << cleanups[m] << "] "
                           << sentence << "\n    -> " << delivered[m] << "\n";
                }
            }
        }
        for (size_t m = 0; m < 3; ++m)
            for (size_t c = 0; c < 3; ++c) {
                table << "  " << shapeName << ", " << contexts[c].first << ", " << cleanups[m] << ": "
                      << kept[m][c] << "/" << sentences.size() << "\n";
                figures.worst = std::max(figures.worst, sentences.size() - kept[m][c]);
            }
    }
    figures.table = table.str();
    figures.report = report.str();
    return figures;
}

} // namespace talvora::cleanupcorpus
