import QtQuick

// A key cap showing a shortcut's text.
Rectangle {
    id: cap
    property alias text: label.text
    objectName: "keycap"
    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: 5
    color: Qt.rgba(1, 1, 1, 0.08)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)

    Text {
        id: label
        objectName: "keycapText"
        anchors.centerIn: parent
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pointSize: 10 * 0.75
        font.weight: Font.DemiBold
    }
}
