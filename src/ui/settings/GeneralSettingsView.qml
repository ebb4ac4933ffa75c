import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// General: who the application is, starting at login and hiding the status icon, updates, and deleting
// stored transcription history after confirmation.
ScrollView {
    id: page
    readonly property var model: generalSettings
    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    ColumnLayout {
        width: page.availableWidth
        spacing: 20

        // Header.
        ColumnLayout {
            objectName: "generalHeader"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.bottomMargin: 4
            spacing: 12
            SettingsAppIcon {
                Layout.alignment: Qt.AlignHCenter
                size: 64
                rects: page.model.appIconRects
                grid: page.model.appIconGrid
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: page.model.displayName
                color: Theme.primaryText
                font.pixelSize: 20
                font.bold: true
            }
            CaptionText {
                objectName: "generalVersion"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.model.versionText
            }
            CaptionText {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(430, page.availableWidth - 48)
                horizontalAlignment: Text.AlignHCenter
                text: page.model.descriptionText
            }
        }

        SettingsCard {
            objectName: "appCard"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "App"
            icon: "power"
            contentSpacing: 10

            SettingsSwitchRow {
                objectName: "launchAtLogin"
                text: page.model.launchLabel
                checked: page.model.launchAtLogin
                onToggled: checked => page.model.launchAtLogin = checked
            }
            WarningLabel {
                objectName: "loginApproval"
                Layout.fillWidth: true
                visible: page.model.loginItemNeedsApproval
                text: "Login item requires approval in your desktop's settings."
            }
            KitDivider {
                Layout.topMargin: 2
                Layout.bottomMargin: 2
            }
            SettingsSwitchRow {
                objectName: "hideMenuBarIcon"
                text: "Hide the tray icon"
                checked: page.model.hideMenuBarIcon
                onToggled: checked => page.model.hideMenuBarIcon = checked
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.model.hideIconText
            }
        }

        SettingsCard {
            objectName: "updatesCard"
            visible: page.model.hasUpdater
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            title: "Updates"
            icon: "arrow.triangle.2.circlepath"
            contentSpacing: 10

            SettingsSwitchRow {
                objectName: "autoCheckUpdates"
                text: "Automatically check for updates"
                checked: page.model.autoCheckEnabled
                onToggled: checked => page.model.autoCheckEnabled = checked
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                KitButton {
                    id: checkButton
                    objectName: "checkForUpdatesButton"
                    text: page.model.isChecking ? "Checking..." : "Check for Updates Now"
                    enabled: page.model.checkEnabled
                    leftPadding: page.model.isChecking ? 30 : 14
                    onClicked: page.model.checkForUpdates()
                    SmallSpinner {
                        objectName: "checkingSpinner"
                        visible: page.model.isChecking
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                CaptionText {
                    objectName: "lastCheckText"
                    visible: text.length > 0
                    text: page.model.lastCheckText
                }
                Item { Layout.fillWidth: true }
            }
            UpdatePanel {
                objectName: "updatePanel"
                Layout.fillWidth: true
                visible: page.model.updatePanelVisible
                model: page.model
            }
        }

        SettingsCard {
            objectName: "historyCard"
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            title: "Transcription History"
            icon: "clock.arrow.circlepath"
            contentSpacing: 10

            CaptionText {
                Layout.fillWidth: true
                text: page.model.historyExplanation
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                ComboBox {
                    id: rangePicker
                    objectName: "deletionRangePicker"
                    Accessible.onPressAction: if (enabled) { forceActiveFocus(); popup.open(); }
                    delegate: PickerChoice {
                        comboBox: rangePicker
                    }
                    // Narrower in a narrow window, so the button beside it stays in view.
                    Layout.fillWidth: true
                    Layout.maximumWidth: 240
                    Layout.preferredWidth: 220
                    font.pixelSize: Theme.subheadlineSize
                    model: page.model.rangeLabels
                    currentIndex: page.model.deletionRange
                    onActivated: index => page.model.deletionRange = index
                    Accessible.name: "Delete"
                }
                KitButton {
                    objectName: "deleteHistoryButton"
                    text: "Delete..."
                    enabled: page.model.deleteEnabled
                    onClicked: page.model.requestDeletion()
                }
                Item { Layout.fillWidth: true }
            }
            Label {
                objectName: "historySummary"
                Layout.fillWidth: true
                text: page.model.historySummary
                color: Theme.tertiaryText
                font.pixelSize: Theme.captionSize
                wrapMode: Text.WordWrap
            }
        }
    }

    ConfirmDialog {
        id: confirmation
        objectName: "historyConfirmation"
        title: page.model.confirmationTitle
        message: page.model.confirmationMessage
        confirmText: "Delete"
        onConfirmed: page.model.confirmDeletion()
        onCancelled: page.model.cancelDeletion()
    }
    Connections {
        target: page.model
        function onPendingChanged() {
            if (page.model.confirmationOpen)
                confirmation.open();
            else if (confirmation.opened)
                confirmation.close();
        }
    }
}
