#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace talvora {

class Pasteboard;

// Whether the application the paste keys went to took the text. A program that pastes asks the owner of
// the selection (us) for the text; one that ignored the keys, or got them as something else, asks
// nothing. Reads before the keys went out are not the target's (a clipboard manager copies every new
// text at once) and do not count.
class PasteReceipt {
public:
    // Starts watching the selections the text was put on; call right after the writes. Null where none
    // of them sees each paste of another application: a paste there cannot be confirmed.
    static std::shared_ptr<PasteReceipt> watch(Scheduler& main, const std::vector<Pasteboard*>& boards);

    // The keys went out: reads from now on are the target's.
    void keysSent() { state_->armed.store(true); }
    bool taken() const { return state_->taken; }
    // Runs `then` on the main thread once the target has read the text (at once, if it has already).
    // Replaces an earlier callback.
    void whenTaken(std::function<void()> then);

private:
    struct State {
        std::atomic<bool> armed{false};
        bool taken = false; // main thread
        std::function<void()> then;
    };
    static void noteRead(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<Connection> reads_;
};

} // namespace talvora
