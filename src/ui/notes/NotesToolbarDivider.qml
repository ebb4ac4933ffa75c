import QtQuick
import QtQuick.Layouts
import "../kit"

// The thin upright line between groups of the notes toolbar.
Rectangle {
    implicitWidth: 1
    implicitHeight: 16
    color: Theme.primaryAlpha(0.12)
    Layout.leftMargin: 3
    Layout.rightMargin: 3
}
