#pragma once

#include "context/CopyPromptPanel.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace talvora::testing {

// A copy-prompt panel that records what the manager asks of it. The records outlive the panel (the
// manager destroys it on dismissal), so a test can look at a closed prompt too.
class FakeCopyPromptPanel : public CopyPromptPanel {
public:
    struct Animation {
        double alpha;
        double seconds;
        Curve curve;
    };
    struct Record {
        FakeCopyPromptPanel* panel = nullptr; // while it exists
        double fittingHeight = 150;
        std::vector<CopyPromptContent> contents;
        std::vector<ScreenRect> frames;
        std::optional<std::pair<double, double>> contentSize;
        // The opacity last set, or the target of the last animation.
        double alpha = 1;
        std::vector<Animation> animations;
        int timesOrderedFront = 0;
        bool closed = false;

        const CopyPromptContent& content() const {
            if (contents.empty()) throw std::logic_error("the panel has no content");
            return contents.back();
        }
        // The pointer over the panel, as its view reports it (nothing once the panel is gone).
        void hover(bool inside) const {
            if (panel && panel->onHoverChange) panel->onHoverChange(inside);
        }
        // The view's buttons.
        void pressCopy() const { content().onCopy(content().text); }
        void pressClose() const { content().onClose(); }
        void pressRegrant() const { content().onRegrant(); }
        void pressAlwaysPaste() const { content().onAlwaysPaste(*content().app); }
    };

    explicit FakeCopyPromptPanel(std::shared_ptr<Record> record) : record_(std::move(record)) {
        record_->panel = this;
    }
    ~FakeCopyPromptPanel() override { record_->panel = nullptr; }

    void setContent(CopyPromptContent content) override { record_->contents.push_back(std::move(content)); }
    double fittingHeight() override { return record_->fittingHeight; }
    void setFrame(const ScreenRect& frame) override { record_->frames.push_back(frame); }
    void setContentSize(double width, double height) override { record_->contentSize = {width, height}; }
    void setAlpha(double alpha) override { record_->alpha = alpha; }
    void animateAlpha(double alpha, double seconds, Curve curve) override {
        record_->alpha = alpha;
        record_->animations.push_back({alpha, seconds, curve});
    }
    void orderFront() override { ++record_->timesOrderedFront; }
    void close() override { record_->closed = true; }

private:
    std::shared_ptr<Record> record_;
};

// Makes fake panels and keeps their records, the newest last.
class FakeCopyPromptPanels {
public:
    // The fitting height of the panels made from now on.
    double fittingHeight = 150;
    std::vector<std::shared_ptr<FakeCopyPromptPanel::Record>> made;

    std::function<std::unique_ptr<CopyPromptPanel>()> factory() {
        return [this] {
            auto record = std::make_shared<FakeCopyPromptPanel::Record>();
            record->fittingHeight = fittingHeight;
            made.push_back(record);
            return std::make_unique<FakeCopyPromptPanel>(record);
        };
    }
    FakeCopyPromptPanel::Record& last() {
        if (made.empty()) throw std::logic_error("no panel was made");
        return *made.back();
    }
};

} // namespace talvora::testing
