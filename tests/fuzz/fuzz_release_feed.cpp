// The release feed and listing as the update server answers them, the notes shown from them and the
// rate-limit header of a refused listing. The whole input is read as the feed, as the listing, as a
// release's notes and as the header's value. Candidates come out in version order with dates that parse
// again, whatever the server wrote.

#include "fuzz/FuzzSupport.h"

#include "services/ReleaseLookup.h"
#include "services/ReleaseNotes.h"
#include "services/ReleaseVersions.h"

#include <cmath>
#include <cstdio>

using namespace talvora;

namespace {

// Any finite time the server names, however far off (the application's formatter takes every double).
std::string dayOf(Date date) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::floor(date.secondsSince1970));
    return text;
}

void checkReleases(const std::vector<Release>& releases) {
    const auto candidates = releaseCandidates(releases, dayOf);
    fuzz::check(candidates.size() <= releases.size(), "more candidates than releases");
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        fuzz::check(SemanticVersion::parse(candidate.release.tagName) == candidate.version,
                    "a candidate's version is not its tag's");
        fuzz::check(std::isfinite(candidate.publishedDate.secondsSince1970),
                    "a candidate's date is not finite");
        if (i > 0)
            fuzz::check(!(candidate.version < candidates[i - 1].version), "candidates out of version order");
    }
    (void)release_notes::aggregated(releases);
    for (const auto& release : releases) {
        if (auto notes = release_notes::body(release.body)) (void)release_notes::render(*notes);
    }
}

} // namespace

// The feed and the listing within their limit (32 MiB), one after the other, and the releases made of
// them; the input held here and by the replay.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + 2 * 32 * fuzz::kMiB + 4 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);

    if (auto feed = UpdateFeed::decode(input)) checkReleases(feed->releases);
    if (auto listing = decodeReleaseListing(input)) checkReleases(*listing);

    if (auto version = SemanticVersion::parse(input)) {
        fuzz::check(version->major >= 0 && version->minor >= 0 && version->patch >= 0,
                    "a negative version part");
        fuzz::check(!(*version < *version), "a version precedes itself");
    }
    if (auto date = parseInternetDateTime(input))
        fuzz::check(std::isfinite(date->secondsSince1970), "a time stamp reads as a non-finite time");

    const auto paragraphs = release_notes::render(input);
    size_t breaks = 0;
    for (char c : input) breaks += c == '\n';
    fuzz::check(paragraphs.size() >= breaks, "a line of the notes went missing");
    (void)release_notes::inlineRuns(input);
    if (auto notes = release_notes::body(input))
        fuzz::check(notes->size() <= input.size(), "the notes grew when they were trimmed");

    keldrin::HttpResponse refused;
    refused.status = 403;
    refused.headers["x-ratelimit-reset"] = input;
    (void)ReleaseLookup::rateLimitResetDescription(refused, dayOf);
    return 0;
}
