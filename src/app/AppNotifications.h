#pragma once

namespace talvora::notifications {

// Posted (with no object) by any part of the application to open the setup, settings or dashboard window.
inline constexpr const char* kShowSetup = "showSetup";
inline constexpr const char* kShowSettings = "showSettings";
inline constexpr const char* kShowDashboard = "showDashboard";

} // namespace talvora::notifications
