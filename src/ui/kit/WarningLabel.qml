import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A warning line: the orange triangle and the text in the caption size.
RowLayout {
    id: warning
    property alias text: label.text
    property string symbol: "exclamationmark.triangle.fill"
    property color color: Theme.orange
    property int pixelSize: Theme.captionSize
    spacing: 5

    Symbol {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        name: warning.symbol
        color: warning.color
        size: warning.pixelSize + 1
    }
    Label {
        id: label
        Layout.fillWidth: true
        color: warning.color
        font.pixelSize: warning.pixelSize
        wrapMode: Text.WordWrap
    }
}
