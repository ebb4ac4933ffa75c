import QtQuick
import QtQuick.Controls.Basic
import "../kit"

// One button of the notes toolbar: a symbol in a 26 × 22 frame that takes clicks anywhere in it. It never
// takes the keyboard from the notes, so the selection it acts on stays where it is.
IconButton {
    implicitWidth: 26
    implicitHeight: 22
    focusPolicy: Qt.NoFocus
    tint: Theme.primaryText
    background: Rectangle {
        radius: 5
        color: parent.down ? Theme.primaryAlpha(0.1) : "transparent"
    }
}
