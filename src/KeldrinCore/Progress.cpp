#include "KeldrinCore/Progress.h"

#include <algorithm>

namespace talvora::keldrin {

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
    std::shared_ptr<Progress> progress(new Progress());
    progress->total_ = totalUnitCount;
    return progress;
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard guard(mutex_);
    return total_;
}

void Progress::setTotalUnitCount(std::int64_t units) {
    std::lock_guard guard(mutex_);
    total_ = units;
}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard guard(mutex_);
    return completed_;
}

void Progress::setCompletedUnitCount(std::int64_t units) {
    std::lock_guard guard(mutex_);
    completed_ = units;
}

void Progress::addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount) {
    if (!child || child.get() == this) return;
    std::lock_guard guard(mutex_);
    children_.push_back({child, pendingUnitCount});
}

std::vector<std::shared_ptr<Progress>> Progress::children() const {
    std::lock_guard guard(mutex_);
    std::vector<std::shared_ptr<Progress>> out;
    for (const Child& child : children_) out.push_back(child.progress);
    return out;
}

double Progress::fractionCompleted() const {
    std::vector<Child> children;
    std::int64_t total = 0, completed = 0;
    {
        std::lock_guard guard(mutex_);
        children = children_;
        total = total_;
        completed = completed_;
    }
    if (total < 1) return 0.0;
    // Children are read outside our lock: a child never holds its parent's lock.
    double done = static_cast<double>(std::clamp<std::int64_t>(completed, 0, total));
    for (const Child& child : children) {
        const double share = child.progress->isFinished() ? 1.0 : child.progress->fractionCompleted();
        done += share * static_cast<double>(child.pendingUnitCount);
    }
    return std::clamp(done / static_cast<double>(total), 0.0, 1.0);
}

bool Progress::isFinished() const {
    std::vector<Child> children;
    std::int64_t total = 0, completed = 0;
    {
        std::lock_guard guard(mutex_);
        children = children_;
        total = total_;
        completed = completed_;
    }
    if (total < 1) return false;
    std::int64_t done = completed;
    for (const Child& child : children) {
        if (child.progress->isFinished()) done += child.pendingUnitCount;
    }
    return done >= total;
}

} // namespace talvora::keldrin
