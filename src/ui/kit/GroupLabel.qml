import QtQuick
import QtQuick.Controls

// A small section label; the caller passes it in the case it wants shown.
Label {
    color: Theme.secondaryText
    font.pixelSize: Theme.groupLabelSize
    font.bold: true
    font.letterSpacing: 0.8
}
