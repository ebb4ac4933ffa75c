#pragma once

#include "platform/Screens.h"

#include <QRect>

class QQmlEngine;

namespace talvora {

// Makes the overlays' drawn items known to QML as the module "Talvora.Overlays" 1.0 (PillWaveform,
// CompactProcessingIndicator, InitializingDots, FadingText). Safe to call more than once.
void registerOverlayQmlTypes();

// One engine for the floating overlays' windows, so their views are compiled once per process and a
// window made anew for each dictation draws its first frame sooner. Owned by the application object;
// the views hold it weakly.
QQmlEngine* sharedOverlayQmlEngine();

// A frame in screen points as whole pixels.
QRect toQRect(const ScreenRect& r);

} // namespace talvora
