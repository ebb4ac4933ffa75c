import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A row of the sidebar's footer: the whole padded row is the button; a faint fill while hovered.
AbstractButton {
    id: row
    Accessible.onPressAction: if (enabled) clicked()
    property string symbol
    // Only the symbol, in a narrow window's sidebar.
    property bool compact: false

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 10
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    ToolTip.visible: hovered && ToolTip.text.length > 0
    ToolTip.delay: 800
    ToolTip.text: text

    background: Rectangle {
        objectName: "hoverFill"
        radius: 7
        color: row.hovered || row.visualFocus ? Theme.primaryAlpha(0.07) : "transparent"
    }
    contentItem: RowLayout {
        id: label
        spacing: 8
        Item { implicitWidth: 0 }
        Symbol {
            name: row.symbol
            size: 15
            color: Theme.secondaryText
        }
        Label {
            visible: !row.compact
            Layout.fillWidth: true
            text: row.text
            color: Theme.primaryText
            font.pixelSize: Theme.bodySize
            elide: Text.ElideRight
        }
    }
    leftPadding: 0
    rightPadding: 8
    Keys.onReturnPressed: clicked()
}
