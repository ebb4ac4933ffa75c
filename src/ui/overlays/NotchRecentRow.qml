import QtQuick

// One recent transcript on one line, with a button that copies it and confirms with a check mark.
Item {
    id: row
    property string text
    property color color: "white"
    property bool copied: false
    // The island's view model: copies and shows tool tips.
    property QtObject island
    property int index: 0
    objectName: "recentRow"

    Text {
        objectName: "recentText"
        anchors.left: parent.left
        anchors.right: copyButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        color: Qt.rgba(1, 1, 1, 0.82)
        font.pointSize: 12 * 0.75
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
    }

    Rectangle {
        id: copyButton
        objectName: "recentCopyButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 26
        height: 22
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.08)

        IslandSymbol {
            objectName: "recentCopySymbol"
            anchors.centerIn: parent
            width: 10
            height: 10
            weight: 1.4
            name: row.copied ? "checkmark" : "doc.on.doc"
            color: row.copied ? row.color : Qt.rgba(1, 1, 1, 0.7)
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.island.copyRecent(row.index)
        }
        OverlayToolTip {
            target: copyButton
            hovered: area.containsMouse
            text: row.island.copyToolTip
            host: row.island
        }
    }
}
