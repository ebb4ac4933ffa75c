#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace talvora {

// Lets one recorder record at a time (key rows and the mouse button row alike) and tells the host
// whether any records, so it can pause the global shortcuts meanwhile.
//
// The recording is the process's: every window has an arbiter of its own for its recorders, made with
// forAnotherWindow() from the process's arbiter, and a recorder starting in one window ends the one
// recording in another. The host hears true whenever the recording recorder changes to another one or
// starts, and false only when no recorder of any window records any more.
//
// Each recorder joins with the function that ends its recording when another recorder takes over (or
// its window goes away); it must then stop without reporting back. Main thread only.
class ShortcutCaptureArbiter {
public:
    using Participant = int;

    explicit ShortcutCaptureArbiter(std::function<void(bool capturing)> onCaptureStateChange = {})
        : core_(std::make_shared<Core>()) {
        core_->onCaptureStateChange = std::move(onCaptureStateChange);
    }
    // An arbiter for one more window, over the same recording as `process`'s.
    static std::unique_ptr<ShortcutCaptureArbiter> forAnotherWindow(const ShortcutCaptureArbiter& process) {
        return std::unique_ptr<ShortcutCaptureArbiter>(new ShortcutCaptureArbiter(process.core_));
    }
    // The window is gone (it ended its recording when it was hidden): its recorders are forgotten.
    ~ShortcutCaptureArbiter() {
        for (Participant id : own_) {
            if (core_->active == id) core_->active.reset();
            core_->participants.erase(id);
        }
    }
    ShortcutCaptureArbiter(const ShortcutCaptureArbiter&) = delete;
    ShortcutCaptureArbiter& operator=(const ShortcutCaptureArbiter&) = delete;

    void setOnCaptureStateChange(std::function<void(bool capturing)> handler) {
        core_->onCaptureStateChange = std::move(handler);
    }

    Participant join(std::function<void()> interrupted) {
        const Participant id = core_->next++;
        core_->participants.emplace(id, std::move(interrupted));
        own_.insert(id);
        return id;
    }
    // A leaving participant that records ends the recording as if it had cleared its flag.
    void leave(Participant id) {
        if (!own_.contains(id)) return;
        if (core_->active == id) setCapturing(id, false);
        core_->participants.erase(id);
        own_.erase(id);
    }

    bool isCapturing(Participant id) const { return core_->active == id; }
    // Whether one of this window's recorders records.
    bool anyCapturing() const { return core_->active && own_.contains(*core_->active); }
    // Whether any recorder of any window records.
    bool anyWindowCapturing() const { return core_->active.has_value(); }

    // True: `id` records from now on; the recorder that recorded before, in whichever window, is
    // interrupted. False: the recording of `id` ended; a stale false from a recorder that no longer
    // records changes nothing.
    void setCapturing(Participant id, bool capturing) {
        Core& core = *core_;
        if (capturing) {
            if (core.active == id) return;
            const std::optional<Participant> previous = core.active;
            core.active = id;
            if (previous) interrupt(*previous);
            notify(true);
        } else {
            if (core.active != id) return;
            core.active.reset();
            notify(false);
        }
    }

    // The window closes or its content goes away: whatever of it records stops, and the host hears
    // false unless another window's recorder records, so the global shortcuts never stay paused for a
    // recording that is over and never resume under one that goes on.
    void endAll() {
        Core& core = *core_;
        if (core.active && own_.contains(*core.active)) interrupt(*std::exchange(core.active, std::nullopt));
        if (!core.active) notify(false);
    }

private:
    // The recording all the windows' arbiters share.
    struct Core {
        std::function<void(bool)> onCaptureStateChange;
        std::map<Participant, std::function<void()>> participants;
        std::optional<Participant> active;
        Participant next = 1;
    };

    explicit ShortcutCaptureArbiter(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    void interrupt(Participant id) {
        auto it = core_->participants.find(id);
        if (it != core_->participants.end() && it->second) {
            auto interrupted = it->second; // the handler may make the participant leave
            interrupted();
        }
    }
    void notify(bool capturing) {
        // A copy: the host may replace its handler while it runs.
        if (auto handler = core_->onCaptureStateChange) handler(capturing);
    }

    std::shared_ptr<Core> core_;
    std::set<Participant> own_;
};

} // namespace talvora
