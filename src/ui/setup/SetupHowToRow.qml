import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// One line of the summary: a symbol in its column, then the sentence.
RowLayout {
    id: row
    property string icon
    property string text
    spacing: 12

    Item {
        implicitWidth: 24
        implicitHeight: 18
        Symbol {
            anchors.centerIn: parent
            name: row.icon
            size: 16
            color: Theme.accent
        }
    }
    Label {
        Layout.fillWidth: true
        text: row.text
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        wrapMode: Text.WordWrap
    }
}
