#pragma once

// Whole-chain measurement of ordinary sentences: each one through the rule chain as the controller runs
// it, into an editor, a chat and a terminal (where mentions and commands are made of the delivered
// text), in the three shapes a transcript comes in. Basic cleanup and smart cleanup falling back deliver
// the rules' text; smart cleanup with a faithful model delivers what the model was sent.
#include "postprocessing/CleanupCorpusSupport.h"
#include "postprocessing/LiteralTokenFormatter.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvora::cleanupcorpus {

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
    const char* const cleanups[] = {"basic", "smart, no model", "smart with a model"};
    DeliveredFigures figures;
    figures.sentences = sentences.size();
    std::ostringstream table;
    std::ostringstream report;
    for (const Shape& shape : kShapes) {
        size_t kept[3][3] = {};
        for (const auto& written : sentences) {
            const std::string sentence = shape.make(written);
            const auto words = comparedWords(sentence);
            const RuleChain::Outcome outcome = RuleChain::run(sentence, EmojiPolicy::Never, {});
            const bool delivers = !outcome.cancelled && !outcome.onlyFillers;
            for (size_t c = 0; c < 3; ++c) {
                const auto context = kDestinations[c].context;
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
                    report << "  [" << shape.name << ", " << kDestinations[c].name << ", " << cleanups[m]
                           << "] " << sentence << "\n    -> " << delivered[m] << "\n";
                }
            }
        }
        for (size_t m = 0; m < 3; ++m)
            for (size_t c = 0; c < 3; ++c) {
                table << "  " << shape.name << ", " << kDestinations[c].name << ", " << cleanups[m] << ": "
                      << kept[m][c] << "/" << sentences.size() << "\n";
                figures.worst = std::max(figures.worst, sentences.size() - kept[m][c]);
            }
    }
    figures.table = table.str();
    figures.report = report.str();
    return figures;
}

} // namespace talvora::cleanupcorpus
