#pragma once

#include "foundation/Scheduler.h"
#include "foundation/Signal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvora {

class Accessibility;
class Pasteboard;

// Whether the application the paste keys went to took the text. A program that pastes asks the owner of
// the selection (us) for the text; one that ignored the keys, or got them as something else, asks
// nothing. Where the selections cannot see each paste (a desktop that reads every new text itself), the
// field tells instead: its application reports the text inserted into it. Reads and reports before the
// keys went out are not the paste's (a clipboard manager copies every new text at once) and do not count.
class PasteReceipt {
public:
    // The reports of the application the keys go to, and the text they paste there.
    struct FieldReports {
        Accessibility* accessibility = nullptr;
        int target = 0; // the application's process
        std::string text;
    };

    // Starts watching the selections the text was put on, and the target's reports of inserted text; call
    // right after the writes. Null where neither can tell: a paste there cannot be confirmed.
    static std::shared_ptr<PasteReceipt> watch(Scheduler& main, const std::vector<Pasteboard*>& boards,
                                               FieldReports fields);
    static std::shared_ptr<PasteReceipt> watch(Scheduler& main, const std::vector<Pasteboard*>& boards) {
        return watch(main, boards, FieldReports{});
    }

    // How one report of inserted text reads against the pasted text. Applications report a paste whole,
    // or its beginning first (a line at a time, or as much as a terminal has drawn), may turn line breaks
    // into "\r\n" or spaces, and may report the text together with what surrounds it. A short text that
    // is none of that is what the paste chord types without its modifier ("v"). A longer one tells
    // nothing: a terminal's program printing, or the paste changed beyond recognition.
    enum class Insertion { Ours, Letters, Unrelated };
    static Insertion classify(std::string_view pasted, std::string_view inserted);

    // The keys went out: reads and reports from now on are the target's.
    void keysSent() { state_->armed.store(true); }
    bool taken() const { return state_->taken; }
    // Whether no read or report means the paste went nowhere: so where a selection sees each paste. Many
    // applications report no insertions: where only the field could tell, silence is no answer.
    bool silenceMeansUntaken() const { return seesReads_; }
    // The target reported letters typed after the keys and nothing of the text: the chord arrived
    // without its modifier. Main thread.
    bool keysTypedAsLetters() const { return !state_->taken && state_->letters; }
    // Runs `then` on the main thread once the target has read the text or reported it inserted (at once,
    // if it has already). Replaces an earlier callback.
    void whenTaken(std::function<void()> then);

private:
    struct State {
        std::atomic<bool> armed{false};
        // Main thread.
        bool taken = false;
        bool letters = false;
        std::string pasted;
        std::string inserted; // what the target reported since the keys, run together (bounded)
        std::function<void()> then;
    };
    static void noteTaken(const std::shared_ptr<State>& state);
    static void noteInsertion(const std::shared_ptr<State>& state, const std::string& text);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<Connection> reads_;
    Connection insertions_;
    bool seesReads_ = false;
};

} // namespace talvora
