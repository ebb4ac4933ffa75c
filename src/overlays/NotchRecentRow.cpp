#include "overlays/NotchRecentRow.h"

#include "foundation/Scheduler.h"
#include "foundation/Text.h"
#include "platform/Pasteboard.h"

namespace talvora {

NotchRecentRow::NotchRecentRow(Scheduler& main, Pasteboard& pasteboard, std::string text)
    : main_(main), pasteboard_(pasteboard), text_(std::move(text)) {}

std::string NotchRecentRow::displayedText() const { return std::string(text::trimmed(text_)); }

std::string_view NotchRecentRow::copySymbol() const { return copied() ? "checkmark" : "doc.on.doc"; }

void NotchRecentRow::copy() {
    pasteboard_.clearContents();
    pasteboard_.writeString(displayedText(), {});
    copied.set(true);
    main_.after(copiedSeconds, lifetime_.guard([this] { copied.set(false); }));
}

} // namespace talvora
