import QtQuick
import QtQuick.Controls

// An explanation under a control: caption size, secondary colour, wrapping rather than truncating.
Label {
    color: Theme.secondaryText
    font.pixelSize: Theme.captionSize
    wrapMode: Text.WordWrap
}
