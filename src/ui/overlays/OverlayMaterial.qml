import QtQuick

// The frosted background of the overlays' panels. Linux desktops do not blur what lies behind a
// window, so the "hud" material is a dark, nearly opaque fill that reads the same on any background.
Rectangle {
    property string material: "hud"
    color: material === "hud" ? Qt.rgba(0.11, 0.11, 0.12, 0.9) : Qt.rgba(0.16, 0.16, 0.17, 0.9)
}
