import QtQuick
import QtQuick.Controls.Basic
import "../kit"

// A pop-up menu picker over a list of titles. `activated` reports a choice made by the user.
ComboBox {
    id: picker
    Accessible.onPressAction: if (enabled) { forceActiveFocus(); popup.open(); }
    property string accessibleName
    implicitHeight: 24
    font.pixelSize: Theme.bodySize - 1
    focusPolicy: Qt.StrongFocus
    Accessible.name: accessibleName

    background: Rectangle {
        implicitWidth: 200
        radius: 6
        color: picker.down ? Qt.darker(Theme.controlBackground, 1.06) : Theme.controlBackground
        border.width: picker.visualFocus ? 2 : 1
        border.color: picker.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
    }
    contentItem: Text {
        leftPadding: 8
        rightPadding: picker.indicator.width + 4
        text: picker.displayText
        font: picker.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    delegate: PickerChoice {
        comboBox: picker
    }
    indicator: Text {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "\u25BE"
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }
}
