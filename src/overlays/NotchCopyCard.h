#pragma once

#include "context/CopyPromptApp.h"
#include "context/CopyPromptReason.h"
#include "foundation/Signal.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvora {

class Pasteboard;

// The island's copy card, shown when a dictation was not pasted: a headline that says why, the text,
// a copy button, a button asking for a missing permission (accessibility, typing), and an always-paste
// button for the application the text was meant for. The card copies the text itself and then tells
// the island (onCopy), which closes it shortly after.
//
// One card lives as long as the card is on screen; its two confirmations are never taken back while it
// is. Main thread only.
class NotchCopyCard {
public:
    struct Content {
        // Copied exactly as given.
        std::string text;
        CopyPromptReason reason = CopyPromptReason::NoEditableField;
        std::optional<CopyPromptApp> app;
        std::function<void()> onRegrant;
        std::function<void()> onCopy;
        std::function<void(const CopyPromptApp&)> onAlwaysPaste;
    };

    static constexpr double confirmAnimationSeconds = 0.15;
    // The scrolling text is at most this high.
    static constexpr double maximumTextHeight = 96;
    static constexpr double alwaysPasteRowHeight = 16;

    NotchCopyCard(Pasteboard& pasteboard, Content content);
    NotchCopyCard(const NotchCopyCard&) = delete;
    NotchCopyCard& operator=(const NotchCopyCard&) = delete;

    // The card drawn again with new content; its confirmations stay.
    void setContent(Content content) { content_ = std::move(content); }
    const Content& content() const { return content_; }

    // The text has been copied from this card.
    Published<bool> copied{false};
    // The application has been put on the always-paste list from this card.
    Published<bool> taughtApp{false};

    // Headline: "exclamationmark.triangle.fill" in orange and the reason for a missing permission (lost
    // accessibility, typing not allowed), else "waveform" in the accent colour.
    bool headlineIsWarning() const { return copyPromptStays(content_.reason); }
    std::string_view headlineSymbol() const;
    std::string_view headline() const { return headlineFor(content_.reason); }
    static std::string_view headlineFor(CopyPromptReason reason);

    // The button that asks for the missing permission.
    bool showsRegrant() const { return headlineIsWarning() && static_cast<bool>(content_.onRegrant); }
    std::string_view regrantLabel() const;
    std::string_view copySymbol() const { return copied() ? "checkmark" : "doc.on.doc"; }
    std::string_view copyLabel() const { return copied() ? "Copied" : "Copy"; }

    bool showsAlwaysPasteRow() const { return content_.app.has_value(); }
    // The always-paste button takes clicks until it has been used.
    bool alwaysPasteEnabled() const { return showsAlwaysPasteRow() && !taughtApp(); }
    std::string_view alwaysPasteSymbol() const {
        return taughtApp() ? "checkmark.circle.fill" : "plus.circle";
    }
    // Empty without an application.
    std::string alwaysPasteLabel() const;
    std::string alwaysPasteToolTip() const;

    // The copy button: the first click copies the text and tells the island; later clicks do nothing.
    void copy();
    // The always-paste button: the first click hands the application on, then confirms.
    void alwaysPaste();
    // The button asking for the missing permission (shown only when one is missing).
    void regrant();

private:
    Pasteboard& pasteboard_;
    Content content_;
};

} // namespace talvora
