#pragma once

#include "Selection/SelectionParts.h"
#include "Selection/TransformLoadingOverlay.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora::testing {

// Records what the overlay asks of its window; `log` outlives the panel.
struct OverlayPanelLog {
    std::vector<std::string> calls;
    TransformOverlayState state;
    ScreenRect frame;
    int panelsMade = 0;
    bool open = false;
};

class RecordingOverlayPanel final : public TransformOverlayPanel {
public:
    explicit RecordingOverlayPanel(OverlayPanelLog& log) : log_(log) {
        ++log_.panelsMade;
        log_.open = true;
    }
    void setState(const TransformOverlayState& state) override { log_.state = state; }
    void setFrame(const ScreenRect& frame) override {
        log_.frame = frame;
        log_.calls.push_back("frame");
    }
    void animateFrame(const ScreenRect& frame, double) override {
        log_.frame = frame;
        log_.calls.push_back("move");
    }
    void setAlpha(double alpha) override { log_.calls.push_back(alpha == 0 ? "alpha 0" : "alpha 1"); }
    void fadeIn(double) override { log_.calls.push_back("fade in"); }
    void orderFront() override { log_.calls.push_back("front"); }
    void close() override {
        log_.calls.push_back("close");
        log_.open = false;
    }

private:
    OverlayPanelLog& log_;
};

// A selection read that answers when the test says so.
class ScriptedSelection final : public SelectionCapturing {
public:
    void captureCurrentSelectionContext(std::function<void(std::optional<SelectionContext>)> done) override {
        ++reads;
        pending.push_back(std::move(done));
    }
    void answer(std::optional<SelectionContext> context) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(context));
    }
    int reads = 0;
    std::vector<std::function<void(std::optional<SelectionContext>)>> pending;
};

// A replacer that records what it was given and answers with `outcome`, running `beforePaste` first
// when it "pastes".
class ScriptedReplacer final : public SelectionReplacing {
public:
    void replace(std::string text, SelectionContext context, std::function<void()> beforePaste,
                 std::function<void(Outcome)> done) override {
        texts.push_back(text);
        contexts.push_back(context);
        if (outcome == Outcome::replaced && beforePaste) beforePaste();
        if (onPaste) onPaste();
        done(outcome);
    }
    Outcome outcome = Outcome::replaced;
    std::function<void()> onPaste;
    std::vector<std::string> texts;
    std::vector<SelectionContext> contexts;
};

} // namespace talvora::testing
