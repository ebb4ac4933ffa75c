import QtQuick

// The notice that basic cleanup stood in for the on-device model, which was not ready.
Item {
    id: view
    property string message
    // Read whole to a screen reader, however much of it the pill has room to show.
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Row {
        anchors.centerIn: parent
        spacing: 7
        AppleIntelligenceGlyph {
            objectName: "noticeGlyph"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, view.width - 13 - 7)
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
