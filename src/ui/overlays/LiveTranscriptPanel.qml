import QtQuick
import Talvora.Overlays

// The live transcript beside the pill: the newest lines at the bottom, the earlier ones fading out
// at the top, on the frosted material with a hairline border.
Item {
    id: panel
    property string text

    OverlayMaterial {
        anchors.fill: parent
        material: "hud"
        radius: 13
    }
    OverlayOutline { anchors.fill: parent; radius: 13 }
    FadingText {
        id: textItem
        objectName: "liveTranscriptText"
        x: 14
        width: parent.width - 28
        height: 33
        y: 9 + Math.max(0, (parent.height - 18 - height) / 2)
        mode: FadingText.BottomLines
        text: panel.text
        pixelSize: 13
        fontWeight: Font.Medium
        lineSpacing: 3
        color: "white"
    }
    Rectangle {
        anchors.fill: parent
        radius: 13
        color: "transparent"
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }
}
