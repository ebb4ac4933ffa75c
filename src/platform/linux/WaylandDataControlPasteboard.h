#pragma once

#include "foundation/Log.h"
#include "platform/Pasteboard.h"

#include <memory>

namespace talvora {

// The clipboard (or the primary selection) of a Wayland session, read and set through the compositor's
// data-control protocol, which compositors give to clipboard tools: it works without a focused window of
// ours, so native Wayland applications see what we set. Without it, an X client's clipboard reaches
// them only where the compositor bridges the selection of unfocused X clients, which not all do.
// The protocol traffic runs on a thread of its own; each call waits for it a bounded time, and reading
// another application's data stops once a snapshot has spent kReadBudgetSeconds. Main thread only.
class WaylandDataControlPasteboard : public Pasteboard {
public:
    static constexpr double kReadBudgetSeconds = 1.0;

    enum class Selection { Clipboard, Primary };

    // Connected to the session's compositor (WAYLAND_DISPLAY); nothing when there is none or it does not
    // offer data control (or, for the primary selection, its second version).
    static std::unique_ptr<WaylandDataControlPasteboard> connect(Selection selection = Selection::Clipboard);
    ~WaylandDataControlPasteboard() override;

    std::optional<std::string> plainText() override;
    std::int64_t changeCount() override;
    PasteboardSnapshot snapshot() override;
    void clearContents() override;
    bool writeString(std::string_view text, const std::vector<std::string>& markerTypes) override;
    void write(const PasteboardSnapshot& snapshot) override;
    // Another client's request for the text a writeString() put there; reported on the protocol thread.
    Connection observeTextReads(std::function<void()> onRead) override;

    struct Session;

private:
    explicit WaylandDataControlPasteboard(std::shared_ptr<Session> session);
    // The bytes of one type of the current selection; nothing when it could not be read in time.
    std::optional<std::vector<std::uint8_t>> read(const std::string& type, double seconds);
    // `watched`: reads of its text by other clients are reported.
    bool offer(std::vector<PasteboardEntry> entries, bool watched = false);

    std::shared_ptr<Session> session_;
    Logger log_{"Pasteboard"};
};

} // namespace talvora
