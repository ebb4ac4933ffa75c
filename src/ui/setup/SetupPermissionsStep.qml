import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../kit"

Item {
    // As tall as its content, so that a short window scrolls to the rest.
    implicitHeight: stepColumn.implicitHeight
    Component.onCompleted: sessionAccess.appeared()
    Component.onDestruction: sessionAccess.disappeared()

    ColumnLayout {
        id: stepColumn
        objectName: "permissionsStep"
        anchors.centerIn: parent
        width: parent.width
        spacing: 18

        SetupStepHeader {
            symbol: "checkmark.shield.fill"
            symbolSize: 52
            spacing: 18
            title: "Grant Permissions"
            text: setupModel.displayName + " needs two permissions: your microphone to hear you, and accessibility to type text at your cursor."
        }

        SetupPermissionRow {
            objectName: "microphoneRow"
            symbol: "mic.fill"
            name: "Microphone"
            granted: setupModel.micPermissionGranted
            buttonText: "Grant Access"
            showsExtra: setupModel.micPermissionGranted
            onRequested: setupModel.requestMicPermission()

            // Which input is used, and what it hears right now.
            RowLayout {
                objectName: "microphoneInput"
                visible: setupModel.micPermissionGranted
                Layout.fillWidth: true
                Layout.leftMargin: 32
                spacing: 10
                ComboBox {
                    id: microphonePicker
                    objectName: "microphonePicker"
                    Accessible.onPressAction: if (enabled) { forceActiveFocus(); popup.open(); }
                    Layout.preferredWidth: 220
                    font.pixelSize: Theme.subheadlineSize
                    model: setupModel.microphoneNames
                    currentIndex: setupModel.selectedMicrophoneIndex
                    onActivated: index => setupModel.selectMicrophone(index)
                    Accessible.name: "Microphone input"
                    // Device names run long ("System Default (Remapped Monitor of …)"): cut in the middle,
                    // so both ends show, and the whole name on hover.
                    contentItem: Text {
                        objectName: "microphonePickerText"
                        leftPadding: 8
                        rightPadding: microphonePicker.indicator ? microphonePicker.indicator.width + 4 : 8
                        text: microphonePicker.displayText
                        font: microphonePicker.font
                        color: Theme.primaryText
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideMiddle
                    }
                    ToolTip.visible: hovered && microphonePickerTextTruncated
                    ToolTip.text: displayText
                    ToolTip.delay: 500
                    readonly property bool microphonePickerTextTruncated: contentItem.truncated === true
                    delegate: ItemDelegate {
                        id: microphoneChoice
                        objectName: "microphoneChoice_" + index
                        required property int index
                        required property string modelData
                        width: microphonePicker.popup.width
                        highlighted: microphonePicker.highlightedIndex === index
                        font: microphonePicker.font
                        // A screen reader's Press chooses it and closes the list, as a click does.
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: microphonePicker.currentIndex === index
                        Accessible.onPressAction: if (enabled) clicked()
                        // Hidden itself as it goes: taken out of the closed list in its destructor, it would
                        // otherwise be reported shown to a listening screen reader half-destroyed.
                        Component.onDestruction: visible = false
                        contentItem: Text {
                            text: microphoneChoice.modelData
                            font: microphoneChoice.font
                            color: Theme.primaryText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideMiddle
                        }
                        ToolTip.visible: hovered && contentItem.truncated
                        ToolTip.text: modelData
                        ToolTip.delay: 500
                    }
                    popup.width: Math.max(width, 360)
                }
                SetupLevelMeter {
                    objectName: "microphoneLevel"
                    Layout.fillWidth: true
                    level: setupModel.microphoneLevel
                }
            }
            ErrorLabel {
                objectName: "microphoneError"
                Layout.fillWidth: true
                Layout.leftMargin: 32
                visible: setupModel.micPermissionGranted && setupModel.microphoneError.length > 0
                text: setupModel.microphoneError
            }
        }

        SetupPermissionRow {
            objectName: "accessibilityRow"
            symbol: "hand.raised.fill"
            name: "Accessibility"
            granted: setupModel.accessibilityGranted
            buttonText: "Enable"
            onRequested: setupModel.requestAccessibility()
        }

        // What a Wayland session allows beyond these, with the step that helps.
        Repeater {
            model: sessionAccess.rows
            delegate: SetupPermissionRow {
                required property var modelData
                objectName: "sessionRow_" + modelData.id
                symbol: modelData.symbol
                name: modelData.title
                granted: modelData.granted
                buttonText: modelData.actionTitle
                onRequested: sessionAccess.request(modelData.id)
                CaptionText {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: modelData.detail
                }
            }
        }

        CaptionText {
            objectName: "accessibilityRecovery"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: !setupModel.accessibilityGranted
            text: "Stuck after an update? In your desktop's accessibility settings, turn assistive technologies off and on again, then restart " + setupModel.displayName + "."
        }
    }
}
