#include "context/AppContextService.h"

#include "context/ContextText.h"
#include "context/LinuxApplicationAliases.h"
#include "foundation/Text.h"
#include "foundation/Timeout.h"

#include <mutex>

namespace talvora {

// What an asynchronous read learnt before its time-out, for the answer the time-out gives.
struct AppContextService::Partial {
    mutable std::mutex mutex;
    std::optional<FrontmostApplication> application;

    void setApplication(const std::optional<FrontmostApplication>& app) {
        std::lock_guard lock(mutex);
        application = app;
    }
    std::optional<FrontmostApplication> applicationSoFar() const {
        std::lock_guard lock(mutex);
        return application;
    }
};

AppContextService::AppContextService(Scheduler& main, SerialQueue& accessibilityQueue,
                                     FrontmostApplicationReader& workspace, Accessibility& accessibility,
                                     PermissionService& permissions, LazyAccessibilityPrimer& primer,
                                     const SettingsStore& defaults)
    : main_(main), queue_(accessibilityQueue), workspace_(workspace), accessibility_(accessibility),
      permissions_(permissions), primer_(primer), defaults_(defaults) {}

AppContextService::~AppContextService() {
    // Waits for work running on the queue right now; work that starts later does nothing.
    std::unique_lock lock(guard_->mutex);
    guard_->alive = false;
}

template <class T>
void AppContextService::race(double timeout, std::function<T(std::stop_token, Partial&)> work,
                             std::function<T(const Partial&)> fallback, std::function<void(T)> done) {
    auto partial = std::make_shared<Partial>();
    auto guard = guard_;
    SerialQueue* queue = &queue_;
    raceWithTimeout<T>(
        main_, timeout,
        [guard, queue, partial, work](std::stop_token stop, std::function<void(T)> complete) {
            queue->async([guard, partial, work, stop, complete] {
                std::shared_lock lock(guard->mutex);
                if (!guard->alive || stop.stop_requested()) return;
                complete(work(stop, *partial));
            });
        },
        lifetime_.guard([partial, fallback, done](std::optional<T> result) {
            if (result)
                done(std::move(*result));
            else
                done(fallback(*partial));
        }));
}

// ---- Asynchronous operations ----

void AppContextService::collectSelectionSnapshot(std::function<void(AppSelectionSnapshot)> done) {
    race<AppSelectionSnapshot>(
        kSnapshotTimeout,
        [this](std::stop_token, Partial& partial) {
            auto application = workspace_.frontmostApplication();
            partial.setApplication(application);
            return snapshotOf(application, true);
        },
        [this](const Partial& partial) { return snapshotOf(partial.applicationSoFar(), false); },
        std::move(done));
}

void AppContextService::collectContext(std::function<void(AppContext)> done) {
    race<AppContext>(
        kContextTimeout,
        [this](std::stop_token, Partial& partial) {
            auto application = workspace_.frontmostApplication();
            partial.setApplication(application);
            return contextOf(application, true);
        },
        [this](const Partial& partial) { return contextOf(partial.applicationSoFar(), false); },
        std::move(done));
}

void AppContextService::accessibilityAvailability(std::function<void(AXAvailability)> done) {
    race<AXAvailability>(
        kAvailabilityTimeout, [this](std::stop_token, Partial&) { return accessibilityAvailability(); },
        [](const Partial&) { return AXAvailability::NoAnswer; }, std::move(done));
}

void AppContextService::lookAtFrontUntil(FrontSettled settled, std::function<void(bool)> done) {
    lookAtFrontAgain(std::make_shared<const FrontSettled>(std::move(settled)),
                     main_.now() + kFrontSettleLimit, std::move(done));
}

void AppContextService::lookAtFrontAgain(std::shared_ptr<const FrontSettled> settled, double deadline,
                                         std::function<void(bool)> done) {
    // A read that did not answer in time is not looked at again: the reader is stuck.
    race<std::optional<bool>>(
        kAvailabilityTimeout,
        [this, settled](std::stop_token, Partial&) -> std::optional<bool> {
            return (*settled)(workspace_.frontmostApplication());
        },
        [](const Partial&) -> std::optional<bool> { return std::nullopt; },
        [this, settled, deadline, done = std::move(done)](std::optional<bool> held) mutable {
            if (held.value_or(false) || !held || main_.now() + kFrontLookInterval > deadline) {
                done(held.value_or(false));
                return;
            }
            main_.after(kFrontLookInterval,
                        lifetime_.guard([this, settled, deadline, done = std::move(done)]() mutable {
                            lookAtFrontAgain(settled, deadline, std::move(done));
                        }));
        });
}

void AppContextService::selectTextImmediatelyBeforeCaret(std::string text, std::function<void(bool)> done) {
    race<bool>(
        kSelectTimeout,
        [this, text = std::move(text)](std::stop_token, Partial&) {
            return selectTextImmediatelyBeforeCaret(text);
        },
        [](const Partial&) { return false; }, std::move(done));
}

void AppContextService::currentTextBeforeCaret(std::function<void(std::optional<std::string>)> done) {
    race<std::optional<std::string>>(
        kSelectTimeout, [this](std::stop_token, Partial&) { return currentTextBeforeCaret(); },
        [](const Partial&) -> std::optional<std::string> { return std::nullopt; }, std::move(done));
}

// ---- Snapshot and context ----

AppSelectionSnapshot AppContextService::collectSelectionSnapshot() {
    return snapshotOf(workspace_.frontmostApplication(), true);
}

AppContext AppContextService::collectContext() { return contextOf(workspace_.frontmostApplication(), true); }

std::optional<std::string> AppContextService::windowTitle(AccessibilityElement* application,
                                                          const FrontmostApplication& app) {
    if (application) {
        if (auto window = application->focusedWindow()) {
            if (auto title = window->title()) {
                if (auto once = contexttext::normalized(*title)) {
                    if (auto twice = contexttext::normalized(*once)) return twice;
                }
            }
        }
    }
    // Without an accessible window title, the window system's title of the active window.
    if (app.windowTitle) {
        if (auto title = contexttext::normalized(*app.windowTitle)) return title;
    }
    return app.localizedName;
}

AppSelectionSnapshot AppContextService::snapshotOf(const std::optional<FrontmostApplication>& application,
                                                   bool readAccessibility) {
    if (!application) return {};
    AppSelectionSnapshot snapshot;
    snapshot.appName = application->localizedName;
    snapshot.bundleIdentifier = application->bundleIdentifier;
    if (!readAccessibility) {
        snapshot.windowTitle = windowTitle(nullptr, *application);
        return snapshot;
    }
    primer_.prime(application->processIdentifier);
    auto element = accessibility_.frontApplicationElement(*application);
    snapshot.windowTitle = windowTitle(element.get(), *application);
    const auto raw = [](std::optional<std::string> s) { return s && !s->empty() ? s : std::nullopt; };
    if (auto focused = element->focusedElement()) snapshot.selectedText = raw(focused->selectedText());
    if (!snapshot.selectedText) snapshot.selectedText = raw(element->selectedText());
    return snapshot;
}

AppContext AppContextService::contextOf(const std::optional<FrontmostApplication>& application,
                                        bool readAccessibility) {
    AppContext context;
    if (!application) {
        context.currentActivity = std::string(kUnrecognizedActivity);
        return context;
    }
    context.appName = application->localizedName;
    context.bundleIdentifier = application->bundleIdentifier;
    if (readAccessibility) {
        auto element = accessibility_.frontApplicationElement(*application);
        context.windowTitle = windowTitle(element.get(), *application);
        context.selectedText = selectedText(*element);
        context.textBeforeCaret = textBeforeCaret(*element);
    } else {
        context.windowTitle = windowTitle(nullptr, *application);
    }
    context.currentActivity =
        localActivity(context.appName, context.bundleIdentifier, context.selectedText, context.windowTitle);
    return context;
}

std::optional<std::string> AppContextService::selectedText(AccessibilityElement& application) {
    const auto normalizedTwice = [](std::optional<std::string> s) -> std::optional<std::string> {
        if (!s) return std::nullopt;
        auto once = contexttext::normalized(*s);
        return once ? contexttext::normalized(*once) : std::nullopt;
    };
    if (auto focused = application.focusedElement()) {
        if (auto text = normalizedTwice(focused->selectedText())) return text;
    }
    return normalizedTwice(application.selectedText());
}

std::optional<std::string> AppContextService::textBeforeCaret(AccessibilityElement& application) {
    auto focused = application.focusedElement();
    if (!focused) return std::nullopt;
    // Nothing is read from password fields, nor from a field whose kind cannot be told.
    if (focused->isSecure()) return std::nullopt;
    auto value = focused->value();
    if (!value || value->empty()) return std::nullopt;
    auto range = focused->selectedTextRange();
    if (!range) return std::nullopt;
    return contexttext::textBeforeCaret(*value, *range, kTextBeforeCaretLimit);
}

std::optional<std::string> AppContextService::currentTextBeforeCaret() {
    auto application = workspace_.frontmostApplication();
    if (!application) return std::nullopt;
    auto focused = accessibility_.frontApplicationElement(*application)->focusedElement();
    if (!focused || focused->isSecure()) return std::nullopt;
    return focused->textBeforeCaret(static_cast<std::int64_t>(kTextBeforeCaretLimit));
}

std::string AppContextService::localActivity(std::optional<std::string_view> appName,
                                             std::optional<std::string_view> bundleIdentifier,
                                             std::optional<std::string_view> selectedText,
                                             std::optional<std::string_view> windowTitle) {
    std::string name = appName ? std::string(*appName) : std::string("the active application");
    AppWritingContext kind = linuxapplicationaliases::classify(appName, bundleIdentifier, windowTitle);
    std::string sentence =
        "The user is writing in " + name + ", treated as " + std::string(contextLabel(kind)) + ".";
    if (selectedText && !text::trimmed(*selectedText).empty())
        sentence += " Nearby selected text is available as a tone and spelling hint.";
    return sentence;
}

// ---- Availability ----

AXAvailability AppContextService::accessibilityAvailability() {
    if (!permissions_.isAccessibilityTrusted(false)) return AXAvailability::NotTrusted;
    switch (accessibility_.focusedApplicationStatus()) {
    case AccessibilityStatus::APIDisabled:
    case AccessibilityStatus::NotImplemented:
    case AccessibilityStatus::InvalidElement: return AXAvailability::Unavailable;
    // A busy desktop: the bus is there, the answer did not come in time.
    case AccessibilityStatus::CannotComplete: return AXAvailability::NoAnswer;
    default: return AXAvailability::Available;
    }
}

} // namespace talvora
