import QtQuick

// The dropdown pill's error: the message, then a warning sign, below the menu bar's band.
Item {
    id: pill
    objectName: "pillErrorRow"
    property QtObject island
    height: island.barHeight + 34

    Row {
        id: row
        y: pill.island.barHeight
        height: 34
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8
        IslandNoticeText {
            objectName: "errorMessage"
            // Within the pill's insets of 16, beside the sign.
            width: Math.min(implicitWidth, Math.max(0, pill.width - 32 - 8 - 12))
            height: 34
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
