#pragma once

#include "foundation/Lifetime.h"
#include "foundation/Signal.h"

#include <string>
#include <string_view>

namespace talvora {

class Pasteboard;
class Scheduler;

// One recent transcript of the expanded island: the text on one line and a copy button that puts it
// on the clipboard and shows a check mark for a moment. The row changes nothing in the island.
//
// The view keeps one row per position in the list and hands it the text at that position; the copy
// confirmation belongs to the position, so it stays when the list changes under it. Main thread only.
class NotchRecentRow {
public:
    // How long the check mark shows after a copy, and how quickly it appears.
    static constexpr double copiedSeconds = 1.2;
    static constexpr double confirmAnimationSeconds = 0.15;
    static constexpr std::string_view copyToolTip = "Copy";

    NotchRecentRow(Scheduler& main, Pasteboard& pasteboard, std::string text = {});
    NotchRecentRow(const NotchRecentRow&) = delete;
    NotchRecentRow& operator=(const NotchRecentRow&) = delete;

    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }
    // The text as shown and copied: without white space and line breaks at its ends.
    std::string displayedText() const;

    // The check mark shows (set by copy(), cleared without animation 1.2 s later).
    Published<bool> copied{false};
    // "checkmark" while the confirmation shows, else "doc.on.doc".
    std::string_view copySymbol() const;

    // Replaces the clipboard by the shown text and confirms. Every click copies again and clears the
    // check mark 1.2 s after itself, so the first of two quick clicks ends the confirmation.
    void copy();

private:
    Scheduler& main_;
    Pasteboard& pasteboard_;
    std::string text_;
    Lifetime lifetime_;
};

} // namespace talvora
