import QtQuick
import Talvora.Kit

// The symbols of the windows, drawn from paths on a 24-unit grid and named like the icons they stand
// for ("mic.fill", "checkmark.circle.fill", ...). Filled symbols with a mark inside draw the mark in
// `knockoutColor`. An unknown name draws nothing.
Item {
    id: symbol
    property string name
    property color color: Theme.primaryText
    property color knockoutColor: "white"
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    // Each layer: d (SVG path on the 24 grid), and either fill: true or stroke: width; knockout: drawn in
    // knockoutColor. Only a symbol on screen builds its shapes: pages hold many that show only in some
    // states (the buttons of a recording, the mark of a chosen row), and shapes are costly to build.
    readonly property var layers: {
        if (!symbol.visible)
            return [];
        const circle = (cx, cy, r) => "M " + (cx - r) + " " + cy + " a " + r + " " + r + " 0 1 0 " + (2 * r)
                                      + " 0 a " + r + " " + r + " 0 1 0 " + (-2 * r) + " 0 Z";
        const roundedRect = (x, y, w, h, r) => "M " + (x + r) + " " + y + " h " + (w - 2 * r) + " a " + r + " "
                                               + r + " 0 0 1 " + r + " " + r + " v " + (h - 2 * r) + " a " + r
                                               + " " + r + " 0 0 1 " + (-r) + " " + r + " h " + (2 * r - w)
                                               + " a " + r + " " + r + " 0 0 1 " + (-r) + " " + (-r) + " v "
                                               + (2 * r - h) + " a " + r + " " + r + " 0 0 1 " + r + " " + (-r)
                                               + " Z";
        const star = "M 12 2.5 L 14.9 8.6 L 21.5 9.4 L 16.6 13.9 L 17.9 20.5 L 12 17.2 L 6.1 20.5 L 7.4 13.9 "
                     + "L 2.5 9.4 L 9.1 8.6 Z";
        const triangle = "M 12 2.8 L 22.4 20.6 L 1.6 20.6 Z";
        // ---- Overlay & Sound tab ----
        const speaker = "M 2.5 9 L 6.5 9 L 12 4 L 12 20 L 6.5 15 L 2.5 15 Z";
        // ---- End of Overlay & Sound tab ----
        const keyboardKeys = [];
        for (let i = 0; i < 5; ++i) keyboardKeys.push(roundedRect(4.4 + i * 3.3, 8.6, 2.2, 2, 0.4));
        for (let i = 0; i < 4; ++i) keyboardKeys.push(roundedRect(6 + i * 3.3, 11.6, 2.2, 2, 0.4));
        keyboardKeys.push(roundedRect(7.5, 14.6, 9, 2, 0.5));
        switch (name) {
        case "circle":
            return [{ d: circle(12, 12, 9), stroke: 1.6 }];
        case "largecircle.fill.circle":
            return [{ d: circle(12, 12, 9), stroke: 1.6 }, { d: circle(12, 12, 5.2), fill: true }];
        case "checkmark":
            return [{ d: "M 5 12.5 L 10 17.5 L 19 6.5", stroke: 2.4 }];
        case "checkmark.circle.fill":
            return [{ d: circle(12, 12, 10), fill: true },
                    { d: "M 7.4 12.4 L 10.6 15.6 L 16.6 8.6", stroke: 2.2, knockout: true }];
        case "checkmark.shield.fill":
            return [{ d: "M 12 2 L 20 5 L 20 11 C 20 16.5 16.6 20.4 12 22 C 7.4 20.4 4 16.5 4 11 L 4 5 Z",
                      fill: true },
                    { d: "M 8.4 12 L 11 14.6 L 15.8 9.4", stroke: 2.2, knockout: true }];
        case "xmark":
            return [{ d: "M 6 6 L 18 18 M 18 6 L 6 18", stroke: 2.4 }];
        case "xmark.circle.fill":
            return [{ d: circle(12, 12, 10), fill: true },
                    { d: "M 8.5 8.5 L 15.5 15.5 M 15.5 8.5 L 8.5 15.5", stroke: 2.2, knockout: true }];
        case "plus":
            return [{ d: "M 12 4.5 L 12 19.5 M 4.5 12 L 19.5 12", stroke: 2.4 }];
        case "pencil":
            return [{ d: "M 15.6 4.2 L 19.8 8.4 L 9 19.2 L 4.2 19.8 L 4.8 15 Z", fill: true }];
        case "ellipsis":
            return [{ d: circle(5.5, 12, 2) + " " + circle(12, 12, 2) + " " + circle(18.5, 12, 2), fill: true }];
        case "mic.fill":
            return [{ d: roundedRect(8.8, 2, 6.4, 13, 3.2), fill: true },
                    { d: "M 5.8 11 A 6.2 6.2 0 0 0 18.2 11 M 12 17.3 L 12 21 M 8.8 21.2 L 15.2 21.2", stroke: 1.9 }];
        case "bolt.fill":
            return [{ d: "M 13.5 2 L 4.5 13.6 L 11 13.6 L 10.2 22 L 19.5 10 L 13 10 Z", fill: true }];
        case "lock.fill":
            return [{ d: "M 7.8 10.5 L 7.8 7.4 A 4.2 4.2 0 0 1 16.2 7.4 L 16.2 10.5", stroke: 2.2 },
                    { d: roundedRect(4.8, 10, 14.4, 11.5, 2), fill: true }];
        case "hand.raised.fill":
            return [{ d: roundedRect(6.4, 5, 2.6, 10, 1.3) + " " + roundedRect(9.3, 3, 2.6, 11, 1.3) + " "
                         + roundedRect(12.2, 3.6, 2.6, 11, 1.3) + " " + roundedRect(15.1, 6, 2.6, 10, 1.3),
                      fill: true },
                    { d: "M 6.4 12 L 17.7 12 L 17.7 15.5 A 6.2 6.2 0 0 1 11.5 21.7 L 11 21.7 A 4.6 4.6 0 0 1 "
                         + "7.2 19.6 L 3.6 14.2 A 1.3 1.3 0 0 1 5.6 12.6 L 6.4 13.6 Z", fill: true }];
        case "keyboard.fill":
            return [{ d: roundedRect(2, 6, 20, 12.5, 2), fill: true },
                    { d: keyboardKeys.join(" "), fill: true, knockout: true }];
        case "keyboard":
            return [{ d: roundedRect(2.5, 6.2, 19, 12, 2), stroke: 1.5 }, { d: keyboardKeys.join(" "), fill: true }];
        case "rectangle.dashed": {
            // Dashes drawn as segments (the software renderer ignores dash patterns); round caps add
            // 0.9 at each end, so the gaps are wider than they look here.
            const dashes = [];
            for (const x of [6.6, 10.8, 15.0])
                dashes.push("M " + x + " 5 L " + (x + 1.2) + " 5 M " + x + " 19 L " + (x + 1.2) + " 19");
            dashes.push("M 3 10.6 L 3 13.4 M 21 10.6 L 21 13.4");
            const corners = "M 3 6.4 A 1.4 1.4 0 0 1 4.4 5 M 19.6 5 A 1.4 1.4 0 0 1 21 6.4 "
                            + "M 21 17.6 A 1.4 1.4 0 0 1 19.6 19 M 4.4 19 A 1.4 1.4 0 0 1 3 17.6";
            return [{ d: dashes.join(" ") + " " + corners, stroke: 1.8 }];
        }
        case "switch.2":
            return [{ d: "M 3.5 7.5 L 13 7.5 M 11 16.5 L 20.5 16.5", stroke: 1.8 },
                    { d: circle(17, 7.5, 2.6) + " " + circle(7, 16.5, 2.6), stroke: 1.8 }];
        case "arrow.uturn.backward":
            return [{ d: "M 9 4.5 L 4 9.5 L 9 14.5 M 4.5 9.5 L 14.5 9.5 A 5.2 5.2 0 0 1 14.5 19.9 L 11 19.9",
                      stroke: 2 }];
        case "doc.on.clipboard":
            return [{ d: roundedRect(5, 4.5, 14, 17, 2), stroke: 1.7 }, { d: roundedRect(8.5, 2.5, 7, 4, 1.2), fill: true },
                    { d: "M 8.5 11 L 15.5 11 M 8.5 14.5 L 15.5 14.5 M 8.5 18 L 13 18", stroke: 1.4 }];
        case "globe":
            return [{ d: circle(12, 12, 9.2), stroke: 1.5 },
                    { d: "M 12 2.8 A 4.4 9.2 0 0 1 12 21.2 A 4.4 9.2 0 0 1 12 2.8 M 2.8 12 L 21.2 12 "
                         + "M 4.4 7.4 L 19.6 7.4 M 4.4 16.6 L 19.6 16.6", stroke: 1.3 }];
        case "waveform.badge.mic":
            return [{ d: "M 3 10.5 L 3 13.5 M 6 7 L 6 17 M 9 4 L 9 20 M 12 8 L 12 16", stroke: 1.9 },
                    { d: roundedRect(16, 7.5, 4.4, 8.5, 2.2), fill: true },
                    { d: "M 14.6 13.2 A 3.6 3.6 0 0 0 21.8 13.2 M 18.2 17 L 18.2 20.5", stroke: 1.5 }];
        case "internaldrive":
            return [{ d: roundedRect(2.5, 12.5, 19, 7.5, 1.8), stroke: 1.6 },
                    { d: "M 4 12.5 L 6.8 5 L 17.2 5 L 20 12.5", stroke: 1.6 },
                    { d: circle(17.4, 16.2, 1.1), fill: true }];
        case "star.fill":
            return [{ d: star, fill: true }];
        case "star":
            return [{ d: star, stroke: 1.5 }];
        case "trash":
            return [{ d: "M 3.5 6 L 20.5 6 M 9 6 L 9 3.5 L 15 3.5 L 15 6 M 5.6 6 L 6.8 20.5 L 17.2 20.5 L 18.4 6 "
                         + "M 10 10 L 10 17 M 14 10 L 14 17", stroke: 1.7 }];
        case "exclamationmark.triangle.fill":
            return [{ d: triangle, fill: true, join: true }, { d: "M 12 9 L 12 14.2", stroke: 2.2, knockout: true },
                    { d: circle(12, 17.4, 1.25), fill: true, knockout: true }];
        case "exclamationmark.triangle":
            return [{ d: triangle, stroke: 1.6 }, { d: "M 12 9.5 L 12 14.2", stroke: 1.9 },
                    { d: circle(12, 17.3, 1.1), fill: true }];
        case "computermouse":
            return [{ d: roundedRect(6, 2.5, 12, 19, 6), stroke: 1.7 }, { d: "M 12 6 L 12 10", stroke: 1.7 }];
        case "arrow.down.circle":
            return [{ d: circle(12, 12, 9.2), stroke: 1.6 }, { d: "M 12 7 L 12 16.5 M 8 12.8 L 12 16.8 L 16 12.8",
                                                                 stroke: 1.8 }];
        // ---- Voice & Cleanup tab ----
        case "waveform":
            return [{ d: "M 3 10.5 L 3 13.5 M 6.6 7.5 L 6.6 16.5 M 10.2 3.5 L 10.2 20.5 M 13.8 7 L 13.8 17 "
                         + "M 17.4 9.5 L 17.4 14.5 M 21 11 L 21 13", stroke: 2 }];
        case "sparkles": {
            const sparkle = (cx, cy, r) => "M " + cx + " " + (cy - r) + " Q " + cx + " " + cy + " " + (cx + r) + " "
                                           + cy + " Q " + cx + " " + cy + " " + cx + " " + (cy + r) + " Q " + cx
                                           + " " + cy + " " + (cx - r) + " " + cy + " Q " + cx + " " + cy + " " + cx
                                           + " " + (cy - r) + " Z";
            return [{ d: sparkle(10, 13, 8) + " " + sparkle(18.5, 5.5, 3.6) + " " + sparkle(19, 18.5, 2.8),
                      fill: true }];
        }
        case "textformat":
            return [{ d: "M 2.5 19 L 8 5 L 13.5 19 M 4.6 13.8 L 11.4 13.8", stroke: 2 },
                    { d: "M 15.2 11.6 A 3 3 0 0 1 21 12.6 L 21 19 M 21 15.2 A 3 2.6 0 1 0 21 16.8", stroke: 1.7 }];
        case "face.smiling":
            return [{ d: circle(12, 12, 9.2), stroke: 1.6 },
                    { d: circle(8.8, 9.8, 1.2) + " " + circle(15.2, 9.8, 1.2), fill: true },
                    { d: "M 7.6 14 A 4.8 4.8 0 0 0 16.4 14", stroke: 1.6 }];
        case "text.bubble.fill":
            return [{ d: "M 6 3.5 L 18 3.5 A 3.5 3.5 0 0 1 21.5 7 L 21.5 14 A 3.5 3.5 0 0 1 18 17.5 L 11 17.5 "
                         + "L 6 21.5 L 6.6 17.5 A 3.5 3.5 0 0 1 2.5 14 L 2.5 7 A 3.5 3.5 0 0 1 6 3.5 Z", fill: true },
                    { d: "M 7 8.4 L 17 8.4 M 7 12.4 L 14 12.4", stroke: 1.7, knockout: true }];
        case "macwindow":
            return [{ d: roundedRect(2.5, 4, 19, 16, 2.5), stroke: 1.6 }, { d: "M 2.5 8.6 L 21.5 8.6", stroke: 1.4 },
                    { d: circle(5.4, 6.3, 0.8) + " " + circle(7.8, 6.3, 0.8) + " " + circle(10.2, 6.3, 0.8),
                      fill: true }];
        case "shield.lefthalf.filled":
            return [{ d: "M 12 2 L 20 5 L 20 11 C 20 16.5 16.6 20.4 12 22 C 7.4 20.4 4 16.5 4 11 L 4 5 Z",
                      stroke: 1.6 },
                    { d: "M 12 2 L 4 5 L 4 11 C 4 16.5 7.4 20.4 12 22 Z", fill: true }];
        case "lock.shield":
            return [{ d: "M 12 2 L 20 5 L 20 11 C 20 16.5 16.6 20.4 12 22 C 7.4 20.4 4 16.5 4 11 L 4 5 Z",
                      stroke: 1.6 },
                    { d: "M 9.8 11 L 9.8 9.4 A 2.2 2.2 0 0 1 14.2 9.4 L 14.2 11", stroke: 1.5 },
                    { d: roundedRect(8.4, 10.6, 7.2, 5.6, 1), fill: true }];
        case "arrow.left.arrow.right":
            return [{ d: "M 3.5 8 L 20 8 M 16 4 L 20 8 L 16 12 M 20.5 16 L 4 16 M 8 12 L 4 16 L 8 20", stroke: 1.8 }];
        case "circle.dotted": {
            const dots = [];
            for (let i = 0; i < 12; ++i) {
                const a = i * Math.PI / 6;
                dots.push(circle(12 + 9 * Math.cos(a), 12 + 9 * Math.sin(a), 1.1));
            }
            return [{ d: dots.join(" "), fill: true }];
        }
        // ---- End of Voice & Cleanup tab ----
        // ---- Settings window frame, General and About tabs ----
        case "gearshape": {
            let teeth = "";
            for (let i = 0; i < 8; ++i) {
                const a = i * Math.PI / 4;
                teeth += "M " + (12 + 6.6 * Math.cos(a)) + " " + (12 + 6.6 * Math.sin(a)) + " L "
                         + (12 + 9.6 * Math.cos(a)) + " " + (12 + 9.6 * Math.sin(a)) + " ";
            }
            return [{ d: circle(12, 12, 6.6), stroke: 1.7 }, { d: teeth, stroke: 3 }, { d: circle(12, 12, 2.6), stroke: 1.6 }];
        }
        case "person.2.wave.2":
            return [{ d: circle(9, 8, 3.2), fill: true }, { d: "M 2.5 20 A 6.5 6 0 0 1 15.5 20 Z", fill: true },
                    { d: circle(16.5, 9, 2.4), stroke: 1.4 },
                    { d: "M 19.5 4.5 A 6 6 0 0 1 19.5 13.5 M 21.6 2.8 A 8.5 8.5 0 0 1 21.6 15.2", stroke: 1.3 }];
        case "wand.and.stars":
            return [{ d: "M 3.5 20.5 L 15 9", stroke: 2.2 }, { d: "M 15 9 L 17.5 6.5", stroke: 3 },
                    { d: "M 9 2.5 L 9 6.5 M 7 4.5 L 11 4.5 M 19.5 11.5 L 19.5 15.5 M 17.5 13.5 L 21.5 13.5 "
                         + "M 19 2 L 19 4 M 18 3 L 20 3", stroke: 1.3 }];
        case "person.crop.circle":
            return [{ d: circle(12, 12, 9.2), stroke: 1.6 }, { d: circle(12, 9.5, 3.2), fill: true },
                    { d: "M 6 18.4 A 6.5 5.5 0 0 1 18 18.4", stroke: 1.8 }];
        case "info.circle":
            return [{ d: circle(12, 12, 9.2), stroke: 1.6 }, { d: "M 12 10.5 L 12 17", stroke: 2 },
                    { d: circle(12, 7.3, 1.2), fill: true }];
        case "info.circle.fill":
            return [{ d: circle(12, 12, 10), fill: true }, { d: "M 12 10.5 L 12 17", stroke: 2.2, knockout: true },
                    { d: circle(12, 7.2, 1.3), fill: true, knockout: true }];
        case "clock.arrow.circlepath":
            return [{ d: "M 4.2 9 A 8.5 8.5 0 1 1 3.5 13.5", stroke: 1.6 }, { d: "M 2 6.2 L 4.2 9.4 L 7.4 7.6", stroke: 1.6 },
                    { d: "M 12.5 7.5 L 12.5 12.5 L 15.8 14.5", stroke: 1.6 }];
        case "wrench.and.screwdriver":
            return [{ d: "M 4 20 L 12.5 11.5 M 12.5 11.5 A 4.2 4.2 0 1 1 17.6 6.2 L 15.2 8.6 L 15.6 10.2 "
                         + "L 17.2 10.6 L 19.6 8.2 A 4.2 4.2 0 0 1 12.5 11.5", stroke: 1.6 },
                    { d: "M 20 20 L 12 12 M 4.5 3.5 L 7.5 6.5", stroke: 1.9 }];
        case "power":
            return [{ d: "M 12 3 L 12 11.5", stroke: 2 }, { d: "M 7.2 6.2 A 7.6 7.6 0 1 0 16.8 6.2", stroke: 2 }];
        case "arrow.triangle.2.circlepath":
            return [{ d: "M 4.5 11 A 7.5 7.5 0 0 1 17.8 7.2", stroke: 1.7 }, { d: "M 19.5 13 A 7.5 7.5 0 0 1 6.2 16.8", stroke: 1.7 },
                    { d: "M 15.6 8 L 19.8 8.6 L 19.4 4.4 Z", fill: true, join: true },
                    { d: "M 8.4 16 L 4.2 15.4 L 4.6 19.6 Z", fill: true, join: true }];
        case "doc.on.doc":
            return [{ d: roundedRect(8, 7, 11, 14, 2), stroke: 1.6 }, { d: "M 5 16.5 L 5 5 A 2 2 0 0 1 7 3 L 14.5 3", stroke: 1.6 }];
        case "arrow.down.circle.fill":
            return [{ d: circle(12, 12, 10), fill: true },
                    { d: "M 12 6.8 L 12 16.5 M 8 12.8 L 12 16.8 L 16 12.8", stroke: 2, knockout: true }];
        // ---- End of settings window frame, General and About tabs ----
        // ---- Run log and Permissions pages ----
        case "chevron.right":
            return [{ d: "M 9 5 L 16 12 L 9 19", stroke: 2.2 }];
        case "chevron.down":
            return [{ d: "M 5 9 L 12 16 L 19 9", stroke: 2.2 }];
        case "chevron.up":
            return [{ d: "M 5 15 L 12 8 L 19 15", stroke: 2.2 }];
        case "arrow.clockwise":
            return [{ d: "M 19.5 12 A 7.5 7.5 0 1 1 16.8 6.2", stroke: 2 },
                    { d: "M 13.6 3.2 L 19.2 5.2 L 17.6 10.8", stroke: 2 }];
        case "square.and.arrow.up":
            return [{ d: "M 8.5 9.5 L 6 9.5 L 6 21 L 18 21 L 18 9.5 L 15.5 9.5", stroke: 1.7 },
                    { d: "M 12 15 L 12 3 M 8.2 6.6 L 12 2.8 L 15.8 6.6", stroke: 1.8 }];
        case "waveform.slash":
            return [{ d: "M 4 10.5 L 4 13.5 M 8 7 L 8 17 M 12 9 L 12 15 M 16 6 L 16 18 M 20 10 L 20 14", stroke: 1.8 },
                    { d: "M 3 3 L 21 21", stroke: 1.8 }];
        case "play.fill":
            return [{ d: "M 7 4.5 L 19.5 12 L 7 19.5 Z", fill: true, join: true }];
        case "stop.fill":
            return [{ d: roundedRect(5.5, 5.5, 13, 13, 2), fill: true }];
        case "lock.shield.fill":
            return [{ d: "M 12 2 L 20 5 L 20 11 C 20 16.5 16.6 20.4 12 22 C 7.4 20.4 4 16.5 4 11 L 4 5 Z",
                      fill: true },
                    { d: roundedRect(8.8, 11, 6.4, 5.2, 1), fill: true, knockout: true },
                    { d: "M 10.2 11 L 10.2 9.6 A 1.8 1.8 0 0 1 13.8 9.6 L 13.8 11", stroke: 1.3, knockout: true }];
        // ---- End of run log and Permissions pages ----
        // ---- Shortcuts & Input and Debug pages ----
        case "computermouse.fill":
            return [{ d: roundedRect(6, 2.5, 12, 19, 6), fill: true },
                    { d: "M 12 5.5 L 12 10", stroke: 1.7, knockout: true }];
        case "arrow.down.doc.fill":
            return [{ d: "M 5 2.5 L 14.5 2.5 L 19.5 7.5 L 19.5 21.5 L 5 21.5 Z", fill: true, join: true },
                    { d: "M 12.2 8 L 12.2 17 M 8.6 13.6 L 12.2 17.2 L 15.8 13.6", stroke: 1.9, knockout: true }];
        case "music.mic":
            return [{ d: circle(15.5, 8.5, 5), stroke: 1.7 },
                    { d: "M 12 11.5 L 4 19.6 L 5.4 21 L 13.5 13", stroke: 1.9 }];
        case "app":
            return [{ d: roundedRect(3, 3, 18, 18, 4.5), stroke: 1.6 }];
        case "questionmark.app.dashed":
            return [{ d: "M 7 3 L 9.5 3 M 14.5 3 L 17 3 M 21 7 L 21 9.5 M 21 14.5 L 21 17 M 17 21 L 14.5 21 "
                         + "M 9.5 21 L 7 21 M 3 17 L 3 14.5 M 3 9.5 L 3 7", stroke: 1.5 },
                    { d: "M 9.4 9.4 A 2.7 2.7 0 1 1 13.2 11.9 C 12.4 12.3 12 12.8 12 13.8", stroke: 1.7 },
                    { d: circle(12, 16.8, 1.05), fill: true }];
        // ---- End of Shortcuts & Input and Debug pages ----
        // ---- Meetings and Assistant pages ----
        case "speaker.wave.2.fill":
            return [{ d: "M 2.5 9 L 6.5 9 L 11.5 4.5 L 11.5 19.5 L 6.5 15 L 2.5 15 Z", fill: true, join: true },
                    { d: "M 14.6 9.2 A 4 4 0 0 1 14.6 14.8 M 17.4 6.4 A 8 8 0 0 1 17.4 17.6", stroke: 1.7 }];
        case "speaker.wave.2.circle.fill":
            return [{ d: circle(12, 12, 10.5), fill: true },
                    { d: "M 5.5 10.2 L 7.8 10.2 L 10.8 7.5 L 10.8 16.5 L 7.8 13.8 L 5.5 13.8 Z", fill: true,
                      join: true, knockout: true },
                    { d: "M 13.2 10.2 A 2.6 2.6 0 0 1 13.2 13.8 M 15.2 8.2 A 5.4 5.4 0 0 1 15.2 15.8", stroke: 1.4,
                      knockout: true }];
        case "play.circle":
            return [{ d: circle(12, 12, 9.2), stroke: 1.6 }, { d: "M 10 8.2 L 16 12 L 10 15.8 Z", fill: true, join: true }];
        // ---- End of Meetings and Assistant pages ----
        // ---- Overlay & Sound tab ----
        case "speaker.fill":
            return [{ d: speaker, fill: true, join: true }];
        case "speaker.wave.3.fill":
            return [{ d: speaker, fill: true, join: true },
                    { d: "M 15.2 9.4 A 3.6 3.6 0 0 1 15.2 14.6 M 17.6 7 A 7 7 0 0 1 17.6 17 "
                         + "M 20 4.6 A 10.4 10.4 0 0 1 20 19.4", stroke: 1.5 }];
        case "speaker.slash.fill":
            return [{ d: speaker, fill: true, join: true }, { d: "M 15.5 9 L 21.5 15 M 21.5 9 L 15.5 15", stroke: 1.8 }];
        // ---- End of Overlay & Sound tab ----
        // ---- Dashboard frame ----
        case "text.book.closed":
            return [{ d: "M 5 4.5 A 2 2 0 0 1 7 2.5 L 19 2.5 L 19 18 L 7 18 A 2 2 0 0 0 5 20 A 2 2 0 0 0 7 22 "
                         + "L 19 22 M 5 4.5 L 5 20 M 9 7 L 15 7 M 9 10.5 L 14 10.5", stroke: 1.6 }];
        case "scissors":
            return [{ d: circle(6.5, 17.5, 3) + " " + circle(17.5, 17.5, 3), stroke: 1.6 },
                    { d: "M 8.6 15.4 L 18.5 3 M 15.4 15.4 L 5.5 3", stroke: 1.6 }];
        case "calendar":
            return [{ d: roundedRect(3, 4.5, 18, 16.5, 2.5), stroke: 1.6 },
                    { d: "M 3 9.5 L 21 9.5 M 8 2.5 L 8 6.5 M 16 2.5 L 16 6.5", stroke: 1.6 },
                    { d: circle(8, 13.5, 1) + " " + circle(12, 13.5, 1) + " " + circle(16, 13.5, 1) + " "
                         + circle(8, 17, 1) + " " + circle(12, 17, 1), fill: true }];
        case "magnifyingglass":
            return [{ d: circle(10.5, 10.5, 6.5), stroke: 2 }, { d: "M 15.3 15.3 L 20.5 20.5", stroke: 2.4 }];
        // ---- End of dashboard frame ----
        // ---- Dashboard transforms and writing styles ----
        case "wand.and.rays":
            return [{ d: "M 3.5 20.5 L 15 9", stroke: 2.2 }, { d: "M 15 9 L 17.5 6.5", stroke: 3 },
                    { d: "M 16.5 2.5 L 16.5 4 M 21.5 7.5 L 20 7.5 M 20.2 3.8 L 19.2 4.8 M 11.5 3.5 L 12.3 4.8 "
                         + "M 20.5 12.5 L 19.2 11.7", stroke: 1.4 }];
        case "app.dashed":
            return [{ d: "M 7 3 L 9.5 3 M 14.5 3 L 17 3 M 21 7 L 21 9.5 M 21 14.5 L 21 17 M 17 21 L 14.5 21 "
                         + "M 9.5 21 L 7 21 M 3 17 L 3 14.5 M 3 9.5 L 3 7", stroke: 1.5 }];
        // ---- End of dashboard transforms and writing styles ----
        // ---- Dashboard dictionary and snippets ----
        case "arrow.right":
            return [{ d: "M 4 12 L 19.5 12 M 13.5 6 L 19.5 12 L 13.5 18", stroke: 2.2 }];
        // ---- End of dashboard dictionary and snippets ----
        // ---- Dashboard home ----
        case "flame.fill":
            return [{ d: "M 12 2 C 12.6 6.2 18.5 8.6 18.5 14.6 C 18.5 18.8 15.6 22 12 22 C 8.4 22 5.5 18.8 5.5 14.8 "
                         + "C 5.5 11.6 7.3 9.6 8.9 8.2 C 8.9 10.4 9.8 12.1 11.2 12.7 C 10.6 9.2 10.8 5.2 12 2 Z",
                      fill: true }];
        // ---- End of dashboard home ----
        // ---- Dashboard meetings ----
        case "square.and.arrow.down":
            return [{ d: "M 8.5 9 L 5.5 9 L 5.5 21 L 18.5 21 L 18.5 9 L 15.5 9", stroke: 1.6 },
                    { d: "M 12 2.5 L 12 14.5 M 8.5 11 L 12 14.5 L 15.5 11", stroke: 1.6 }];
        case "record.circle":
            return [{ d: circle(12, 12, 9.5), stroke: 1.6 }, { d: circle(12, 12, 5), fill: true }];
        case "ellipsis.circle":
            return [{ d: circle(12, 12, 9.5), stroke: 1.6 },
                    { d: circle(7.8, 12, 1.3) + " " + circle(12, 12, 1.3) + " " + circle(16.2, 12, 1.3), fill: true }];
        case "chevron.left":
            return [{ d: "M 15 4.5 L 7.5 12 L 15 19.5", stroke: 2 }];
        // ---- End of dashboard meetings ----
        // ---- Notes editor ----
        case "bold":
            return [{ d: "M 7.5 4.5 L 7.5 19.5 M 7.5 4.5 L 12.6 4.5 A 3.6 3.6 0 0 1 12.6 11.7 L 7.5 11.7 "
                         + "M 7.5 11.7 L 13.4 11.7 A 3.9 3.9 0 0 1 13.4 19.5 L 7.5 19.5", stroke: 2.8 }];
        case "italic":
            return [{ d: "M 10.5 4.5 L 18 4.5 M 6 19.5 L 13.5 19.5 M 14.2 4.5 L 9.8 19.5", stroke: 1.9 }];
        case "strikethrough":
            return [{ d: "M 16.4 7 C 15.6 5.3 14 4.4 12 4.4 C 9.4 4.4 7.7 5.8 7.7 7.8 C 7.7 9.9 9.4 10.8 12 11.5 "
                         + "M 13.6 13.2 C 15.6 14 16.6 15 16.6 16.4 C 16.6 18.4 14.8 19.7 12.1 19.7 "
                         + "C 9.8 19.7 8.1 18.7 7.3 17", stroke: 1.8 },
                    { d: "M 3.5 12.2 L 20.5 12.2", stroke: 1.7 }];
        case "textformat.size.larger":
            return [{ d: "M 8.6 19.5 L 15.3 3.8 L 22 19.5 M 11.1 14.2 L 19.5 14.2", stroke: 2.1 },
                    { d: "M 1.8 19.5 L 5 11.8 L 8.2 19.5 M 3 16.8 L 7 16.8", stroke: 1.6 }];
        case "textformat.size":
            return [{ d: "M 10 19.5 L 15 7.8 L 20 19.5 M 11.9 15.4 L 18.1 15.4", stroke: 1.9 },
                    { d: "M 3 19.5 L 6.2 11.8 L 9.4 19.5 M 4.2 16.8 L 8.2 16.8", stroke: 1.6 }];
        case "text.alignleft":
            return [{ d: "M 3.5 5.5 L 20.5 5.5 M 3.5 10 L 15 10 M 3.5 14.5 L 20.5 14.5 M 3.5 19 L 12.5 19",
                      stroke: 1.9 }];
        case "list.bullet":
            return [{ d: circle(5, 6, 1.6) + " " + circle(5, 12, 1.6) + " " + circle(5, 18, 1.6), fill: true },
                    { d: "M 9.5 6 L 20.5 6 M 9.5 12 L 20.5 12 M 9.5 18 L 20.5 18", stroke: 1.9 }];
        case "list.number":
            return [{ d: "M 3.2 5.2 L 5.2 3.8 L 5.2 10 M 3.2 14.6 A 1.9 1.9 0 1 1 6.4 16.1 L 3.1 20.2 L 7 20.2",
                      stroke: 1.4 },
                    { d: "M 10 7 L 20.5 7 M 10 17 L 20.5 17", stroke: 1.9 }];
        // ---- End of notes editor ----
        // ---- Meeting player and transcript ----
        case "pause.fill":
            return [{ d: roundedRect(6, 4.5, 4.2, 15, 1) + " " + roundedRect(13.8, 4.5, 4.2, 15, 1), fill: true }];
        case "speaker.slash":
            return [{ d: speaker, stroke: 1.6, join: true }, { d: "M 15.5 9 L 21.5 15 M 21.5 9 L 15.5 15", stroke: 1.6 }];
        case "person.2":
            return [{ d: circle(9, 8, 3.2), stroke: 1.6 }, { d: "M 3 20 A 6 6 0 0 1 15 20", stroke: 1.6 },
                    { d: circle(16.5, 9, 2.5), stroke: 1.4 }, { d: "M 16.5 14 A 5 5 0 0 1 21.5 19", stroke: 1.4 }];
        case "text.bubble":
            return [{ d: "M 6 3.5 L 18 3.5 A 3.5 3.5 0 0 1 21.5 7 L 21.5 14 A 3.5 3.5 0 0 1 18 17.5 L 11 17.5 "
                         + "L 6 21.5 L 6.6 17.5 A 3.5 3.5 0 0 1 2.5 14 L 2.5 7 A 3.5 3.5 0 0 1 6 3.5 Z", stroke: 1.6 },
                    { d: "M 7 8.4 L 17 8.4 M 7 12.4 L 14 12.4", stroke: 1.6 }];
        // ---- End of meeting player and transcript ----
        // ---- Selection action panel ----
        case "checkmark.circle":
            return [{ d: circle(12, 12, 9.5), stroke: 1.6 }, { d: "M 7.6 12.4 L 10.6 15.4 L 16.4 8.8", stroke: 1.8 }];
        case "text.cursor":
            return [{ d: "M 8.5 4 L 10.5 4 Q 12 4 12 5.5 L 12 18.5 Q 12 20 10.5 20 L 8.5 20 "
                         + "M 15.5 4 L 13.5 4 Q 12 4 12 5.5 M 12 18.5 Q 12 20 13.5 20 L 15.5 20 M 10 12 L 14 12",
                      stroke: 1.6 }];
        case "arrow.up.circle.fill":
            return [{ d: circle(12, 12, 10), fill: true },
                    { d: "M 12 17.2 L 12 7.5 M 8 11.2 L 12 7.2 L 16 11.2", stroke: 2, knockout: true }];
        case "sparkle":
            return [{ d: "M 12 2.5 Q 12 12 21.5 12 Q 12 12 12 21.5 Q 12 12 2.5 12 Q 12 12 12 2.5 Z", fill: true }];
        // ---- End of selection action panel ----
        default:
            return [];
        }
    }

    SymbolShapes {
        anchors.fill: parent
        layers: symbol.layers
        color: symbol.color
        knockoutColor: symbol.knockoutColor
    }
}
