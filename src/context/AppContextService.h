#pragma once

#include "context/AppContext.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApplication.h"
#include "platform/KeyInjector.h"
#include "platform/Permissions.h"

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace talvora {

// Tells the rest of the application what the user is doing in the frontmost application: which
// application and window, the selected text, the text before the caret, whether the focused element takes
// text (so a dictation can be pasted) and whether the accessibility interface works at all.
//
// Accessibility reads block while the other application answers, so they never run on the main thread:
// the asynchronous operations (called on the main thread, answering there) run them on the given
// accessibility queue, each raced against a time-out; the synchronous ones are for code already on a
// worker queue. The service holds no state of its own; every owner creates its own instance. The
// dependencies must outlive the work the service queued (stop the queue first).
class AppContextService {
public:
    static constexpr size_t kTextBeforeCaretLimit = 240;
    static constexpr double kFocusRetryInterval = 0.1;
    static constexpr int kFocusRetries = 4;
    static constexpr std::string_view kUnrecognizedActivity = "You are dictating in an unrecognized context.";
    // Time-outs of the asynchronous operations; what each gives when its time-out wins is said below.
    static constexpr double kSnapshotTimeout = 1.0;
    static constexpr double kContextTimeout = 2.0;
    static constexpr double kAvailabilityTimeout = 1.0;
    static constexpr double kEditableFocusTimeout = 3.0; // covers the up to 0.8 s of retries
    static constexpr double kSelectTimeout = 1.0;
    static constexpr double kFrontLookInterval = 0.05;
    static constexpr double kFrontSettleLimit = 1.0;

    AppContextService(Scheduler& main, SerialQueue& accessibilityQueue, FrontmostApplicationReader& workspace,
                      Accessibility& accessibility, PermissionService& permissions,
                      LazyAccessibilityPrimer& primer, const SettingsStore& defaults);
    ~AppContextService();
    AppContextService(const AppContextService&) = delete;
    AppContextService& operator=(const AppContextService&) = delete;

    // --- From the main thread; `done` runs on the main thread (not after the service is gone). ---

    // On time-out: the application's name, identifier and window title, without the selection.
    void collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done);
    // On time-out: the context of the application's name, identifier and window title alone.
    void collectContext(std::function<void(AppContext)> done);
    // On time-out: unavailable (the interface did not answer).
    void accessibilityAvailability(std::function<void(AXAvailability)> done);
    // Whether a dictation can be pasted into the frontmost application. When the application's tree
    // was only now primed or switched on, asks again up to four times 0.1 s apart for each (the waits are
    // timers; nothing sleeps); the last answer stands. On time-out: unknown.
    void editableFocus(std::function<void(EditableFocus)> done);
    // The same, true only when the focus is known to take text.
    void isEditableElementFocused(std::function<void(bool)> done);
    // Selects `text` when it stands right before the caret (see below). On time-out: false.
    void selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done);
    // The text before the caret as it stands now (see below). On time-out: nothing.
    void currentTextBeforeCaret(std::function<void(std::optional<std::string>)> done);
    // Reads the application in front again, where such reads run (its reader may keep what it read),
    // until `settled` (called there) holds for what it read: every kFrontLookInterval, for up to
    // kFrontSettleLimit (the window system and the accessibility tree may tell of a move of the keyboard
    // only a moment after it happened). `done(true)` once it held, `done(false)` when it did not in time.
    void lookAtFrontUntil(std::function<bool(const std::optional<FrontmostApplication>&)> settled,
                          std::function<void(bool)> done);

    // --- Synchronous: block the calling thread while the application answers. Never the main thread. ---

    AppSelectionSnapshot collectSelectionSnapshot();
    AppContext collectContext();
    AXAvailability accessibilityAvailability();
    // One check of the focused element of the application: a text role, a password field, an editable
    // settable value, or an editable element with a caret and a text value is editable, and so is any
    // focus in an application that always accepts paste. Not editable only where the element read takes
    // no text (a button, a list, a menu, read-only text, a page); unknown where no element is focused or
    // only a container (a window, a panel, a scroll area: toolkits mark those that hand their focus on)
    // or an element of no known kind is.
    EditableFocus focusedElementAcceptance(const FrontmostApplication& application);
    bool focusedElementAcceptsText(const FrontmostApplication& application) {
        return focusedElementAcceptance(application) == EditableFocus::Editable;
    }
    // When the trimmed text stands right before a bare caret in the focused element (one white-space
    // character between them allowed), selects it with that character; true when the selection was set.
    // Never reads a password field.
    bool selectTextImmediatelyBeforeCaret(std::string_view text);
    // The text before the caret of the front application's focused element, read at the caret alone (at
    // most kTextBeforeCaretLimit characters, however long the text): "" where nothing stands before the
    // caret; nothing where it cannot be read, and in a password field.
    std::optional<std::string> currentTextBeforeCaret();

    // --- Pure or reading only the settings: any thread. ---

    // Terminals and other applications whose text area the accessibility interface does not expose,
    // the "dev.warp." family, and the user's always-paste list.
    bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID) const;
    static bool alwaysAcceptsPaste(std::optional<std::string_view> bundleID, const SettingsStore& defaults);
    // The keys that paste the clipboard into the application: Control+V; Control+Shift+V in terminals;
    // Shift+Insert in the xterm family, which pastes the primary selection instead, and in Emacs and gvim
    // (the caller puts the text on both selections).
    static KeyChord pasteChord(std::optional<std::string_view> bundleIdentifier);
    // "The user is writing in <name>, treated as <kind>." plus a hint when text is selected.
    static std::string localActivity(std::optional<std::string_view> appName,
                                     std::optional<std::string_view> bundleIdentifier,
                                     std::optional<std::string_view> selectedText,
                                     std::optional<std::string_view> windowTitle);
    // Readers of an application's element: the normalised selection (the focused element's, else the
    // application's) and the text before the focused element's caret (never of a password field).
    static std::optional<std::string> selectedText(AccessibilityElement& application);
    static std::optional<std::string> textBeforeCaret(AccessibilityElement& application);
    // The roles of elements that take typed text.
    static bool isTextRole(std::optional<AccessibilityRole> role);

