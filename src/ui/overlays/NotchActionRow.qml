import QtQuick

// One quick action of the expanded island: its symbol, its title and, when it has one, its shortcut on
// a key cap. Highlighted under the pointer; the whole row is the button.
Item {
    id: row
    property string symbol
    property string title
    property string hint
    property color color: "white"
    signal tapped
    objectName: "actionRow"
    readonly property bool hovering: hover.hovered

    Rectangle {
        objectName: "actionHighlight"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: Math.max(30, parent.height)
        radius: 8
        color: row.hovering ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
    }

    Item {
        id: glyphColumn
        x: 8
        width: 18
        height: parent.height
        IslandSymbol {
            anchors.centerIn: parent
            width: 12
            height: 12
            weight: 1.3
            name: row.symbol
            color: row.color
        }
    }
    Text {
        objectName: "actionTitle"
        anchors.left: glyphColumn.right
        anchors.leftMargin: 10
        anchors.right: keycap.visible ? keycap.left : parent.right
        anchors.rightMargin: keycap.visible ? 6 : 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        color: Qt.rgba(1, 1, 1, 0.9)
        font.pointSize: 12.5 * 0.75
        font.weight: Font.Medium
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    NotchKeycap {
        id: keycap
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: row.hint !== ""
        text: row.hint
    }

    HoverHandler { id: hover }
    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
}
