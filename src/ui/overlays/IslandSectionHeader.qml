import QtQuick

// A caption over a section of the expanded island, in capitals.
Item {
    property alias title: caption.text
    implicitHeight: 22
    height: 22

    Text {
        id: caption
        objectName: "sectionCaption"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.rgba(1, 1, 1, 0.34)
        font.pointSize: 10 * 0.75
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
    }
}
