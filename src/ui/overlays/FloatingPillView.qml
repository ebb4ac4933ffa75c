import QtQuick
import Talvora.Overlays

// The floating pill: a black capsule showing what the dictation is doing, with discard and finish
// controls beside it under the pointer, and the live transcript above or below it. It draws the
// pill's model in whatever size the panel gives it; the panel's size is the controller's.
Item {
    id: root
    objectName: "floatingPill"

    // The pill's model (PillViewModel), given when the view is made.
    property QtObject pill

    // The stack of transcript panel and capsule row, centred in the panel.
    readonly property real stackHeight: pill.showsTranscript ? 52 + 6 + 28 : pill.capsuleHeight
    readonly property real stackTop: (height - stackHeight) / 2

    LiveTranscriptPanel {
        id: transcript
        objectName: "liveTranscriptPanel"
        visible: pill.showsTranscript
        text: pill.partialTranscript
        width: root.width
        height: 52
        y: pill.transcriptAbove ? root.stackTop : root.stackTop + 28 + 6
    }

    Item {
        id: row
        objectName: "capsuleRow"
        width: root.width
        height: pill.showsTranscript ? 28 : pill.capsuleHeight
        y: pill.showsTranscript && pill.transcriptAbove ? root.stackTop + 52 + 6 : root.stackTop

        // The capsule's width follows the phase over 0.32 s; never wider than the panel.
        property real phaseWidth: pill.capsuleWidth
        Behavior on phaseWidth {
            NumberAnimation {
                duration: pill.resizeDuration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
        readonly property real capsuleWidth: Math.min(phaseWidth, width)
        readonly property real inset: Math.max(0, (width - capsuleWidth) / 2)
        // The controls move out into the gutter of a hovered pill, at most 28.
        readonly property real controlOffset: Math.min(inset, 28)

        Rectangle {
            id: capsule
            objectName: "capsule"
            x: row.inset
            width: row.capsuleWidth
            height: row.height
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.9)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
            clip: true

            OverlayOutline { anchors.fill: parent; radius: parent.radius }

            Loader {
                id: content
                objectName: "capsuleContent"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                sourceComponent: {
                    switch (pill.contentKind) {
                    case "initializingDots": return dotsContent;
                    case "recording": return recordingContent;
                    case "processing": return processingContent;
                    case "basicCleanupNotice": return basicCleanupContent;
                    case "dismissedHint": return dismissedContent;
                    case "errorMessage": return errorContent;
                    case "failureIndicator": return failureContent;
                    case "updateAvailable": return updateContent;
                    }
                    return null;
                }
                // New content comes in with the phase's motion.
                onLoaded: {
                    item.opacity = 0;
                    contentFade.restart();
                }
                NumberAnimation {
                    id: contentFade
                    target: content.item
                    property: "opacity"
                    to: 1
                    duration: pill.phaseDuration
                    easing.type: Easing.OutCubic
                }
            }
        }

        PillCircleButton {
            objectName: "discardButton"
            system: "xmark"
            filled: false
            size: 22
            anchors.verticalCenter: parent.verticalCenter
            x: capsule.x - row.controlOffset
            revealed: pill.showsCancelControl
            revealDuration: pill.revealDuration
            toolTip: pill.discardToolTip
            toolTipHost: pill
            onClicked: pill.cancel()
        }
        PillCircleButton {
            objectName: "finishButton"
            system: "checkmark"
            filled: true
            size: 22
            anchors.verticalCenter: parent.verticalCenter
            x: capsule.x + capsule.width - width + row.controlOffset
            revealed: pill.showsFinishControl
            revealDuration: pill.revealDuration
            toolTip: pill.finishToolTip
            toolTipHost: pill
            onClicked: pill.finish()
        }
    }

    Component {
        id: dotsContent
        InitializingDotsView {}
    }
    Component {
        id: recordingContent
        Item {
            objectName: "recordingContent"
            OverlaySymbol {
                id: pencil
                objectName: "editModeGlyph"
                anchors.verticalCenter: parent.verticalCenter
                width: pill.isCommandMode ? 11 : 0
                height: 11
                visible: opacity > 0
                opacity: pill.isCommandMode ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: pill.phaseDuration } }
                name: "pencil"
                weight: 1.4
                color: Qt.rgba(1, 1, 1, 0.92)
            }
            WaveformView {
                x: pencil.width > 0 ? pencil.width + 6 : 0
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                audioLevel: pill.audioLevel
                showsActivityPulse: true
                barMaxHeight: 12
            }
        }
    }
    Component {
        id: processingContent
        CompactProcessingIndicatorView {}
    }
    Component {
        id: basicCleanupContent
        AppleIntelligenceNoticeView {
            message: pill.message
            lines: pill.messageLines
            lineStep: pill.messageLineHeight
        }
    }
    Component {
        id: dismissedContent
        DismissedHintView { message: pill.message }
    }
    Component {
        id: errorContent
        ErrorOverlayView {
            message: pill.message
            lines: pill.messageLines
            lineStep: pill.messageLineHeight
        }
    }
    Component {
        id: failureContent
        FailureIndicatorView {}
    }
    Component {
        id: updateContent
        UpdateAvailableOverlayView {
            label: pill.updateLabel
            onPressed: pill.openUpdate()
        }
    }
}
