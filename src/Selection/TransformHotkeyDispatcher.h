#pragma once

#include "Selection/SelectionParts.h"
#include "Selection/Transform.h"
#include "Selection/TransformKeybindingStore.h"
#include "Selection/TransformLoadingOverlay.h"
#include "ShortcutCore/GlobalShortcutBackend.h"
#include "ShortcutCore/ShortcutConfiguration.h"
#include "ShortcutCore/ShortcutMatcher.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

class AppleFoundationModelsPostProcessor;

// Makes each transform's own shortcut work everywhere: watches the keyboard through a global shortcut
// backend of its own, swallows the keys of a bound shortcut, and when one fires rewrites the text
// selected in the application in front with that transform: read the selection, have the on-device
// model rewrite it (20 s at most), paste the result over it (or leave it on the clipboard), and report
// in the transform overlay. The run starts once the shortcut's key is let go: while it is held, a
// backend that grabs keys holds the keyboard, and the application in front has lost its focused element
// meanwhile (X tells it the keyboard went elsewhere). Only shortcuts of transforms that exist are
// watched: a deleted transform's shortcut goes back to the applications. Main thread.
class TransformHotkeyDispatcher {
public:
    static constexpr double kTimeout = 20.0;

    struct Services {
        Scheduler& main;
        // Its own backend, apart from the dictation shortcuts' one.
        GlobalShortcutBackend& backend;
        TransformKeybindingStore& bindings;
        // The user's transforms, as the controller keeps them.
        Published<std::vector<Transform>>& userTransforms;
        SelectionCapturing& selection;
        SelectionReplacing& replacer;
        AppleFoundationModelsPostProcessor& model;
        TransformLoadingOverlay& overlay;
        // The active dictionary terms, handed to the model as preferred spellings.
        std::function<std::vector<std::string>()> vocabulary;
        std::function<bool()> isAccessibilityTrusted;
        // Plays the "transform finished" sound; empty when there is no controller to play it.
        std::function<void()> playCompletionSound;
        std::string appDisplayName;
    };

    explicit TransformHotkeyDispatcher(Services services);
    ~TransformHotkeyDispatcher();
    TransformHotkeyDispatcher(const TransformHotkeyDispatcher&) = delete;
    TransformHotkeyDispatcher& operator=(const TransformHotkeyDispatcher&) = delete;

    // Starts watching the bound shortcuts; nothing happens while accessibility is not granted or the
    // keyboard cannot be watched (the next start tries again). Idempotent.
    void start();
    // Stops watching and takes the overlay away; a run in progress still ends and reports.
    void stop();

    bool isStarted() const { return started_; }
    bool isRunning() const { return running_; }

    // One shortcut configuration per watched shortcut (the transform's binding in the paste-again
    // role): a backend that must grab keys grabs theirs. Read at each start of the backend.
    std::vector<ShortcutConfiguration> configurations() const;

    // The transform a binding runs: the first of the resolved list with that id, else a built-in with
    // that id (hidden by a user transform of the same name, it still runs from its own binding).
    static std::optional<Transform> resolveTransform(const Uuid& id,
                                                     const std::vector<Transform>& userTransforms);
    // The message shown for a failed rewrite.
    static std::string friendly(const Error& error);

private:
    struct Matcher {
        Uuid id;
        ShortcutConfiguration configuration;
        ShortcutInputState state;
    };

    // Rebuilds the matchers from the bindings of existing transforms; true when the keys they watch
    // changed.
    bool reloadBindings();
    void bindingsChanged();
    // Whether the key of the transform's shortcut is still held.
    bool isKeyHeld(const Uuid& transformID) const;
    bool startBackend();
    ShortcutConsumeDecision handleInputEvent(const ShortcutInputEvent& event);
    void run(const Uuid& transformID);
    void finish(const Transform& transform, const SelectionContext& context,
                Result<std::string, Error> outcome);

    Services services_;
    Logger log_{"TransformShortcuts"};
    std::vector<Matcher> matchers_;
    // A shortcut that fired and whose key is still held: its transform runs when the key is let go.
    std::optional<Uuid> firedWhileHeld_;
    bool started_ = false;
    bool running_ = false;
    bool reloadPending_ = false;
    std::vector<Connection> observations_;
    Lifetime lifetime_;
};

} // namespace talvora
