#pragma once

namespace talvora {

// Makes the overlays' drawn items known to QML as the module "Talvora.Overlays" 1.0 (PillWaveform,
// CompactProcessingIndicator, InitializingDots, FadingText). Safe to call more than once.
void registerOverlayQmlTypes();

} // namespace talvora
