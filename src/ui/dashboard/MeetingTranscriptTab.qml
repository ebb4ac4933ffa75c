import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import "../kit"

// A meeting's transcript: the speakers' names, the search with its counter and arrows, and the lines with
// their time, speaker and text, the matches marked. Shows nothing while the meeting is not stored.
Item {
    id: tab
    property QtObject transcript

    objectName: "meetingTranscriptTab"
    Layout.fillWidth: true
    Layout.fillHeight: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        visible: tab.transcript ? tab.transcript.hasMeeting : false

        // ---- Speaker names ----
        RowLayout {
            objectName: "speakerRenameBar"
            Layout.fillWidth: true
            spacing: 10
            Symbol {
                name: "person.2"
                size: 12
                color: Theme.secondaryText
            }
            Repeater {
                model: tab.transcript ? tab.transcript.speakers : null
                delegate: Rectangle {
                    id: pill
                    required property string key
                    required property string placeholder
                    required property string storedName

                    objectName: "speakerNameField"
                    implicitWidth: pillRow.implicitWidth + 18
                    implicitHeight: pillRow.implicitHeight + 8
                    radius: height / 2
                    color: Theme.withAlpha(Theme.secondaryText, 0.1)

                    RowLayout {
                        id: pillRow
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle {
                            implicitWidth: 7
                            implicitHeight: 7
                            radius: 3.5
                            color: pill.key === "others" ? Theme.orange : Theme.accent
                        }
                        TextField {
                            id: nameField
                            objectName: "speakerNameInput"
                            Layout.preferredWidth: 92
                            placeholderText: pill.placeholder
                            placeholderTextColor: Theme.tertiaryText
                            color: Theme.primaryText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            padding: 0
                            background: null
                            selectByMouse: true
                            Accessible.name: "Name of " + pill.placeholder
                            // The stored name is taken once; what the user types stays until Return stores it.
                            Component.onCompleted: text = pill.storedName
                            Keys.onReturnPressed: tab.transcript.rename(pill.key, text)
                            Keys.onEnterPressed: tab.transcript.rename(pill.key, text)
                        }
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }

        // ---- Search ----
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Rectangle {
                objectName: "transcriptSearch"
                Layout.fillWidth: true
                implicitHeight: searchRow.implicitHeight + 12
                radius: 8
                color: Theme.withAlpha(Theme.secondaryText, 0.1)

                RowLayout {
                    id: searchRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 6
                    Symbol {
                        name: "magnifyingglass"
                        size: 12
                        color: Theme.secondaryText
                    }
                    TextField {
                        id: searchField
                        objectName: "transcriptSearchField"
                        Layout.fillWidth: true
                        text: tab.transcript ? tab.transcript.query : ""
                        placeholderText: tab.transcript ? tab.transcript.searchPlaceholder : ""
                        placeholderTextColor: Theme.tertiaryText
                        color: Theme.primaryText
                        font.pixelSize: 13
                        padding: 0
                        background: null
                        selectByMouse: true
                        Accessible.name: placeholderText
                        onTextEdited: tab.transcript.query = text
                        Keys.onReturnPressed: tab.transcript.next()
                        Keys.onEnterPressed: tab.transcript.next()
                        // Escape empties the search; with nothing typed it goes on to the screen.
                        Keys.onEscapePressed: event => {
                            event.accepted = tab.transcript.clearVisible;
                            if (event.accepted) tab.transcript.clearQuery();
                        }
                    }
                    AbstractButton {
                        objectName: "transcriptSearchClear"
                        Accessible.onPressAction: if (enabled) clicked()
                        visible: tab.transcript ? tab.transcript.clearVisible : false
                        implicitWidth: 14
                        implicitHeight: 14
                        focusPolicy: Qt.NoFocus
                        Accessible.name: "Clear search"
                        onClicked: tab.transcript.clearQuery()
                        contentItem: Symbol {
                            name: "xmark.circle.fill"
                            size: 12
                            color: Theme.secondaryText
                        }
                        background: null
                    }
                }
            }

            Label {
                objectName: "transcriptMatchCounter"
                visible: tab.transcript ? tab.transcript.searching : false
                text: tab.transcript ? tab.transcript.counterText : ""
                color: Theme.secondaryText
                font.pixelSize: 12
                wrapMode: Text.NoWrap
            }
            Row {
                visible: tab.transcript ? tab.transcript.searching : false
                spacing: 2
                Repeater {
                    model: [{ name: "transcriptPrevious", symbol: "chevron.up", help: "Previous match", step: -1 },
                            { name: "transcriptNext", symbol: "chevron.down", help: "Next match", step: 1 }]
                    delegate: AbstractButton {
                        id: arrow
                        required property var modelData
                        objectName: modelData.name
                        implicitWidth: 20
                        implicitHeight: 20
                        enabled: tab.transcript ? tab.transcript.hasMatches : false
                        focusPolicy: Qt.NoFocus
                        Accessible.name: modelData.help
                        onClicked: modelData.step > 0 ? tab.transcript.next() : tab.transcript.previous()
                        contentItem: Item {
                            Symbol {
                                anchors.centerIn: parent
                                name: arrow.modelData.symbol
                                size: 12
                                color: arrow.enabled ? Theme.accent : Theme.secondaryText
                            }
                        }
                        background: null
                    }
                }
            }
        }

        // ---- Lines ----
        DashboardEmptyState {
            objectName: "transcriptEmptyState"
            visible: tab.transcript ? !tab.transcript.hasLines : false
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: tab.transcript ? tab.transcript.emptyIcon : ""
            title: tab.transcript ? tab.transcript.emptyTitle : ""
            message: tab.transcript ? tab.transcript.emptyMessage : ""
        }

        ListView {
            id: lines
            objectName: "transcriptLines"
            visible: tab.transcript ? tab.transcript.hasLines : false
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: tab.transcript ? tab.transcript.lines : null
            ScrollBar.vertical: ScrollBar {}

            // Brings a line to the middle of the list, gliding there.
            function centre(line) {
                if (line < 0 || line >= count) return;
                glide.stop();
                const from = contentY;
                let to;
                const row = itemAtIndex(line);
                if (row) {
                    // Made already (on screen or just off it): its place is known.
                    const top = originY;
                    const bottom = Math.max(top, originY + contentHeight - height);
                    to = Math.min(bottom, Math.max(top, row.y + row.height / 2 - height / 2));
                } else {
                    // Far away: the list finds the place, then goes back to glide there.
                    positionViewAtIndex(line, ListView.Center);
                    to = contentY;
                    contentY = from;
                }
                if (Math.abs(to - from) < 0.5) return;
                glide.from = from;
                glide.to = to;
                glide.start();
            }
            NumberAnimation {
                id: glide
                target: lines
                property: "contentY"
                duration: 200
                easing.type: Easing.InOutQuad
            }
            Connections {
                target: tab.transcript
                function onScrollRequested(line) { lines.centre(line); }
            }

            delegate: Item {
                id: line
                required property int index
                required property string timeText
                required property string speaker
                required property string speakerName
                required property string text
                required property string richText
                required property bool active
                readonly property bool first: index === 0
                readonly property bool last: index === lines.count - 1

                objectName: "transcriptLine"
                width: lines.width - 12
                implicitHeight: lineRow.implicitHeight + 16

                // This line's slice of the box the lines share, with the line's own tint.
                Item {
                    anchors.fill: parent
                    clip: true
                    Rectangle {
                        y: line.first ? 0 : -20
                        width: parent.width
                        height: parent.height + (line.first ? 0 : 20) + (line.last ? 0 : 20)
                        radius: 12
                        color: Theme.windowBackground
                        border.width: 1
                        border.color: Theme.primaryAlpha(0.06)
                    }
                    Rectangle {
                        objectName: "transcriptLineTint"
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: line.first || line.last ? 11 : 0
                        color: line.active ? Theme.withAlpha(Theme.accent, 0.08)
                                           : (line.speaker === "others" ? Theme.primaryAlpha(0.03) : "transparent")
                    }
                }

                RowLayout {
                    id: lineRow
                    x: 12
                    y: 8
                    width: parent.width - 24
                    spacing: 10
                    Label {
                        objectName: "transcriptLineTime"
                        Layout.preferredWidth: 46
                        Layout.alignment: Qt.AlignTop
                        text: line.timeText
                        color: Theme.secondaryText
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Label {
                            objectName: "transcriptLineSpeaker"
                            text: line.speakerName
                            color: line.speaker === "others" ? Theme.orange : Theme.accent
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            textFormat: Text.PlainText
                        }
                        TextEdit {
                            objectName: "transcriptLineText"
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: Theme.primaryText
                            font.pixelSize: 13
                            textFormat: line.richText.length > 0 ? TextEdit.RichText : TextEdit.PlainText
                            text: line.richText.length > 0 ? line.richText : line.text
                        }
                    }
                }
            }
        }
    }
}
