#pragma once

#include "overlays/PillPanel.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace talvora::testing {

// A pill panel that records what the manager asks of it. The records outlive the panel (the manager
// destroys it when the pill closes), so a test can look at a closed pill too.
class FakePillPanel : public PillPanel {
public:
    struct Frame {
        ScreenRect rect;
        bool animated;
    };
    struct Record {
        FakePillPanel* panel = nullptr; // while it exists
        RecordingOverlayState* state = nullptr;
        PillActions actions;
        int mounts = 0;
        std::vector<Frame> frames;
        std::vector<bool> ignoresMouseEvents{true}; // a new panel lets clicks through
        double alpha = 1;
        std::vector<double> fades; // seconds of each fade-in
        int timesOrderedFront = 0;
        bool closed = false;

        const Frame& frame() const {
            if (frames.empty()) throw std::logic_error("the panel has no frame");
            return frames.back();
        }
        bool ignoresMouse() const { return ignoresMouseEvents.back(); }
    };

    explicit FakePillPanel(std::shared_ptr<Record> record) : record_(std::move(record)) {
        record_->panel = this;
    }
    ~FakePillPanel() override { record_->panel = nullptr; }

    void mountContent(RecordingOverlayState& state, PillActions actions) override {
        record_->state = &state;
        record_->actions = std::move(actions);
        ++record_->mounts;
    }
    bool hasContent() const override { return record_->mounts > 0; }
    void setIgnoresMouseEvents(bool ignores) override { record_->ignoresMouseEvents.push_back(ignores); }
    void setFrame(const ScreenRect& frame, bool animated) override {
        record_->frames.push_back({frame, animated});
    }
    void setAlpha(double alpha) override { record_->alpha = alpha; }
    void fadeIn(double seconds) override {
        record_->alpha = 1;
        record_->fades.push_back(seconds);
    }
    void orderFront() override { ++record_->timesOrderedFront; }
    void close() override { record_->closed = true; }

private:
    std::shared_ptr<Record> record_;
};

// Makes the panels and keeps their records, oldest first.
struct FakePillPanels {
    std::vector<std::shared_ptr<FakePillPanel::Record>> made;

    std::function<std::unique_ptr<PillPanel>()> factory() {
        return [this] {
            auto record = std::make_shared<FakePillPanel::Record>();
            made.push_back(record);
            return std::make_unique<FakePillPanel>(record);
        };
    }
    FakePillPanel::Record& last() {
        if (made.empty()) throw std::logic_error("no panel was made");
        return *made.back();
    }
};

} // namespace talvora::testing
