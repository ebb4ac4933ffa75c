import QtQuick

// The error banner of the minimalist and island variants: the message ending against the housing's
// column on the left, a warning sign on the right. A notice that wraps makes the banner taller.
Item {
    id: row
    objectName: "errorRow"
    property QtObject island
    readonly property real side: island.errorSideWidth

    width: 2 * side + island.columnWidth
    height: island.stripHeight

    IslandNoticeText {
        objectName: "errorMessage"
        lines: row.island.messageLines
        lineStep: row.island.messageLineHeight
        // Wrapped lines keep off the body's outer edge.
        x: wraps ? 14 : 0
        width: Math.max(0, row.side - 12 - x)
        height: parent.height
        horizontalAlignment: Text.AlignRight
        text: row.island.message
    }
    IslandSymbol {
        objectName: "errorSymbol"
        x: row.side + row.island.columnWidth + 12
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        name: "exclamationmark.circle"
        weight: 1.5
        color: Qt.rgba(1, 1, 1, 0.7)
    }
}
