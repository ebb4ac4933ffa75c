import QtQuick

// A red exclamation glyph and the error message, wrapped whole onto the `lines` the pill made room for.
Item {
    id: view
    property string message
    property int lines: 1
    property real lineStep: 15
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
        PillNoticeText {
            objectName: "noticeText"
            room: view.width - 13 - 6
            lines: view.lines
            lineStep: view.lineStep
            text: view.message
            color: "white"
        }
    }
}
