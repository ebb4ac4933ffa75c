#include "Meetings/MeetingStore.h"

#include "foundation/Files.h"
#include "foundation/JsonReader.h"

#include <algorithm>
#include <set>

#include <system_error>

namespace fs = std::filesystem;

namespace talvora {

namespace {
// Hours of timed words per meeting add up; far more than any real index, far less than the memory.
constexpr size_t kMaxIndexBytes = size_t{1} << 30;
// A record nests five levels deep (list, meeting, lines, line, words); anything far deeper is not ours.
constexpr size_t kMaxNesting = 32;
// Read, an index as this store writes it takes three to five times its length (meetings of timed words,
// or many meetings without them); a list of countless tiny values would take 20 to 40 times. One that
// would take more than eight times is not ours; a small one is never refused for it.
constexpr json::Limits kIndexLimits{
    .maxDepth = kMaxNesting, .maxBytes = kMaxIndexBytes, .maxMemory = 32u << 20, .maxMemoryPerByte = 8};
} // namespace

MeetingStore::MeetingStore(fs::path dataDirectory) : dataDirectory_(std::move(dataDirectory)) { load(); }

Connection MeetingStore::observeSessions(std::function<void(const std::vector<MeetingSession>&)> slot,
                                         bool fireNow) {
    return sessions_.observe(std::move(slot), fireNow);
}

std::optional<MeetingSession> MeetingStore::session(const Uuid& id) const {
    for (const MeetingSession& s : sessions())
        if (s.id == id) return s;
    return std::nullopt;
}

const MeetingSession& MeetingStore::upsert(const MeetingSession& session) {
    std::vector<MeetingSession> list = sessions();
    size_t index = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == session.id) {
            index = i;
            break;
        }
    }
    if (index < list.size())
        list[index] = session;
    else
        list.push_back(session);
    commit(std::move(list));
    return sessions()[index];
}

void MeetingStore::deleteSession(const Uuid& id) {
    std::vector<MeetingSession> list = sessions();
    std::erase_if(list, [&](const MeetingSession& s) { return s.id == id; });
    // The id's text is the folder's whole name: it can name nothing outside "Meetings".
    std::error_code ignored;
    fs::remove_all(meetingsDirectory() / id.string(), ignored);
    commit(std::move(list));
}

fs::path MeetingStore::sessionDirectory(const Uuid& id) {
    fs::path folder = meetingsDirectory() / id.string();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) log_.error("cannot create the meeting folder %s: %s", folder.c_str(), error.message().c_str());
    return folder;
}

std::optional<fs::path> MeetingStore::audioFile(const Uuid& id,
                                                const std::optional<std::string>& fileName) const {
    if (!fileName || !meetingAudio::isOwnFileName(*fileName)) return std::nullopt;
    return meetingsDirectory() / id.string() / *fileName;
}

