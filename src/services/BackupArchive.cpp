#include "services/BackupArchive.h"

#include "foundation/Json.h"
#include "foundation/JsonReader.h"
#include "foundation/Text.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <string>

namespace talvora {

namespace {

// Composed, so that a term typed with a combining accent meets the same term with a precomposed one.
std::string mergeKey(std::string_view text) { return text::precomposed(text::lowercased(text::trimmed(text))); }

// Characters (code points) of valid UTF-8 text, which is what the JSON reader hands over.
size_t characterCount(std::string_view text) {
    if (text.size() <= BackupArchive::kMaxTextLength) return text.size();
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// A backup is a small document; anything nested deeper, or holding more values than its two full lists
// of items could (each an object of a dozen members), is not one and is refused while it is read.
constexpr size_t kMaxNesting = 16;
constexpr size_t kMaxValues = 2 * BackupArchive::kMaxItems * 16;

// A first pass over the document that builds nothing: the number of elements of each list of the
// top-level object, and its "format" and "version" as far as they are a string and an integer. It lets
// the reader refuse a file of countless tiny items before making a document of them all in memory.
class ListCounter final : public nlohmann::json_sax<Json> {
public:
    bool tooMany = false;
    std::optional<std::string> format;
    std::optional<std::int64_t> version;

    bool null() override { return element(); }
    bool boolean(bool) override { return element(); }
    bool number_integer(number_integer_t value) override {
        if (depth_ == 1 && key_ == "version") version = value;
        return element();
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && key_ == "version" && value <= static_cast<number_unsigned_t>(INT64_MAX))
            version = static_cast<std::int64_t>(value);
        return element();
    }
    bool number_float(number_float_t, const string_t&) override { return element(); }
    bool string(string_t& value) override {
        if (depth_ == 1 && key_ == "format") format = value;
        return element();
    }
    bool binary(binary_t&) override { return element(); }
    bool start_object(std::size_t) override {
        element();
        // Deeper than a backup goes: no need to read on (the document is refused after this pass).
        if (depth_ > kMaxNesting) return false;
        if (depth_ == 0) topIsObject_ = true;
        if (depth_ == 1) inList_ = false;
        ++depth_;
        return true;
    }
    bool key(string_t& value) override {
        if (depth_ == 1) key_ = value;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        element();
        if (depth_ > kMaxNesting) return false;
        if (depth_ == 1) {
            inList_ = topIsObject_;
            elements_ = 0;
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value begins at the current depth; counted when it is an element of a top-level list.
    bool element() {
        if (depth_ == 2 && inList_ && ++elements_ > BackupArchive::kMaxItems) tooMany = true;
        return true;
    }

    size_t depth_ = 0;
    bool topIsObject_ = false;
    bool inList_ = false;
    size_t elements_ = 0;
    std::string key_;
};

// Lists longer than kMaxItems were refused before the document was built.
std::optional<BackupArchive::ImportError> exceededLimit(const BackupArchive::Payload& payload) {
    auto tooLong = [](const std::string& text) { return characterCount(text) > BackupArchive::kMaxTextLength; };
    for (const auto& entry : payload.dictionary)
        if (tooLong(entry.term)) return BackupArchive::ImportError{BackupArchive::TextTooLong{}};
    for (const auto& snippet : payload.snippets)
        if (tooLong(snippet.trigger) || tooLong(snippet.expansion))
            return BackupArchive::ImportError{BackupArchive::TextTooLong{}};
    return std::nullopt;
}

std::string isoDate(Date date) {
    const std::time_t t = static_cast<std::time_t>(std::floor(date.secondsSince1970));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

// Exactly "yyyy-MM-ddTHH:mm:ssZ", the form the writer uses.
std::optional<Date> parseIsoDate(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 20) return std::nullopt;
    static constexpr const char* kShape = "dddd-dd-ddTdd:dd:ddZ";
    for (size_t i = 0; i < text.size(); ++i) {
        const char expected = kShape[i];
        const char c = text[i];
        if (expected == 'd' ? (c < '0' || c > '9') : c != expected) return std::nullopt;
    }
    auto number = [&text](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(5, 2) - 1;
    utc.tm_mday = number(8, 2);
    utc.tm_hour = number(11, 2);
    utc.tm_min = number(14, 2);
    utc.tm_sec = number(17, 2);
    if (utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 || utc.tm_min > 59 ||
        utc.tm_sec > 60)
        return std::nullopt;
    return Date{static_cast<double>(timegm(&utc))};
}

std::optional<std::int64_t> integerField(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return it->get<std::int64_t>();
}

Json entryJson(const DictionaryEntry& entry) {
    Json object = Json::object();
    object["id"] = entry.id.string();
    object["term"] = entry.term;
    object["source"] = std::string(DictionaryEntry::rawValue(entry.source));
    object["status"] = std::string(DictionaryEntry::rawValue(entry.status));
    object["isEnabled"] = entry.isEnabled;
    object["observationCount"] = entry.observationCount;
    object["starred"] = entry.starred;
    object["usageCount"] = entry.usageCount;
    object["createdAt"] = isoDate(entry.createdAt);
    object["updatedAt"] = isoDate(entry.updatedAt);
    return object;
}

Json snippetJson(const Snippet& snippet) {
    Json object = Json::object();
    object["id"] = snippet.id.string();
    object["trigger"] = snippet.trigger;
    object["expansion"] = snippet.expansion;
    object["isEnabled"] = snippet.isEnabled;
    object["usageCount"] = snippet.usageCount;
    object["createdAt"] = isoDate(snippet.createdAt);
    object["updatedAt"] = isoDate(snippet.updatedAt);
    return object;
}

std::optional<DictionaryEntry> entryFrom(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    DictionaryEntry entry;
    auto id = json::stringField(object, "id");
    auto term = json::stringField(object, "term");
    auto source = json::stringField(object, "source");
    auto status = json::stringField(object, "status");
    auto enabled = json::boolField(object, "isEnabled");
    auto observations = integerField(object, "observationCount");
    if (!id || !term || !source || !status || !enabled || !observations) return std::nullopt;
    auto uuid = Uuid::parse(*id);
    auto sourceValue = DictionaryEntry::sourceFromRaw(*source);
    auto statusValue = DictionaryEntry::statusFromRaw(*status);
    if (!uuid || !sourceValue || !statusValue) return std::nullopt;
    auto created = object.find("createdAt");
    auto updated = object.find("updatedAt");
    if (created == object.end() || updated == object.end()) return std::nullopt;
    auto createdAt = parseIsoDate(*created);
    auto updatedAt = parseIsoDate(*updated);
    if (!createdAt || !updatedAt) return std::nullopt;
    if (object.contains("starred")) {
        auto starred = json::boolField(object, "starred");
        if (!starred) return std::nullopt;
        entry.starred = *starred;
    }
    if (object.contains("usageCount")) {
        auto usage = integerField(object, "usageCount");
        if (!usage) return std::nullopt;
        entry.usageCount = *usage;
    }
    entry.id = *uuid;
    entry.term = *term;
    entry.source = *sourceValue;
    entry.status = *statusValue;
    entry.isEnabled = *enabled;
    entry.observationCount = *observations;
    entry.createdAt = *createdAt;
    entry.updatedAt = *updatedAt;
    return entry;
}

std::optional<Snippet> snippetFrom(const Json& object, Date readAt) {
    if (!object.is_object()) return std::nullopt;
    auto id = json::stringField(object, "id");
    auto trigger = json::stringField(object, "trigger");
    auto expansion = json::stringField(object, "expansion");
    if (!id || !trigger || !expansion) return std::nullopt;
    auto uuid = Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    Snippet snippet;
    snippet.id = *uuid;
    snippet.trigger = *trigger;
    snippet.expansion = *expansion;
    if (object.contains("isEnabled")) {
        auto enabled = json::boolField(object, "isEnabled");
        if (!enabled) return std::nullopt;
        snippet.isEnabled = *enabled;
    }
    if (object.contains("usageCount")) {
        auto usage = integerField(object, "usageCount");
        if (!usage) return std::nullopt;
        snippet.usageCount = *usage;
    }
    snippet.createdAt = readAt;
    snippet.updatedAt = readAt;
    for (auto [key, field] : {std::pair{"createdAt", &snippet.createdAt}, std::pair{"updatedAt", &snippet.updatedAt}}) {
        if (!object.contains(key)) continue;
        auto date = parseIsoDate(object.at(key));
        if (!date) return std::nullopt;
        *field = *date;
    }
    return snippet;
}

// The strict reading of the whole document; nothing when any part of it does not read.
std::optional<BackupArchive::Payload> readStrictly(const Json& document, Date readAt) {
    if (!document.is_object()) return std::nullopt;
    auto format = json::stringField(document, "format");
    auto version = integerField(document, "version");
    auto exported = document.find("exportedAt");
    auto dictionary = document.find("dictionary");
    auto snippets = document.find("snippets");
    if (!format || !version || exported == document.end() || dictionary == document.end() ||
        snippets == document.end() || !dictionary->is_array() || !snippets->is_array())
        return std::nullopt;
    auto exportedAt = parseIsoDate(*exported);
    if (!exportedAt) return std::nullopt;
    BackupArchive::Payload payload{*format, *version, *exportedAt, {}, {}};
    for (const auto& element : *dictionary) {
        auto entry = entryFrom(element);
        if (!entry) return std::nullopt;
        payload.dictionary.push_back(std::move(*entry));
    }
    for (const auto& element : *snippets) {
        auto snippet = snippetFrom(element, readAt);
        if (!snippet) return std::nullopt;
        payload.snippets.push_back(std::move(*snippet));
    }
    return payload;
}

} // namespace

std::string BackupArchive::message(const ImportError& error) {
    if (const auto* tooNew = std::get_if<TooNew>(&error))
        return "This backup was made by a newer version of Talvora (format " + std::to_string(tooNew->version) +
               "). Update Talvora and try again.";
    if (std::holds_alternative<NotABackup>(error)) return "That isn't a Talvora backup file.";
    if (std::holds_alternative<TooLarge>(error))
        return "That file is too large to be a Talvora backup (more than " + std::to_string(kMaxFileBytes >> 20) +
               " MB).";
    if (std::holds_alternative<TooManyItems>(error))
        return "That backup holds more than " + std::to_string(kMaxItems) +
               " words or snippets, more than Talvora can import.";
    if (std::holds_alternative<TextTooLong>(error))
        return "That backup holds a word or snippet longer than " + std::to_string(kMaxTextLength) +
               " characters, longer than Talvora can import.";
    return "That file couldn't be read. It may be damaged or not a Talvora backup.";
}

std::string BackupArchive::encode(const std::vector<DictionaryEntry>& dictionary, const std::vector<Snippet>& snippets,
                                  Date exportedAt) {
    // Json keeps object members sorted by key, which is the order the document lists them in.
    Json document = Json::object();
    Json entries = Json::array();
    for (const auto& entry : dictionary) entries.push_back(entryJson(entry));
    Json snippetArray = Json::array();
    for (const auto& snippet : snippets) snippetArray.push_back(snippetJson(snippet));
    document["dictionary"] = std::move(entries);
    document["exportedAt"] = isoDate(exportedAt);
    document["format"] = kFormat;
    document["snippets"] = std::move(snippetArray);
    document["version"] = kVersion;
    // Text from the clipboard or another application may hold bytes that are not UTF-8: written as
    // U+FFFD rather than failing the whole export.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<BackupArchive::Payload, BackupArchive::ImportError> BackupArchive::decode(std::string_view bytes, Date readAt) {
    if (bytes.size() > kMaxFileBytes) return fail(ImportError{TooLarge{}});
    ListCounter counter;
    if (!Json::sax_parse(bytes.begin(), bytes.end(), &counter)) return fail(ImportError{Unreadable{}});
    if (counter.tooMany) {
        // Said in the order a readable file would be judged: the marker, then the version.
        if (counter.format && *counter.format != kFormat) return fail(ImportError{NotABackup{}});
        if (counter.version && *counter.version >= 2) return fail(ImportError{TooNew{*counter.version}});
        return fail(ImportError{TooManyItems{}});
    }
    std::optional<Json> document =
        json::parse(bytes, {.maxDepth = kMaxNesting, .maxBytes = kMaxFileBytes, .maxValues = kMaxValues});
    if (document) {
        if (auto payload = readStrictly(*document, readAt)) {
            if (payload->format != kFormat) return fail(ImportError{NotABackup{}});
            if (payload->version >= 2) return fail(ImportError{TooNew{payload->version}});
            if (auto exceeded = exceededLimit(*payload)) return fail(std::move(*exceeded));
            return std::move(*payload);
        }
        if (document->is_object()) {
            auto format = document->find("format");
            if (format != document->end() && format->is_string() && format->get<std::string>() != kFormat)
                return fail(ImportError{NotABackup{}});
        }
    }
    return fail(ImportError{Unreadable{}});
}

std::string BackupArchive::suggestedFilename(Date date) {
    return "Talvora-" + date.localDayStamp() + "." + kExtension;
}

BackupArchive::DictionaryMerge BackupArchive::mergeDictionary(const std::vector<DictionaryEntry>& existing,
                                                              const std::vector<DictionaryEntry>& incoming) {
    DictionaryMerge merge{existing, {}};
    std::set<std::string> keys;
    for (const auto& entry : existing) keys.insert(mergeKey(entry.term));
    for (const auto& entry : incoming) {
        std::string key = mergeKey(entry.term);
        if (key.empty() || !keys.insert(key).second) {
            ++merge.summary.skipped;
            continue;
        }
        DictionaryEntry added = entry;
        added.id = Uuid::random();
        merge.entries.push_back(std::move(added));
        ++merge.summary.added;
    }
    return merge;
}

BackupArchive::SnippetMerge BackupArchive::mergeSnippets(const std::vector<Snippet>& existing,
                                                         const std::vector<Snippet>& incoming) {
    SnippetMerge merge{existing, {}};
    std::set<std::string> keys;
    for (const auto& snippet : existing) keys.insert(mergeKey(snippet.trigger));
    for (const auto& snippet : incoming) {
        std::string key = mergeKey(snippet.trigger);
        if (key.empty() || snippet.expansion.empty() || keys.count(key) > 0) {
            ++merge.summary.skipped;
            continue;
        }
        keys.insert(key);
        Snippet added = snippet;
        added.id = Uuid::random();
        merge.snippets.push_back(std::move(added));
        ++merge.summary.added;
    }
    return merge;
}

} // namespace talvora
