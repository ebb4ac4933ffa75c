import QtQuick
import QtQuick.Controls.Basic

// One choice in the open list of a pop-up picker (`comboBox`): its title, white on the accent
// colour when highlighted (by the pointer or the arrow keys). A screen reader's Press chooses it and closes
// the list, as a click does.
ItemDelegate {
    id: choice
    required property int index
    required property var modelData
    required property ComboBox comboBox

    objectName: "pickerChoice_" + index
    width: ListView.view ? ListView.view.width : comboBox.width
    implicitHeight: 24
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    text: comboBox.textRole.length > 0 && modelData !== null && typeof modelData === "object"
          ? modelData[comboBox.textRole] : modelData
    font: comboBox.font
    highlighted: comboBox.highlightedIndex === index
    hoverEnabled: true
    readonly property bool current: comboBox.currentIndex === index
    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: current
    // As the accessibility bridge comes on, the button writes its own (unchecked, uncheckable) state over
    // these: a screen reader then heard no current choice. What it wrote is put right at once.
    Accessible.onCheckableChanged: if (!Accessible.checkable) Accessible.checkable = true
    Accessible.onCheckedChanged: if (Accessible.checked !== current) Accessible.checked = Qt.binding(() => current)
    Accessible.onPressAction: if (enabled) clicked()
    // Hidden only by its closed list, a choice would turn visible as it is taken out of that list in its own
    // destructor, and the accessibility bridge would be told of a half-destroyed item being shown (which
    // brings the application down while a screen reader listens). Hidden itself as it goes, it stays hidden.
    // Nothing changes while the list lives.
    Component.onDestruction: visible = false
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
