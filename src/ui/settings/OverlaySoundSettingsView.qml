import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"
import "../setup"

// Overlay & Sound: how a dictation is shown (the overlay, its accent colour, where the floating pill
// sits, live words, the display) and how it sounds (muting other audio, alert sounds, their volume and
// each event's sound). Every control writes its setting at once.
ScrollView {
    id: page
    objectName: "overlaySoundPage"
    readonly property var settings: overlaySoundSettings

    contentWidth: availableWidth
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    background: Rectangle {
        color: Theme.windowBackground
    }

    Component.onCompleted: settings.appeared()
    Component.onDestruction: settings.disappeared()

    // A control reached with the keyboard is scrolled into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            page.reveal(page.Window.activeFocusItem);
        }
    }
    function reveal(item) {
        const flick = page.contentItem;
        if (!item || !flick || !flick.contentItem) return;
        let ancestor = item.parent;
        while (ancestor && ancestor !== flick.contentItem) ancestor = ancestor.parent;
        if (!ancestor) return;
        const top = item.mapToItem(flick.contentItem, 0, 0).y - 12;
        const bottom = top + Math.min(item.height, flick.height - 24) + 24;
        if (top < flick.contentY) flick.contentY = Math.max(0, top);
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, flick.contentHeight - flick.height);
    }

    ColumnLayout {
        x: 24
        y: 24
        width: page.availableWidth - 48
        spacing: 20

        // ---- Recording Overlay ----
        SettingsCard {
            objectName: "recordingOverlayCard"
            title: "Recording Overlay"
            icon: "rectangle.dashed"
            contentSpacing: 12

            Repeater {
                model: page.settings.overlayOptions
                OverlayStyleOptionRow {
                    required property var modelData
                    objectName: "overlayOption_" + modelData.value
                    Layout.fillWidth: true
                    value: modelData.value
                    title: modelData.title
                    description: modelData.description
                    warning: modelData.warning
                    shapes: modelData.shapes
                    selected: page.settings.overlayChoice === modelData.value
                    onClicked: page.settings.selectOverlayChoice(value)
                }
            }

            KitDivider {
                visible: page.settings.showsAccentColors
            }
            ColumnLayout {
                objectName: "accentColorSection"
                visible: page.settings.showsAccentColors
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: "Accent color"
                    color: Theme.primaryText
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Accent color"
                    Repeater {
                        model: page.settings.accentSwatches
                        ChoiceButton {
                            id: swatch
                            required property var modelData
                            readonly property bool selected: page.settings.notchColor === modelData.raw
                            objectName: "accentSwatch_" + modelData.raw
                            // Room for the selection ring drawn 3 points outside the 22-point circle.
                            implicitWidth: 30
                            implicitHeight: 30
                            hoverEnabled: true
                            chosen: selected
                            Accessible.name: modelData.name
                            ToolTip.visible: hovered
                            ToolTip.delay: 600
                            ToolTip.text: modelData.name
                            onClicked: page.settings.selectNotchColor(modelData.raw)
                            background: Item {}
                            contentItem: Item {
                                Rectangle {
                                    objectName: "selectionRing"
                                    anchors.centerIn: parent
                                    width: 30
                                    height: 30
                                    radius: 15
                                    color: "transparent"
                                    border.width: 2
                                    border.color: Theme.withAlpha(Theme.primaryText, swatch.visualFocus && !swatch.selected
                                                                  ? 0.35 : 0.9)
                                    opacity: swatch.selected || swatch.visualFocus ? 1 : 0
                                }
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: swatch.modelData.color
                                    border.width: 1
                                    border.color: Theme.withAlpha(Theme.primaryText, swatch.modelData.outlineOpacity)
                                }
                            }
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                }
            }

            KitDivider {
                visible: page.settings.showsPillPosition
            }
            PillPositionPicker {
                objectName: "pillPositionPicker"
                visible: page.settings.showsPillPosition
                model: page.settings.pillPosition
            }

            KitDivider {}
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 10
                SettingsToggle {
                    objectName: "livePreviewToggle"
                    text: "Show words as you speak"
                    checked: page.settings.liveTranscriptPreview
                    onToggled: on => page.settings.liveTranscriptPreview = on
                }
                CaptionText {
                    objectName: "livePreviewFootnote"
                    Layout.fillWidth: true
                    text: page.settings.livePreviewFootnote
                }
            }

            KitDivider {}
            RowLayout {
                objectName: "displayRow"
                Layout.fillWidth: true
                spacing: 8
                Label {
                    text: "Show on"
                    color: Theme.primaryText
                    font.pixelSize: 13
                }
                Item {
                    Layout.fillWidth: true
                }
                PopUpPicker {
                    id: displayPicker
                    objectName: "displayPicker"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 240
                    Layout.maximumWidth: 240
                    accessibleName: "Show on"
                    model: page.settings.displayTitles
                    currentIndex: page.settings.displayIndex
                    onActivated: index => {
                        currentIndex = Qt.binding(() => page.settings.displayIndex);
                        page.settings.selectDisplay(index);
                    }
                }
            }
        }

        // ---- Audio During Dictation ----
        SettingsCard {
            objectName: "audioDuringDictationCard"
            title: "Audio During Dictation"
            icon: "speaker.slash.fill"
            contentSpacing: 10

            SettingsToggle {
                objectName: "muteAudioToggle"
                text: "Mute audio when dictation starts"
                checked: page.settings.muteAudioDuringDictation
                onToggled: on => page.settings.muteAudioDuringDictation = on
            }
            CaptionText {
                Layout.fillWidth: true
                text: page.settings.audioRestoreFootnote
            }
        }

        // ---- Sound Volume ----
        SettingsCard {
            objectName: "soundVolumeCard"
            title: "Sound Volume"
            icon: "speaker.wave.2.fill"
            contentSpacing: 10

            SettingsToggle {
                objectName: "alertSoundsToggle"
                text: "Play alert sounds"
                checked: page.settings.alertSoundsEnabled
                onToggled: on => page.settings.alertSoundsEnabled = on
            }

            RowLayout {
                objectName: "volumeRow"
                Layout.fillWidth: true
                spacing: 12
                enabled: page.settings.alertSoundsEnabled
                opacity: enabled ? 1.0 : 0.5
                Symbol {
                    name: "speaker.fill"
                    size: Theme.captionSize
                    color: Theme.secondaryText
                }
                Slider {
                    objectName: "volumeSlider"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    stepSize: 0.1
                    snapMode: Slider.SnapAlways
                    value: page.settings.soundVolume
                    focusPolicy: Qt.StrongFocus
                    Accessible.name: "Sound volume"
                    onMoved: page.settings.soundVolume = value
                }
                Symbol {
                    name: "speaker.wave.3.fill"
                    size: Theme.captionSize
                    color: Theme.secondaryText
                }
                Label {
                    objectName: "volumePercent"
                    Layout.preferredWidth: 36
                    horizontalAlignment: Text.AlignRight
                    text: page.settings.volumeText
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                KitButton {
                    objectName: "previewButton"
                    text: "Preview"
                    small: true
                    enabled: page.settings.alertSoundsEnabled
                    onClicked: page.settings.preview()
                }
                RowLayout {
                    objectName: "mutedHint"
                    Layout.fillWidth: true
                    spacing: 4
                    opacity: page.settings.showsMutedHint ? 1 : 0
                    // Switching the sounds off takes the hint away at once, without the fade.
                    visible: opacity > 0 && page.settings.alertSoundsEnabled
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 200
                            easing.type: Easing.InOutQuad
                        }
                    }
                    Symbol {
                        name: "speaker.slash.fill"
                        size: Theme.captionSize
                        color: Theme.orange
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "System volume is muted or very low. Unmute to hear the preview."
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                        wrapMode: Text.WordWrap
                    }
                }
            }

            KitDivider {}

            ColumnLayout {
                objectName: "soundRows"
                Layout.fillWidth: true
                spacing: 8
                enabled: page.settings.alertSoundsEnabled
                opacity: enabled ? 1.0 : 0.5
                Repeater {
                    model: page.settings.soundLabels
                    SoundPickerRow {
                        required property string modelData
                        required property int index
                        objectName: "soundRow" + index
                        label: modelData
                        selection: page.settings.soundSelections[index]
                        options: page.settings.soundOptions[index]
                        canPreview: page.settings.soundPreviewable[index]
                        onChosen: name => page.settings.setSound(index, name)
                        onPreviewRequested: name => page.settings.playSound(name)
                    }
                }
            }
        }

        Item {
            implicitHeight: 4
        }
    }
}
