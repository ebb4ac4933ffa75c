pragma Singleton
import QtQuick

// Colours and type sizes shared by the setup, settings and dashboard windows.
QtObject {
    readonly property color accent: "#007aff"
    readonly property color green: "#28a745"
    readonly property color orange: "#e07b00"
    readonly property color red: "#e5372c"
    readonly property color primaryText: "#1d1d1f"
    readonly property color secondaryText: "#6e6e73"
    readonly property color tertiaryText: "#a1a1a6"
    readonly property color windowBackground: "#ececec"
    readonly property color controlBackground: "#ffffff"
    readonly property color tertiaryFill: Qt.rgba(0, 0, 0, 0.05)
    readonly property color separator: Qt.rgba(0, 0, 0, 0.12)

    readonly property int titleSize: 22
    readonly property int headlineSize: 13
    readonly property int bodySize: 13
    readonly property int subheadlineSize: 12
    readonly property int captionSize: 11
    readonly property int caption2Size: 10
    // The dashboard pages' header (title bold, subtitle regular) and the small upper-case group labels
    // (bold, tracked).
    readonly property int pageTitleSize: 26
    readonly property int pageSubtitleSize: 13
    readonly property int groupLabelSize: 11
    // The faintest fill: search fields, hovered sidebar rows.
    readonly property color quaternaryFill: Qt.rgba(0, 0, 0, 0.035)

    // The primary text colour at an opacity, for fills and hairlines drawn "in the primary colour at x %".
    function primaryAlpha(alpha) {
        return Qt.rgba(primaryText.r, primaryText.g, primaryText.b, alpha);
    }
    function withAlpha(base, alpha) {
        return Qt.rgba(base.r, base.g, base.b, alpha);
    }
}
