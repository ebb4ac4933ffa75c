#pragma once

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace talvora {

// Lets one recorder of a window record at a time (key rows and the mouse button row alike) and tells
// the window's host whether any records, so it can pause the global shortcuts meanwhile.
//
// Each recorder joins with the function that ends its recording when another recorder takes over (or
// the window goes away); it must then stop without reporting back. The host hears true whenever the
// recording recorder changes to another one or starts, and false when none records any more.
class ShortcutCaptureArbiter {
public:
    using Participant = int;

    explicit ShortcutCaptureArbiter(std::function<void(bool capturing)> onCaptureStateChange = {})
        : onCaptureStateChange_(std::move(onCaptureStateChange)) {}

    void setOnCaptureStateChange(std::function<void(bool capturing)> handler) {
        onCaptureStateChange_ = std::move(handler);
    }

    Participant join(std::function<void()> interrupted) {
        const Participant id = next_++;
        participants_.emplace(id, std::move(interrupted));
        return id;
    }
    // A leaving participant that records ends the recording as if it had cleared its flag.
    void leave(Participant id) {
        if (active_ == id) setCapturing(id, false);
        participants_.erase(id);
    }

    bool isCapturing(Participant id) const { return active_ == id; }
    bool anyCapturing() const { return active_.has_value(); }
    std::optional<Participant> active() const { return active_; }

    // True: `id` records from now on; the recorder that recorded before is interrupted. False: the
    // recording of `id` ended; a stale false from a recorder that no longer records changes nothing.
    void setCapturing(Participant id, bool capturing) {
        if (capturing) {
            if (active_ == id) return;
            const std::optional<Participant> previous = active_;
            active_ = id;
            if (previous) interrupt(*previous);
            notify(true);
        } else {
            if (active_ != id) return;
            active_.reset();
            notify(false);
        }
    }

    // The window closes or its content goes away: whatever records stops, and the host always hears
    // false so the global shortcuts can never stay paused.
    void endAll() {
        if (const std::optional<Participant> previous = std::exchange(active_, std::nullopt))
            interrupt(*previous);
        notify(false);
    }

private:
    void interrupt(Participant id) {
        auto it = participants_.find(id);
        if (it != participants_.end() && it->second) {
            auto interrupted = it->second; // the handler may make the participant leave
            interrupted();
        }
    }
    void notify(bool capturing) {
        if (onCaptureStateChange_) onCaptureStateChange_(capturing);
    }

    std::function<void(bool)> onCaptureStateChange_;
    std::map<Participant, std::function<void()>> participants_;
    std::optional<Participant> active_;
    Participant next_ = 1;
};

} // namespace talvora
