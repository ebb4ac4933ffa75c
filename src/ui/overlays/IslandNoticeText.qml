import QtQuick

// An error message on one line: it first shrinks to three quarters of its size, then loses its tail.
Text {
    objectName: "noticeText"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    color: Qt.rgba(1, 1, 1, 0.85)
    font.pointSize: 11.5 * 0.75
    font.weight: Font.DemiBold
    fontSizeMode: Text.HorizontalFit
    minimumPointSize: 11.5 * 0.75 * 0.75
    elide: Text.ElideRight
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    verticalAlignment: Text.AlignVCenter
}
