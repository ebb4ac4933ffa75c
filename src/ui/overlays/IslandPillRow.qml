import QtQuick
import Talvora.Overlays

// The dropdown pill's row below the menu bar's band: an indicator in the middle, and edge controls
// that show only under the pointer. Hovering never changes the middle.
Item {
    id: pill
    objectName: "pillRow"
    property QtObject island

    height: island.barHeight + 34

    Item {
        id: row
        y: pill.island.barHeight
        x: 10
        width: Math.max(0, pill.width - 20)
        height: 34

        // ---- Centre ----
        IslandPhaseContent {
            objectName: "pillDictatingCentre"
            island: pill.island
            phases: ["dictating"]
            anchors.centerIn: parent
            width: 24
            height: 14
            NotchWaveform {
                objectName: "pillWaveform"
                anchors.fill: parent
                island: pill.island
                color: pill.island.accentColor
            }
        }
        IslandPhaseContent {
            objectName: "pillMeetingCentre"
            island: pill.island
            phases: ["meetingRecording"]
            anchors.centerIn: parent
            width: meetingCentre.implicitWidth
            height: meetingCentre.implicitHeight
            Row {
                id: meetingCentre
                spacing: 6
                NotchRecordingDot {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                }
                NotchWaveform {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 14
                    island: pill.island
                    color: pill.island.accentColor
                }
            }
        }
        IslandPhaseContent {
            objectName: "pillProcessingCentre"
            island: pill.island
            phases: ["transcribing", "cleaningUp"]
            anchors.centerIn: parent
            width: 34
            height: 18
            IslandProcessingIndicator {
                anchors.fill: parent
                island: pill.island
            }
        }

        // ---- Edge controls ----
        IslandPhaseContent {
            objectName: "pillDictatingEdges"
            island: pill.island
            phases: ["dictating"]
            anchors.fill: parent
            IslandRevealed {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                island: pill.island
                revealed: pill.island.hovering
                IslandElapsedLabel { island: pill.island }
            }
        }
        IslandPhaseContent {
            objectName: "pillProcessingEdges"
            island: pill.island
            phases: ["transcribing", "cleaningUp"]
            anchors.fill: parent
            IslandRevealed {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                island: pill.island
                revealed: pill.island.hovering
                IslandPhaseLabel { island: pill.island }
            }
        }
        IslandPhaseContent {
            objectName: "pillMeetingEdges"
            island: pill.island
            phases: ["meetingRecording"]
            anchors.fill: parent
            PillCircleButton {
                id: discard
                objectName: "pillDiscardButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                system: "xmark"
                filled: false
                size: 18
                revealed: pill.island.hovering
                revealDuration: pill.island.springDuration
                actsWhileHidden: true
                accessibleName: pill.island.discardMeetingName
                onClicked: pill.island.discardTapped()
            }
            IslandRevealed {
                anchors.left: discard.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                island: pill.island
                revealed: pill.island.hovering
                IslandElapsedLabel { island: pill.island }
            }
            PillCircleButton {
                objectName: "pillFinishButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                system: "checkmark"
                filled: true
                size: 18
                revealed: pill.island.hovering
                revealDuration: pill.island.springDuration
                actsWhileHidden: true
                accessibleName: pill.island.finishMeetingName
                onClicked: pill.island.finishTapped()
            }
        }
    }
}
