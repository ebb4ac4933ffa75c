#pragma once

#include "Selection/SelectionParts.h"
#include "context/AppContextService.h"
#include "context/PasteReceipt.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "foundation/Signal.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApplication.h"
#include "platform/KeyInjector.h"
#include "platform/Pasteboard.h"
#include "platform/Permissions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

// Writes a result over a selection by a temporary clipboard paste: the clipboard is saved, the text put
// there marked so that clipboard managers leave it out of their history, the paste keys sent to the
// application that owned the selection, and the saved clipboard put back a second after the application
// asked for the result unless something else has been copied meanwhile. Where the application does not
// ask for it after the keys, it was not pasted: it stays on the clipboard for a paste by hand.
//
// When nothing editable has focus, or that application is no longer in front, the text stays on the
// clipboard as plain text for the user to paste by hand, and what was there before is not brought back.
// Main thread only.
class SelectionReplacer : public SelectionReplacing {
public:
    static constexpr double clipboardRestoreDelay = 1.0;
    // How long after the keys the application has to ask for the result before it is left on the
    // clipboard for the user to paste by hand.
    static constexpr double pasteTakenWait = 2.5;
    static constexpr double pasteSettleDelay = 0.05;
    // Settle pauses more while our own window is still in front after the caller put it away.
    static constexpr int kOwnWindowWaits = 4;

    struct Services {
        Scheduler& main;
        SerialQueue& accessibilityQueue; // the focused-element check runs there, bounded in time
        // The application in front. Our windows never take focus, except the action panel while the user
        // types into it: when ours is in front after `beforePaste`, the replacer waits a little for the
        // focus to go back to the window before it (the last active one that is not ours).
        FrontmostApplicationReader& frontmost;
        Accessibility& accessibility;
        PermissionService& permissions;
        LazyAccessibilityPrimer& primer;
        const SettingsStore& defaults;
        Pasteboard& pasteboard;
        KeyInjector& keys;
        int ownProcessIdentifier = 0;
    };

    explicit SelectionReplacer(Services services);
    ~SelectionReplacer() override;
    SelectionReplacer(const SelectionReplacer&) = delete;
    SelectionReplacer& operator=(const SelectionReplacer&) = delete;

    void replace(std::string text, SelectionContext context, std::function<void()> beforePaste,
                 std::function<void(Outcome)> done) override;

    // The text as pasted: without white space and line breaks at both ends, unless nothing else is left.
    static std::string pastedForm(std::string_view text);

private:
    // Our text on the clipboard, with what was there before it.
    struct Pending {
        std::uint64_t id = 0;
        PasteboardSnapshot snapshot;
        std::int64_t changeCount = 0;
        std::string text;
        Cancellable restoreTimer;
        // Whether the application took the result after the keys (null where neither the clipboard nor
        // the field's reports can tell).
        std::shared_ptr<PasteReceipt> receipt;
        Cancellable takenWait;
        // The caller's answer while the application has not taken the result yet.
        std::function<void(Outcome)> done;
    };

    void pasteWhenSettled(std::string text, SelectionContext context, std::function<void()> beforePaste,
                          std::function<void(Outcome)> done);
    void finishPaste(std::uint64_t id, bool written, const SelectionContext& context,
                     std::function<void(Outcome)> done, int ownWindowWaits);
    // Leaves the text on the clipboard for a paste by hand.
    void leaveForHand(std::string text, std::optional<PasteboardSnapshot> previous);
    // What is on the clipboard that is not ours: when our last text is still there, what it replaced.
    PasteboardSnapshot takeSnapshot();
    std::uint64_t remember(PasteboardSnapshot snapshot, std::string text);
    // Puts back what the clipboard held before the result, a little after the paste.
    void scheduleRestore(std::uint64_t id);
    // Keys posted: waits for the application to take the result, else leaves it for a paste by hand.
    void awaitTaken(std::uint64_t id, std::function<void(Outcome)> done);
    // A pending result given up: the caller hears that nothing was replaced, if it waits to hear.
    static void abandon(Pending& pending);

    Services services_;
    AppContextService contextService_;
    std::optional<Pending> pending_;
    std::uint64_t nextID_ = 1;
    Logger log_{"SelectionReplacer"};
    Lifetime lifetime_;
};

} // namespace talvora
