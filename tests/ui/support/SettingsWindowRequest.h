#pragma once

#include "platform/ApplicationShell.h"

#include <string>

namespace talvora::testing {

// The settings window as the application asks for it.
inline WindowRequest settingsWindowRequest(const std::string& displayName) {
    WindowRequest request;
    request.content = WindowContent::Settings;
    request.title = displayName + " Settings";
    request.contentWidth = 860;
    request.contentHeight = 620;
    request.minimumWidth = 760;
    request.minimumHeight = 540;
    request.resizable = true;
    return request;
}

} // namespace talvora::testing