private:
    struct Partial;
    struct FocusCheck;
    enum class FocusOutcome { Decided, Wait };
    // Keeps queued work from using the service after it is gone.
    struct WorkGuard {
        std::shared_mutex mutex;
        bool alive = true;
    };

    template <class T>
    void race(double timeout, std::function<T(std::stop_token, Partial&)> work,
              std::function<T(const Partial&)> fallback, std::function<void(T)> done);
    AppSelectionSnapshot snapshotOf(const std::optional<FrontmostApplication>& application,
                                    bool readAccessibility);
    AppContext contextOf(const std::optional<FrontmostApplication>& application, bool readAccessibility);
    std::optional<std::string> windowTitle(AccessibilityElement* application,
                                           const FrontmostApplication& app);
    void runFocusStep(const std::shared_ptr<FocusCheck>& check,
                      FocusOutcome (AppContextService::*step)(FocusCheck&));
    void continueFocusCheck(const std::shared_ptr<FocusCheck>& check, FocusOutcome outcome);
    FocusOutcome firstFocusStep(FocusCheck& check);
    FocusOutcome retryFocusStep(FocusCheck& check);
    using FrontSettled = std::function<bool(const std::optional<FrontmostApplication>&)>;
    void lookAtFrontAgain(std::shared_ptr<const FrontSettled> settled, double deadline,
                          std::function<void(bool)> done);

    Scheduler& main_;
    SerialQueue& queue_;
    FrontmostApplicationReader& workspace_;
    Accessibility& accessibility_;
    PermissionService& permissions_;
    LazyAccessibilityPrimer& primer_;
    const SettingsStore& defaults_;
    std::shared_ptr<WorkGuard> guard_ = std::make_shared<WorkGuard>();
    Lifetime lifetime_;
};

} // namespace talvora
