#pragma once

#include "foundation/Result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

// A compiled regular expression in ICU syntax and semantics (Unicode properties, look-behind,
// back-references, leftmost-first alternation, "$1" replacement templates). Texts are UTF-8; match
// positions are byte offsets into the text. Compile once and reuse: a Regex is immutable and may be
// used from several threads at once.
struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false; // ^ and $ at line breaks
    bool dotMatchesLineBreaks = false;
};

class Regex {
public:
    using Options = RegexOptions;

    struct Range {
        size_t begin = 0;
        size_t end = 0;
        size_t length() const { return end - begin; }
    };

    struct Match {
        Range range;
        // Capture groups 1...n; absent for a group that did not take part in the match.
        std::vector<std::optional<Range>> groups;

        std::string_view text(std::string_view subject) const {
            return subject.substr(range.begin, range.length());
        }
        std::optional<std::string_view> group(size_t index, std::string_view subject) const;
    };

    static Result<Regex> make(std::string_view pattern, Options options = {});
    // For patterns written in the program: a bad one is a programming error and aborts.
    static Regex compile(std::string_view pattern, Options options = {});

    bool isMatch(std::string_view text) const; // anywhere in the text
    bool isFullMatch(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text, size_t fromByte = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // How much matching work a bounded search may still do. A unit is a fixed number of steps of the
    // matching engine (well under a millisecond), so the outcome does not depend on the machine or its
    // load. One budget may be shared by several searches.
    struct WorkBudget {
        std::uint64_t units = 0;
    };
    // For patterns that come from outside the program, where one may backtrack for ever ("(a|aa)+$" on
    // a long run of "a"): the matches, or an error once the search has spent the budget. The work done
    // is taken from the budget either way.
    Result<std::vector<Match>> allMatchesWithin(std::string_view text, WorkBudget& budget) const;
    // Replaces every match; the template may use $0...$9 and \$ for a literal dollar. The text between
    // the matches is kept byte for byte.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

    // The literal text as a pattern that matches exactly it.
    static std::string escape(std::string_view literal);
    // The literal text as a replacement template that inserts exactly it.
    static std::string escapeTemplate(std::string_view literal);

    const std::string& pattern() const { return pattern_; }

private:
    struct Compiled;
    Regex(std::string pattern, std::shared_ptr<const Compiled> compiled)
        : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace talvora
