import QtQuick

// The tool tip of an overlay's control: after the pointer has rested on `target` for `delay` ms, `host`
// shows it in a window of its own beside the control, never over it (a tool tip drawn inside the
// overlay's small window would lie on the control and take its clicks); gone when the pointer leaves.
Item {
    id: tip

    required property Item target
    property bool hovered: false
    property string text
    // The model that owns the tool-tip window: showToolTip(text, x, y, width, height) with the target's
    // frame on the screen, and hideToolTip(); optional.
    property var host: null
    property int delay: 700

    onHoveredChanged: if (!hovered && host) host.hideToolTip()

    Timer {
        interval: tip.delay
        running: tip.hovered && tip.text !== "" && tip.host !== null
        onTriggered: {
            const at = tip.target.mapToGlobal(0, 0);
            tip.host.showToolTip(tip.text, at.x, at.y, tip.target.width, tip.target.height);
        }
    }
}
