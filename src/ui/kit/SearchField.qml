import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A compact search field: magnifier, then the text. The text is the caller's: each keystroke changes it
// at once, and only the caller clears it.
Rectangle {
    id: search
    property string placeholder
    property alias text: field.text
    // The width of the text part; below zero it takes the width the layout gives.
    property real fieldWidth: -1
    // Where the keyboard focus goes when the field is chosen.
    property alias input: field

    implicitWidth: row.implicitWidth + 16
    implicitHeight: Math.max(field.implicitHeight, 14) + 10
    radius: 8
    color: Theme.quaternaryFill
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholder

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6
        Symbol {
            name: "magnifyingglass"
            size: 11
            color: Theme.secondaryText
        }
        TextField {
            id: field
            Layout.fillWidth: search.fieldWidth < 0
            Layout.preferredWidth: search.fieldWidth < 0 ? -1 : search.fieldWidth
            placeholderText: search.placeholder
            placeholderTextColor: Theme.tertiaryText
            color: Theme.primaryText
            font.pixelSize: 12
            padding: 0
            background: null
            selectByMouse: true
            Accessible.name: search.placeholder
        }
    }
}
