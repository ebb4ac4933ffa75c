import QtQuick
import Talvora.Overlays

// The transcribing indicator: pulsing bars, a spinner after a second. Fills the space it is given.
CompactProcessingIndicator {
    objectName: "processingIndicator"
    implicitHeight: 18
}
