import QtQuick

// The on-device model's mark: sparkles painted with a blue-violet-pink gradient.
OverlaySymbol {
    // The drawn symbols have no mark of the on-device model itself: it is always the sparkles.
    readonly property string symbolName: "sparkles"

    width: 13
    height: 13
    name: symbolName
    gradient: [[0, Qt.rgba(0.4, 0.62, 1.0, 1)], [0.5, Qt.rgba(0.72, 0.46, 1.0, 1)],
               [1, Qt.rgba(1.0, 0.52, 0.74, 1)]]
}
