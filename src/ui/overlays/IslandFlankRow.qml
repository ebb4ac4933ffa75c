import QtQuick
import Talvora.Overlays

// The strip of the minimalist and island variants: a flank on each side of the camera housing's
// column. The left flank hugs the housing from the left, the right one from the right; what they show
// follows the phase, and hover swaps content in place.
Item {
    id: row
    objectName: "flankRow"
    property QtObject island

    readonly property bool islandVariant: island.variant === "island"
    readonly property bool minimalist: island.variant === "minimalist"
    // The idle island shows its name and chevron under the pointer or while expanded.
    readonly property bool idleRevealed: islandVariant && (island.hovering || island.expanded)

    property real flankWidth: island.flankWidth
    Behavior on flankWidth {
        enabled: row.island.animate
        NumberAnimation { duration: row.island.springDuration; easing: row.island.springEasing }
    }

    width: 2 * flankWidth + island.columnWidth
    height: island.barHeight

    // ---- Left flank ----
    Item {
        id: leftFlank
        objectName: "leftFlank"
        width: row.flankWidth
        height: parent.height

        IslandPhaseContent {
            objectName: "idleLeft"
            island: row.island
            phases: ["idle"]
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: idleName.implicitWidth
            height: idleName.implicitHeight
            IslandRevealed {
                id: idleName
                objectName: "productName"
                island: row.island
                revealed: row.idleRevealed
                Row {
                    spacing: 6
                    IslandSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 11
                        height: 11
                        name: "waveform"
                        color: row.island.accentColor
                    }
                    Text {
                        objectName: "productNameText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.island.productName
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.pointSize: 11.5 * 0.75
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        IslandPhaseContent {
            objectName: "dictatingLeft"
            island: row.island
            phases: ["dictating"]
            anchors.right: parent.right
            anchors.rightMargin: 12 + 6
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(wave.implicitWidth, timer.implicitWidth)
            height: Math.max(wave.implicitHeight, timer.implicitHeight)
            IslandRevealed {
                id: wave
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                island: row.island
                revealed: !row.island.showsTimerInsteadOfWave
                NotchWaveform {
                    objectName: "dictationWaveform"
                    width: 24
                    height: 14
                    island: row.island
                    color: row.island.accentColor
                }
            }
            IslandRevealed {
                id: timer
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                island: row.island
                revealed: row.island.showsTimerInsteadOfWave
                IslandElapsedLabel { island: row.island }
            }
        }

        IslandPhaseContent {
            objectName: "processingLeft"
            island: row.island
            phases: ["transcribing", "cleaningUp"]
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(indicator.implicitWidth, label.implicitWidth)
            height: Math.max(indicator.implicitHeight, label.implicitHeight)
            IslandRevealed {
                id: indicator
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                island: row.island
                revealed: !row.island.showsLabelInsteadOfIndicator
                IslandProcessingIndicator { island: row.island }
            }
            IslandRevealed {
                id: label
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                island: row.island
                revealed: row.island.showsLabelInsteadOfIndicator
                IslandPhaseLabel { island: row.island }
            }
        }

        IslandPhaseContent {
            objectName: "meetingLeft"
            island: row.island
            phases: ["meetingRecording"]
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: meetingLeftRow.implicitWidth
            height: meetingLeftRow.implicitHeight
            Row {
                id: meetingLeftRow
                spacing: 6
                NotchRecordingDot {
                    objectName: "recordingDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    visible: !row.minimalist
                }
                IslandElapsedLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    island: row.island
                    visible: !row.minimalist
                }
                NotchWaveform {
                    objectName: "meetingWaveform"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 14
                    visible: row.minimalist
                    island: row.island
                    color: row.island.accentColor
                }
            }
        }
    }

    // ---- Right flank ----
    Item {
        id: rightFlank
        objectName: "rightFlank"
        x: row.flankWidth + row.island.columnWidth
        width: row.flankWidth
        height: parent.height

        IslandPhaseContent {
            objectName: "idleRight"
            island: row.island
            phases: ["idle"]
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 11
            height: 11
            IslandRevealed {
                island: row.island
                revealed: row.idleRevealed
                IslandSymbol {
                    objectName: "chevron"
                    width: 11
                    height: 11
                    name: "chevron.down"
                    weight: 1.8
                    color: Qt.rgba(1, 1, 1, 0.7)
                    rotation: row.island.expanded ? 180 : 0
                    Behavior on rotation {
                        enabled: row.island.animate
                        NumberAnimation { duration: row.island.springDuration; easing: row.island.springEasing }
                    }
                }
            }
        }

        IslandPhaseContent {
            objectName: "dictatingRight"
            island: row.island
            phases: ["dictating"]
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 130
            height: 14
            LiveTranscriptFlankLabel {
                objectName: "liveTranscript"
                visible: row.island.livePreviewEnabled && row.islandVariant
                width: 130
                text: row.island.liveText
            }
        }

        IslandPhaseContent {
            objectName: "meetingRight"
            island: row.island
            phases: ["meetingRecording"]
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: meetingRightRow.implicitWidth
            height: meetingRightRow.implicitHeight
            Row {
                id: meetingRightRow
                spacing: 6
                NotchWaveform {
                    objectName: "meetingWaveformRight"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 14
                    visible: !row.minimalist
                    island: row.island
                    color: row.island.accentColor
                }
                PillCircleButton {
                    objectName: "meetingDiscardButton"
                    anchors.verticalCenter: parent.verticalCenter
                    system: "xmark"
                    filled: false
                    size: 18
                    revealed: row.island.hovering
                    revealDuration: row.island.springDuration
                    actsWhileHidden: true
                    accessibleName: row.island.discardMeetingName
                    onClicked: row.island.discardTapped()
                }
                PillCircleButton {
                    objectName: "meetingFinishButton"
                    anchors.verticalCenter: parent.verticalCenter
                    system: "checkmark"
                    filled: true
                    size: 18
                    revealed: row.island.hovering
                    revealDuration: row.island.springDuration
                    actsWhileHidden: true
                    accessibleName: row.island.finishMeetingName
                    onClicked: row.island.finishTapped()
                }
            }
        }
    }
}
