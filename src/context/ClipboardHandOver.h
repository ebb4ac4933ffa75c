#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <atomic>
#include <functional>
#include <memory>

namespace talvora {

class Pasteboard;

// The moment the desktop has taken a text we just put on the clipboard. Some desktops read every new
// text at once and only then offer the clipboard to other applications (GNOME's compositor, for our X
// clipboard): paste keys posted before that read paste the old contents, or nothing. Elsewhere the text
// is there at once.
class ClipboardHandOver {
public:
    // How long a paste waits for the desktop's read before it goes ahead anyway (the read may have gone
    // unseen), and how often it looks.
    static constexpr double kPollSeconds = 0.02;
    static constexpr int kMaxPolls = 50; // a second

    // Starts watching; call right after the write, before the run loop turns. Null where the desktop
    // does not read new texts itself (nothing to wait for).
    static std::shared_ptr<ClipboardHandOver> watch(Pasteboard& board);

    bool taken() const { return taken_->load(); }

    // Runs `then` on `main` once the desktop has read the text (at once when `handOver` is null or the
    // read was seen), or after kMaxPolls looks.
    static void whenTaken(const std::shared_ptr<ClipboardHandOver>& handOver, Scheduler& main,
                          std::function<void()> then);

private:
    static void poll(std::shared_ptr<ClipboardHandOver> handOver, Scheduler& main, std::function<void()> then,
                     int polls);

    std::shared_ptr<std::atomic<bool>> taken_ = std::make_shared<std::atomic<bool>>(false);
    Connection reads_;
};

} // namespace talvora
