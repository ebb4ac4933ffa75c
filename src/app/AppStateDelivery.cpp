// Delivery of a finished dictation: paste with clipboard preservation, the copy offer, the Return key,
// paste again.
#include "ShortcutCore/ShortcutKeyCode.h"
#include "app/AppName.h"
#include "app/AppState.h"
#include "app/AppStateInternal.h"
#include "app/DictationContext.h"
#include "app/DictationOverlay.h"
#include "context/AppContextService.h"
#include "context/CopyPromptText.h"
#include "platform/KeyInjector.h"
#include "platform/OnDeviceLanguageModel.h"
#include "postprocessing/ClipboardVocabulary.h"
#include "postprocessing/ContinuationFormatter.h"
#include "postprocessing/CorrectionLearningService.h"
#include "postprocessing/SmartCleanupError.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvora {

namespace {

const std::vector<std::string>& clipboardManagerMarkers() {
    return pasteboardtype::clipboardManagerMarkers();
}

bool endsSentence(const std::string& text) {
    return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

// A menu open at the delivery (ours, opened while the text was on its way, or another application's, whose
// grab takes every key) and our own shortcut held again (its grab takes the keys, and the application
// shows no focused field meanwhile) hold the keys until they let go: the paste waits for them, as long as a
// user takes to choose from a menu. No window with the keyboard may be a window manager's moment between
// two windows.
constexpr double kMenuWait = 10.0;
constexpr double kNoHolderWait = 0.5;
constexpr double kHolderLookInterval = 0.1;

const char* describeHolder(KeyboardHolder holder) {
    switch (holder) {
    case KeyboardHolder::OwnMenu: return "a menu of ours holds the keyboard";
    case KeyboardHolder::Nobody: return "no window has the keyboard";
    case KeyboardHolder::AnotherGrab:
        return "another application holds the keyboard (a menu of its own is open)";
    case KeyboardHolder::OwnShortcut: return "our shortcut is held again and its grab has the keyboard";
    case KeyboardHolder::FrontPopover: return "a popover of the application in front holds the keyboard";
    case KeyboardHolder::Window: break;
    }
    return "a window has the keyboard";
}

double holderWait(KeyboardHolder holder) {
    switch (holder) {
    case KeyboardHolder::OwnMenu:
    case KeyboardHolder::AnotherGrab:
    case KeyboardHolder::OwnShortcut: return kMenuWait;
    case KeyboardHolder::Nobody: return kNoHolderWait;
    case KeyboardHolder::FrontPopover:
    case KeyboardHolder::Window: break;
    }
    return 0;
}

} // namespace

bool AppState::isOwnApplicationActive() {
    auto front = dictation_.context.frontmostApplication();
    // On this desktop our window class is not our identifier: the process tells.
    return front && dictation_.ownProcessIdentifier != 0 &&
           front->processIdentifier == dictation_.ownProcessIdentifier;
}

void AppState::deliver(Delivery delivery) {
    awaitKeyboardHolder(std::make_shared<Delivery>(std::move(delivery)), 0);
}

bool AppState::ownShortcutHeld() {
    return hotkeyManager_.inputState().hasPressedShortcutInputs(hotkeyManager_.configuration());
}

KeyboardHolder AppState::keyboardHolderNow() {
    const KeyboardHolder holder = dictation_.context.keyboardHolder();
    // A grab the window system sees while the user holds our shortcut is the shortcut's own: it lets go
    // with the key. (Held keys alone prove nothing: where nothing grabs them, or where a release was missed,
    // the keys still reach the application.)
    if (holder == KeyboardHolder::AnotherGrab && ownShortcutHeld()) return KeyboardHolder::OwnShortcut;
    return holder;
}

void AppState::awaitKeyboardHolder(std::shared_ptr<Delivery> delivery, double waited) {
    // Nothing to type: nothing waits.
    const bool typesKeys = !delivery->finalText.empty() || delivery->pressEnter;
    const KeyboardHolder holder = typesKeys ? keyboardHolderNow() : KeyboardHolder::Window;
    if (waited < holderWait(holder)) {
        if (waited == 0) log_.info("%s; the dictation waits for it", describeHolder(holder));
        services_.main.after(kHolderLookInterval, lifetime_.guard([this, delivery, waited] {
            awaitKeyboardHolder(delivery, waited + kHolderLookInterval);
        }));
        return;
    }
    // Held past the wait, our own grab still has the keyboard: the field is read as well as it can be.
    delivery->holder = holder == KeyboardHolder::OwnShortcut ? KeyboardHolder::Window : holder;
    deliverToHolder(std::move(delivery));
}

void AppState::deliverToHolder(std::shared_ptr<Delivery> delivery) {
    // Started or stopped in one of our windows: it gives the keyboard back to the application the user
    // works in before anything is asked of the front. A dictation by a key made while our own window has
    // the keyboard is the user's choice of place: it stays with us.
    if (!delivery->fromOwnInterface || delivery->holder != KeyboardHolder::Window) {
        checkDeliveryTarget(delivery);
        return;
    }
    dictation_.context.returnKeyboardToUser(lifetime_.guard([this, delivery](bool returned) {
        if (!returned)
            log_.info("our own window kept the keyboard; the application the user works in is unknown "
                      "or could not be brought back");
        checkDeliveryTarget(delivery);
    }));
}

void AppState::checkDeliveryTarget(std::shared_ptr<Delivery> delivery) {
    bool sameApplication = true;
    const auto& stopBundleIdentifier = delivery->stopBundleIdentifier;
    if (stopBundleIdentifier && !stopBundleIdentifier->empty()) {
        auto front = dictation_.context.frontmostApplication();
        auto now = front ? appstate::nonEmptyTrimmed(front->bundleIdentifier) : std::nullopt;
        sameApplication = !now || *now == *stopBundleIdentifier;
        if (!sameApplication && !delivery->finalText.empty())
            log_.info("the application in front changed since the stop (%s, now %s)",
                      stopBundleIdentifier->c_str(), now->c_str());
    }
    // Our shortcut held during the read (longer than the delivery waits for it): its grab took the focus
    // from the application, which then shows no focused field.
    delivery->readUnderOwnGrab = keyboardHolderNow() == KeyboardHolder::OwnShortcut;
    dictation_.context.accessibilityAvailability(
        lifetime_.guard([this, delivery, sameApplication](AXAvailability availability) {
            dictation_.context.editableFocus(
                lifetime_.guard([this, delivery, sameApplication, availability](EditableFocus focus) {
                    if (keyboardHolderNow() == KeyboardHolder::OwnShortcut) delivery->readUnderOwnGrab = true;
                    auto complete = [this, delivery, sameApplication, availability, focus] {
                        completeDelivery(*delivery, sameApplication, availability, focus);
                    };
                    // Only a field known to take text is read again; a text that replaces an earlier one
                    // keeps its own fit.
                    if (focus == EditableFocus::Editable && !delivery->replacementTarget)
                        refitToCaret(delivery, complete);
                    else
                        complete();
                }));
        }));
}

void AppState::refitToCaret(std::shared_ptr<Delivery> delivery, std::function<void()> then) {
    if (!delivery->textToFit || delivery->finalText.empty()) return then();
    dictation_.context.currentTextBeforeCaret(
        lifetime_.guard([this, delivery, then](std::optional<std::string> before) {
            // Unreadable now: the fit made at the start stands.
            if (before) {
                std::string fitted = ContinuationFormatter::format(*delivery->textToFit, *before, false);
                if (fitted != delivery->finalText) {
                    log_.info("the text before the caret changed since the start (an input method's "
                              "composition committed meanwhile); the dictation is fitted to it");
                    delivery->finalText = std::move(fitted);
                }
            }
            then();
        }));
}

void AppState::completeDelivery(const Delivery& delivery, bool sameApplication, AXAvailability availability,
                                EditableFocus focus) {
    // Accessibility that did not answer in time told nothing about the focus either: its "nothing in
    // front" was a read that failed. The text goes where the user typed, as where there is no tree.
    if (availability == AXAvailability::NoAnswer && focus == EditableFocus::NotEditable) {
        log_.info("accessibility did not answer in time; the focused field is taken as unknown");
        focus = EditableFocus::Unknown;
    }
    if (delivery.readUnderOwnGrab && focus == EditableFocus::NotEditable) {
        log_.info("the focused field was read while our shortcut's grab had the keyboard; it is taken as "
                  "unknown");
        focus = EditableFocus::Unknown;
    }
    const std::string& finalText = delivery.finalText;
    const bool pressEnter = delivery.pressEnter;
    // An offer made on the way (whichever branch made it) is what the run's history entry says.
    const std::uint64_t offersBefore = copyOffers_;
    auto noteOffer = [this, &delivery, offersBefore] {
        if (copyOffers_ != offersBefore) noteOfferedInHistory(delivery.historyID, true);
    };
    const TranscriptProcessingOutcome& outcome = delivery.outcome;
    const std::optional<std::string>& replacementTarget = delivery.replacementTarget;
    std::string pasteText = preserveClipboard() ? "Pasted at cursor!" : "Copied to clipboard!";
    const std::string rawText = preserveClipboard() ? "Pasted raw \u2014 Smart Cleanup unavailable"
                                                    : "Copied raw \u2014 Smart Cleanup unavailable";
    const bool fallback =
        outcome.kind == TranscriptProcessingOutcome::Kind::SmartCleanupFallback && !finalText.empty();
    // The basic cleanup cleaned the text: the status says so. Why the model did not is news once per
    // cause, and none at all on a computer that has no language model.
    if (fallback) pasteText = preserveClipboard() ? "Pasted with basic cleanup" : "Copied with basic cleanup";
    if (outcome.kind == TranscriptProcessingOutcome::Kind::SmartCleanupSucceeded)
        shownCleanupFallbackCause_.clear();
    const bool announceFallback =
        fallback && !outcome.noLanguageModel && outcome.text != shownCleanupFallbackCause_;
    const bool ownApplication = isOwnApplicationActive();
    // Where accessibility cannot tell (the application shows no tree, or did not answer), the text goes
    // where the user typed, as they expect; only a known "nothing editable" or a lost permission keeps it
    // back. Our own windows are never pasted into blindly.
    // Keys reach no application while a menu of ours holds the keyboard or no window has it.
    const bool keysReachAWindow =
        delivery.holder == KeyboardHolder::Window || delivery.holder == KeyboardHolder::FrontPopover;
    const bool pasteable =
        keysReachAWindow &&
        (focus == EditableFocus::Editable ||
         (focus == EditableFocus::Unknown && !ownApplication && availability != AXAvailability::NotTrusted));
    if (!finalText.empty() && focus != EditableFocus::Editable)
        log_.info("focused element %s (accessibility %s)", std::string(caseName(focus)).c_str(),
                  std::string(caseName(availability)).c_str());

    if (finalText.empty()) {
        statusText.set(pressEnter ? "Pressed Enter" : "Nothing to transcribe");
        if (!presentPendingNotice()) {
            dictation_.overlay.clearPendingDismissal();
            dictation_.overlay.presentDictationDone(true);
        }
        if (pressEnter) pressEnterWhenShortcutReleased(nullptr);
    } else if (sameApplication && pasteable) {
        auto prepared = preparePaste(finalText);
        if (!prepared) {
            offerUnpastedText(finalText, CopyPromptReason::NotTypedThere);
            noteOffer();
            finishDeliveryHousekeeping(pasteText, rawText);
            return;
        }
        prepared->historyID = delivery.historyID;
        statusText.set(pasteText);
        playAlertSound(transcribeCompleteSoundName());
        // A fallback from the selected speech engine is rarer news than the cleanup's: it goes first.
        if (presentPendingNotice()) {
        } else if (outcome.kind == TranscriptProcessingOutcome::Kind::CommandModeFailedFallback &&
                   !outcome.text.empty()) {
            // The selection goes back as it was; the user hears why it did not change.
            dictation_.overlay.presentDictationNotice("Edit Mode kept the text: " + outcome.text);
        } else if (outcome.kind == TranscriptProcessingOutcome::Kind::WakeCommandFailedFallback &&
                   !outcome.text.empty()) {
            // The spoken request went in as it was said; the user hears why the command did not run.
            dictation_.overlay.presentDictationNotice("Pasted the request as spoken: " + outcome.text);
        } else if (announceFallback) {
            shownCleanupFallbackCause_ = outcome.text;
            if (SmartCleanupError::unavailableReason(outcome.text) ==
                LanguageModelUnavailableReason::ModelNotReady)
                dictation_.overlay.presentDictationFallbackDone(4.0);
            else
                dictation_.overlay.presentDictationNotice("Used Basic cleanup: " + outcome.text);
        } else {
            dictation_.overlay.clearPendingDismissal();
            dictation_.overlay.presentDictationDone(true);
        }
        pasteAtCursorWhenShortcutReleased(*prepared, lifetime_.guard([this, finalText, pressEnter,
                                                                      replacementTarget, prepared = *prepared,
                                                                      holder = delivery.holder] {
            auto paste = [this, finalText, pressEnter, prepared, holder] {
                if (auto missed = pasteAtCursor(prepared, holder)) {
                    // Nothing reached the application: the text must not vanish with the restore.
                    restoreAfterPaste(prepared, 0);
                    offerUnpastedText(finalText, *missed);
                    noteOfferedInHistory(prepared.historyID, true);
                    return;
                }
                if (pressEnter)
                    pressEnterAfterPaste(lifetime_.guard(
                        [this, prepared, finalText] { awaitPasteTaken(prepared, finalText); }));
                else
                    awaitPasteTaken(prepared, finalText);
            };
            if (!replacementTarget) {
                paste();
                return;
            }
            beginPasteInFlight(); // until the selection answers and the keys are posted
            dictation_.context.selectTextImmediatelyBeforeCaret(
                *replacementTarget, lifetime_.guard([this, finalText, paste, prepared](bool selected) {
                    if (selected) {
                        paste();
                        endPasteInFlight();
                        return;
                    }
                    endPasteInFlight();
                    // The text to replace is no longer right before the caret: pasting would put
                    // the new text beside the old one. It is offered for copying instead, and a
                    // preserved clipboard goes back to what the user had. A field had the caret: the
                    // prompt says the text was not typed there rather than asking for one.
                    restoreAfterPaste(prepared);
                    log_.info("replacement target not found before the caret; offering the text instead");
                    statusText.set("Copy your dictation");
                    offerForCopying(finalText, CopyPromptReason::NotTypedThere, std::nullopt);
                    noteOfferedInHistory(prepared.historyID, true);
                }));
        }));
    } else if (availability == AXAvailability::NotTrusted || availability == AXAvailability::Unavailable) {
        // Not trusted: the permission is gone (after an update, typically). Trusted but unanswered: the
        // desktop's accessibility bus is off or not running, which the prompt's Enable button fixes.
        const bool notTrusted = availability == AXAvailability::NotTrusted;
        statusText.set(notTrusted ? kAccessibilityLostStatus : kAccessibilityBusStatus);
        if (notTrusted) accessibilityLostAfterUpdate.set(true);
        hasAccessibility.set(services_.permissions.isAccessibilityTrusted(false));
        // With the clipboard to be preserved, the text is reachable through the prompt's copy button
        // and the user's clipboard stays as it was.
        if (!preserveClipboard()) writeTranscriptToPasteboard(finalText);
        offerForCopying(finalText, CopyPromptReason::AccessibilityLost, std::nullopt);
    } else if (delivery.holder == KeyboardHolder::OwnMenu || delivery.holder == KeyboardHolder::AnotherGrab) {
        // The user may well have a text field behind the menu: the prompt says the text did not get there.
        log_.info(
            delivery.holder == KeyboardHolder::OwnMenu
                ? "a menu of ours stayed open; offering the dictation for copying"
                : "another application kept the keyboard (its menu stayed open); offering the dictation "
                  "for copying");
        statusText.set("Copy your dictation");
        offerForCopying(finalText, CopyPromptReason::NotTypedThere, std::nullopt);
    } else if (ownApplication) {
        log_.info("our own window has the keyboard; the dictation is kept for copying");
        statusText.set("Copy your dictation");
        if (preserveClipboard()) {
            // Leave the user's clipboard alone: the prompt copies the text on request.
            offerForCopying(finalText, CopyPromptReason::NoEditableField, std::nullopt);
        } else {
            if (!presentPendingNotice()) dictation_.overlay.presentDictationDone(false);
            writeTranscriptToPasteboard(finalText);
        }
    } else {
        log_.info(!keysReachAWindow ? "no window has the keyboard; offering the dictation for copying"
                  : sameApplication ? "no editable field has the keyboard; offering the dictation for copying"
                                    : "the dictation's application is no longer in front; offering the "
                                      "dictation for copying");
        statusText.set("Copy your dictation");
        // Only where no text field is known to have the caret does the prompt ask for one; otherwise the
        // user had one, and hears that the text could not be typed there.
        const bool fieldMissing = !keysReachAWindow || focus == EditableFocus::NotEditable;
        const CopyPromptReason reason =
            fieldMissing ? CopyPromptReason::NoEditableField : CopyPromptReason::NotTypedThere;
        // Always pasting is offered for the application in front whose field could not be seen; with no
        // window holding the keyboard, there is none.
        auto offer = keysReachAWindow ? alwaysPasteOffer(CopyPromptReason::NoEditableField,
                                                         focus != EditableFocus::Editable)
                                      : std::nullopt;
        offerForCopying(finalText, reason, offer);
    }
    noteOffer();
    finishDeliveryHousekeeping(pasteText, rawText);
}

void AppState::finishDeliveryHousekeeping(const std::string& pasteText, const std::string& rawText) {
    // The run let go of its recording before the delivery began.
    if (needsMicrophoneRefreshAfterRecording_) refreshAvailableMicrophones();
    scheduleReadyStatusReset(3.0, std::set<std::string>{pasteText, rawText, "Nothing to transcribe",
                                                        "Pressed Enter", "Copy your dictation",
                                                        kAccessibilityLostStatus, kAccessibilityBusStatus});
}

std::optional<AppState::PendingClipboardRestore>
AppState::writeTranscript(Pasteboard& board, const std::string& text, bool& taken) {
    std::optional<PasteboardSnapshot> snapshot;
    if (preserveClipboard()) snapshot = board.snapshot();
    const std::string written = endsSentence(text) ? text + " " : text;
    if (keepDictationInClipboardHistory())
        taken = board.writeString(written, {});
    else
        taken = board.writeString(written, clipboardManagerMarkers());
    if (!snapshot || !taken) return std::nullopt;
    return PendingClipboardRestore{std::move(*snapshot), board.changeCount(), written};
}

std::optional<AppState::PendingClipboardRestore>
AppState::writeTranscriptToPasteboard(const std::string& text) {
    bool taken = false;
    auto pending = writeTranscript(dictation_.pasteboard, text, taken);
    if (!taken) log_.error("the clipboard could not be set");
    return pending;
}

void AppState::restoreIfNeeded(Pasteboard& board, std::optional<PendingClipboardRestore> pending,
                               double delay) {
    if (!pending) return;
    auto restore = [&board, pending = std::move(*pending)] {
        // Something copied since then is the user's newer choice.
        if (board.changeCount() != pending.changeCount && board.plainText() != pending.text) return;
        board.write(pending.snapshot);
    };
    if (delay <= 0) {
        restore();
        return;
    }
    services_.main.after(delay, lifetime_.guard(std::move(restore)));
}

void AppState::restoreClipboardIfNeeded(std::optional<PendingClipboardRestore> pending) {
    restoreIfNeeded(dictation_.pasteboard, std::move(pending), clipboardRestoreDelay);
}

KeyChord AppState::pasteChord(std::optional<std::string_view> bundleIdentifier) {
    return AppContextService::pasteChord(bundleIdentifier);
}

std::optional<AppState::PreparedPaste> AppState::preparePaste(const std::string& text) {
    settleUnconfirmedPaste();
    const auto front = dictation_.context.frontmostApplication();
    PreparedPaste paste;
    paste.text = text;
    paste.chord = pasteChord(front ? front->bundleIdentifier : std::nullopt);
    if (paste.chord == KeyChord::primarySelectionPaste()) {
        // The terminal pastes the primary selection (normally the user's last mouse selection, which
        // goes back like the clipboard does). The clipboard gets the text too, for a paste by hand.
        bool taken = false;
        if (dictation_.primarySelection)
            paste.primarySelection = writeTranscript(*dictation_.primarySelection, text, taken);
        if (!taken) {
            log_.error("the primary selection could not be set for %s",
                       front && front->bundleIdentifier ? front->bundleIdentifier->c_str() : "?");
            return std::nullopt;
        }
    }
    bool taken = false;
    paste.clipboard = writeTranscript(dictation_.pasteboard, text, taken);
    if (taken) paste.handOver = ClipboardHandOver::watch(dictation_.pasteboard);
    if (!taken) {
        log_.error("the clipboard could not be set");
        // Pasted from the primary selection, the text still arrives.
        if (paste.chord != KeyChord::primarySelectionPaste()) return std::nullopt;
    }
    // Shift+Insert reads the primary selection in some programs and the clipboard in others: a read of
    // either is the paste.
    std::vector<Pasteboard*> boards;
    if (taken) boards.push_back(&dictation_.pasteboard);
    if (paste.chord == KeyChord::primarySelectionPaste() && dictation_.primarySelection)
        boards.push_back(dictation_.primarySelection);
    // The field the keys go to may report the text arriving, where the clipboard cannot tell.
    PasteReceipt::FieldReports fields{dictation_.accessibility, front ? front->processIdentifier : 0, text};
    paste.receipt = PasteReceipt::watch(services_.main, boards, std::move(fields));
    return paste;
}

void AppState::restoreAfterPaste(const PreparedPaste& paste, double delay) {
    restoreIfNeeded(dictation_.pasteboard, paste.clipboard, delay);
    if (dictation_.primarySelection)
        restoreIfNeeded(*dictation_.primarySelection, paste.primarySelection, delay);
}

void AppState::offerUnpastedText(const std::string& text, CopyPromptReason reason) {
    // Keys reach no other application until the user allows it, or at all on a desktop that offers no
    // way: the prompt says so, not "select a textbox", which would send them looking for a field they
    // had. Where nothing can be asked for, the first such prompt of the run says how to allow typing.
    const bool typingRefused = dictation_.typingRefused && dictation_.typingRefused();
    const bool typingUnavailable =
        !typingRefused && dictation_.typingUnavailable && dictation_.typingUnavailable();
    std::string guidance;
    if (typingUnavailable && !std::exchange(toldHowToAllowTyping_, true))
        guidance = CopyPromptText::noTypingPermission() + " " +
                   CopyPromptText::virtualKeyboardHowTo(AppName::displayName());
    else if (!typingRefused && !typingUnavailable && reason == CopyPromptReason::NoPasteKeyInLayout)
        guidance = CopyPromptText::latinLayoutHowTo();
    log_.info(typingRefused ? "the dictation could not be pasted: typing into other applications was not "
                              "allowed; offering it for copying"
              : typingUnavailable
                  ? "the dictation could not be pasted: the desktop offers no way to type into "
                    "other applications; offering it for copying"
                  : "the dictation could not be pasted; offering it for copying");
    statusText.set("Copy your dictation");
    const CopyPromptReason shown = typingRefused       ? CopyPromptReason::TypingNotAllowed
                                   : typingUnavailable ? CopyPromptReason::TypingUnavailable
                                                       : reason;
    offerForCopying(text, shown, std::nullopt, guidance);
}

void AppState::performAfterShortcutReleased(int attempt, std::function<void()> action) {
    const bool held = hotkeyManager_.inputState().hasPressedShortcutInputs(hotkeyManager_.configuration());
    if (held && attempt < releaseWaitMaxAttempts) {
        services_.main.after(releaseWaitInterval,
                             lifetime_.guard([this, attempt, action = std::move(action)] {
                                 performAfterShortcutReleased(attempt + 1, action);
                             }));
        return;
    }
    services_.main.after(pasteAfterShortcutReleaseDelay, lifetime_.guard(std::move(action)));
}

void AppState::pasteAtCursorWhenShortcutReleased(const PreparedPaste& paste, std::function<void()> action) {
    // The clipboard holds the text to paste until the keys are posted: nothing else may write it.
    beginPasteInFlight();
    performAfterShortcutReleased(0, [this, handOver = paste.handOver, action = std::move(action)] {
        ClipboardHandOver::whenTaken(handOver, services_.main, lifetime_.guard([this, action] {
            // A menu opened since the text was offered to the paste (ours or another application's) is
            // waited for as at the delivery, and so are modifiers the user holds.
            awaitKeysReachAWindow(0, [this, action] {
                awaitModifiersUp(0, [this, action] {
                    if (action) action();
                    endPasteInFlight();
                });
            });
        }));
    });
}

void AppState::awaitKeysReachAWindow(double waited, std::function<void()> then) {
    const KeyboardHolder holder = keyboardHolderNow();
    if (waited < holderWait(holder)) {
        if (waited == 0) log_.info("%s; the paste waits for it", describeHolder(holder));
        services_.main.after(kHolderLookInterval, lifetime_.guard([this, waited, then = std::move(then)] {
            awaitKeysReachAWindow(waited + kHolderLookInterval, then);
        }));
        return;
    }
    then();
}

std::optional<CopyPromptReason> AppState::pasteAtCursor(const PreparedPaste& paste, KeyboardHolder meantFor) {
    const KeyboardHolder holder = keyboardHolderNow();
    // The popover whose field was read closed meanwhile (or one opened over the field): the keys would go
    // to what took its place.
    if ((meantFor == KeyboardHolder::FrontPopover) != (holder == KeyboardHolder::FrontPopover)) {
        log_.info("paste keys not posted: %s", meantFor == KeyboardHolder::FrontPopover
                                                   ? "the popover the dictation was read in has closed"
                                                   : "a popover opened over the field the dictation was read in");
        return CopyPromptReason::NotTypedThere;
    }
    // Keys that a menu of ours would swallow, or that no window would get, are not sent: a paste nobody
    // could receive must not count as done.
    if (holder != KeyboardHolder::Window && holder != KeyboardHolder::FrontPopover) {
        log_.info("paste keys not posted: %s", describeHolder(holder));
        return holder == KeyboardHolder::Nobody ? CopyPromptReason::NoEditableField
                                                : CopyPromptReason::NotTypedThere;
    }
    // A modifier the user holds would join the chord: the application would see other keys.
    if (!heldModifierKeys().empty()) {
        log_.info("paste keys not posted: the user still holds a modifier key");
        return CopyPromptReason::NotTypedThere;
    }
    auto posted = dictation_.keys.post(paste.chord);
    if (posted) {
        log_.info("paste keys posted");
        if (paste.receipt) paste.receipt->keysSent();
    } else {
        log_.error("could not post the paste keys: %s", posted.error().c_str());
    }
    if (dictation_.correctionLearning) dictation_.correctionLearning->notePaste(paste.text, 0.35);
    if (!posted)
        return posted.error().find(kNoKeyInLayoutFailure) != std::string::npos
                   ? CopyPromptReason::NoPasteKeyInLayout
                   : CopyPromptReason::NotTypedThere;
    return std::nullopt;
}

bool AppState::pressReturn() {
    auto posted = dictation_.keys.post(KeyChord::pressReturn());
    if (!posted) log_.error("could not press Return: %s", posted.error().c_str());
    return static_cast<bool>(posted);
}

void AppState::pressEnterAfterPaste(std::function<void()> completion) {
    services_.main.after(pressEnterAfterPasteDelay,
                         [this, alive = lifetime_.token(), completion = std::move(completion)] {
                             if (!alive.expired()) pressReturn();
                             if (completion) completion();
                         });
}

void AppState::pressEnterWhenShortcutReleased(std::function<void()> completion) {
    performAfterShortcutReleased(0, [this, completion = std::move(completion)] {
        pressReturn();
        if (completion) completion();
    });
}

std::optional<std::string> AppState::pasteWordToVocabulary() {
    return ClipboardVocabulary::addFromClipboard(dictation_.pasteboard, dictation_.dictionary,
                                                 services_.main.wallNow());
}

void AppState::copyLastTranscriptToPasteboard() {
    if (lastTranscript().empty()) return;
    const std::string text = lastTranscript();
    auto prepared = preparePaste(text);
    if (!prepared) {
        // The clipboard refused the text: nothing says that no field has the caret.
        offerForCopying(text, CopyPromptReason::NotTypedThere, std::nullopt);
        return;
    }
    pasteAtCursorWhenShortcutReleased(*prepared, lifetime_.guard([this, text, prepared = *prepared] {
        auto missed = pasteAtCursor(prepared);
        if (!missed) {
            awaitPasteTaken(prepared, text);
            return;
        }
        restoreAfterPaste(prepared, 0);
        offerForCopying(text, *missed, std::nullopt);
    }));
}

std::set<std::uint16_t> AppState::heldModifierKeys() {
    static constexpr std::array<std::uint16_t, 8> kModifiers{
        ShortcutKeyCode::kRightCommand, ShortcutKeyCode::kCommand,     ShortcutKeyCode::kShift,
        ShortcutKeyCode::kOption,       ShortcutKeyCode::kControl,     ShortcutKeyCode::kRightShift,
        ShortcutKeyCode::kRightOption,  ShortcutKeyCode::kRightControl};
    std::set<std::uint16_t> held;
    auto pressed = dictation_.keys.pressedKeyCodes();
    if (!pressed) return held;
    for (std::uint16_t key : kModifiers)
        if (pressed.value().contains(key)) held.insert(key);
    return held;
}

void AppState::awaitModifiersUp(double waited, std::function<void()> then) {
    if (waited < heldModifiersWait && !heldModifierKeys().empty()) {
        if (waited == 0) log_.info("the user holds a modifier key; the paste waits for it to come up");
        services_.main.after(heldModifiersLookInterval,
                             lifetime_.guard([this, waited, then = std::move(then)] {
                                 awaitModifiersUp(waited + heldModifiersLookInterval, then);
                             }));
        return;
    }
    then();
}

bool AppState::promptOutOfReach() {
    const KeyboardHolder holder = keyboardHolderNow();
    return holder == KeyboardHolder::OwnMenu || holder == KeyboardHolder::AnotherGrab ||
           holder == KeyboardHolder::OwnShortcut || ownShortcutHeld();
}

void AppState::awaitPasteTaken(const PreparedPaste& paste, const std::string& text) {
    // Where the clipboard cannot tell whether the application asked for the text, the keys are all we
    // know: the user's clipboard comes back after the usual delay.
    if (!paste.receipt) {
        restoreAfterPaste(paste);
        return;
    }
    auto waiting = std::make_shared<UnconfirmedPaste>(UnconfirmedPaste{paste, text});
    unconfirmedPaste_ = waiting;
    std::weak_ptr<UnconfirmedPaste> weak = waiting;
    paste.receipt->whenTaken(lifetime_.guard([this, weak] {
        if (auto alive = weak.lock()) pasteTaken(alive);
    }));
    if (!paste.receipt->silenceMeansUntaken()) {
        // Only the field can tell, and many report nothing: unless it reported the keys typed as letters,
        // the user's clipboard comes back after the usual delay, as where nothing can tell.
        services_.main.after(clipboardRestoreDelay, lifetime_.guard([this, weak] {
            auto alive = weak.lock();
            if (!alive || alive != unconfirmedPaste_ || alive->paste.receipt->keysTypedAsLetters()) return;
            restoreAfterPaste(alive->paste, 0);
        }));
    }
    services_.main.after(pasteTakenWait, lifetime_.guard([this, weak] {
        auto alive = weak.lock();
        if (!alive || alive != unconfirmedPaste_ || alive->offered) return;
        const PasteReceipt& receipt = *alive->paste.receipt;
        if (receipt.silenceMeansUntaken() || receipt.keysTypedAsLetters())
            offerUntakenPaste(alive);
        else
            pasteUnconfirmed(alive);
    }));
}

void AppState::pasteUnconfirmed(const std::shared_ptr<UnconfirmedPaste>& waiting) {
    if (waiting != unconfirmedPaste_) return;
    unconfirmedPaste_.reset();
    // Many programs report nothing of their fields: the keys went, and the text most likely with them.
    log_.info("the application reported nothing of the paste within %.1f s; it counts as pasted",
              pasteTakenWait);
}

void AppState::pasteTaken(const std::shared_ptr<UnconfirmedPaste>& waiting) {
    if (waiting != unconfirmedPaste_) return;
    unconfirmedPaste_.reset();
    if (!waiting->offered) {
        log_.info("paste taken by the application");
        // It read the clipboard, or its field got the text, after the keys, so it had the paste chord with
        // its modifiers down: they need not stay down any longer, where a key the user presses now would
        // join them.
        dictation_.keys.lastChordTaken();
    } else {
        log_.info("paste taken by the application after the text was offered; the prompt closes");
        if (copyOffers_ == waiting->offer && dictation_.overlay.isShowingCopyPrompt())
            dictation_.overlay.dismissCopyPrompt();
        if (statusText() == "Copy your dictation") statusText.set("Pasted at cursor!");
        noteOfferedInHistory(waiting->paste.historyID, false);
    }
    // The application has the text; a second read (another type) may follow at once.
    restoreAfterPaste(waiting->paste);
}

void AppState::offerUntakenPaste(const std::shared_ptr<UnconfirmedPaste>& waiting) {
    if (waiting->paste.receipt && waiting->paste.receipt->keysTypedAsLetters())
        log_.info("the application reported letters typed in place of the paste; offering the dictation for "
                  "copying");
    else
        log_.info("the application did not take the paste within %.1f s; offering the dictation for copying",
                  pasteTakenWait);
    statusText.set("Copy your dictation");
    offerForCopying(waiting->text, CopyPromptReason::NotTaken, std::nullopt);
    waiting->offered = true;
    waiting->offer = copyOffers_;
    noteOfferedInHistory(waiting->paste.historyID, true);
    // The clipboard still holds the text: a paste by hand, or the application's late read, gets it.
    watchUntakenOffer(waiting);
}

void AppState::watchUntakenOffer(const std::weak_ptr<UnconfirmedPaste>& weak) {
    services_.main.after(untakenOfferLookInterval, lifetime_.guard([this, weak] {
        auto waiting = weak.lock();
        if (!waiting || waiting != unconfirmedPaste_) return;
        if (copyOffers_ == waiting->offer && dictation_.overlay.isShowingCopyPrompt()) {
            watchUntakenOffer(weak);
            return;
        }
        log_.info("the prompt with the text the application did not take is done; the user's clipboard "
                  "goes back");
        settleUnconfirmedPaste();
    }));
}

void AppState::settleUnconfirmedPaste() {
    auto waiting = std::exchange(unconfirmedPaste_, nullptr);
    if (!waiting) return;
    if (!waiting->offered)
        log_.info("a new text goes on the clipboard before the application took the last one");
    // A copy from the prompt (or from anywhere) since the paste is the user's to keep.
    PreparedPaste& paste = waiting->paste;
    if (paste.clipboard && dictation_.pasteboard.changeCount() != paste.clipboard->changeCount)
        paste.clipboard.reset();
    if (paste.primarySelection && dictation_.primarySelection &&
        dictation_.primarySelection->changeCount() != paste.primarySelection->changeCount)
        paste.primarySelection.reset();
    restoreAfterPaste(paste, 0);
}

void AppState::noteOfferedInHistory(const std::optional<Uuid>& historyID, bool offered) {
    if (!historyID) return;
    const auto& list = pipelineHistory();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const PipelineHistoryItem& item) { return item.id == *historyID; });
    // Deleted, or pushed out by newer runs, meanwhile.
    if (it == list.end()) return;
    PipelineHistoryItem item = *it;
    std::string& status = item.postProcessingStatus;
    if (status.ends_with(offeredForCopyingStatusSuffix) == offered) return;
    if (offered)
        status += offeredForCopyingStatusSuffix;
    else
        status.erase(status.size() - offeredForCopyingStatusSuffix.size());
    auto& store = *pipelineHistoryStore_;
    if (auto saved = store.update(item); !saved) {
        log_.error("run %s: the history could not note that the text was %s: %s", historyID->string().c_str(),
                   offered ? "offered for copying" : "taken after all",
                   saved.error().localizedDescription().c_str());
        return;
    }
    if (auto loaded = store.loadAllHistory()) pipelineHistory.set(std::move(*loaded));
}

std::optional<CopyPromptApp> AppState::alwaysPasteOffer(CopyPromptReason reason, bool focusDetectionFailed) {
    auto front = dictation_.context.frontmostApplication();
    if (!front || isOwnApplicationActive()) return std::nullopt;
    if (!front->bundleIdentifier) return std::nullopt;
    const std::string own = services_.bundle.bundleIdentifier.value_or("");
    if (reason != CopyPromptReason::NoEditableField || !focusDetectionFailed) return std::nullopt;
    const std::string bundleID = appstate::trimmed(*front->bundleIdentifier);
    if (bundleID.empty() || bundleID == own) return std::nullopt;
    if (dictation_.context.alwaysAcceptsPaste(bundleID)) return std::nullopt;
    return CopyPromptApp::named(bundleID, front->localizedName);
}

} // namespace talvora
