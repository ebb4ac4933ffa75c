import QtQuick

// The update notice of the minimalist and island variants: its label left of the housing's column,
// the download glyph and the version right of it.
Item {
    id: row
    objectName: "updateRow"
    property QtObject island

    width: 2 * 138 + island.columnWidth
    height: island.barHeight

    Text {
        objectName: "updateLabel"
        x: 138 - 12 - width
        anchors.verticalCenter: parent.verticalCenter
        text: row.island.updateAvailableLabel
        color: Qt.rgba(1, 1, 1, 0.9)
        font.pointSize: 11.5 * 0.75
        font.weight: Font.DemiBold
        maximumLineCount: 1
    }
    Row {
        x: 138 + row.island.columnWidth + 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5
        IslandSymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 12.5
            height: 12.5
            name: "arrow.down.circle.fill"
            color: row.island.accentColor
        }
        IslandVersionText {
            anchors.verticalCenter: parent.verticalCenter
            island: row.island
        }
    }
}
