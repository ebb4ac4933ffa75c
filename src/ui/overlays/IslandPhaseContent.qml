import QtQuick

// One phase's content inside a flank or the pill row: shown while the island is in one of `phases`,
// fading in and out with the island's spring, and off screen (no indicators ticking) otherwise.
Item {
    id: content
    property QtObject island
    property var phases: []
    readonly property bool current: phases.indexOf(island.phase) >= 0

    opacity: current ? 1 : 0
    visible: opacity > 0
    enabled: current
    Behavior on opacity {
        enabled: content.island.animate
        NumberAnimation { duration: content.island.springDuration; easing: content.island.springEasing }
    }
}
