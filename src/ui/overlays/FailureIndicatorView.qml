import QtQuick

// A white cross on a red disc: something failed, without words.
Item {
    Rectangle {
        objectName: "failureDisc"
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 10
        color: Qt.rgba(1, 0.23, 0.19, 0.92)
        OverlaySymbol {
            anchors.centerIn: parent
            width: 12
            height: 12
            name: "xmark"
            weight: 2
            color: "white"
        }
    }
}
