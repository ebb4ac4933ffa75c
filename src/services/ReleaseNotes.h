#pragma once

#include "services/ReleaseVersions.h"

#include <optional>
#include <string>
#include <vector>

namespace talvora::release_notes {

// The text shown when a release has no notes.
inline constexpr const char* kNoNotesText = "No release notes were published for this version.";

// A release's notes to show: trimmed, and cut before a line that starts with "## Download" (that section
// and everything after it are links for the web page). Nothing when no text is left.
std::optional<std::string> body(const std::optional<std::string>& releaseBody);

// The notes of several releases, given oldest first, as one text: newest first, one empty line between
// them, releases without notes left out. Nothing when none has notes.
std::optional<std::string> aggregated(const std::vector<Release>& releases);

// The notes' small markup: "## " and "### " headings, "- " bullets and "**bold**" runs; everything else
// is shown as written.
struct Run {
    std::string text;
    bool bold = false;
    bool operator==(const Run&) const = default;
};

struct Paragraph {
    enum class Kind { text, heading2, heading3, bullet };
    Kind kind = Kind::text;
    std::string marker; // "• " for a bullet; the text runs hang after it
    std::vector<Run> runs;
    bool operator==(const Paragraph&) const = default;
};

// One paragraph per line (every line break ends one; "\r\n" gives an empty line between its two parts),
// and one more, empty, after a final line break.
std::vector<Paragraph> render(const std::string& text);

// Plain and bold runs of one line: text between a pair of "**" is bold (even when empty); an unpaired
// "**" stays as written.
std::vector<Run> inlineRuns(const std::string& text);

} // namespace talvora::release_notes

namespace talvora {

// What the release-notes window shows: a title, a line under it, the rendered notes and whether the
// release's web page can be opened from it.
struct ReleaseNotesWindowContent {
    std::string title;
    std::string informativeText;
    std::vector<release_notes::Paragraph> paragraphs;
    bool offersWebPage = false;
};

// Shows the release-notes window and waits until it is closed.
class ReleaseNotesPresenter {
public:
    static constexpr int kOk = 0;
    static constexpr int kOpenWebPage = 1;
    virtual ~ReleaseNotesPresenter() = default;
    // kOk, kOpenWebPage, or -1 when the window was closed another way.
    virtual int runModal(const ReleaseNotesWindowContent& content) = 0;
};

} // namespace talvora
