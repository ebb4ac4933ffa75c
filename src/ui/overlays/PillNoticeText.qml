import QtQuick

// The words of a pill's notice beside its glyph: on one line, or said whole on the `lines` the pill made
// room for when it wraps.
Text {
    id: words
    // The width beside the glyph.
    property real room
    property int lines: 1
    property real lineStep: 15
    readonly property bool wraps: lines > 1
    anchors.verticalCenter: parent.verticalCenter
    width: wraps ? room : Math.min(implicitWidth, room)
    // Lines counted short by a wider font shrink it rather than lose the end.
    height: wraps ? lines * lineStep : undefined
    fontSizeMode: wraps ? Text.Fit : Text.FixedSize
    minimumPixelSize: 9
    verticalAlignment: Text.AlignVCenter
    font.pixelSize: 12
    font.weight: Font.Medium
    elide: Text.ElideRight
    maximumLineCount: lines
    wrapMode: wraps ? Text.Wrap : Text.NoWrap
    lineHeightMode: wraps ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: wraps ? lineStep : 1.0
    textFormat: Text.PlainText
}
