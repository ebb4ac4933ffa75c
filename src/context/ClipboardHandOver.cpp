#include "context/ClipboardHandOver.h"

#include "foundation/Log.h"
#include "platform/Pasteboard.h"

#include <utility>

namespace talvora {

std::shared_ptr<ClipboardHandOver> ClipboardHandOver::watch(Pasteboard& board) {
    if (!board.desktopReadsNewText()) return nullptr;
    auto handOver = std::make_shared<ClipboardHandOver>();
    // The read may be reported on any thread; the flag outlives the connection.
    handOver->reads_ = board.observeTextReads([taken = handOver->taken_] { taken->store(true); });
    return handOver;
}

void ClipboardHandOver::whenTaken(const std::shared_ptr<ClipboardHandOver>& handOver, Scheduler& main,
                                  std::function<void()> then) {
    poll(handOver, main, std::move(then), 0);
}

void ClipboardHandOver::poll(std::shared_ptr<ClipboardHandOver> handOver, Scheduler& main,
                             std::function<void()> then, int polls) {
    if (!handOver || handOver->taken() || polls >= kMaxPolls) {
        if (handOver && !handOver->taken())
            Logger("Pasteboard")
                .info("the desktop had not read the new clipboard after %.1f s; pasting anyway",
                      kMaxPolls * kPollSeconds);
        if (then) then();
        return;
    }
    main.after(kPollSeconds,
               [handOver = std::move(handOver), &main, then = std::move(then), polls]() mutable {
                   poll(std::move(handOver), main, std::move(then), polls + 1);
               });
}

} // namespace talvora
