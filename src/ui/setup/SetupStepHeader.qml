import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// The top of a setup step: a large symbol, the title in bold and the centred explanation.
ColumnLayout {
    id: header
    property string symbol
    property real symbolSize: 46
    property color symbolColor: Theme.accent
    property string title
    property string text
    // Spacing between the three, as the step stacks them.
    spacing: 16
    Layout.fillWidth: true

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: header.symbol
        size: header.symbolSize
        color: header.symbolColor
    }
    Label {
        objectName: "stepTitle"
        Layout.alignment: Qt.AlignHCenter
        text: header.title
        color: Theme.primaryText
        font.pixelSize: Theme.titleSize
        font.bold: true
    }
    Label {
        objectName: "stepText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        text: header.text
    }
}
