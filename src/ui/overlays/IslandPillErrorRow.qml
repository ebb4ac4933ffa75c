import QtQuick

// The dropdown pill's error: the message, then a warning sign, below the menu bar's band.
Item {
    id: pill
    objectName: "pillErrorRow"
    property QtObject island
    height: island.stripHeight

    Row {
        id: row
        y: pill.island.barHeight
        height: pill.height - y
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        IslandNoticeText {
            id: message
            objectName: "errorMessage"
            lines: pill.island.messageLines
            lineStep: pill.island.messageLineHeight
            // Within the pill's insets of 16, beside the sign; a notice that wraps fills that width.
            readonly property real room: Math.max(0, pill.width - 32 - 8 - 12)
            width: wraps ? room : Math.min(implicitWidth, room)
            height: row.height
            text: pill.island.message
        }
        IslandSymbol {
            objectName: "errorSymbol"
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            name: "exclamationmark.circle"
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
