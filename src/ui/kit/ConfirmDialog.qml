import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The confirmation every destructive action passes through: its title always shown, a message, a
// destructive confirm button and "Cancel". Esc, "Cancel" and a click outside all cancel.
Popup {
    id: dialog
    property string title
    property string message
    property string confirmText: "Delete"
    property bool destructive: true
    signal confirmed()
    signal cancelled()

    // Set when a button decided, so closing by other means counts as cancelling.
    property bool decided: false

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(340, parent ? parent.width - 40 : 340)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onAboutToShow: {
        decided = false;
        cancelButton.forceActiveFocus();
    }
    onClosed: if (!decided) cancelled()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.25)
    }

    background: Rectangle {
        radius: 12
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.separator
    }

    contentItem: ColumnLayout {
        spacing: 10
        Label {
            objectName: "confirmTitle"
            Layout.fillWidth: true
            text: dialog.title
            color: Theme.primaryText
            font.pixelSize: Theme.bodySize
            font.bold: true
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.message
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.topMargin: 6
            Layout.fillWidth: true
            spacing: 10
            KitButton {
                id: cancelButton
                objectName: "confirmCancelButton"
                Layout.fillWidth: true
                text: "Cancel"
                onClicked: {
                    dialog.decided = true;
                    dialog.close();
                    dialog.cancelled();
                }
            }
            KitButton {
                objectName: "confirmButton"
                Layout.fillWidth: true
                text: dialog.confirmText
                kind: "prominent"
                destructive: dialog.destructive
                onClicked: {
                    dialog.decided = true;
                    dialog.close();
                    dialog.confirmed();
                }
            }
        }
    }
}
