import QtQuick
import QtQuick.Controls.Basic
import "../kit"

// A small switch without a label for list rows. `switched(on)` reports the user's change; `on` follows
// what the row shows. Space and Return switch it when it has the keyboard focus.
Switch {
    id: control
    property bool on: false
    property string name
    signal switched(bool on)

    checked: on
    onToggled: {
        const wanted = checked;
        // The store decides: the switch shows the row's state again whatever became of the change.
        checked = Qt.binding(() => control.on);
        control.switched(wanted);
    }
    focusPolicy: Qt.StrongFocus
    padding: 0
    implicitWidth: 26
    implicitHeight: 16
    Accessible.name: name
    Keys.onReturnPressed: { toggle(); toggled(); }
    Accessible.onPressAction: if (enabled) { toggle(); toggled(); }
    Accessible.onToggleAction: if (enabled) { toggle(); toggled(); }
    indicator: Rectangle {
        implicitWidth: 26
        implicitHeight: 15
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.primaryAlpha(0.15)
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.withAlpha(Theme.accent, 0.6)
        Rectangle {
            width: 11
            height: 11
            radius: 5.5
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: "white"
            border.width: 0.5
            border.color: Theme.primaryAlpha(0.15)
        }
    }
    contentItem: Item {}
}
