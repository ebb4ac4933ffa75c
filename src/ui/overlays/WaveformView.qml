import QtQuick
import Talvora.Overlays

// The nine-bar level meter, drawn in a strip as high as its tallest bar plus 2.
PillWaveform {
    objectName: "waveform"
    height: barMaxHeight + 2
    clip: true
}
