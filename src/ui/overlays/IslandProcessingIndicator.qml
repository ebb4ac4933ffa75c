import QtQuick
import Talvora.Overlays

// What runs while the dictation is transcribed or cleaned up: in the island variant typing dots, or a
// shimmer while cleaning up; in the others the pill's compact indicator.
Item {
    id: indicator
    property QtObject island
    readonly property bool islandVariant: island.variant === "island"
    readonly property bool cleaningUp: island.phase === "cleaningUp"

    implicitWidth: islandVariant ? (cleaningUp ? 42 : 34) : 34
    implicitHeight: islandVariant ? (cleaningUp ? 12 : 16) : 18

    NotchTypingDots {
        objectName: "typingDots"
        anchors.centerIn: parent
        width: 34
        height: 16
        visible: indicator.islandVariant && !indicator.cleaningUp
        color: indicator.island.accentColor
    }
    NotchShimmer {
        objectName: "shimmer"
        anchors.centerIn: parent
        width: 42
        height: 12
        visible: indicator.islandVariant && indicator.cleaningUp
        color: indicator.island.accentColor
    }
    CompactProcessingIndicatorView {
        anchors.centerIn: parent
        width: 34
        height: 18
        visible: !indicator.islandVariant
    }
}
