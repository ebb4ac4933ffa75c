import QtQuick

// The banner's message. An error stays on one line: it first shrinks to three quarters of its size, then
// loses its tail. A notice given more than one line wraps into them at its full size, each line `lineStep`
// high, and is said whole.
Text {
    objectName: "noticeText"
    property int lines: 1
    property real lineStep: 15
    readonly property bool wraps: lines > 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    color: Qt.rgba(1, 1, 1, 0.85)
    font.pointSize: 11.5 * 0.75
    font.weight: Font.DemiBold
    fontSizeMode: wraps ? Text.FixedSize : Text.HorizontalFit
    minimumPointSize: 11.5 * 0.75 * 0.75
    elide: Text.ElideRight
    maximumLineCount: lines
    wrapMode: wraps ? Text.Wrap : Text.NoWrap
    lineHeightMode: wraps ? Text.FixedHeight : Text.ProportionalHeight
    lineHeight: wraps ? lineStep : 1.0
    verticalAlignment: Text.AlignVCenter
}
