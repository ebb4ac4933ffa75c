#pragma once

#include "overlays/IslandPanel.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace talvora::testing {

// An island window that records what the manager asks of it. The records outlive the window (the
// manager destroys it at teardown), so a test can look at a closed window too.
class FakeIslandPanel : public IslandPanel {
public:
    struct Fade {
        double to;
        double seconds;
        Curve curve;
        bool operator==(const Fade&) const = default;
    };
    struct Record {
        FakeIslandPanel* panel = nullptr; // while it exists
        NotchIslandModel* model = nullptr;
        int mounts = 0;
        std::vector<ScreenRect> frames;
        std::vector<bool> ignoresMouseEvents;
        // The opacity set at once last, and the fades started since, in order.
        double alpha = 1;
        std::vector<Fade> fades;
        int timesOrderedFront = 0;
        bool closed = false;

        const ScreenRect& frame() const {
            if (frames.empty()) throw std::logic_error("the panel has no frame");
            return frames.back();
        }
        bool ignoresMouse() const {
            if (ignoresMouseEvents.empty()) throw std::logic_error("never set");
            return ignoresMouseEvents.back();
        }
        // Where the opacity is heading: the last fade's target when a fade came after the last
        // setAlpha, else the value set.
        double targetAlpha() const { return fadePending ? fades.back().to : alpha; }
        bool fadePending = false;
    };

    explicit FakeIslandPanel(std::shared_ptr<Record> record) : record_(std::move(record)) {
        record_->panel = this;
    }
    ~FakeIslandPanel() override { record_->panel = nullptr; }

    void mountContent(NotchIslandModel& model) override {
        record_->model = &model;
        ++record_->mounts;
    }
    void setIgnoresMouseEvents(bool ignores) override { record_->ignoresMouseEvents.push_back(ignores); }
    void setFrame(const ScreenRect& frame) override { record_->frames.push_back(frame); }
    ScreenRect frame() const override {
        return record_->frames.empty() ? ScreenRect{} : record_->frames.back();
    }
    void setAlpha(double alpha) override {
        record_->alpha = alpha;
        record_->fadePending = false;
    }
    void animateAlpha(double alpha, double seconds, Curve curve) override {
        record_->fades.push_back({alpha, seconds, curve});
        record_->fadePending = true;
    }
    void orderFront() override { ++record_->timesOrderedFront; }
    void close() override { record_->closed = true; }

private:
    std::shared_ptr<Record> record_;
};

// Makes the windows and keeps their records, oldest first.
struct FakeIslandPanels {
    std::vector<std::shared_ptr<FakeIslandPanel::Record>> made;

    std::function<std::unique_ptr<IslandPanel>()> factory() {
        return [this] {
            auto record = std::make_shared<FakeIslandPanel::Record>();
            made.push_back(record);
            return std::make_unique<FakeIslandPanel>(record);
        };
    }
    FakeIslandPanel::Record& last() {
        if (made.empty()) throw std::logic_error("no panel was made");
        return *made.back();
    }
};

} // namespace talvora::testing
