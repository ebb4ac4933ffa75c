#include "Meetings/MeetingSession.h"

#include "foundation/Text.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace talvora {

namespace {

// Reads `count` decimal digits at `pos`.
std::optional<int> digits(std::string_view text, size_t& pos, size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

// Blank for a speaker name: nothing but spaces and tabs (a line break counts as a character).
bool blankName(std::string_view name) {
    for (size_t pos = 0; pos < name.size();) {
        char32_t c = text::decodeUtf8(name, pos);
        if (!text::isWhitespaceOrNewline(c) || text::isNewline(c)) return false;
    }
    return true;
}

// Field readers for one object; the first failure is kept and names the field.
class Reader {
public:
    Reader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }

    const Json* required(const char* key) {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            fault(std::string("lacks \"") + key + "\"");
            return nullptr;
        }
        return &*it;
    }
    const Json* optional(const char* key) {
        auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }

    std::string string(const char* key) { return asString(required(key), key).value_or(""); }
    std::optional<std::string> optionalString(const char* key) { return asString(optional(key), key); }
    double number(const char* key) {
        const Json* value = required(key);
        if (!value) return 0;
        if (!value->is_number()) {
            fault(std::string("has a \"") + key + "\" that is not a number");
            return 0;
        }
        return value->get<double>();
    }
    Uuid uuid(const char* key) {
        std::string text = string(key);
        if (failed()) return {};
        if (auto id = Uuid::parse(text)) return *id;
        fault(std::string("has a \"") + key + "\" that is no UUID");
        return {};
    }
    std::vector<std::string> strings(const char* key) {
        std::vector<std::string> out;
        const Json* value = required(key);
        if (!value) return out;
        if (!value->is_array()) {
            fault(std::string("has a \"") + key + "\" that is not a list");
            return out;
        }
        for (const Json& element : *value) {
            if (!element.is_string()) {
                fault(std::string("has a \"") + key + "\" entry that is not a text");
                return out;
            }
            out.push_back(element.get<std::string>());
        }
        return out;
    }
    const Json* array(const char* key) {
        const Json* value = required(key);
        if (value && !value->is_array()) {
            fault(std::string("has a \"") + key + "\" that is not a list");
            return nullptr;
        }
        return value;
    }
    void fault(std::string what) {
        if (error_.empty()) error_ = where_ + " " + what;
    }

private:
    std::optional<std::string> asString(const Json* value, const char* key) {
        if (!value) return std::nullopt;
        if (!value->is_string()) {
            fault(std::string("has a \"") + key + "\" that is not a text");
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    const Json& object_;
    std::string where_;
    std::string error_;
};

bool finite(double value) { return std::isfinite(value); }

Json stringArray(const std::vector<std::string>& items) {
    Json array = Json::array();
    for (const auto& item : items) array.push_back(item);
    return array;
}

std::optional<MeetingNotes> readNotes(const Json& object, std::string& error) {
    if (!object.is_object()) {
        error = "has \"notes\" that are not an object";
        return std::nullopt;
    }
    Reader r(object, "has a notes object that");
    MeetingNotes notes;
    notes.title = r.string("title");
    notes.summary = r.string("summary");
    notes.keyPoints = r.strings("keyPoints");
    notes.decisions = r.strings("decisions");
    notes.actionItems = r.strings("actionItems");
    if (r.failed()) {
        error = r.error();
        return std::nullopt;
    }
    return notes;
}

std::optional<MeetingSegment> readSegment(const Json& object, size_t index, std::string& error) {
    std::string where = "has a transcript line " + std::to_string(index + 1) + " that";
    if (!object.is_object()) {
        error = where + " is not an object";
        return std::nullopt;
    }
    Reader r(object, where);
    MeetingSegment segment;
    segment.id = r.uuid("id");
    std::string speaker = r.string("speaker");
    if (!r.failed()) {
        if (auto known = meetingSpeaker(speaker))
            segment.speaker = *known;
        else
            r.fault("names the unknown speaker \"" + speaker + "\"");
    }
    segment.text = r.string("text");
    segment.start = r.number("start");
    segment.end = r.number("end");
    if (const Json* words = r.array("words")) {
        for (const Json& element : *words) {
            if (!element.is_object()) {
                r.fault("has a word that is not an object");
                break;
            }
            Reader w(element, where + " has a word that");
            TimedWord word{w.string("text"), w.number("start"), w.number("end")};
            if (w.failed()) {
                r.fault(w.error().substr(where.size() + 1));
                break;
            }
            segment.words.push_back(std::move(word));
        }
    }
    if (r.failed()) {
        error = r.error();
        return std::nullopt;
    }
    return segment;
}

} // namespace

const char* storedString(MeetingSpeaker speaker) { return speaker == MeetingSpeaker::you ? "you" : "others"; }

const char* storedString(MeetingStatus status) {
    switch (status) {
    case MeetingStatus::recording: return "recording";
    case MeetingStatus::processing: return "processing";
    case MeetingStatus::ready: return "ready";
    case MeetingStatus::failed: return "failed";
    }
    return "failed";
}

std::optional<MeetingSpeaker> meetingSpeaker(std::string_view stored) {
    for (MeetingSpeaker speaker : kAllMeetingSpeakers)
        if (stored == storedString(speaker)) return speaker;
    return std::nullopt;
}

std::optional<MeetingStatus> meetingStatus(std::string_view stored) {
    for (MeetingStatus status :
         {MeetingStatus::recording, MeetingStatus::processing, MeetingStatus::ready, MeetingStatus::failed})
        if (stored == storedString(status)) return status;
    return std::nullopt;
}

std::string MeetingSession::displayName(MeetingSpeaker speaker) const {
    auto entry = speakerNames.find(storedString(speaker));
    if (entry != speakerNames.end() && !blankName(entry->second)) return entry->second;
    return speaker == MeetingSpeaker::you ? "You" : "Others";
}

Result<Json> MeetingSession::toJson() const {
    // JSON has no form for these; writing null would make the whole index unreadable.
    auto notFinite = [](const char* what) {
        return fail(std::string("its ") + what + " is not a finite number");
    };
    if (!finite(createdAt.secondsSince1970)) return notFinite("creation time");
    if (!finite(durationSeconds)) return notFinite("duration");

    Json object = Json::object();
    object["id"] = id.string();
    object["createdAt"] = meetingTime::internetDateTime(createdAt);
    object["durationSeconds"] = durationSeconds;
    object["status"] = storedString(status);
    object["title"] = title;
    if (micAudioFileName) object["micAudioFileName"] = *micAudioFileName;
    if (systemAudioFileName) object["systemAudioFileName"] = *systemAudioFileName;
    Json lines = Json::array();
    for (const MeetingSegment& segment : segments) {
        if (!finite(segment.start) || !finite(segment.end)) return notFinite("transcript time");
        Json words = Json::array();
        for (const TimedWord& word : segment.words) {
            if (!finite(word.start) || !finite(word.end)) return notFinite("word time");
            words.push_back(Json{{"text", word.text}, {"start", word.start}, {"end", word.end}});
        }
        lines.push_back(Json{{"id", segment.id.string()},
                             {"speaker", storedString(segment.speaker)},
                             {"text", segment.text},
                             {"start", segment.start},
                             {"end", segment.end},
                             {"words", std::move(words)}});
    }
    object["segments"] = std::move(lines);
    if (notes) {
        object["notes"] = Json{{"title", notes->title},
                               {"summary", notes->summary},
                               {"keyPoints", stringArray(notes->keyPoints)},
                               {"decisions", stringArray(notes->decisions)},
                               {"actionItems", stringArray(notes->actionItems)}};
    }
    if (editedNotesMarkdown) object["editedNotesMarkdown"] = *editedNotesMarkdown;
    Json names = Json::object();
    for (const auto& [key, name] : speakerNames) names[key] = name;
    object["speakerNames"] = std::move(names);
    if (errorMessage) object["errorMessage"] = *errorMessage;
    if (noMeetingAudio) object["noMeetingAudio"] = true;
    return object;
}

Result<MeetingSession> MeetingSession::fromJson(const Json& object) {
    if (!object.is_object()) return fail(std::string("is not an object"));
    Reader r(object, "");
    MeetingSession session;
    session.id = r.uuid("id");
    std::string created = r.string("createdAt");
    if (!r.failed()) {
        if (auto date = meetingTime::parseInternetDateTime(created))
            session.createdAt = *date;
        else
            r.fault("has a \"createdAt\" that is no date and time");
    }
    session.durationSeconds = r.number("durationSeconds");
    std::string status = r.string("status");
    if (!r.failed()) {
        if (auto known = meetingStatus(status))
            session.status = *known;
        else
            r.fault("has the unknown status \"" + status + "\"");
    }
    session.title = r.string("title");
    session.micAudioFileName = r.optionalString("micAudioFileName");
    session.systemAudioFileName = r.optionalString("systemAudioFileName");
    session.editedNotesMarkdown = r.optionalString("editedNotesMarkdown");
    session.errorMessage = r.optionalString("errorMessage");
    // A note, not part of what makes the record: anything but true reads as not set.
    if (const Json* flag = r.optional("noMeetingAudio"); flag && flag->is_boolean())
        session.noMeetingAudio = flag->get<bool>();
    std::string error;
    if (const Json* lines = r.array("segments"); lines && !r.failed()) {
        for (size_t i = 0; i < lines->size() && error.empty(); ++i)
            if (auto segment = readSegment((*lines)[i], i, error))
                session.segments.push_back(std::move(*segment));
    }
    if (const Json* notes = r.optional("notes"); notes && !r.failed() && error.empty()) {
        session.notes = readNotes(*notes, error);
    }
    if (const Json* names = r.required("speakerNames"); names && !r.failed() && error.empty()) {
        if (!names->is_object()) r.fault("has \"speakerNames\" that are not an object");
        for (auto it = names->begin(); names->is_object() && it != names->end(); ++it) {
            if (!it->is_string()) {
                r.fault("has a speaker name that is not a text");
                break;
            }
            session.speakerNames[it.key()] = it->get<std::string>();
        }
    }
    if (!error.empty()) r.fault(error);
    if (r.failed()) {
        // Name the meeting when its id could be read.
        std::string who = session.id.isNil() ? "A meeting" : "The meeting " + session.id.string();
        return fail(who + r.error());
    }
    return session;
}

namespace meetingAudio {

namespace {
bool plainExtension(std::string_view extension) {
    if (extension.empty() || extension.size() > kMaxImportExtensionLength) return false;
    for (char c : extension) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}
} // namespace

bool isOwnFileName(std::string_view name) {
    if (name == kMicrophoneFileName || name == kSystemFileName) return true;
    const std::string_view prefix = kImportedPrefix;
    return name.starts_with(prefix) && plainExtension(name.substr(prefix.size()));
}

std::optional<std::string> importedFileName(const std::filesystem::path& source) {
    std::string extension = source.extension().string();
    if (!extension.empty()) extension.erase(0, 1); // the dot
    if (extension.empty()) extension = kDefaultImportExtension;
    if (!plainExtension(extension)) return std::nullopt;
    return kImportedPrefix + extension;
}

} // namespace meetingAudio

namespace meetingTime {

std::string internetDateTime(Date date) {
    using namespace std::chrono;
    const auto seconds =
        sys_seconds(std::chrono::seconds(static_cast<long long>(std::floor(date.secondsSince1970))));
    const auto day = floor<days>(seconds);
    const year_month_day ymd(day);
    const hh_mm_ss<std::chrono::seconds> time(seconds - day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<Date> parseInternetDateTime(std::string_view text) {
    using namespace std::chrono;
    size_t pos = 0;
    auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) return std::nullopt;
    auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) return std::nullopt;
    auto d = digits(text, pos, 2);
    if (!d || !expect(text, pos, 'T')) return std::nullopt;
    auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) return std::nullopt;
    auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) return std::nullopt;
    auto s = digits(text, pos, 2);
    if (!s) return std::nullopt;
    double fraction = 0;
    if (expect(text, pos, '.')) {
        double scale = 0.1;
        size_t first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (expect(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos++] == '-' ? -1 : 1;
        auto oh = digits(text, pos, 2);
        if (!oh || !expect(text, pos, ':')) return std::nullopt;
        auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offsetSeconds = sign * (*oh * 3600 + *om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    const long long daySeconds = static_cast<long long>(sys_days(ymd).time_since_epoch().count()) * 86400;
    return Date{static_cast<double>(daySeconds + *h * 3600 + *mi * 60 + *s - offsetSeconds) + fraction};
}

} // namespace meetingTime

} // namespace talvora
