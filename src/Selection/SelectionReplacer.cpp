#include "Selection/SelectionReplacer.h"

#include "context/ClipboardHandOver.h"
#include "foundation/Text.h"

#include <utility>

namespace talvora {

SelectionReplacer::SelectionReplacer(Services services)
    : services_(services),
      contextService_(services.main, services.accessibilityQueue, services.frontmost, services.accessibility,
                      services.permissions, services.primer, services.defaults) {}

SelectionReplacer::~SelectionReplacer() = default;

std::string SelectionReplacer::pastedForm(std::string_view text) {
    const std::string_view trimmed = text::trimmed(text);
    return std::string(trimmed.empty() ? text : trimmed);
}

void SelectionReplacer::replace(std::string text, SelectionContext context, std::function<void()> beforePaste,
                                std::function<void(Outcome)> done) {
    std::string result = pastedForm(text);
    // The check reads the other application's accessibility tree: off the main thread, with a time-out.
    contextService_.isEditableElementFocused(lifetime_.guard(
        [this, result = std::move(result), context = std::move(context), beforePaste = std::move(beforePaste),
         done = std::move(done)](bool editable) mutable {
            if (!editable) {
                leaveForHand(std::move(result), std::nullopt);
                if (done) done(Outcome::copied);
                return;
            }
            pasteWhenSettled(std::move(result), std::move(context), std::move(beforePaste), std::move(done));
        }));
}

void SelectionReplacer::pasteWhenSettled(std::string text, SelectionContext context,
                                         std::function<void()> beforePaste,
                                         std::function<void(Outcome)> done) {
    Pasteboard& board = services_.pasteboard;
    PasteboardSnapshot snapshot = takeSnapshot();
    const bool written = board.writeString(text, pasteboardtype::clipboardManagerMarkers());
    if (!written) log_.error("the clipboard did not take the result");
    auto handOver = written ? ClipboardHandOver::watch(board) : nullptr;
    // The field the keys go to may report the result arriving, where the clipboard cannot tell.
    PasteReceipt::FieldReports fields{&services_.accessibility, context.pid, text};
    const std::uint64_t id = remember(std::move(snapshot), std::move(text));
    if (written) pending_->receipt = PasteReceipt::watch(services_.main, {&board}, std::move(fields));
    if (beforePaste) beforePaste();
    services_.main.after(
        pasteSettleDelay, lifetime_.guard([this, id, written, handOver = std::move(handOver),
                                           context = std::move(context), done = std::move(done)]() mutable {
            ClipboardHandOver::whenTaken(handOver, services_.main,
                                         lifetime_.guard([this, id, written, context = std::move(context),
                                                          done = std::move(done)]() mutable {
                                             finishPaste(id, written, context, std::move(done), 0);
                                         }));
        }));
}

void SelectionReplacer::finishPaste(std::uint64_t id, bool written, const SelectionContext& context,
                                    std::function<void(Outcome)> done, int ownWindowWaits) {
    auto copied = [&] {
        if (pending_ && pending_->id == id) {
            Pending previous = std::move(*pending_);
            pending_.reset();
            leaveForHand(std::move(previous.text), std::move(previous.snapshot));
        }
        if (done) done(Outcome::copied);
    };
    // A later replacement has taken over the clipboard; this one cannot paste what it wrote any more.
    if (!pending_ || pending_->id != id) {
        if (done) done(Outcome::copied);
        return;
    }
    if (!written) {
        copied();
        return;
    }
    const auto front = services_.frontmost.frontmostApplication();
    const bool ours = front && services_.ownProcessIdentifier != 0 &&
                      front->processIdentifier == services_.ownProcessIdentifier;
    if (ours && ownWindowWaits < kOwnWindowWaits) {
        // Our panel had the keyboard and has just closed: the window manager gives the focus back to the
        // window before it.
        services_.main.after(pasteSettleDelay, lifetime_.guard([this, id, written, context, ownWindowWaits,
                                                                done = std::move(done)]() mutable {
            finishPaste(id, written, context, std::move(done), ownWindowWaits + 1);
        }));
        return;
    }
    if (!front || ours || front->processIdentifier != context.pid) {
        copied();
        return;
    }
    const KeyChord chord = AppContextService::pasteChord(front->bundleIdentifier);
    // The xterm family pastes only the primary selection, which there is the user's selection itself.
    if (chord == KeyChord::primarySelectionPaste()) {
        copied();
        return;
    }
    if (auto posted = services_.keys.post(chord); !posted) {
        log_.error("could not post the paste keys: %s", posted.error().c_str());
        copied();
        return;
    }
    log_.info("paste keys posted to %s", front->bundleIdentifier.value_or("an application").c_str());
    if (pending_->receipt) pending_->receipt->keysSent();
    if (pending_->receipt && pending_->receipt->silenceMeansUntaken()) {
        awaitTaken(id, std::move(done));
        return;
    }
    // The clipboard cannot tell whether the application asked for the result: the keys are all we know.
    // Its field may still report the result arriving, which lets the chord's modifiers go at once.
    if (pending_->receipt)
        pending_->receipt->whenTaken(lifetime_.guard([this, id] {
            if (!pending_ || pending_->id != id) return;
            log_.info("paste taken by the application");
            services_.keys.lastChordTaken();
        }));
    scheduleRestore(id);
    if (done) done(Outcome::replaced);
}

void SelectionReplacer::awaitTaken(std::uint64_t id, std::function<void(Outcome)> done) {
    pending_->done = std::move(done);
    pending_->receipt->whenTaken(lifetime_.guard([this, id] {
        if (!pending_ || pending_->id != id) return;
        log_.info("paste taken by the application");
        // The paste chord's modifiers need not stay down any longer.
        services_.keys.lastChordTaken();
        pending_->takenWait.cancel();
        scheduleRestore(id);
        if (auto answer = std::exchange(pending_->done, nullptr)) answer(Outcome::replaced);
    }));
    pending_->takenWait = services_.main.after(pasteTakenWait, lifetime_.guard([this, id] {
        if (!pending_ || pending_->id != id || pending_->receipt->taken()) return;
        log_.info("the application did not take the paste within %.1f s; the result stays on the clipboard",
                  pasteTakenWait);
        Pending previous = std::move(*pending_);
        pending_.reset();
        auto answer = std::exchange(previous.done, nullptr);
        leaveForHand(std::move(previous.text), std::move(previous.snapshot));
        if (answer) answer(Outcome::copied);
    }));
}

void SelectionReplacer::scheduleRestore(std::uint64_t id) {
    pending_->restoreTimer = services_.main.after(clipboardRestoreDelay, lifetime_.guard([this, id] {
        if (!pending_ || pending_->id != id) return;
        Pending restore = std::move(*pending_);
        pending_.reset();
        Pasteboard& board = services_.pasteboard;
        // Anything copied since then is the user's newer choice.
        if (board.changeCount() != restore.changeCount && board.plainText() != restore.text) return;
        board.write(restore.snapshot);
    }));
}

void SelectionReplacer::abandon(Pending& pending) {
    pending.restoreTimer.cancel();
    pending.takenWait.cancel();
    if (auto answer = std::exchange(pending.done, nullptr)) answer(Outcome::copied);
}

void SelectionReplacer::leaveForHand(std::string text, std::optional<PasteboardSnapshot> previous) {
    Pasteboard& board = services_.pasteboard;
    // The result is the user's copy now, as plain text. Nothing comes back later: no program can tell us
    // that the user has pasted it into the selection's window (a clipboard manager reads every new text
    // too), and bringing the old clipboard back early would make the user's paste insert the wrong text.
    PasteboardSnapshot snapshot = previous ? std::move(*previous) : takeSnapshot();
    pending_.reset();
    board.clearContents();
    if (!board.writeString(text, {})) {
        log_.error("the clipboard did not take the result; putting back what was there");
        board.write(snapshot);
    }
}

PasteboardSnapshot SelectionReplacer::takeSnapshot() {
    Pasteboard& board = services_.pasteboard;
    if (pending_) {
        Pending previous = std::move(*pending_);
        pending_.reset();
        abandon(previous);
        // Our earlier result is still there: what the user had is what it replaced.
        if (board.changeCount() == previous.changeCount) return std::move(previous.snapshot);
    }
    return board.snapshot();
}

std::uint64_t SelectionReplacer::remember(PasteboardSnapshot snapshot, std::string text) {
    if (pending_) abandon(*pending_);
    pending_.reset();
    Pending pending;
    pending.id = nextID_++;
    pending.snapshot = std::move(snapshot);
    pending.changeCount = services_.pasteboard.changeCount();
    pending.text = std::move(text);
    pending_ = std::move(pending);
    return pending_->id;
}

} // namespace talvora
