import QtQuick

// A return arrow and the hint that the dismissed dictation can still be recovered.
Item {
    id: view
    property string message
    // Read whole to a screen reader, however much of it the pill has room to show.
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Row {
        anchors.centerIn: parent
        spacing: 7
        OverlaySymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            name: "arrow.uturn.backward"
            weight: 1.6
            color: Qt.rgba(1, 1, 1, 0.75)
        }
        Text {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, view.width - 12 - 7)
            text: view.message
            color: Qt.rgba(1, 1, 1, 0.92)
            font.pixelSize: 12
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
