import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The row that picks one alert sound: its caption, the menu of sounds and a button that plays the chosen
// one. `options` comes from the page's model (the offered sounds, plus a stored name outside them);
// `chosen(name)` reports the user's pick, `previewRequested(name)` the play button.
RowLayout {
    id: row
    property string label
    property string selection
    property var options: []
    property bool canPreview: selection !== "None"
    signal chosen(string name)
    signal previewRequested(string name)

    Layout.fillWidth: true
    spacing: 8

    // Takes the room the menu and the button leave, shortened in a narrow window.
    Label {
        Layout.fillWidth: true
        text: row.label
        color: row.enabled ? Theme.primaryText : Theme.tertiaryText
        font.pixelSize: Theme.captionSize
        elide: Text.ElideRight
    }
    PopUpPicker {
        id: picker
        objectName: row.objectName.length > 0 ? row.objectName + "Picker" : ""
        Layout.preferredWidth: 130
        accessibleName: row.label
        model: row.options
        currentIndex: row.options.indexOf(row.selection)
        onActivated: index => {
            const name = row.options[index];
            // The setting decides what shows.
            currentIndex = Qt.binding(() => row.options.indexOf(row.selection));
            row.chosen(name);
        }
    }
    IconButton {
        objectName: row.objectName.length > 0 ? row.objectName + "Play" : ""
        symbol: "play.circle"
        help: "Preview this sound"
        enabled: row.canPreview
        opacity: row.canPreview ? 1.0 : 0.4
        onClicked: row.previewRequested(row.selection)
    }
}
