import QtQuick
import QtQuick.Controls.Basic

// One choice among several, drawn by its user (background and contentItem): a radio button to screen
// readers and the keyboard, whose `checked` always shows `chosen`, the setting, whatever a click did. The
// choices of one group are kept apart by the setting, not by the toolkit's grouping, so a choice made
// elsewhere shows too.
RadioButton {
    id: choice
    property bool chosen: false

    autoExclusive: false
    checked: chosen
    onClicked: checked = Qt.binding(() => choice.chosen)
    focusPolicy: Qt.StrongFocus
    padding: 0
    spacing: 0
    indicator: null
    Accessible.checkable: true
    Accessible.onPressAction: if (enabled) clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
