import QtQuick
import QtQuick.Controls.Basic

// Placeholder for the rich-text notes editor until the real one lands: the Markdown as plain text.
Item {
    id: pane
    property string markdown
    property int revision
    property bool editable: true
    signal edited(string markdown)

    property bool loading: false
    function reload() {
        loading = true;
        area.text = markdown;
        loading = false;
    }
    Component.onCompleted: reload()
    onRevisionChanged: reload()

    TextArea {
        id: area
        objectName: "notesEditorText"
        anchors.fill: parent
        readOnly: !pane.editable
        wrapMode: TextEdit.Wrap
        onTextChanged: if (!pane.loading) pane.edited(text)
    }
}
