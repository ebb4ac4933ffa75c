#include "Meetings/MeetingStore.h"

#include "foundation/Files.h"

#include <system_error>

namespace fs = std::filesystem;

namespace talvora {

namespace {
// Hours of timed words per meeting add up; far more than any real index, far less than the memory.
constexpr size_t kMaxIndexBytes = size_t{1} << 30;
// A record nests five levels deep (list, meeting, lines, line, words); anything far deeper is not ours.
constexpr size_t kMaxNesting = 32;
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

Result<std::string> MeetingStore::encodeIndex(const std::vector<MeetingSession>& sessions) {
    Json array = Json::array();
    for (const MeetingSession& session : sessions) {
        Result<Json> object = session.toJson();
        if (!object)
            return fail("the meeting " + session.id.string() + " cannot be written: " + object.error());
        array.push_back(std::move(*object));
    }
    // Json keeps object keys sorted; texts that are not valid UTF-8 are written with U+FFFD in their place
    // rather than failing the whole list.
    return array.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<std::vector<MeetingSession>> MeetingStore::decodeIndex(std::string_view text) {
    std::optional<Json> document = json::parse(text);
    if (!document) return fail(std::string("it is not valid JSON"));
    if (json::nestedDeeperThan(*document, kMaxNesting)) return fail(std::string("it nests too deeply"));
    if (!document->is_array()) return fail(std::string("it is not a list of meetings"));
    std::vector<MeetingSession> sessions;
    sessions.reserve(document->size());
    for (const Json& element : *document) {
        Result<MeetingSession> session = MeetingSession::fromJson(element);
        if (!session) return fail(session.error());
        sessions.push_back(std::move(*session));
    }
    return sessions;
}

void MeetingStore::load() {
    const fs::path index = indexFile();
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
    Result<std::vector<MeetingSession>> decoded = decodeIndex(*bytes);
    if (decoded) {
        sessions_.setSilently(std::move(*decoded));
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
    Result<std::string> text = encodeIndex(list);
    Status written = text ? files::writeAtomically(indexFile(), *text, 0600) : Status(fail(text.error()));
    if (written) {
        saveProblem_.reset();
        return;
    }
    saveProblem_ = "Meetings could not be saved: " + written.error();
    log_.error("%s", saveProblem_->c_str());
}

} // namespace talvora
