#include "context/PasteReceipt.h"

#include "platform/Pasteboard.h"

#include <utility>

namespace talvora {

std::shared_ptr<PasteReceipt> PasteReceipt::watch(Scheduler& main, const std::vector<Pasteboard*>& boards) {
    auto receipt = std::make_shared<PasteReceipt>();
    for (Pasteboard* board : boards) {
        if (!board || !board->seesEachPaste()) continue;
        // Reads may be reported on any thread: whether the keys were out is decided at the read, the rest
        // on the main thread. The state outlives the connection.
        std::weak_ptr<State> weak = receipt->state_;
        receipt->reads_.push_back(board->observeTextReads([&main, weak] {
            auto state = weak.lock();
            if (!state || !state->armed.load()) return;
            main.post([weak] {
                if (auto alive = weak.lock()) noteRead(alive);
            });
        }));
    }
    if (receipt->reads_.empty()) return nullptr;
    return receipt;
}

void PasteReceipt::noteRead(const std::shared_ptr<State>& state) {
    if (std::exchange(state->taken, true)) return;
    if (auto then = std::exchange(state->then, nullptr)) then();
}

void PasteReceipt::whenTaken(std::function<void()> then) {
    state_->then = std::move(then);
    if (!state_->taken) return;
    std::exchange(state_->then, nullptr)();
}

} // namespace talvora
