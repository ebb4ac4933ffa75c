#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApplication.h"
#include "platform/Permissions.h"
#include "platform/TextRecognizer.h"
#include "platform/WindowCapture.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace talvora {

// The text visible in the focused window of the frontmost application, for requests to the on-device
// language model that refer to what is on screen. It walks the window's accessibility tree (bounded in
// depth, elements and characters); when that yields little text and screen capture is allowed, it also
// recognises the text in a screenshot of the application's largest window and keeps the longer result.
// Every result is cut to a head and a tail. No state between calls; create one when needed.
class ScreenTextService {
public:
    static constexpr int kDepthLimit = 24;
    static constexpr int kVisitLimit = 900;
    static constexpr long kCharacterBudget = 7200;
    static constexpr size_t kMinimumPiece = 2;
    static constexpr size_t kEnoughAccessibilityText = 120;
    static constexpr size_t kOutputLimit = 2400;
    static constexpr size_t kOutputHead = 960;
    static constexpr size_t kOutputTail = 1436;
    // The asynchronous read gives up after this long, keeping the accessibility text if it has one.
    static constexpr double kTimeout = 6.0;

    // The walk's state, shared through the recursion.
    struct Walk {
        int visits = 0;
        long budget = kCharacterBudget;
        std::vector<std::string> pieces;
        std::set<std::string> seen;
        std::stop_token stop; // a walk whose caller gave up ends early
    };

    ScreenTextService(Scheduler& main, SerialQueue& queue, FrontmostApplicationReader& workspace,
                      Accessibility& accessibility, PermissionService& permissions, WindowCapture& capture,
                      TextRecognizer& recognizer);
    ~ScreenTextService();
    ScreenTextService(const ScreenTextService&) = delete;
    ScreenTextService& operator=(const ScreenTextService&) = delete;

    // From the main thread; `done` runs there with the text, or nothing when none can be read.
    void visibleText(std::function<void(std::optional<std::string>)> done);
    // Synchronous, off the main thread.
    std::optional<std::string> visibleText(std::stop_token stop = {});

    std::optional<std::string> accessibilityText(int processIdentifier, std::stop_token stop = {});
    std::optional<std::string> recognizedText(int processIdentifier, std::stop_token stop = {});
    // The largest on-screen window of the application, captured; nothing when there is none.
    std::optional<CapturedImage> focusedWindowImage(int processIdentifier);
    static void collectText(AccessibilityElement& element, int depth, Walk& walk);

private:
    struct WorkGuard {
        std::shared_mutex mutex;
        bool alive = true;
    };
    struct Progress;
    std::optional<std::string> visibleText(std::stop_token stop, Progress* progress);

    Scheduler& main_;
    SerialQueue& queue_;
    FrontmostApplicationReader& workspace_;
    Accessibility& accessibility_;
    PermissionService& permissions_;
    WindowCapture& capture_;
    TextRecognizer& recognizer_;
    std::shared_ptr<WorkGuard> guard_ = std::make_shared<WorkGuard>();
    Lifetime lifetime_;
};

} // namespace talvora
