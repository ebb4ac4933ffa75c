import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talvora.Layout
import "../kit"

// One run of the Run Log: a header that opens and closes the card, with retry or recovery, export, copy
// and delete; open, the run's audio, its dictionary terms and the three steps of the pipeline.
Rectangle {
    id: card
    required property string runId
    required property string timestampText
    required property string headerText
    required property bool isFailed
    required property string recoveryAction
    required property string recoveryTooltip
    required property bool isRetrying
    required property bool canCopy
    required property bool copied
    required property bool copiedRaw
    required property bool copiedCleaned
    required property bool expanded
    required property bool showContextPrompt
    required property bool showPostProcessingPrompt
    required property bool hasAudio
    required property bool hasVocabulary
    required property var vocabularyTerms
    required property string screenshotUrl
    required property string contextPrompt
    required property string contextSummary
    required property string rawTranscript
    required property string postProcessedTranscript
    required property string postProcessingStatus
    required property string postProcessingPrompt
    // The page's model and its confirmation of a deletion.
    property var pageModel
    signal deleteRequested(string runId)

    readonly property real actionIconSize: 28

    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.tertiaryFill
    border.width: 1
    border.color: isFailed ? Theme.withAlpha(Theme.red, 0.4) : Theme.separator

    component ActionIconButton: AbstractButton {
        id: action
        property string symbol
        property color tint: Theme.secondaryText
        property string help
        implicitWidth: card.actionIconSize
        implicitHeight: card.actionIconSize
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: help
        ToolTip.visible: hovered && help.length > 0
        ToolTip.text: help
        ToolTip.delay: 600
        Keys.onReturnPressed: if (enabled) clicked()
        Keys.onEnterPressed: if (enabled) clicked()
        background: Rectangle {
            radius: 6
            color: action.down ? Theme.primaryAlpha(0.08) : "transparent"
            border.width: action.visualFocus ? 2 : 0
            border.color: Theme.withAlpha(Theme.accent, 0.6)
        }
        contentItem: Item {
            Symbol {
                anchors.centerIn: parent
                name: action.symbol
                size: 13
                color: action.enabled ? action.tint : Theme.tertiaryText
            }
        }
    }

    // Selectable text of a step.
    component StepText: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Theme.secondaryText
        font.pixelSize: Theme.captionSize
    }

    // A transcript on its block with a copy button over the top trailing corner.
    component TranscriptBlock: Rectangle {
        id: block
        property string text
        property bool copiedFlag
        property string help
        property string copiedHelp
        signal copyRequested()
        Layout.fillWidth: true
        implicitHeight: blockText.implicitHeight + 16
        radius: 6
        color: Theme.primaryAlpha(0.04)
        TextEdit {
            id: blockText
            objectName: "transcriptText"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 8
            anchors.rightMargin: 32
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: block.text
            color: Theme.primaryText
            font.family: "monospace"
            font.pixelSize: Theme.captionSize
        }
        ActionIconButton {
            objectName: "transcriptCopyButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 0
            implicitWidth: 26
            implicitHeight: 26
            symbol: block.copiedFlag ? "checkmark" : "doc.on.doc"
            tint: block.copiedFlag ? Theme.green : Theme.secondaryText
            help: block.copiedFlag ? block.copiedHelp : block.help
            onClicked: block.copyRequested()
        }
    }

    // Shows or hides a prompt; the prompt's text follows while shown.
    component PromptToggle: ColumnLayout {
        id: toggle
        property bool shown
        property string prompt
        signal toggled()
        Layout.fillWidth: true
        spacing: 6
        AbstractButton {
            id: toggleButton
            objectName: "promptToggle"
            Accessible.onPressAction: if (enabled) clicked()
            focusPolicy: Qt.StrongFocus
            Accessible.name: toggle.shown ? "Hide Prompt" : "Show Prompt"
            onClicked: toggle.toggled()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            implicitWidth: toggleRow.implicitWidth
            implicitHeight: toggleRow.implicitHeight + 2
            contentItem: RowLayout {
                id: toggleRow
                spacing: 4
                Label {
                    text: toggle.shown ? "Hide Prompt" : "Show Prompt"
                    color: Theme.accent
                    font.pixelSize: Theme.captionSize
                    font.underline: toggleButton.visualFocus
                }
                Symbol {
                    objectName: "promptChevron"
                    name: toggle.shown ? "chevron.up" : "chevron.down"
                    size: 9
                    color: Theme.accent
                }
            }
            background: Item {}
        }
        Rectangle {
            objectName: "promptText"
            visible: toggle.shown
            Layout.fillWidth: true
            implicitHeight: promptEdit.implicitHeight + 16
            radius: 6
            color: Theme.primaryAlpha(0.04)
            TextEdit {
                id: promptEdit
                anchors.fill: parent
                anchors.margins: 8
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: toggle.prompt
                color: Theme.primaryText
                font.family: "monospace"
                font.pixelSize: Theme.caption2Size
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            objectName: "cardHeader"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 0

            ActionIconButton {
                objectName: "disclosureButton"
                help: card.expanded ? "Hide details" : "Show details"
                onClicked: card.pageModel.toggleExpanded(card.runId)
                contentItem: Item {
                    Symbol {
                        objectName: "disclosureChevron"
                        anchors.centerIn: parent
                        name: "chevron.right"
                        size: 11
                        color: Theme.secondaryText
                        rotation: card.expanded ? 90 : 0
                        Behavior on rotation {
                            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }

            AbstractButton {
                id: titleButton
                objectName: "titleButton"
                Accessible.onPressAction: if (enabled) clicked()
                Layout.fillWidth: true
                implicitHeight: titleRow.implicitHeight
                focusPolicy: Qt.NoFocus
                onClicked: card.pageModel.toggleExpanded(card.runId)
                background: Item {}
                contentItem: RowLayout {
                    id: titleRow
                    spacing: 6
                    Symbol {
                        objectName: "failedMark"
                        visible: card.isFailed
                        name: "exclamationmark.triangle.fill"
                        size: 13
                        color: Theme.red
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Label {
                            objectName: "timestampLabel"
                            text: card.timestampText
                            color: Theme.primaryText
                            font.pixelSize: Theme.bodySize
                            font.weight: Font.DemiBold
                        }
                        Label {
                            objectName: "headerTranscript"
                            Layout.fillWidth: true
                            text: card.headerText
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }

            RowLayout {
                spacing: 4
                // Place 1: retry or recovery, else an empty square so the other icons line up.
                Item {
                    implicitWidth: card.actionIconSize
                    implicitHeight: card.actionIconSize
                    ActionIconButton {
                        objectName: "recoveryButton"
                        anchors.fill: parent
                        visible: card.recoveryAction !== "none"
                        symbol: card.isRetrying ? "" : "arrow.clockwise"
                        tint: Theme.orange
                        help: card.recoveryTooltip
                        enabled: !card.isRetrying
                        onClicked: card.pageModel.performRecovery(card.runId)
                    }
                    BusyIndicator {
                        objectName: "retrySpinner"
                        anchors.centerIn: parent
                        visible: card.recoveryAction !== "none" && card.isRetrying
                        running: visible
                        width: 16
                        height: 16
                    }
                }
                ActionIconButton {
                    objectName: "exportButton"
                    symbol: "square.and.arrow.up"
                    help: "Export run log"
                    onClicked: card.pageModel.exportRun(card.runId)
                }
                ActionIconButton {
                    objectName: "copyButton"
                    symbol: card.copied ? "checkmark" : "doc.on.doc"
                    tint: card.copied ? Theme.green : Theme.secondaryText
                    help: card.copied ? "Copied transcript" : "Copy transcript"
                    enabled: card.canCopy
                    onClicked: card.pageModel.copyTranscript(card.runId)
                }
                ActionIconButton {
                    objectName: "deleteButton"
                    symbol: "trash"
                    help: "Delete this run"
                    onClicked: card.deleteRequested(card.runId)
                }
            }
        }

        Rectangle {
            visible: card.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: 1
            color: Theme.separator
        }

        // The open card's body, built only while open (its player stops when it closes).
        Loader {
            objectName: "cardBody"
            Layout.fillWidth: true
            Layout.margins: 12
            active: card.expanded
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 16

                Loader {
                    Layout.fillWidth: true
                    sourceComponent: card.hasAudio ? playerComponent : noAudioComponent
                }

                ColumnLayout {
                    objectName: "dictionaryContext"
                    visible: card.hasVocabulary
                    Layout.fillWidth: true
                    spacing: 6
                    Label {
                        text: "Dictionary Context"
                        color: Theme.primaryText
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.DemiBold
                    }
                    FlowLayout {
                        objectName: "vocabularyChips"
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            model: card.vocabularyTerms
                            Rectangle {
                                required property string modelData
                                implicitWidth: chipText.implicitWidth + 16
                                implicitHeight: chipText.implicitHeight + 6
                                radius: height / 2
                                color: Theme.withAlpha(Theme.accent, 0.12)
                                Label {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    color: Theme.primaryText
                                    font.pixelSize: Theme.caption2Size
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Label {
                        text: "Pipeline"
                        color: Theme.primaryText
                        font.pixelSize: Theme.captionSize
                        font.weight: Font.DemiBold
                    }

                    PipelineStepView {
                        objectName: "captureContextStep"
                        number: 1
                        title: "Capture Context"
                        Image {
                            objectName: "contextScreenshot"
                            visible: card.screenshotUrl.length > 0 && status === Image.Ready
                            source: card.screenshotUrl
                            fillMode: Image.PreserveAspectFit
                            Layout.maximumHeight: 120
                            Layout.preferredHeight: Math.min(120, implicitHeight)
                            Layout.preferredWidth: implicitHeight > 0 ? implicitWidth * Layout.preferredHeight / implicitHeight : 0
                        }
                        PromptToggle {
                            objectName: "contextPromptToggle"
                            visible: card.contextPrompt.length > 0
                            shown: card.showContextPrompt
                            prompt: card.contextPrompt
                            onToggled: card.pageModel.toggleContextPrompt(card.runId)
                        }
                        StepText {
                            objectName: "contextSummary"
                            text: card.contextSummary.length > 0 ? card.contextSummary : "No context captured"
                        }
                    }

                    PipelineStepView {
                        objectName: "transcribeStep"
                        number: 2
                        title: "Transcribe Audio"
                        StepText {
                            text: "Sent audio to the configured transcription model"
                        }
                        TranscriptBlock {
                            objectName: "rawTranscriptBlock"
                            visible: card.rawTranscript.length > 0
                            text: card.rawTranscript
                            copiedFlag: card.copiedRaw
                            help: "Copy literal transcript"
                            copiedHelp: "Copied literal transcript"
                            onCopyRequested: card.pageModel.copyRawTranscript(card.runId)
                        }
                        StepText {
                            objectName: "emptyTranscript"
                            visible: card.rawTranscript.length === 0
                            text: "(empty transcript)"
                        }
                    }

                    PipelineStepView {
                        objectName: "postProcessStep"
                        number: 3
                        title: "Post-Process"
                        StepText {
                            objectName: "processingStatus"
                            text: card.postProcessingStatus
                        }
                        PromptToggle {
                            objectName: "postProcessingPromptToggle"
                            visible: card.postProcessingPrompt.length > 0
                            shown: card.showPostProcessingPrompt
                            prompt: card.postProcessingPrompt
                            onToggled: card.pageModel.togglePostProcessingPrompt(card.runId)
                        }
                        TranscriptBlock {
                            objectName: "cleanedTranscriptBlock"
                            visible: card.postProcessedTranscript.length > 0
                            text: card.postProcessedTranscript
                            copiedFlag: card.copiedCleaned
                            help: "Copy cleaned transcript"
                            copiedHelp: "Copied cleaned transcript"
                            onCopyRequested: card.pageModel.copyCleanedTranscript(card.runId)
                        }
                    }
                }
            }
        }
    }

    Component {
        id: playerComponent
        AudioPlayerView {
            objectName: "audioPlayer"
            player: card.pageModel.makePlayer(card.runId)
        }
    }
    Component {
        id: noAudioComponent
        RowLayout {
            objectName: "noAudio"
            spacing: 6
            Symbol {
                name: "waveform.slash"
                size: 11
                color: Theme.secondaryText
            }
            Label {
                text: "No audio recorded"
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
