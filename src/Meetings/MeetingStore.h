#pragma once

#include "Meetings/MeetingSession.h"
#include "foundation/Log.h"
#include "foundation/Signal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The one keeper of meeting records: the list in memory, mirrored after every change into
// "Meetings/index.json" under the application's data folder (one pretty-printed JSON array, keys sorted,
// rewritten whole and atomically), and one folder per meeting, named by its id, for its audio files.
// Main thread only.
//
// Nothing stored is lost to damage. Records of the index that cannot be read are left out of the list but
// written back unchanged, after the readable ones, with every later change; the first time such a record
// is found, a copy of the index is kept beside it. An index that is not a list of records at all is moved
// aside before the store starts empty. One that cannot be read, or moved aside, stays as it is and the
// store keeps its changes in memory only, saying so in saveProblem(). loadProblem() tells what was found.
class MeetingStore {
public:
    // `dataDirectory` is the folder that holds (or will hold) "Meetings". Loads the index at once.
    explicit MeetingStore(std::filesystem::path dataDirectory);
    MeetingStore(const MeetingStore&) = delete;
    MeetingStore& operator=(const MeetingStore&) = delete;

    // Every meeting in index order (a changed record keeps its place, a new one goes last).
    const std::vector<MeetingSession>& sessions() const { return sessions_.get(); }
    [[nodiscard]] Connection observeSessions(std::function<void(const std::vector<MeetingSession>&)> slot,
                                             bool fireNow = false);

    // A copy of the first record with that id.
    std::optional<MeetingSession> session(const Uuid& id) const;
    // Replaces the first record with the same id, or appends it; then rewrites the index.
    const MeetingSession& upsert(const MeetingSession& session);
    // Removes every record with that id and the meeting's folder; then rewrites the index.
    void deleteSession(const Uuid& id);
    // The meeting's folder, created (with "Meetings") when missing; returned even when creation failed.
    std::filesystem::path sessionDirectory(const Uuid& id);
    // The path of a file a record names, in the meeting's folder: only for one of the names this
    // application gives (meetingAudio::isOwnFileName); nothing for an absent, empty or foreign name.
    // Creates nothing.
    std::optional<std::filesystem::path> audioFile(const Uuid& id,
                                                   const std::optional<std::string>& fileName) const;

    std::filesystem::path meetingsDirectory() const { return dataDirectory_ / "Meetings"; }
    std::filesystem::path indexFile() const { return meetingsDirectory() / "index.json"; }

    // Why the stored index could not be loaded, and what was done with it; nothing when it loaded (or
    // did not exist yet).
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }
    // Why the last change could not be written to disk; nothing after a successful write.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    // What an index holds: the records that could be read, in file order, and the members that could
    // not, as they stand in the file.
    struct DecodedIndex {
        std::vector<MeetingSession> sessions;
        std::vector<Json> unreadable;
        // Why the first unreadable member could not be read.
        std::string firstProblem;
    };

    // The index's text for a list of meetings (and unreadable members to keep, after them); the list a
    // text holds, failing only when the text is not a list of records at all.
    static Result<std::string> encodeIndex(const std::vector<MeetingSession>& sessions,
                                           const std::vector<Json>& unreadable = {});
    static Result<DecodedIndex> decodeIndex(std::string_view text);

private:
    void load();
    void keepDamagedCopy(const std::string& contents, const DecodedIndex& decoded);
    void commit(std::vector<MeetingSession> list);
    void writeIndex(const std::vector<MeetingSession>& list);

    std::filesystem::path dataDirectory_;
    Published<std::vector<MeetingSession>> sessions_;
    // Index members that could not be read; written back as they are.
    std::vector<Json> unreadable_;
    // Set while an index that could not be read is still in place: writing would destroy it.
    std::optional<std::string> indexUnwritable_;
    std::optional<std::string> loadProblem_;
    std::optional<std::string> saveProblem_;
    Logger log_{"MeetingStore"};
};

} // namespace talvora
