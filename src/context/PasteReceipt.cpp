#include "context/PasteReceipt.h"

#include "foundation/Text.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"

#include <algorithm>
#include <utility>

namespace talvora {

namespace {

// How much of the pasted text's beginning a report must hold to be the paste.
constexpr std::size_t kTellingCharacters = 16;
// The most characters a chord typed without its modifier leaves (a letter, one more where an input
// method doubles it).
constexpr std::size_t kLetterCharacters = 2;
// What is kept of the target's reports run together: enough for a paste reported a character at a time.
constexpr std::size_t kReportsKept = 4096;

// The text's characters, with every stretch of white space and line breaks one space and none at the
// ends: fields differ in how they keep line breaks.
std::u32string comparable(std::string_view text) {
    const std::string composed = text::precomposed(text);
    std::u32string out;
    bool space = false;
    for (std::size_t pos = 0; pos < composed.size();) {
        const char32_t c = text::decodeUtf8(composed, pos);
        if (text::isWhitespaceOrNewline(c)) {
            space = !out.empty();
            continue;
        }
        if (std::exchange(space, false)) out.push_back(U' ');
        out.push_back(c);
    }
    return out;
}

} // namespace

PasteReceipt::Insertion PasteReceipt::classify(std::string_view pasted, std::string_view inserted) {
    const std::u32string ours = comparable(pasted);
    const std::u32string report = comparable(inserted);
    if (ours.empty() || report.empty()) return Insertion::Unrelated;
    const std::u32string_view beginning =
        std::u32string_view(ours).substr(0, std::min(ours.size(), kTellingCharacters));
    if (report.find(beginning) != std::u32string::npos) return Insertion::Ours;
    // The first piece of a paste reported in several: more than a letter, and where the text begins.
    if (report.size() > 1 && ours.starts_with(report)) return Insertion::Ours;
    return report.size() <= kLetterCharacters ? Insertion::Letters : Insertion::Unrelated;
}

std::shared_ptr<PasteReceipt> PasteReceipt::watch(Scheduler& main, const std::vector<Pasteboard*>& boards,
                                                  FieldReports fields) {
    auto receipt = std::make_shared<PasteReceipt>();
    for (Pasteboard* board : boards) {
        if (!board || !board->seesEachPaste()) continue;
        // Reads may be reported on any thread: whether the keys were out is decided at the read, the rest
        // on the main thread. The state outlives the connection.
        std::weak_ptr<State> weak = receipt->state_;
        receipt->reads_.push_back(board->observeTextReads([&main, weak] {
            auto state = weak.lock();
            if (!state || !state->armed.load()) return;
            main.post([weak] {
                if (auto alive = weak.lock()) noteTaken(alive);
            });
        }));
    }
    receipt->seesReads_ = !receipt->reads_.empty();
    if (fields.accessibility && fields.target > 0 && !text::trimmed(fields.text).empty()) {
        receipt->state_->pasted = std::move(fields.text);
        std::weak_ptr<State> weak = receipt->state_;
        const int target = fields.target;
        receipt->insertions_ = fields.accessibility->followTextInsertions(
            [&main, weak, target](int process, const std::string& text) {
                if (process != target) return;
                auto state = weak.lock();
                if (!state || !state->armed.load()) return;
                main.post([weak, text] {
                    if (auto alive = weak.lock()) noteInsertion(alive, text);
                });
            });
    }
    if (!receipt->seesReads_ && !receipt->insertions_.connected()) return nullptr;
    return receipt;
}

void PasteReceipt::noteInsertion(const std::shared_ptr<State>& state, const std::string& text) {
    if (state->taken) return;
    if (state->inserted.size() < kReportsKept) state->inserted += text;
    // A paste reported a character at a time reads as the text only run together.
    const Insertion piece = classify(state->pasted, text);
    if (piece == Insertion::Ours || classify(state->pasted, state->inserted) == Insertion::Ours) {
        noteTaken(state);
        return;
    }
    if (piece == Insertion::Letters) state->letters = true;
}

void PasteReceipt::noteTaken(const std::shared_ptr<State>& state) {
    if (std::exchange(state->taken, true)) return;
    if (auto then = std::exchange(state->then, nullptr)) then();
}

void PasteReceipt::whenTaken(std::function<void()> then) {
    state_->then = std::move(then);
    if (!state_->taken) return;
    std::exchange(state_->then, nullptr)();
}

} // namespace talvora
