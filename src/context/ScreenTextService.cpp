#include "context/ScreenTextService.h"

#include "context/ContextText.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <mutex>

namespace talvora {

namespace {

bool isTextCarrying(std::optional<AccessibilityRole> role) {
    return role == AccessibilityRole::StaticText || role == AccessibilityRole::TextArea ||
           role == AccessibilityRole::TextField || role == AccessibilityRole::Heading;
}

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

std::string bounded(std::string text) {
    return contexttext::bounded(std::move(text), ScreenTextService::kOutputLimit,
                                ScreenTextService::kOutputHead, ScreenTextService::kOutputTail);
}

} // namespace

// The accessibility text found so far, for the answer a time-out gives.
struct ScreenTextService::Progress {
    std::mutex mutex;
    std::optional<std::string> accessibilityText;
};

ScreenTextService::ScreenTextService(Scheduler& main, SerialQueue& queue,
                                     FrontmostApplicationReader& workspace, Accessibility& accessibility,
                                     PermissionService& permissions, WindowCapture& capture,
                                     TextRecognizer& recognizer)
    : main_(main), queue_(queue), workspace_(workspace), accessibility_(accessibility),
      permissions_(permissions), capture_(capture), recognizer_(recognizer) {}

ScreenTextService::~ScreenTextService() {
    std::unique_lock lock(guard_->mutex);
    guard_->alive = false;
}

void ScreenTextService::visibleText(std::function<void(std::optional<std::string>)> done) {
    auto progress = std::make_shared<Progress>();
    auto guard = guard_;
    SerialQueue* queue = &queue_;
    raceWithTimeout<std::optional<std::string>>(
        main_, kTimeout,
        [this, guard, queue, progress](std::stop_token stop,
                                       std::function<void(std::optional<std::string>)> complete) {
            queue->async([this, guard, progress, stop, complete] {
                std::shared_lock lock(guard->mutex);
                if (!guard->alive || stop.stop_requested()) return;
                complete(visibleText(stop, progress.get()));
            });
        },
        lifetime_.guard([progress, done = std::move(done)](std::optional<std::optional<std::string>> result) {
            if (result) {
                done(std::move(*result));
                return;
            }
            std::lock_guard lock(progress->mutex);
            done(progress->accessibilityText);
        }));
}

std::optional<std::string> ScreenTextService::visibleText(std::stop_token stop) {
    return visibleText(stop, nullptr);
}

std::optional<std::string> ScreenTextService::visibleText(std::stop_token stop, Progress* progress) {
    auto application = workspace_.frontmostApplication();
    if (!application) return std::nullopt;
    auto fromAccessibility = accessibilityText(application->processIdentifier, stop);
    if (progress) {
        std::lock_guard lock(progress->mutex);
        progress->accessibilityText = fromAccessibility;
    }
    const size_t accessibilityLength = fromAccessibility ? text::characterCount(*fromAccessibility) : 0;
    if (fromAccessibility && accessibilityLength >= kEnoughAccessibilityText) return fromAccessibility;
    if (!permissions_.screenCapturePreflight() || stop.stop_requested()) return fromAccessibility;
    auto recognized = recognizedText(application->processIdentifier, stop);
    if (!recognized) return fromAccessibility;
    if (!fromAccessibility) return recognized->empty() ? std::nullopt : recognized;
    return text::characterCount(*recognized) > accessibilityLength ? recognized : fromAccessibility;
}

std::optional<std::string> ScreenTextService::accessibilityText(int processIdentifier, std::stop_token stop) {
    // Asked at every call; applications that build their tree on request answer better afterwards.
    (void)accessibility_.enableManualAccessibility(processIdentifier);
    auto window = accessibility_.applicationElement(processIdentifier)->focusedWindow();
    if (!window) return std::nullopt;
    Walk walk;
    walk.stop = stop;
    collectText(*window, 0, walk);
    std::string joined;
    for (size_t i = 0; i < walk.pieces.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += walk.pieces[i];
    }
    std::string text(text::trimmed(contexttext::collapsingBlankLines(joined)));
    if (text.empty()) return std::nullopt;
    return bounded(std::move(text));
}

void ScreenTextService::collectText(AccessibilityElement& element, int depth, Walk& walk) {
    if (depth > kDepthLimit || walk.visits > kVisitLimit || walk.budget < 1 || walk.stop.stop_requested())
        return;
    ++walk.visits;
    const auto role = element.role();
    if (isTextCarrying(role)) {
        // A password field's value is never taken, only its label.
        std::optional<std::string> text;
        if (!element.isSecure()) text = nonEmpty(element.value());
        if (!text) text = nonEmpty(element.title());
        if (!text) text = nonEmpty(element.descriptionText());
        if (text) {
            std::string piece(text::trimmed(*text));
            const size_t length = text::characterCount(piece);
            if (length >= kMinimumPiece && walk.seen.insert(piece).second) {
                walk.budget -= static_cast<long>(length);
                walk.pieces.push_back(std::move(piece));
            }
        }
    }
    auto children = element.children();
    if (!children) return;
    for (const auto& child : *children) {
        if (walk.visits > kVisitLimit || walk.budget < 1) break;
        if (child) collectText(*child, depth + 1, walk);
    }
}

std::optional<CapturedImage> ScreenTextService::focusedWindowImage(int processIdentifier) {
    auto windows = capture_.windows(processIdentifier);
    if (!windows) return std::nullopt;
    const CapturableWindow* largest = nullptr;
    long long largestArea = -1;
    for (const auto& window : *windows) {
        if (!window.onScreen) continue;
        const long long area = static_cast<long long>(window.width) * window.height;
        if (area > largestArea) {
            largest = &window;
            largestArea = area;
        }
    }
    if (!largest) return std::nullopt;
    return capture_.capture(largest->id);
}

std::optional<std::string> ScreenTextService::recognizedText(int processIdentifier, std::stop_token stop) {
    if (recognizer_.unavailableReason()) return std::nullopt;
    auto image = focusedWindowImage(processIdentifier);
    if (!image || stop.stop_requested()) return std::nullopt;
    auto lines = recognizer_.recognize(*image, stop);
    if (!lines || lines->empty()) return std::nullopt;
    std::string joined;
    for (size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) joined += '\n';
        joined += (*lines)[i];
    }
    return bounded(std::move(joined));
}

} // namespace talvora
