#pragma once

#include "Selection/SelectionBubblePanel.h"
#include "Selection/SelectionContext.h"
#include "Selection/SelectionParts.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/Signal.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalEventMonitor.h"
#include "platform/GlobalPointer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

class AppContextService;
class LazyAccessibilityPrimer;
class TextTranslating;
class WritingStyleStore;

// What the selection monitor works with. Everything must outlive the monitor.
struct SelectionMonitorParts {
    Scheduler& main;
    GlobalEventMonitor& events;
    GlobalPointer& pointer;
    FrontmostApplicationReader& frontmost;
    Accessibility& accessibility;
    LazyAccessibilityPrimer& primer;
    // Its synchronous snapshot (application name, identifier and window title) is taken on the
    // monitor's own queue.
    AppContextService& context;
    SelectionBubblePresenting& bubble;
    SelectionPanelPresenting& panel;
    // Handed to the panel: writes an action's result over the selection.
    SelectionReplacing& replacer;
    // The per-application writing style handed to the panel; may be null.
    const WritingStyleStore* styles = nullptr;
    // This process: selections in our own windows are never read.
    int ownProcessIdentifier = 0;
};

// Notices when the user finishes selecting text in another application, reads the selection through the
// accessibility interface, shows the rewrite bubble beside it and, on the bubble's click, opens the
// action panel. Also reads the current selection on request, for the transform shortcuts.
//
// A left-button release, or a key release while Shift or Control is held, in another application
// schedules one read 0.25 s after the last such event. Every accessibility read runs on the monitor's own
// serial queue, raced against a time-out, so an application that does not answer never holds up the main
// thread; nothing runs at all while the user does nothing. Main thread only, except the reads.
class SelectionMonitor final : public SelectionCapturing {
public:
    static constexpr double kDebounceInterval = 0.25;
    // Bounds of one read (every accessibility call in it is bounded as well): the debounced read, and
    // the read the transform shortcuts ask for.
    static constexpr double kReadTimeout = 2.0;
    static constexpr double kCaptureTimeout = 2.0;
    // After an application's accessibility tree was switched on, the pause before reading again.
    static constexpr double kPrimingPause = 0.15;
    // An application whose tree has not answered yet may still be building it: its first reads look
    // again after these pauses (within the read's time-out).
    static constexpr double kLateTreePauses[] = {kPrimingPause, 0.3, 0.6};
    static constexpr int kLateTreeReads = 2;
    // A shortcut pressed right after a keyboard selection (Control+A, then the transform's keys) can
    // arrive before the application's tree shows that selection: browsers pass it on from their page's
    // process a moment later. Nor has the application always got the keyboard back from the shortcut's
    // grab when its keys are let go. The shortcut's read looks again after these pauses while the
    // focused element holds no selection, or an application whose tree answered before shows no focused
    // element; the debounced read needs none, it comes after the keys are let go.
    static constexpr double kLateSelectionPauses[] = {0.05, 0.1, 0.15, 0.2};
    // The longest the first read after start waits for the accessibility connection to be made.
    static constexpr double kWarmUpTimeout = 10.0;
    // A selection must have more characters than this, white space at both ends not counted.
    static constexpr std::size_t kMinimumExclusiveLength = 2;

    struct Options {
        // The label of the monitor's accessibility queue.
        std::string queueLabel = "selection.ax";
        // Blocks the reading queue for the pause before the second read (tests replace it).
        std::function<void(double seconds)> pause;
    };

    explicit SelectionMonitor(SelectionMonitorParts parts);
    SelectionMonitor(SelectionMonitorParts parts, Options options);
    ~SelectionMonitor() override;
    SelectionMonitor(const SelectionMonitor&) = delete;
    SelectionMonitor& operator=(const SelectionMonitor&) = delete;

    bool isEnabled() const { return isEnabled_; }
    // Switching off hides bubble and panel and forgets the selection.
    void setEnabled(bool enabled);
    // Held by reference, never owned; handed to the panel. May be null.
    void setTranslator(TextTranslating* translator) { translator_ = translator; }
    TextTranslating* translator() const { return translator_; }

    // Starts watching the desktop (nothing when already started).
    void start();
    // Stops watching, drops a pending read, hides bubble and panel and forgets the selection.
    void stop();
    bool isStarted() const { return started_; }

    // The selection of the application in front, read now on the monitor's queue whatever the monitor's
    // state (read-only text included); `done` runs once on the main thread. Changes nothing here.
    void captureCurrentSelectionContext(std::function<void(std::optional<SelectionContext>)> done) override;

    // The bubble's click: hides the bubble and opens the panel for the selection.
    void openPanel();

    // The selection the visible bubble or panel belongs to.
    const std::optional<SelectionContext>& context() const { return context_; }
    // The text of the last selection the bubble was shown for.
    const std::optional<std::string>& lastHandledText() const { return lastHandledText_; }

    // Waits (really) until the reads queued so far have run; their results are then on their way to the
    // main thread.
    void drainReads() { axQueue_->drain(); }

    // Pure decisions, shared with the tests.
    // Whether the selected text is long enough (white space and line breaks at both ends not counted).
    static bool isLongEnough(std::string_view text);
    // Where bubble and panel go: right of the selection's bounds at their middle height, or beside the
    // pointer when the bounds are missing or empty.
    static ScreenPoint anchorFor(std::optional<ScreenRect> selectionBounds, ScreenPoint pointer);
    // Whether a key release ends a selection: Shift or Control held.
    static bool endsSelection(const UserInputEvent& event);

private:
    struct ReadRequest {
        ScreenPoint pointer;
        bool requireEditable = true;
        // Look again for a selection the focused element does not show yet.
        bool waitForLateSelection = false;
    };
    struct Reader;

    bool handleInput(const UserInputEvent& event);
    void handleActivation(int processIdentifier);
    void scheduleRead();
    void performRead(ScreenPoint pointer);
    void warmUp();
    void warmedUp();
    void handleReadResult(std::optional<SelectionContext> result);
    void showBubble(const SelectionContext& context);
    void dismiss();
    bool isShowing() const;
    void read(ReadRequest request, double timeout, std::function<void(std::optional<SelectionContext>)> done);

    SelectionMonitorParts p_;
    Options options_;
    std::shared_ptr<Reader> reader_;
    std::unique_ptr<SerialQueue> axQueue_;
    bool isEnabled_ = true;
    TextTranslating* translator_ = nullptr;
    bool started_ = false;
    Cancellable debounceItem_;
    // From start until the accessibility connection answered once: a read waits (its time-out not yet
    // running), so the first selection after start is not lost to the connection being made.
    bool warmingUp_ = false;
    std::optional<ScreenPoint> readAfterWarmUp_;
    Cancellable warmUpTimeout_;
    std::optional<std::string> lastHandledText_;
    std::optional<SelectionContext> context_;
    Connection inputMonitor_;
    Connection activationObserver_;
    Logger log_{"Selection"};
    Lifetime lifetime_;
};

} // namespace talvora
