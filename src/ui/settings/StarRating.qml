import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

// A one-to-five rating: the label in a fixed 50-pixel column (so the stars of ratings side by side line
// up), then five stars, the first `value` of them filled.
RowLayout {
    id: rating
    property string label
    property int value: 0

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value + " out of 5"

    Label {
        Layout.preferredWidth: 50
        Layout.minimumWidth: 50
        Layout.maximumWidth: 50
        text: rating.label
        color: Theme.secondaryText
        font.pixelSize: Theme.caption2Size
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    Row {
        spacing: 2
        Accessible.ignored: true
        Repeater {
            model: 5
            Symbol {
                required property int index
                readonly property bool filled: index + 1 <= rating.value
                objectName: filled ? "filledStar" : "emptyStar"
                name: filled ? "star.fill" : "star"
                color: filled ? Theme.accent : Theme.withAlpha(Theme.secondaryText, 0.45)
                size: 10
            }
        }
    }
}
