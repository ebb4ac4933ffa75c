// The dictionary and snippet lists stored in the settings, and the merge of a backup into them. The
// input up to its first NUL byte is the stored dictionary list, the rest the stored snippet list; each is
// also read as a backup's list and imported. A stored list that cannot be read in full is first copied
// aside byte for byte; after a write, the stored list reads back whole.

#include "fuzz/FuzzSupport.h"

#include "foundation/Json.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SettingsStore.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SnippetStore.h"
#include "services/BackupArchive.h"

using namespace talvora;

namespace {

Data dataOf(std::string_view text) { return Data(text.begin(), text.end()); }

// How many elements the stored list has, when it is a JSON array at all.
std::optional<size_t> elementCount(std::string_view text) {
    auto parsed = readStoredJson(text);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    return parsed->size();
}

// A stored list that lost elements on reading was copied aside first, byte for byte.
void checkNothingLost(const SettingsStore& defaults, std::string_view stored, size_t readable,
                      const std::optional<std::string>& keptAs, const char* what) {
    const auto count = elementCount(stored);
    if (count && *count == readable) return;
    fuzz::check(keptAs.has_value(), std::string(what) + ": a list read in part was not kept aside");
    auto copy = defaults.dataValue(*keptAs);
    fuzz::check(copy && *copy == dataOf(stored), std::string(what) + ": the copy kept aside differs");
}

template <class T, class Decode> std::vector<T> backupItems(std::string_view text, Decode decode) {
    std::vector<T> items;
    auto parsed = readStoredJson(text);
    if (!parsed || !parsed->is_array()) return items;
    for (const auto& element : *parsed) {
        if (auto item = decode(element)) items.push_back(std::move(*item));
    }
    return items;
}

} // namespace

// Each list within its limit, read one at a time; the input held here, by the replay, as the stored
// values and as the stores read them.
extern "C" std::size_t TalvoraFuzzMemoryAllowance(std::size_t size) {
    return fuzz::kMemoryAllowanceBase + kStoredJsonLimits.maxMemory +
           kStoredJsonLimits.maxMemoryPerByte * size + 6 * size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogs();
    fuzz::Deadline deadline(size);
    const std::string input = fuzz::bytesOf(data, size);
    const auto [dictionaryText, snippetText] = fuzz::splitAtNul(input);
    ManualScheduler main;
    const Date now = main.wallNow();

    SettingsStore defaults;
    const DictionaryStoreKeys keys;
    defaults.set(keys.storage, dataOf(dictionaryText));
    defaults.set(SnippetStore::kStorageKey, dataOf(snippetText));

    const auto incomingEntries = backupItems<DictionaryEntry>(dictionaryText, &DictionaryEntry::fromJson);
    const auto incomingSnippets = backupItems<Snippet>(
        snippetText, [now](const Json& element) { return Snippet::fromJson(element, now); });

    bool dictionaryWritten = false;
    {
        DictionaryStore dictionary(defaults, main);
        checkNothingLost(defaults, dictionaryText, dictionary.entries().size(),
                         dictionary.unreadableValueKeptAs(), "dictionary");
        const size_t before = dictionary.entries().size();
        const auto summary = dictionary.importEntries(incomingEntries);
        fuzz::check(summary.added + summary.skipped == static_cast<int>(incomingEntries.size()),
                    "dictionary import: added and skipped do not add up to the incoming entries");
        fuzz::check(dictionary.entries().size() == before + static_cast<size_t>(summary.added),
                    "dictionary import: the list did not grow by the entries added");
        dictionaryWritten = summary.added > 0;
        if (dictionary.addManual("fuzz term", now)) dictionaryWritten = true;
        (void)dictionary.activeTerms();
        dictionary.recordUsage("a fuzz term in a sentence");
    }
    if (dictionaryWritten) {
        DictionaryStore reread(defaults, main);
        fuzz::check(!reread.unreadableValueKeptAs(), "dictionary: the list the store wrote reads as damaged");
    }

    bool snippetsWritten = false;
    {
        SnippetStore snippets(defaults, main);
        checkNothingLost(defaults, snippetText, snippets.snippets().size(), snippets.unreadableValueKeptAs(),
                         "snippets");
        const size_t before = snippets.snippets().size();
        const auto summary = snippets.importSnippets(incomingSnippets);
        fuzz::check(summary.added + summary.skipped == static_cast<int>(incomingSnippets.size()),
                    "snippet import: added and skipped do not add up to the incoming snippets");
        fuzz::check(snippets.snippets().size() == before + static_cast<size_t>(summary.added),
                    "snippet import: the list did not grow by the snippets added");
        snippetsWritten = summary.added > 0;
        if (snippets.add("fuzz trigger", "fuzz expansion", now)) snippetsWritten = true;
        (void)snippets.expand("say fuzz trigger twice: fuzz trigger");
    }
    if (snippetsWritten) {
        SnippetStore reread(defaults, main);
        fuzz::check(!reread.unreadableValueKeptAs(), "snippets: the list the store wrote reads as damaged");
    }

    // The merge rules on their own: existing items stay first and unchanged.
    const auto merged = BackupArchive::mergeDictionary(incomingEntries, incomingEntries);
    fuzz::check(merged.entries.size() == incomingEntries.size() && merged.summary.added == 0,
                "merging a dictionary into itself added entries");
    return 0;
}
