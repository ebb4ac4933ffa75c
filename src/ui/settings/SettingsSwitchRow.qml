import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A setting that is on or off: its label, then the switch at the trailing edge. Space and Return toggle.
RowLayout {
    id: row
    property alias text: label.text
    property bool checked: false
    property alias switchItem: toggle
    signal toggled(bool checked)

    Layout.fillWidth: true
    spacing: 10

    Label {
        id: label
        Layout.fillWidth: true
        color: row.enabled ? Theme.primaryText : Theme.tertiaryText
        font.pixelSize: Theme.bodySize
        wrapMode: Text.WordWrap
        MouseArea {
            anchors.fill: parent
            onClicked: if (row.enabled) row.toggled(!row.checked)
        }
    }
    Switch {
        id: toggle
        objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
        checked: row.checked
        onToggled: {
            row.toggled(checked);
            // The owner of the setting decides: a refused change springs back.
            checked = Qt.binding(() => row.checked);
        }
        focusPolicy: Qt.StrongFocus
        padding: 0
        implicitWidth: 34
        implicitHeight: 20
        Accessible.name: label.text
        // The switch's id hides its own toggle(): called through the id.
        Keys.onReturnPressed: { toggle.toggle(); toggle.toggled(); }
        Accessible.onPressAction: if (toggle.enabled) { toggle.toggle(); toggle.toggled(); }
        Accessible.onToggleAction: if (toggle.enabled) { toggle.toggle(); toggle.toggled(); }
        indicator: Rectangle {
            implicitWidth: 34
            implicitHeight: 20
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? Theme.accent : Theme.primaryAlpha(0.15)
            border.width: toggle.visualFocus ? 2 : 0
            border.color: Theme.withAlpha(Theme.accent, 0.6)
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: "white"
                border.width: 0.5
                border.color: Theme.primaryAlpha(0.15)
            }
        }
        contentItem: Item {}
    }
}
