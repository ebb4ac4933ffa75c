import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// Meetings: noticing a call and offering to record it, which system audio a recording captures, the
// sounds of a meeting recording, and what capturing the other participants needs.
ScrollView {
    id: page
    objectName: "meetingsPage"
    readonly property var model: meetingsSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    ColumnLayout {
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 20

        SettingsCard {
            objectName: "meetingNotesCard"
            title: "Meeting Notes"
            icon: "person.2.wave.2"
            contentSpacing: 12

            SettingsToggle {
                objectName: "detectMeetings"
                text: "Detect meetings and offer to record"
                checked: page.model.detectionEnabled
                onToggled: on => page.model.detectionEnabled = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.model.detectionHelp
            }
            KitDivider {}
            ColumnLayout {
                objectName: "promptOnOpenColumn"
                Layout.fillWidth: true
                spacing: 6
                enabled: page.model.detectionEnabled
                opacity: enabled ? 1 : 0.5

                SettingsToggle {
                    objectName: "promptOnOpen"
                    text: "Offer to record as soon as I open a meeting"
                    checked: page.model.promptOnOpen
                    onToggled: on => page.model.promptOnOpen = on
                }
                CaptionText {
                    Layout.fillWidth: true
                    text: page.model.promptOnOpenHelp
                }
            }
            KitDivider {}
            ColumnLayout {
                objectName: "audioScopeColumn"
                Layout.fillWidth: true
                spacing: 6

                Label {
                    text: "System audio to capture"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: page.model.audioScopeTitles
                    RadioButton {
                        id: choice
                        required property string modelData
                        required property int index
                        objectName: "audioScope_" + index
                        text: modelData
                        checked: index === page.model.audioScopeIndex
                        focusPolicy: Qt.StrongFocus
                        padding: 0
                        spacing: 6
                        Accessible.name: modelData
                        onClicked: {
                            page.model.audioScopeIndex = index;
                            checked = Qt.binding(() => choice.index === page.model.audioScopeIndex);
                        }
                        Keys.onReturnPressed: clicked()
                        Accessible.onPressAction: if (enabled) clicked()
                        Keys.onEnterPressed: clicked()
                        indicator: Rectangle {
                            implicitWidth: 14
                            implicitHeight: 14
                            x: 0
                            y: (choice.height - height) / 2
                            radius: 7
                            color: choice.checked ? Theme.accent : Theme.controlBackground
                            border.width: choice.visualFocus ? 2 : (choice.checked ? 0 : 1)
                            border.color: choice.visualFocus ? Theme.withAlpha(Theme.accent, 0.6) : Theme.separator
                            Rectangle {
                                anchors.centerIn: parent
                                width: 5
                                height: 5
                                radius: 2.5
                                color: "white"
                                visible: choice.checked
                            }
                        }
                        contentItem: Label {
                            leftPadding: choice.indicator.width + choice.spacing
                            text: choice.text
                            color: Theme.primaryText
                            font.pixelSize: Theme.bodySize
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
                CaptionText {
                    objectName: "audioScopeDescription"
                    Layout.fillWidth: true
                    text: page.model.audioScopeDescription
                }
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.model.privacyNote
            }
        }

        SettingsCard {
            objectName: "meetingSoundsCard"
            title: "Sounds"
            icon: "speaker.wave.2.fill"
            contentSpacing: 10

            ColumnLayout {
                objectName: "meetingSoundRows"
                Layout.fillWidth: true
                spacing: 8
                enabled: page.model.alertSoundsEnabled
                opacity: enabled ? 1 : 0.5

                SoundPickerRow {
                    objectName: "meetingStartSound"
                    label: "Meeting start"
                    selection: page.model.startSound
                    options: page.model.startSoundOptions
                    onChosen: name => page.model.startSound = name
                    onPreviewRequested: name => page.model.previewSound(name)
                }
                SoundPickerRow {
                    objectName: "meetingStopSound"
                    label: "Meeting stop"
                    selection: page.model.stopSound
                    options: page.model.stopSoundOptions
                    onChosen: name => page.model.stopSound = name
                    onPreviewRequested: name => page.model.previewSound(name)
                }
            }
            CaptionText {
                objectName: "meetingSoundsHelp"
                Layout.fillWidth: true
                text: page.model.soundsHelp
            }
        }

        SettingsCard {
            objectName: "systemAudioCard"
            title: "System Audio Recording"
            icon: "waveform.badge.mic"
            contentSpacing: 10

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: permissionRow.implicitHeight + 20
                radius: 8
                color: Theme.primaryAlpha(0.05)

                RowLayout {
                    id: permissionRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.margins: 10
                    spacing: 8

                    Item {
                        Layout.preferredWidth: 20
                        implicitHeight: 18
                        Symbol {
                            anchors.centerIn: parent
                            name: "speaker.wave.2.circle.fill"
                            color: Theme.accent
                            size: 18
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "System Audio Recording"
                            color: Theme.primaryText
                            font.pixelSize: Theme.bodySize
                        }
                        CaptionText {
                            Layout.fillWidth: true
                            text: page.model.systemAudioHelp
                        }
                    }
                }
            }
            CaptionText {
                objectName: "systemAudioNote"
                Layout.fillWidth: true
                text: page.model.systemAudioNote
            }
        }

        Item {
            implicitHeight: 4
        }
    }
}
