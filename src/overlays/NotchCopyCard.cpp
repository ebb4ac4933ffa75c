#include "overlays/NotchCopyCard.h"

#include "context/CopyPromptText.h"
#include "overlays/NotchIslandText.h"
#include "platform/Pasteboard.h"

namespace talvora {

NotchCopyCard::NotchCopyCard(Pasteboard& pasteboard, Content content)
    : pasteboard_(pasteboard), content_(std::move(content)) {}

std::string_view NotchCopyCard::headlineSymbol() const {
    return headlineIsWarning() ? "exclamationmark.triangle.fill" : "waveform";
}

std::string_view NotchCopyCard::headlineFor(CopyPromptReason reason) {
    return copyPromptStays(reason) ? CopyPromptText::title(reason) : NotchIslandText::copyYourDictation;
}

std::string_view NotchCopyCard::regrantLabel() const {
    return CopyPromptText::permissionAction(content_.reason);
}

std::string NotchCopyCard::alwaysPasteLabel() const {
    if (!content_.app) return {};
    return CopyPromptText::alwaysPasteLabel(content_.app->name, taughtApp());
}

std::string NotchCopyCard::alwaysPasteToolTip() const {
    if (!content_.app) return {};
    return CopyPromptText::alwaysPasteToolTip(content_.app->name, taughtApp());
}

// Each button runs a copy of its callback: the callback may replace this card's content or take the
// card off the screen.

void NotchCopyCard::copy() {
    if (copied()) return;
    pasteboard_.clearContents();
    pasteboard_.writeString(content_.text, {});
    copied.set(true);
    if (auto onCopy = content_.onCopy) onCopy();
}

void NotchCopyCard::alwaysPaste() {
    if (!alwaysPasteEnabled()) return;
    const CopyPromptApp app = *content_.app;
    if (auto onAlwaysPaste = content_.onAlwaysPaste) onAlwaysPaste(app);
    taughtApp.set(true);
}

void NotchCopyCard::regrant() {
    if (!showsRegrant()) return;
    if (auto onRegrant = content_.onRegrant) onRegrant();
}

} // namespace talvora
