import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The row that picks one alert sound: its label, the pop-up list of sounds and a button that plays the
// chosen one. `chosen(name)` reports the user's choice, `preview(name)` a press of the play button.
RowLayout {
    id: row
    property string label
    property string selection
    // "None", the named sounds, and a stored name outside them last.
    property var options: []
    signal chosen(string name)
    signal preview(string name)

    Layout.fillWidth: true
    spacing: 8

    Label {
        text: row.label
        color: row.enabled ? Theme.primaryText : Theme.tertiaryText
        font.pixelSize: Theme.captionSize
    }
    Item {
        Layout.fillWidth: true
    }
    PopUpPicker {
        id: picker
        objectName: row.objectName.length > 0 ? row.objectName + "Picker" : ""
        Layout.preferredWidth: 130
        accessibleName: row.label
        model: row.options
        currentIndex: row.options.indexOf(row.selection)
        onActivated: index => row.chosen(row.options[index])
    }
    IconButton {
        objectName: row.objectName.length > 0 ? row.objectName + "Play" : ""
        symbol: "play.circle"
        enabled: row.selection !== "None"
        opacity: enabled ? 1 : 0.4
        help: "Preview this sound"
        onClicked: row.preview(row.selection)
    }
}
