// The meetings list (Meetings/index.json). Properties: no crash, bounded time; an index that is not a
// list of records is moved aside byte for byte, and one with unreadable records has a copy kept byte for
// byte; the store's own rewrite (after a change) loads again to the same meetings, keeps the unreadable
// records as they were, and encodes the same way twice.

#include "fuzz/FuzzSupport.h"

#include "Meetings/MeetingStore.h"
#include "foundation/Uuid.h"

#include <filesystem>

using namespace talvora;
namespace fs = std::filesystem;

namespace {

// The copies of the index kept beside it.
std::vector<fs::path> keptCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("index.json.damaged-"))
            copies.push_back(entry.path());
    return copies;
}

} // namespace

// The index within its limit (32 MiB and eight times its length), read here and by the store, and the
// meetings made of it; the input held here, by the replay and as read.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + 2 * (32 * fuzz::kMiB + 8 * size) + 4 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const fs::path root = fuzz::freshFolder();
    const fs::path meetings = root / "Meetings";
    fuzz::writeFile(meetings / "index.json", input);

    const auto decoded = MeetingStore::decodeIndex(input);
    std::vector<MeetingSession> loaded;
    {
        MeetingStore store(root);
        loaded = store.sessions();
        const auto copies = keptCopies(meetings);
        if (!decoded) {
            fuzz::check(loaded.empty(), "an unreadable index gave meetings");
            fuzz::check(copies.size() == 1, "an unreadable index was not moved aside");
            fuzz::checkKeptAside(copies[0], input, "meetings index");
            fuzz::check(!fs::exists(meetings / "index.json"), "an unreadable index stayed in place");
        } else {
            fuzz::check(loaded == decoded->sessions, "the store loaded other meetings than the index holds");
            fuzz::check(copies.size() == (decoded->unreadable.empty() ? 0u : 1u),
                        "a copy of an index with unreadable records was not kept exactly once");
            if (!copies.empty()) fuzz::checkKeptAside(copies[0], input, "meetings index");
        }
        // A change makes the store write the index itself.
        store.deleteSession(Uuid::random());
        fuzz::check(!store.saveProblem(),
                    "the store could not write its index: " + store.saveProblem().value_or(""));
    }

    const std::string written = fuzz::readFile(meetings / "index.json");
    const auto again = MeetingStore::decodeIndex(written);
    fuzz::check(again.ok(), "the index the store wrote does not read");
    fuzz::check(again->sessions == loaded, "meetings changed through a write and a new start");
    if (decoded)
        fuzz::check(again->unreadable == decoded->unreadable,
                    "unreadable records were not kept as they were");
    auto encoded = MeetingStore::encodeIndex(again->sessions, again->unreadable);
    fuzz::check(encoded.ok() && *encoded == written, "the index encoding is not stable");
    MeetingStore reopened(root);
    fuzz::check(reopened.sessions() == loaded, "meetings changed after a new start");
    if (decoded)
        fuzz::check(keptCopies(meetings).size() == (decoded->unreadable.empty() ? 0u : 1u),
                    "a new start kept another copy of the same unreadable records");
    return 0;
}
