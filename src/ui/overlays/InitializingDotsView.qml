import QtQuick
import Talvora.Overlays

// Three dots stepping while the microphone starts.
InitializingDots {
    objectName: "initializingDots"
}
