import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// The recorder for one dictation shortcut (a ShortcutRowModel): title and explanation, the binding as
// key caps, and either the record and options buttons or, while recording, save and cancel.
ColumnLayout {
    id: rowView
    required property var row

    spacing: 6

    Rectangle {
        id: box
        Layout.fillWidth: true
        implicitHeight: boxContent.implicitHeight + 20
        radius: 9
        color: Theme.withAlpha(Theme.controlBackground, 0.6)
        border.width: rowView.row.recording ? 1.5 : 1
        border.color: rowView.row.recording ? Theme.accent : Theme.primaryAlpha(0.06)

        // The binding and its buttons beside the explanation; under it in a narrow window.
        GridLayout {
            id: boxContent
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            columns: box.width < 400 ? 1 : 3
            columnSpacing: 12
            rowSpacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: rowView.row.name
                    color: Theme.primaryText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: rowView.row.detail
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.WordWrap
                }
            }

            Item {
                visible: boxContent.columns > 1
                Layout.minimumWidth: 8
                implicitWidth: 8
            }

            RowLayout {
                spacing: 6

                AbstractButton {
                    id: chipButton
                    objectName: "shortcutChip"
                    Accessible.onPressAction: if (enabled) clicked()
                    enabled: !rowView.row.recording
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    implicitWidth: chip.implicitWidth
                    implicitHeight: chip.implicitHeight
                    Accessible.name: "Click to record a shortcut"
                    ToolTip.visible: hovered && enabled
                    ToolTip.text: "Click to record a shortcut"
                    ToolTip.delay: 600
                    Keys.onReturnPressed: if (enabled) clicked()
                    Keys.onEnterPressed: if (enabled) clicked()
                    onClicked: rowView.row.startCapture()
                    contentItem: ShortcutChip {
                        id: chip
                        chipStyle: rowView.row.chipStyle
                        keyCaps: rowView.row.keyCaps
                        text: rowView.row.chipText
                    }
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.width: chipButton.visualFocus ? 2 : 0
                        border.color: Theme.withAlpha(Theme.accent, 0.6)
                    }
                }

                IconButton {
                    objectName: "recordButton"
                    visible: !rowView.row.recording
                    symbol: "pencil"
                    filled: true
                    help: "Record a shortcut"
                    onClicked: rowView.row.startCapture()
                }

                IconButton {
                    id: optionsButton
                    objectName: "optionsButton"
                    visible: !rowView.row.recording
                    symbol: "ellipsis"
                    filled: true
                    help: "Presets and more options"
                    onClicked: {
                        optionsMenuLoader.active = true;
                        optionsMenuLoader.item.open();
                    }

                    // Built on first use: a page shows several rows, and their menus are rarely opened.
                    Loader {
                        id: optionsMenuLoader
                        active: false
                        sourceComponent: optionsMenuComponent
                    }
                }

                Component {
                    id: optionsMenuComponent
                    Menu {
                        id: optionsMenu
                        objectName: "optionsMenu"
                        parent: optionsButton
                        x: optionsButton.width - width
                        y: optionsButton.height + 2

                        Instantiator {
                            model: rowView.row.menuItems
                            delegate: MenuItem {
                                required property var modelData
                                required property int index
                                // Hidden itself as it goes: taken out of the closed menu in its
                                // destructor, it would otherwise be reported shown to a listening
                                // screen reader half-destroyed.
                                Component.onDestruction: visible = false
                                enabled: !modelData.divider
                                text: modelData.divider ? "" : modelData.title
                                height: modelData.divider ? 9 : 26
                                topPadding: 0
                                bottomPadding: 0
                                font.pixelSize: Theme.bodySize
                                onTriggered: rowView.row.triggerMenuItem(index)
                                contentItem: Item {
                                    implicitWidth: itemLabel.implicitWidth + 24
                                    implicitHeight: modelData.divider ? 1 : itemLabel.implicitHeight
                                    Rectangle {
                                        visible: modelData.divider
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width
                                        height: 1
                                        color: Theme.separator
                                    }
                                    Symbol {
                                        visible: !modelData.divider && modelData.symbol.length > 0
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: modelData.symbol
                                        size: 11
                                        color: modelData.destructive ? Theme.red : Theme.primaryText
                                    }
                                    Text {
                                        id: itemLabel
                                        visible: !modelData.divider
                                        x: 20
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: modelData.divider ? "" : modelData.title
                                        font.pixelSize: Theme.bodySize
                                        color: modelData.destructive ? Theme.red : Theme.primaryText
                                    }
                                }
                            }
                            onObjectAdded: (index, object) => optionsMenu.insertItem(index, object)
                            // Hidden before it leaves: out of the closed menu and on its own, an
                            // item would be reported shown to a listening screen reader on its way out.
                            onObjectRemoved: (index, object) => {
                                object.visible = false;
                                optionsMenu.removeItem(object);
                            }
                        }
                    }
                }

                // Save and cancel, built while a recording runs: a page shows several rows, which
                // record only now and then.
                Loader {
                    active: rowView.row.recording
                    visible: active
                    sourceComponent: RowLayout {
                        spacing: 6
                        IconButton {
                            objectName: "saveButton"
                            symbol: "checkmark.circle.fill"
                            tint: rowView.row.canSave ? Theme.accent : Theme.secondaryText
                            enabled: rowView.row.canSave
                            help: "Save shortcut"
                            onClicked: rowView.row.save()
                        }
                        IconButton {
                            objectName: "cancelRecordingButton"
                            symbol: "xmark.circle.fill"
                            help: "Cancel recording"
                            onClicked: rowView.row.cancelRecording()
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "recordingHint"
        active: rowView.row.recording
        visible: active
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        sourceComponent: RowLayout {
            spacing: 5
            Symbol {
                name: "keyboard"
                size: 11
                color: Theme.accent
            }
            Label {
                text: rowView.row.hint
                color: Theme.accent
                font.pixelSize: Theme.captionSize
            }
        }
    }

    // Where the desktop owns the keys, the key it actually assigned (the recorded one is a suggestion).
    CaptionText {
        objectName: "desktopKey"
        visible: rowView.row.desktopKey.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        text: rowView.row.desktopKey
        color: rowView.row.desktopKeyMissing ? Theme.orange : Theme.secondaryText
    }

    ErrorLabel {
        objectName: "validationMessage"
        visible: rowView.row.validationMessage.length > 0
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        text: rowView.row.validationMessage
    }
}
