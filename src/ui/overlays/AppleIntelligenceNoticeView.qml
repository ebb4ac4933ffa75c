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
        Text {
            objectName: "noticeText"
            readonly property bool wraps: view.lines > 1
            anchors.verticalCenter: parent.verticalCenter
            width: wraps ? view.width - 13 - 7 : Math.min(implicitWidth, view.width - 13 - 7)
            // Lines counted short by a wider font shrink it rather than lose the end.
            height: wraps ? view.lines * view.lineStep : undefined
            fontSizeMode: wraps ? Text.Fit : Text.FixedSize
            minimumPixelSize: 9
            verticalAlignment: Text.AlignVCenter
            text: view.message
            color: Qt.rgba(1, 1, 1, 0.92)
            font.pixelSize: 12
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: view.lines
            wrapMode: wraps ? Text.Wrap : Text.NoWrap
            lineHeightMode: wraps ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: wraps ? view.lineStep : 1.0
            textFormat: Text.PlainText
        }
    }
}
