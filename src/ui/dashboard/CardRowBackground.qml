import QtQuick
import "../kit"

// The part of a list card behind one row: rows of a virtualised list draw the card between them, the
// first with its top corners, the last with its bottom ones, and a divider under every row but the last.
Item {
    id: background
    property bool first: false
    property bool last: false
    property color fill: Theme.tertiaryFill
    property real radius: 12
    property real dividerInset: 16

    clip: true

    Rectangle {
        x: 0
        y: background.first ? 0 : -background.radius
        width: background.width
        height: background.height + (background.first ? 0 : background.radius)
                + (background.last ? 0 : background.radius)
        radius: background.radius
        color: background.fill
        border.width: 1
        border.color: Theme.separator
    }
    Rectangle {
        visible: !background.last
        x: background.dividerInset
        width: background.width - 2 * background.dividerInset
        height: 1
        anchors.bottom: parent.bottom
        color: Theme.separator
    }
}
