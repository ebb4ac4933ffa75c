#pragma once

#include <memory>

namespace talvora {

// The controls of one running job of the on-device model.
class ModelCallControl {
public:
    virtual ~ModelCallControl() = default;
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
};

// Handle of one job of the on-device model post-processor. Dropping the handle does not cancel the
// job. Safe to use from any thread.
class ModelCall {
public:
    ModelCall() = default;
    explicit ModelCall(std::shared_ptr<ModelCallControl> control) : control_(std::move(control)) {}

    // Ends the job with the cancellation error, delivered like any outcome, and stops its model
    // request. Nothing else is delivered afterwards, not even an answer already on its way. Does
    // nothing once the outcome has been delivered.
    void cancel() const {
        if (control_) control_->cancel();
    }
    // True once the job's outcome is decided.
    bool isFinished() const { return !control_ || control_->isFinished(); }

private:
    std::shared_ptr<ModelCallControl> control_;
};

} // namespace talvora
