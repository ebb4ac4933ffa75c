import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Permissions: the microphone dictation records from, and the permissions the application needs.
ScrollView {
    id: page
    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: {
        permissionsSettings.appeared()
        sessionAccess.appeared()
    }
    Component.onDestruction: {
        permissionsSettings.disappeared()
        sessionAccess.disappeared()
    }

    // A permission with its state: "Granted", or the button that asks for it.
    component PermissionRow: Rectangle {
        id: permission
        property string title
        property string icon
        property bool granted
        // The button while not granted; none when empty.
        property string buttonText: "Grant Access"
        signal grantRequested()
        Layout.fillWidth: true
        implicitHeight: permissionContent.implicitHeight + 20
        radius: 8
        color: Theme.primaryAlpha(0.04)
        RowLayout {
            id: permissionContent
            anchors.fill: parent
            anchors.margins: 10
            spacing: 8
            Item {
                implicitWidth: 20
                implicitHeight: 18
                Symbol {
                    anchors.centerIn: parent
                    name: permission.icon
                    size: 16
                    color: Theme.accent
                }
            }
            Label {
                text: permission.title
                color: Theme.primaryText
                font.pixelSize: Theme.bodySize
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "grantedMark"
                visible: permission.granted
                spacing: 4
                Symbol {
                    name: "checkmark.circle.fill"
                    size: 14
                    color: Theme.green
                }
                Label {
                    text: "Granted"
                    color: Theme.green
                    font.pixelSize: Theme.captionSize
                }
            }
            KitButton {
                objectName: "grantButton"
                visible: !permission.granted && permission.buttonText.length > 0
                text: permission.buttonText
                small: true
                onClicked: permission.grantRequested()
            }
        }
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 20

        Item {
            implicitHeight: 4
        }

        SettingsCard {
            objectName: "microphoneCard"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Microphone"
            icon: "mic.fill"
            contentSpacing: 10

            CaptionText {
                Layout.fillWidth: true
                text: "Select which microphone to use for recording."
            }

            ColumnLayout {
                objectName: "microphoneList"
                Layout.fillWidth: true
                spacing: 6
                // Counted rather than listed: choosing a microphone leaves the rows (and the keyboard on
                // the chosen one) in place.
                Repeater {
                    model: permissionsSettings.microphoneRows.length
                    MicrophoneOptionRow {
                        required property int index
                        readonly property var modelData: permissionsSettings.microphoneRows[index]
                        objectName: "microphoneRow_" + modelData.id
                        name: modelData.name
                        detail: modelData.detail
                        isSelected: modelData.isSelected
                        onClicked: permissionsSettings.selectMicrophone(modelData.id)
                    }
                }
            }

            RowLayout {
                objectName: "unavailableWarning"
                visible: permissionsSettings.selectedMicrophoneIsUnavailable
                Layout.fillWidth: true
                spacing: 6
                Symbol {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    size: 12
                    color: Theme.orange
                }
                Label {
                    Layout.fillWidth: true
                    text: permissionsSettings.unavailableWarning
                    color: Theme.orange
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.WordWrap
                }
            }

            KitDivider {
                Layout.topMargin: 2
                Layout.bottomMargin: 2
            }

            Switch {
                id: autoSwitch
                objectName: "autoSwitchToggle"
                Layout.fillWidth: true
                text: "Switch to microphones when I plug them in"
                font.pixelSize: Theme.bodySize
                checked: permissionsSettings.autoSwitchMicrophone
                onToggled: permissionsSettings.autoSwitchMicrophone = checked
                Accessible.onPressAction: if (enabled) { toggle(); toggled(); }
                Accessible.onToggleAction: if (enabled) { toggle(); toggled(); }
                leftPadding: 0
                indicator: Rectangle {
                    x: autoSwitch.width - width
                    y: (autoSwitch.height - height) / 2
                    implicitWidth: 34
                    implicitHeight: 20
                    radius: 10
                    color: autoSwitch.checked ? Theme.accent : Theme.primaryAlpha(0.15)
                    border.width: autoSwitch.visualFocus ? 2 : 0
                    border.color: Theme.withAlpha(Theme.accent, 0.6)
                    Rectangle {
                        x: autoSwitch.checked ? parent.width - width - 2 : 2
                        y: 2
                        width: 16
                        height: 16
                        radius: 8
                        color: "white"
                        Behavior on x {
                            NumberAnimation { duration: 120 }
                        }
                    }
                }
                contentItem: Label {
                    text: autoSwitch.text
                    font: autoSwitch.font
                    color: Theme.primaryText
                    verticalAlignment: Text.AlignVCenter
                    rightPadding: autoSwitch.indicator.width + 8
                    // Wraps in a narrow window rather than running under the switch.
                    wrapMode: Text.WordWrap
                }
            }

            CaptionText {
                objectName: "autoSwitchNote"
                Layout.fillWidth: true
                text: permissionsSettings.autoSwitchNote
            }
        }

        SettingsCard {
            objectName: "permissionsCard"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            title: "Permissions"
            icon: "lock.shield.fill"
            contentSpacing: 10

            PermissionRow {
                objectName: "microphonePermission"
                title: "Microphone"
                icon: "mic.fill"
                granted: permissionsSettings.micPermissionGranted
                onGrantRequested: permissionsSettings.requestMicrophoneAccess()
            }

            PermissionRow {
                objectName: "accessibilityPermission"
                title: "Accessibility"
                icon: "hand.raised.fill"
                granted: permissionsSettings.accessibilityGranted
                onGrantRequested: permissionsSettings.requestAccessibility()
            }

            // What a Wayland session allows beyond these, with the step that helps.
            Repeater {
                model: sessionAccess.rows
                delegate: ColumnLayout {
                    required property var modelData
                    objectName: "sessionRow_" + modelData.id
                    Layout.fillWidth: true
                    spacing: 4
                    PermissionRow {
                        title: modelData.title
                        icon: modelData.symbol
                        granted: modelData.granted
                        buttonText: modelData.actionTitle
                        onGrantRequested: sessionAccess.request(modelData.id)
                    }
                    CaptionText {
                        visible: text.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        text: modelData.detail
                    }
                }
            }

            CaptionText {
                objectName: "shortcutsNote"
                Layout.fillWidth: true
                text: permissionsSettings.shortcutsNote
            }
        }
    }
}
