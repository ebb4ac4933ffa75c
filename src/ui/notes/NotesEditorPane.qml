import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Talvora.Notes
import "../kit"

// A meeting's notes as rich text under a formatting toolbar. The host gives the Markdown and raises
// `revision` whenever it replaces it from outside; every change the user makes comes back through
// `edited` as the whole Markdown.
ColumnLayout {
    id: pane
    objectName: "notesEditorPane"
    property string markdown
    property int revision
    property bool editable: true
    signal edited(string markdown)

    spacing: 10

    NotesEditorPaneModel {
        id: editor
        objectName: "notesEditorModel"
        textDocument: area.textDocument
        markdown: pane.markdown
        revision: pane.revision
        editable: pane.editable
        labelColor: Theme.primaryText
        secondaryLabelColor: Theme.secondaryText
        onEdited: markdown => pane.edited(markdown)
        onSelectRequested: (start, end) => area.select(start, end)
    }

    // ---- The toolbar row ----
    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Item {
            objectName: "notesToolbar"
            implicitWidth: buttons.implicitWidth + 12
            implicitHeight: buttons.implicitHeight + 10

            // A soft shadow under the bar, two points down.
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    x: -index * 1.5
                    y: 2 - index * 1.5 + 1
                    width: parent.width + index * 3
                    height: parent.height + index * 3
                    radius: 9 + index * 1.5
                    color: Qt.rgba(0, 0, 0, 0.05 - index * 0.012)
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: 9
                color: Theme.windowBackground
                border.width: 1
                border.color: Theme.primaryAlpha(0.08)
            }
            RowLayout {
                id: buttons
                objectName: "notesToolbarButtons"
                anchors.centerIn: parent
                spacing: 2

                NotesToolbarButton { symbol: "bold"; help: qsTr("Bold"); onClicked: editor.toggleBold() }
                NotesToolbarButton { symbol: "italic"; help: qsTr("Italic"); onClicked: editor.toggleItalic() }
                NotesToolbarButton {
                    symbol: "strikethrough"
                    help: qsTr("Strikethrough")
                    onClicked: editor.toggleStrikethrough()
                }
                NotesToolbarDivider {}
                NotesToolbarButton {
                    symbol: "textformat.size.larger"
                    help: qsTr("Heading 1")
                    onClicked: editor.applyBlock(NotesEditorPaneModel.Heading1)
                }
                NotesToolbarButton {
                    symbol: "textformat.size"
                    help: qsTr("Heading 2")
                    onClicked: editor.applyBlock(NotesEditorPaneModel.Heading2)
                }
                NotesToolbarButton {
                    symbol: "text.alignleft"
                    help: qsTr("Body text")
                    onClicked: editor.applyBlock(NotesEditorPaneModel.Body)
                }
                NotesToolbarDivider {}
                NotesToolbarButton {
                    symbol: "list.bullet"
                    help: qsTr("Bulleted list")
                    onClicked: editor.applyBlock(NotesEditorPaneModel.BulletedList)
                }
                NotesToolbarButton {
                    symbol: "list.number"
                    help: qsTr("Numbered list")
                    onClicked: editor.applyBlock(NotesEditorPaneModel.NumberedList)
                }
            }
        }

        Item { Layout.fillWidth: true }

        Text {
            // Only where the toolbar leaves room for it (not in a narrow window).
            visible: pane.width >= 460
            text: qsTr("Click anywhere in these notes to edit")
            font.pixelSize: Theme.captionSize
            color: Theme.tertiaryText
            elide: Text.ElideRight
            Layout.maximumWidth: pane.width / 2
        }
    }

    // ---- The editor ----
    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 12
        color: Theme.windowBackground
        border.width: 1
        border.color: Theme.primaryAlpha(0.08)
        clip: true

        ScrollView {
            id: scroll
            anchors.fill: parent
            anchors.margins: 1
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: area
                objectName: "notesTextArea"
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                readOnly: !pane.editable
                persistentSelection: true
                selectByMouse: true
                leftPadding: 6
                rightPadding: 6
                topPadding: 10
                bottomPadding: 10
                background: null
                color: Theme.primaryText
                selectionColor: Theme.withAlpha(Theme.accent, 0.3)
                selectedTextColor: Theme.primaryText
                font.pointSize: 13
                Accessible.name: qsTr("Notes")

                onSelectionStartChanged: editor.setSelection(selectionStart, selectionEnd)
                onSelectionEndChanged: editor.setSelection(selectionStart, selectionEnd)
                onCursorPositionChanged: editor.setSelection(selectionStart, selectionEnd)

                // Typing and formatting share the editor's own undo history; Return after a heading starts
                // a line of body text.
                Keys.onPressed: event => {
                    if (event.matches(StandardKey.Undo)) {
                        editor.undo();
                        event.accepted = true;
                    } else if (event.matches(StandardKey.Redo)) {
                        editor.redo();
                        event.accepted = true;
                    } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                               && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) {
                        event.accepted = editor.returnPressed();
                    }
                }
            }
        }
    }
}
