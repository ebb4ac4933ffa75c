#pragma once

// The application-context services over the fake platform, on virtual time: work runs on a real serial
// queue (as in the application) and comes back to a manual scheduler that stands for the main thread.

#include "context/AppContextService.h"
#include "context/LazyAccessibilityPrimer.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "foundation/SettingsStore.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakeFrontmostApplicationReader.h"
#include "platform/fake/FakePermissionService.h"
#include "support/TestSupport.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace talvora::testing {

// Holds a value an asynchronous operation delivers on the main thread.
template <class T> struct Answer {
    std::optional<T> value;
    double at = -1; // virtual time of delivery
    std::function<void(T)> receiver(ManualScheduler& main) {
        return [this, &main](T v) {
            value = std::move(v);
            at = main.now();
        };
    }
};

struct ContextRig {
    static constexpr int kPid = 4242;
    static constexpr double kStep = 0.001;
    static constexpr double kTolerance = 0.005;

    ManualScheduler main;
    SettingsStore defaults;
    FakeFrontmostApplicationReader workspace;
    FakeAccessibility accessibility;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer{accessibility};
    SerialQueue queue{"com.talvora.Talvora.dev.selection.ax"};
    AppContextService service{main, queue, workspace, accessibility, permissions, primer, defaults};

    std::shared_ptr<FakeAccessibilityElement> app = FakeAccessibilityElement::make();

    ContextRig() { accessibility.setApplication(kPid, app); }

    FrontmostApplication frontmost(std::optional<std::string> bundle = "org.gnome.TextEditor") {
        return FrontmostApplication{kPid, "Text Editor", std::move(bundle), std::nullopt};
    }
    // Puts an application in front whose focused element is `focused`.
    void focus(std::shared_ptr<FakeAccessibilityElement> focused,
               std::optional<std::string> bundle = "org.gnome.TextEditor") {
        workspace.set(frontmost(std::move(bundle)));
        app->update([&](auto& p) { p.focused = std::move(focused); });
    }

    // Runs queued work and what it hands back until nothing is left to do at this virtual time.
    void settle() {
        do {
            queue.drain();
        } while (main.runPending() > 0);
    }
    // Moves virtual time on in 1 ms steps, settling after each, until `done` or `limit` seconds pass. A
    // timer that hands work to the queue sees its answer at the end of its step, so times measured this
    // way are exact to within a millisecond per hand-off.
    template <class Predicate> bool runUntil(Predicate done, double limit = 10.0) {
        const double start = main.now();
        settle();
        while (!done()) {
            if (main.now() - start >= limit) return false;
            main.advance(kStep);
            settle();
        }
        return true;
    }
};

} // namespace talvora::testing
