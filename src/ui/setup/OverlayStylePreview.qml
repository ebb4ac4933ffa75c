import QtQuick
import "../kit"

// A small drawing of an overlay choice: the top of a screen with its menu bar, an application's
// toolbar and the camera housing, then the overlay. `shapes` comes from the model, back to front.
Item {
    id: preview
    property var shapes: []
    width: 110
    height: 56

    function fillColor(name) {
        switch (name) {
        case "window": return Theme.windowBackground;
        case "black": return "black";
        case "white": return "white";
        case "red": return Theme.red;
        }
        return Theme.primaryText;
    }

    Repeater {
        model: preview.shapes
        // Shapes rounded on one side only: a rectangle rounded all round, cut by the item's clip.
        Item {
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            opacity: modelData.opacity
            clip: modelData.kind === "topRounded" || modelData.kind === "bottomRounded"

            Rectangle {
                readonly property real cut: modelData.kind === "topRounded" || modelData.kind === "bottomRounded"
                                            ? modelData.radius : 0
                y: modelData.kind === "bottomRounded" ? -cut : 0
                width: parent.width
                height: parent.height + cut
                radius: modelData.kind === "rect" ? 0 : modelData.radius
                color: preview.fillColor(modelData.fill)
                border.width: modelData.strokeWidth
                border.color: Theme.primaryAlpha(modelData.strokeOpacity)
            }
        }
    }
}
