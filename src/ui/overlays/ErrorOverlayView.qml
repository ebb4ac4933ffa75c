import QtQuick

// A red exclamation glyph and the error message on one line, cut at its end when too long.
Item {
    id: view
    property string message
    // Read whole to a screen reader, however much of it the pill has room to show.
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Row {
        anchors.centerIn: parent
        spacing: 6
        OverlaySymbol {
            objectName: "errorGlyph"
            anchors.verticalCenter: parent.verticalCenter
            width: 13
            height: 13
            name: "exclamationmark.circle.fill"
            color: Qt.rgba(1, 0.23, 0.19, 0.92)
        }
        Text {
            objectName: "noticeText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, view.width - 13 - 6)
            text: view.message
            color: "white"
            font.pixelSize: 12
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
