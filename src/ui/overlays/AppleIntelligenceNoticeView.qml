import QtQuick

// A notice beside the on-device model's glyph: that basic cleanup stood in for the model, which was not
// ready, on one line; or a dictation's notice, said whole on the `lines` the pill made room for.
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
        spacing: 7
        AppleIntelligenceGlyph {
            objectName: "noticeGlyph"
            anchors.verticalCenter: parent.verticalCenter
        }
        PillNoticeText {
            objectName: "noticeText"
            room: view.width - 13 - 7
            lines: view.lines
            lineStep: view.lineStep
            text: view.message
            color: Qt.rgba(1, 1, 1, 0.92)
        }
    }
}
