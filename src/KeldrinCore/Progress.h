#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace talvora::keldrin {

// Progress of a piece of work in units, with child progress objects that each count for a number of the
// parent's units. Shared between the worker and observers; every operation is thread-safe.
class Progress {
public:
    static std::shared_ptr<Progress> make(std::int64_t totalUnitCount = 0);

    std::int64_t totalUnitCount() const;
    void setTotalUnitCount(std::int64_t units);
    std::int64_t completedUnitCount() const;
    void setCompletedUnitCount(std::int64_t units);

    // The child's fraction counts for `pendingUnitCount` of this object's units.
    void addChild(const std::shared_ptr<Progress>& child, std::int64_t pendingUnitCount);
    std::vector<std::shared_ptr<Progress>> children() const;

    // Completed units plus the children's shares, over the total; 0 without a total.
    double fractionCompleted() const;
    bool isFinished() const;

private:
    Progress() = default;

    struct Child {
        std::shared_ptr<Progress> progress;
        std::int64_t pendingUnitCount = 0;
    };

    mutable std::mutex mutex_;
    std::int64_t total_ = 0;
    std::int64_t completed_ = 0;
    std::vector<Child> children_;
};

} // namespace talvora::keldrin
