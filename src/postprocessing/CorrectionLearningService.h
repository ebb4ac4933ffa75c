#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/FocusedTextReader.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/InsertedTextDiff.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace talvora {

// Learns from the fixes the user types over a pasted dictation: shortly after each paste it keeps the
// focused field's text, and when the next dictation starts it reads the field again and feeds a short
// word change inside the pasted words to the dictionary's learning step. What the user typed before or
// after the pasted words is their own writing and teaches nothing.
//
// Both entry points are called on the main thread and return at once. Accessibility reads run on the
// given queue (they may block), and their results come back to the main thread, where the snapshot and
// the dictionary live. Password fields are never read or kept, and the log carries lengths, never words.
class CorrectionLearningService {
public:
    static constexpr double kSnapshotDelayAfterPaste = 0.35;
    static constexpr double kMaxSnapshotAge = 300.0;

    // The reader and the queue must outlive the service's queued reads (stop the queue first); work
    // that comes back after the service is gone is dropped.
    CorrectionLearningService(Scheduler& main, SerialQueue& accessibilityQueue, FocusedTextReader& reader,
                              DictionaryStore& dictionary);
    CorrectionLearningService(const CorrectionLearningService&) = delete;
    CorrectionLearningService& operator=(const CorrectionLearningService&) = delete;

    // Right after a synthetic paste of `pastedText`: snapshot the focused field `delaySeconds` from now.
    // A field that does not hold the pasted text then keeps no snapshot.
    void notePaste(std::string pastedText, double delaySeconds = kSnapshotDelayAfterPaste);
    // When a dictation recording begins: compare the snapshot with the field now, once.
    void harvest();

    bool hasSnapshot() const { return snapshot_.has_value(); }

private:
    struct Snapshot {
        std::shared_ptr<FocusedTextElement> element;
        std::optional<std::string> bundleIdentifier;
        std::string value;
        std::string pasted; // the text that was pasted into `value`
        double takenAt = 0; // the main scheduler's monotonic clock
    };
    struct FieldRead {
        std::shared_ptr<FocusedTextElement> element;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> value;
    };

    void takeSnapshot(std::string pastedText);
    void compare(Snapshot snapshot);
    void learn(const LearnedCorrection& correction);

    Scheduler& main_;
    SerialQueue& queue_;
    FocusedTextReader& reader_;
    DictionaryStore& dictionary_;
    Logger log_{"CorrectionLearning"};
    std::optional<Snapshot> snapshot_;
    // Bumped by every snapshot and harvest, so a read that comes back after a newer one started (or
    // after the snapshot was harvested) is dropped.
    std::uint64_t generation_ = 0;
    Lifetime lifetime_;
};

} // namespace talvora
