#include "ui/dashboard/DashboardPasteboard.h"

#include "platform/Pasteboard.h"

namespace talvora {

void dashboardCopyToPasteboard(Pasteboard& pasteboard, const std::string& text) {
    if (text.empty()) return;
    pasteboard.clearContents();
    pasteboard.writeString(text, {});
}

} // namespace talvora
