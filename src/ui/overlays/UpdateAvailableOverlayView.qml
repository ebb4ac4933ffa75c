import QtQuick

// The whole capsule is a button: a download glyph and "Update Available". The version is not shown.
Item {
    id: view
    property string label: "Update Available"
    signal pressed

    Row {
        anchors.centerIn: parent
        spacing: 7
        OverlaySymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: "arrow.down.circle.fill"
            color: "white"
        }
        Text {
            objectName: "updateLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: view.label
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            maximumLineCount: 1
        }
    }
    MouseArea {
        objectName: "updateButton"
        anchors.fill: parent
        onClicked: view.pressed()
    }
}
