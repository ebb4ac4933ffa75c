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
// An index that exists but cannot be read or decoded is never overwritten: a damaged one is moved aside
// (loadProblem() says where) before the store starts empty; one that cannot be moved or read stays as it
// is and the store keeps its changes in memory only, saying so in saveProblem().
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

    std::filesystem::path meetingsDirectory() const { return dataDirectory_ / "Meetings"; }
    std::filesystem::path indexFile() const { return meetingsDirectory() / "index.json"; }

    // Why the stored index could not be loaded, and what was done with it; nothing when it loaded (or
    // did not exist yet).
    const std::optional<std::string>& loadProblem() const { return loadProblem_; }
    // Why the last change could not be written to disk; nothing after a successful write.
    const std::optional<std::string>& saveProblem() const { return saveProblem_; }

    // The index's text for a list of meetings, and the list a text holds (the error names the first
    // record that cannot be read).
    static Result<std::string> encodeIndex(const std::vector<MeetingSession>& sessions);
    static Result<std::vector<MeetingSession>> decodeIndex(std::string_view text);

private:
    void load();
    void commit(std::vector<MeetingSession> list);
    void writeIndex(const std::vector<MeetingSession>& list);

    std::filesystem::path dataDirectory_;
    Published<std::vector<MeetingSession>> sessions_;
    // Set while an index that could not be read is still in place: writing would destroy it.
    std::optional<std::string> indexUnwritable_;
    std::optional<std::string> loadProblem_;
    std::optional<std::string> saveProblem_;
    Logger log_{"MeetingStore"};
};

} // namespace talvora
