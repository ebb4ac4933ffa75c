#pragma once

#include "foundation/Date.h"

#include <string>

namespace talvora {

// Seconds from 1970-01-01 to 2001-01-01 (UTC), the origin of the overlays' frame time.
inline constexpr double kFrameTimeReferenceOffset = 978'307'200.0;

// The time every animated indicator is drawn for: seconds since 2001-01-01 00:00 UTC. All indicators
// on screen take it from one clock, so they stay in phase with each other.
inline double frameTime(Date date) { return date.secondsSince1970 - kFrameTimeReferenceOffset; }

// An elapsed time as the overlays show it: whole seconds (negative counts as 0) as "m:ss" below an
// hour ("1:05"), "h:mm:ss" from an hour on ("1:01:01").
std::string formatElapsed(double seconds);

} // namespace talvora
