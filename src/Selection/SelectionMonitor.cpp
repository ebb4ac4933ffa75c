#include "Selection/SelectionMonitor.h"

#include "ShortcutCore/ShortcutKeyCode.h"
#include "context/AppContextService.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"
#include "postprocessing/WritingStyleStore.h"

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace talvora {

namespace {

bool isEditableRole(std::optional<AccessibilityRole> role) {
    return role == AccessibilityRole::TextField || role == AccessibilityRole::TextArea ||
           role == AccessibilityRole::ComboBox || role == AccessibilityRole::SearchField;
}

bool isEditableAncestorRole(std::optional<AccessibilityRole> role) {
    return role == AccessibilityRole::TextField || role == AccessibilityRole::TextArea;
}

// How far up the tree an editable container is looked for.
constexpr int kEditableAncestorLevels = 4;

const char* roleName(std::optional<AccessibilityRole> role) {
    if (!role) return "unknown";
    switch (*role) {
    case AccessibilityRole::Application: return "application";
    case AccessibilityRole::Window: return "window";
    case AccessibilityRole::TextField: return "text field";
    case AccessibilityRole::TextArea: return "text area";
    case AccessibilityRole::ComboBox: return "combo box";
    case AccessibilityRole::SearchField: return "search field";
    case AccessibilityRole::StaticText: return "static text";
    case AccessibilityRole::Heading: return "heading";
    case AccessibilityRole::Button: return "button";
    case AccessibilityRole::CheckBox: return "check box";
    case AccessibilityRole::RadioButton: return "radio button";
    case AccessibilityRole::Slider: return "slider";
    case AccessibilityRole::Incrementor: return "incrementor";
    case AccessibilityRole::PopUpButton: return "pop-up button";
    case AccessibilityRole::Group: return "group";
    case AccessibilityRole::List: return "list";
    case AccessibilityRole::WebArea: return "web area";
    case AccessibilityRole::Other: return "other";
    }
    return "unknown";
}

} // namespace

// The part of the monitor that runs on its accessibility queue: it touches only what the parts give
// for any thread, never the monitor's own state.
struct SelectionMonitor::Reader {
    FrontmostApplicationReader& frontmost;
    Accessibility& accessibility;
    LazyAccessibilityPrimer& primer;
    AppContextService& context;
    int ownProcessIdentifier = 0;
    std::function<void(double)> pause;
    Logger log{"Selection"};
    // Queue only: the processes whose tree has shown a focused element, and the reads of those whose
    // tree has not (yet).
    std::set<int> answered;
    std::map<int, int> unansweredReads;

    // The connection to the accessibility interface made and the desktop's applications listed once,
    // before the user's first selection needs them.
    void warmUp() { (void)accessibility.focusedApplicationStatus(); }

    struct Attempt {
        std::optional<SelectionContext> found;
        bool treeAnswered = false; // a focused element was there (whatever it held)
        bool noSelection = false;  // ... and it was not secure, but held no selection long enough
    };

    std::optional<SelectionContext> read(const ReadRequest& request) {
        // The cheap checks come before any accessibility call.
        auto application = frontmost.frontmostApplication();
        if (!application) return std::nullopt;
        const int pid = application->processIdentifier;
        if (pid != 0 && pid == ownProcessIdentifier) return std::nullopt;
        Attempt first = attempt(*application, request);
        // An application whose tree has answered before and now shows no focused element is getting the
        // keyboard back from the shortcut's grab: looked at again like a selection shown late.
        const auto late = [&](const Attempt& a) {
            return a.noSelection || (!a.treeAnswered && pid > 0 && answered.contains(pid));
        };
        if (request.waitForLateSelection && late(first)) {
            for (double wait : kLateSelectionPauses) {
                pause(wait);
                first = attempt(*application, request);
                if (!late(first)) break;
            }
        }
        if (first.found || first.treeAnswered) return std::move(first.found);
        // No focused element. An application that builds its tree only when asked has nothing to tell
        // the first time (asked once per process), and one that builds it lazily may take a moment: its
        // first reads look again a few times.
        const bool primed = primer.prime(pid);
        const bool lateTree = pid > 0 && !answered.contains(pid) && unansweredReads[pid]++ < kLateTreeReads;
        if (!primed && !lateTree) return std::nullopt;
        for (double wait : kLateTreePauses) {
            pause(wait);
            Attempt again = attempt(*application, request);
            if (again.found || again.treeAnswered) return std::move(again.found);
            if (!lateTree) break;
        }
        return std::nullopt;
    }

    Attempt attempt(const FrontmostApplication& application, const ReadRequest& request) {
        Attempt outcome;
        outcome.found = find(application, request, outcome);
        if (outcome.treeAnswered && application.processIdentifier > 0)
            answered.insert(application.processIdentifier);
        return outcome;
    }

    std::optional<SelectionContext> find(const FrontmostApplication& application, const ReadRequest& request,
                                         Attempt& outcome) {
        auto applicationElement = accessibility.frontApplicationElement(application);
        auto focused = applicationElement ? applicationElement->focusedElement() : nullptr;
        if (!focused) return std::nullopt;
        outcome.treeAnswered = true;
        // A password field, or one whose kind cannot be told, is never read.
        if (focused->isSecure()) return std::nullopt;
        auto selected = focused->selectedText();
        if (!selected || selected->empty() || !isLongEnough(*selected)) {
            outcome.noSelection = true;
            return std::nullopt;
        }
        if (request.requireEditable) {
            const bool editable = isEditable(*focused);
            log.info("editability: role=%s → %s", roleName(focused->role()),
                     editable ? "show bubble" : "suppress (not editable)");
            if (!editable) return std::nullopt;
        }
        const AppSelectionSnapshot snapshot = context.collectSelectionSnapshot();
        SelectionContext found;
        found.text = std::move(*selected);
        found.appName = snapshot.appName;
        found.bundleID = snapshot.bundleIdentifier;
        found.windowTitle = snapshot.windowTitle;
        found.pid = application.processIdentifier;
        found.anchor = anchorFor(selectionBounds(*focused), request.pointer);
        return found;
    }

    static std::optional<ScreenRect> selectionBounds(AccessibilityElement& focused) {
        auto range = focused.selectedTextRange();
        if (!range) return std::nullopt;
        return focused.boundsForRange(*range);
    }

    // Text the user can change: an editable role, a settable value, or inside a text field or area not
    // far up (web pages and rich editors put the selected text in nested elements).
    static bool isEditable(AccessibilityElement& focused) {
        if (isEditableRole(focused.role())) return true;
        if (focused.isValueSettable().value_or(false)) return true;
        auto ancestor = focused.parent();
        for (int level = 0; ancestor && level < kEditableAncestorLevels; ++level) {
            if (isEditableAncestorRole(ancestor->role())) return true;
            if (level + 1 < kEditableAncestorLevels) ancestor = ancestor->parent();
        }
        return false;
    }
};

SelectionMonitor::SelectionMonitor(SelectionMonitorParts parts) : SelectionMonitor(parts, Options{}) {}

SelectionMonitor::SelectionMonitor(SelectionMonitorParts parts, Options options)
    : p_(parts), options_(std::move(options)) {
    auto pause = options_.pause;
    if (!pause)
        pause = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    reader_ = std::shared_ptr<Reader>(
        new Reader{p_.frontmost, p_.accessibility, p_.primer, p_.context, p_.ownProcessIdentifier, pause});
    axQueue_ = std::make_unique<SerialQueue>(options_.queueLabel);
}

SelectionMonitor::~SelectionMonitor() {
    debounceItem_.cancel();
    inputMonitor_.disconnect();
    activationObserver_.disconnect();
    // A read still running finishes before the parts it uses can go; its result is dropped.
    axQueue_.reset();
}

void SelectionMonitor::setEnabled(bool enabled) {
    const bool switchedOff = isEnabled_ && !enabled;
    isEnabled_ = enabled;
    if (!switchedOff) return;
    dismiss();
    lastHandledText_.reset();
}

void SelectionMonitor::start() {
    if (started_) return;
    started_ = true;
    p_.bubble.prepare();
    // Both end with their connections, which the monitor holds.
    inputMonitor_ = p_.events.watchInput([this](const UserInputEvent& event) { return handleInput(event); });
    activationObserver_ = p_.events.watchApplicationActivation([this](int pid) { handleActivation(pid); });
    warmUp();
}

void SelectionMonitor::warmUp() {
    // Making the connection and listing the applications can take longer than one read may: done now,
    // on the reading queue, so that the first selection's read finds it made.
    warmingUp_ = true;
    auto reader = reader_;
    const double started = p_.main.now();
    auto done = lifetime_.guard([this, started] {
        log_.info("accessibility ready for selections in %.0f ms", (p_.main.now() - started) * 1000.0);
        warmedUp();
    });
    Scheduler& main = p_.main;
    if (!axQueue_->async([reader, done, &main] {
            reader->warmUp();
            main.post(done);
        }))
        warmedUp();
    // A connection that never answers holds no selection back for long.
    warmUpTimeout_ = p_.main.after(kWarmUpTimeout, lifetime_.guard([this] { warmedUp(); }));
}

void SelectionMonitor::warmedUp() {
    if (!warmingUp_) return;
    warmingUp_ = false;
    warmUpTimeout_.cancel();
    if (auto pointer = std::exchange(readAfterWarmUp_, std::nullopt); pointer && started_)
        performRead(*pointer);
}

void SelectionMonitor::stop() {
    debounceItem_.cancel();
    debounceItem_ = {};
    readAfterWarmUp_.reset();
    inputMonitor_.disconnect();
    activationObserver_.disconnect();
    started_ = false;
    dismiss();
    lastHandledText_.reset();
}

bool SelectionMonitor::isLongEnough(std::string_view text) {
    return text::characterCount(text::trimmed(text)) > kMinimumExclusiveLength;
}

ScreenPoint SelectionMonitor::anchorFor(std::optional<ScreenRect> bounds, ScreenPoint pointer) {
    if (bounds && (bounds->width > 0 || bounds->height > 0))
        return ScreenPoint{bounds->right() + 8, bounds->y + bounds->height * 0.5};
    // Right of and above the pointer (the desktop's y grows downwards).
    return ScreenPoint{pointer.x + 10, pointer.y - 10};
}

bool SelectionMonitor::endsSelection(const UserInputEvent& event) {
    using namespace ShortcutKeyCode;
    for (auto code : {kShift, kRightShift, kControl, kRightControl})
        if (event.heldModifierKeyCodes.contains(code)) return true;
    return false;
}

bool SelectionMonitor::isShowing() const { return p_.bubble.isShown() || p_.panel.isShown(); }

void SelectionMonitor::dismiss() {
    p_.bubble.hide();
    p_.panel.hide();
    context_.reset();
}

bool SelectionMonitor::handleInput(const UserInputEvent& event) {
    using Kind = UserInputEvent::Kind;
    if (event.inOwnWindow) {
        // Escape in the panel closes it and goes no further; everything else there is the panel's.
        if (event.kind == Kind::KeyDown && event.keyCode == ShortcutKeyCode::kEscape && isShowing()) {
            dismiss();
            return true;
        }
        return false;
    }
    switch (event.kind) {
    case Kind::LeftMouseUp:
        if (isEnabled_) scheduleRead();
        break;
    case Kind::KeyUp:
        if (isEnabled_ && endsSelection(event)) scheduleRead();
        break;
    case Kind::LeftMouseDown:
    case Kind::RightMouseDown:
        if (isShowing()) dismiss();
        break;
    case Kind::KeyDown:
        // Still reaches the application.
        if (event.keyCode == ShortcutKeyCode::kEscape && isShowing()) dismiss();
        break;
    }
    return false;
}

void SelectionMonitor::handleActivation(int processIdentifier) {
    if (!isShowing() || !context_) return;
    if (processIdentifier != context_->pid) dismiss();
}

void SelectionMonitor::scheduleRead() {
    debounceItem_.cancel();
    const ScreenPoint pointer = p_.pointer.position().value_or(ScreenPoint{});
    debounceItem_ =
        p_.main.after(kDebounceInterval, lifetime_.guard([this, pointer] { performRead(pointer); }));
}

void SelectionMonitor::performRead(ScreenPoint pointer) {
    debounceItem_ = {};
    if (warmingUp_) {
        readAfterWarmUp_ = pointer;
        return;
    }
    read(ReadRequest{pointer, true}, kReadTimeout,
         lifetime_.guard(
             [this](std::optional<SelectionContext> result) { handleReadResult(std::move(result)); }));
}

void SelectionMonitor::captureCurrentSelectionContext(
    std::function<void(std::optional<SelectionContext>)> done) {
    const ScreenPoint pointer = p_.pointer.position().value_or(ScreenPoint{});
    read(ReadRequest{pointer, false, true}, kCaptureTimeout, std::move(done));
}

void SelectionMonitor::read(ReadRequest request, double timeout,
                            std::function<void(std::optional<SelectionContext>)> done) {
    using Found = std::optional<SelectionContext>;
    SerialQueue* queue = axQueue_.get();
    auto reader = reader_;
    raceWithTimeout<Found>(
        p_.main, timeout,
        [queue, reader, request](std::stop_token stop, std::function<void(Found)> complete) {
            const bool queued = queue->async([reader, request, stop, complete] {
                // A read whose time ran out while it waited behind a hung one is not made at all.
                if (stop.stop_requested()) return;
                complete(reader->read(request));
            });
            if (!queued) complete(std::nullopt);
        },
        [done = std::move(done)](std::optional<Found> outcome) {
            // A read that ran out of time found nothing.
            done(outcome ? std::move(*outcome) : std::nullopt);
        });
}

void SelectionMonitor::handleReadResult(std::optional<SelectionContext> result) {
    // A read that was under way when the monitor stopped shows nothing: with the event monitors gone,
    // nothing would ever take its bubble away again.
    if (!isEnabled_ || !started_ || !result) {
        dismiss();
        lastHandledText_.reset();
        return;
    }
    // The same selection again (another click into it, a modifier released over it): what is shown
    // stays, and a bubble the user dismissed stays dismissed.
    if (lastHandledText_ && *lastHandledText_ == result->text) return;
    lastHandledText_ = result->text;
    context_ = std::move(result);
    p_.panel.hide();
    showBubble(*context_);
}

void SelectionMonitor::showBubble(const SelectionContext& context) {
    p_.bubble.show(context.anchor, lifetime_.guard([this] { openPanel(); }));
}

void SelectionMonitor::openPanel() {
    if (!context_) return;
    p_.bubble.hide();
    std::optional<std::string> style;
    if (p_.styles) style = p_.styles->instruction(context_->bundleID);
    const SelectionContext context = *context_;
    p_.panel.show(context, translator_, p_.replacer, std::move(style), context.anchor,
                  lifetime_.guard([this] {
                      p_.bubble.hide();
                      p_.panel.hide();
                      context_.reset();
                  }));
}

} // namespace talvora