Result<std::string> MeetingStore::encodeIndex(const std::vector<MeetingSession>& sessions,
                                              const std::vector<Json>& unreadable) {
    Json array = Json::array();
    for (const MeetingSession& session : sessions) {
        Result<Json> object = session.toJson();
        if (!object)
            return fail("the meeting " + session.id.string() + " cannot be written: " + object.error());
        array.push_back(std::move(*object));
    }
    for (const Json& member : unreadable) array.push_back(member);
    // Json keeps object keys sorted; texts that are not valid UTF-8 are written with U+FFFD in their place
    // rather than failing the whole list.
    return array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<MeetingStore::DecodedIndex> MeetingStore::decodeIndex(std::string_view text) {
    auto document = json::read(text, kIndexLimits);
    if (!document) return fail("it " + std::string(json::describe(document.error())));
    if (!document->is_array()) return fail(std::string("it is not a list of meetings"));
    DecodedIndex decoded;
    decoded.sessions.reserve(document->size());
    for (Json& element : *document) {
        Result<MeetingSession> session = MeetingSession::fromJson(element);
        if (session) {
            decoded.sessions.push_back(std::move(*session));
            continue;
        }
        if (decoded.unreadable.empty()) decoded.firstProblem = session.error();
        decoded.unreadable.push_back(std::move(element));
    }
    return decoded;
}

void MeetingStore::load() {
    const fs::path index = indexFile();
    // Copies a killed writer left behind are of no use to anyone.
    files::removeStaleTemporaries(index);
    std::error_code error;
    if (!fs::exists(index, error) && !error) return;

    Result<std::string> bytes = files::read(index, kMaxIndexBytes);
    if (!bytes) {
        loadProblem_ = "The meetings list " + index.string() + " could not be read (" + bytes.error() +
                       "). It is left as it is, and changes to meetings are not saved until it can be read.";
        indexUnwritable_ = loadProblem_;
        log_.error("%s", loadProblem_->c_str());
        return;
    }
    Result<DecodedIndex> decoded = decodeIndex(*bytes);
    if (decoded) {
        if (!decoded->unreadable.empty()) keepDamagedCopy(*bytes, *decoded);
        unreadable_ = std::move(decoded->unreadable);
        sessions_.setSilently(std::move(decoded->sessions));
        return;
    }
    const std::string reason = decoded.error();
    Result<fs::path> keptAs = files::moveAside(index);
    if (keptAs) {
        loadProblem_ = "The meetings list could not be read (" + reason + "). It was kept as " +
                       keptAs->string() + ", and the list starts empty.";
    } else {
        loadProblem_ = "The meetings list " + index.string() + " could not be read (" + reason +
                       ") and could not be set aside (" + keptAs.error() +
                       "). It is left as it is, and changes to meetings are not saved until it is moved.";
        indexUnwritable_ = loadProblem_;
    }
    log_.error("%s", loadProblem_->c_str());
}

void MeetingStore::keepDamagedCopy(const std::string& contents, const DecodedIndex& decoded) {
    const size_t count = decoded.unreadable.size();
    std::string what = count == 1
                           ? "One meeting in the meetings list could not be read"
                           : std::to_string(count) + " meetings in the meetings list could not be read";
    what += " (" + decoded.firstProblem + "). ";
    what += count == 1 ? "It is kept in the list as it is" : "They are kept in the list as they are";

    // The unreadable records stay in the index, so this load finds them again at every start: a copy is
    // kept only when the earlier copies hold each of them already. They are read one at a time.
    std::vector<fs::path> earlierCopies;
    std::error_code error;
    const std::string prefix = indexFile().filename().string() + ".damaged-";
    for (fs::directory_iterator it(meetingsDirectory(), error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(prefix)) earlierCopies.push_back(it->path());
    std::set<std::string> uncopied;
    if (!earlierCopies.empty())
        for (const Json& member : decoded.unreadable) uncopied.insert(member.dump());
    for (const fs::path& copy : earlierCopies) {
        if (uncopied.empty()) break;
        Result<std::string> earlier = files::read(copy, kMaxIndexBytes);
        if (!earlier) continue;
        std::optional<Json> document = json::parse(*earlier, kIndexLimits);
        if (!document || !document->is_array()) continue;
        for (const Json& member : *document) uncopied.erase(member.dump());
    }
    if (!earlierCopies.empty() && uncopied.empty()) {
        loadProblem_ = what + ".";
    } else if (Result<fs::path> keptAs = files::copyAside(indexFile(), contents)) {
        loadProblem_ = what + ", and a copy of the list was kept as " + keptAs->string() + ".";
    } else {
        loadProblem_ = what + "; a copy of the list could not be kept (" + keptAs.error() + ").";
    }
    log_.error("%s", loadProblem_->c_str());
}

void MeetingStore::commit(std::vector<MeetingSession> list) {
    // Written first, so observers that look at saveProblem() see the outcome of this change.
    writeIndex(list);
    sessions_.set(std::move(list));
}

void MeetingStore::writeIndex(const std::vector<MeetingSession>& list) {
    if (indexUnwritable_) {
        saveProblem_ = indexUnwritable_;
        return;
    }
    std::error_code error;
    fs::create_directories(meetingsDirectory(), error);
    Result<std::string> text = encodeIndex(list, unreadable_);
    Status written = text ? files::writeAtomically(indexFile(), *text, 0600) : Status(fail(text.error()));
    if (written) {
        saveProblem_.reset();
        return;
    }
    saveProblem_ = "Meetings could not be saved: " + written.error();
    log_.error("%s", saveProblem_->c_str());
}

} // namespace talvora
