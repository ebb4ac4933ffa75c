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
    // Each choice in the open list: its title, white on the accent colour when highlighted (by the pointer
    // or the arrow keys). A screen reader's Press chooses it and closes the list, as a click does.
    delegate: ItemDelegate {
        id: choice
        required property int index
        required property var modelData
        objectName: "pickerChoice_" + index
        width: ListView.view ? ListView.view.width : picker.width
        implicitHeight: 24
        leftPadding: 8
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        text: picker.textRole.length > 0 && modelData !== null && typeof modelData === "object"
              ? modelData[picker.textRole] : modelData
        font: picker.font
        highlighted: picker.highlightedIndex === index
        hoverEnabled: true
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: picker.currentIndex === index
        Accessible.onPressAction: if (enabled) clicked()
        contentItem: Text {
            text: choice.text
            font: choice.font
            color: choice.highlighted ? "white" : Theme.primaryText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            radius: 4
            color: choice.highlighted ? Theme.accent : "transparent"
        }
    }
    indicator: Text {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        text: "\u25BE"
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
    }
}
