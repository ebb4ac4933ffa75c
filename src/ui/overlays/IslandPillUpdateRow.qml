import QtQuick

// The dropdown pill's update notice: glyph, label and version, below the menu bar's band.
Item {
    id: pill
    objectName: "pillUpdateRow"
    property QtObject island
    height: island.barHeight + 34

    Row {
        y: pill.island.barHeight
        height: 34
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        IslandSymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 12.5
            height: 12.5
            name: "arrow.down.circle.fill"
            color: pill.island.accentColor
        }
        Text {
            objectName: "updateLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.island.updateAvailableLabel
            color: Qt.rgba(1, 1, 1, 0.9)
            font.pointSize: 11.5 * 0.75
            font.weight: Font.DemiBold
            maximumLineCount: 1
        }
        IslandVersionText {
            anchors.verticalCenter: parent.verticalCenter
            island: pill.island
        }
    }
}
