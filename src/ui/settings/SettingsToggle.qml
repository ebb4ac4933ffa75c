import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A labelled switch row of a settings card. `toggled(checked)` reports the user's change; `checked`
// follows the setting it shows. Space and Return switch it when it has the keyboard focus.
RowLayout {
    id: row
    property alias text: label.text
    property bool checked: false
    signal toggled(bool checked)

    Layout.fillWidth: true
    spacing: 8

    Label {
        id: label
        Layout.fillWidth: true
        color: row.enabled ? Theme.primaryText : Theme.tertiaryText
        font.pixelSize: Theme.bodySize
        // One line: a wrapping label would make the row as tall as its widest wrap and push the switch down.
        elide: Text.ElideRight
        MouseArea {
            anchors.fill: parent
            enabled: row.enabled
            onClicked: row.toggled(!row.checked)
        }
    }
    Switch {
        id: control
        objectName: row.objectName.length > 0 ? row.objectName + "Switch" : ""
        checked: row.checked
        onToggled: {
            const wanted = checked;
            // The setting decides: the switch shows it again whatever the owner did with the change.
            checked = Qt.binding(() => row.checked);
            row.toggled(wanted);
        }
        focusPolicy: Qt.StrongFocus
        padding: 0
        implicitWidth: 34
        implicitHeight: 20
        Accessible.name: label.text
        Keys.onReturnPressed: { toggle(); toggled(); }
        Accessible.onPressAction: if (enabled) { toggle(); toggled(); }
        Accessible.onToggleAction: if (enabled) { toggle(); toggled(); }
        indicator: Rectangle {
            implicitWidth: 34
            implicitHeight: 20
            x: 0
            y: (control.height - height) / 2
            radius: height / 2
            opacity: control.enabled ? 1 : 0.5
            color: control.checked ? Theme.accent : Theme.primaryAlpha(0.15)
            border.width: control.visualFocus ? 2 : 0
            border.color: Theme.withAlpha(Theme.accent, 0.6)
            Rectangle {
                width: 16
                height: 16
                radius: 8
                y: 2
                x: control.checked ? parent.width - width - 2 : 2
                color: "white"
                border.width: 0.5
                border.color: Theme.primaryAlpha(0.15)
            }
        }
        contentItem: Item {}
    }
}
