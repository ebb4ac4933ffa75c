#pragma once

// Presses every control of a page of the running application's windows with the test display's pointer
// (or through each control's accessibility action), one after another, the way a curious user would: each
// button, switch, check box, radio button, page tab, link and pop-up button the accessibility tree lists in
// the window, scrolled into view first when the page lies below or above it. What a press opens (a dialog, a
// menu, a pop-up, a window with the keyboard) is closed with Escape before the next press; a mode it starts
// (a shortcut recorder listening, which takes Escape as a key to record) is ended with the page's own control
// for that. After every press the application must still run, its main thread must not hang, it must print no
// QML warning and the window must still answer, and something must change: in the window, in the
// application's log or among its windows. A press that changes nothing fails the walk unless the control is
// listed as one that legitimately shows nothing (it sets what is already set, say), with why. What a press
// brought up (an unfolded card, a new row) is pressed after the rest. Controls that leave the test desktop
// (they start other programs or open the desktop's modal save dialog) or that confirm a destructive action
// are left alone, each with its reason.

#include "e2e/DictationHarness.h"
#include "e2e/UiDriver.h"

#include "platform/linux/X11Headers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace talvora::testing {

struct SkippedControl {
    std::string name; // the control's whole accessible name
    std::string reason;
    std::string role = {}; // only controls of this role; any when empty
};

// A mode of a page that a press starts, known by a label it shows, and the control beside that label
// that ends it.
struct PageMode {
    std::string shows;
    std::string endedBy;
};

// How the walk presses a control: with the test display's pointer, as a user's hand does, or through the
// control's accessibility action, as a screen reader or a switch device does.
enum class PressBy { Pointer, Accessibility };

struct ControlsWalkOptions {
    PressBy pressBy = PressBy::Pointer;
    // The roles pressed.
    std::vector<std::string> roles{"push button", "toggle button", "check box", "radio button",
                                   "page tab",    "link",          "combo box"};
    // Controls left alone, by accessible name, each with why.
    std::vector<SkippedControl> skipped;
    // Controls that may change nothing visible when pressed on the walk, by accessible name, each with
    // why. Any other control after whose press nothing changed fails the walk.
    std::vector<SkippedControl> changeNothingVisible;
    // Controls the page greys out in the walk's profile, by accessible name, each with why: where the page
    // shows one, it must read switched off to the accessibility bus (and so is never pressed).
    std::vector<SkippedControl> switchedOff;
    // What shows the window still answers (in it, on screen).
    UiQuery landmark;
    std::vector<PageMode> modes;
    // Brings the page walked back after a press went to another one (a link to another page); false when
    // it could not. Without it, going elsewhere is a failure.
    std::function<bool()> returnToPage;
    // A bound on the presses of one page, so a page that keeps adding controls still ends.
    size_t maxPresses = 250;
};

// What one page's walk did, for the test's assertions and its log.
struct ControlsWalkReport {
    std::vector<std::string> pressed;   // role "name", in order
    std::vector<std::string> dismissed; // pressed, then what it opened closed or the mode it started ended
    std::vector<std::string> skipped;   // "name": reason
    std::vector<std::string> unchanged; // pressed, and nothing changed, as listed: "name": why
    std::vector<std::string> readOff;   // the names of listed controls that read switched off
    std::vector<std::string> chosen;    // pickers whose choice was chosen again through its own action
    std::vector<std::string> failures;

    std::string summary() const {
        std::string out = std::to_string(pressed.size()) + " pressed";
        if (!dismissed.empty()) out += ", " + std::to_string(dismissed.size()) + " opened something";
        if (!skipped.empty()) out += ", " + std::to_string(skipped.size()) + " left alone";
        return out;
    }
};

class ControlsWalk {
public:
    // Roles of what a press may open inside the window; tool tips come and go with the pointer.
    static inline const std::set<std::string> kOpenedRoles{"dialog", "popup menu",   "menu",
                                                           "alert",  "file chooser", "window"};
    // Roles of what groups controls under a name (a segmented picker's buttons).
    static inline const std::set<std::string> kGroupRoles{"grouping", "panel"};

    ControlsWalk(DictationHarness& harness, UiDriver& ui, ControlsWalkOptions options)
        : harness_(harness), ui_(ui), options_(std::move(options)) {}

    // Walks the page shown now in `window`.
    ControlsWalkReport walkPage(const AtSpiObject& window) {
        ControlsWalkReport report;
        window_ = window;
        // A busy application may leave a read unanswered for a moment.
        std::optional<UiElement> frame;
        UiDriver::poll(std::chrono::seconds(5), [&] { return (frame = ui_.read(window)).has_value(); });
        if (!frame) {
            report.failures.push_back("the window is gone before the walk");
            return report;
        }
        pageTitle_ = frame->name;
        baselineWindows_ = shownWindows();
        baselineOpened_ = openedNow(inWindow());
        warningsReadTo_ = harness_.app().lineCount();
        checkSwitchedOff(report);

        std::vector<Control> controls = collect(report);
        std::set<std::string> pressedKeys; // survives a page rebuilt after a trip to another page
        for (size_t i = 0; i < controls.size() && report.pressed.size() < options_.maxPresses; ++i) {
            const Control control = controls[i];
            if (pressedKeys.count(control.key)) continue;
            // A press before may have removed it, hidden it or turned it off.
            auto now = ui_.read(control.object);
            if (!now || now->width <= 0 || now->height <= 0 || !now->enabled) continue;
            // Reading the whole window takes a while on a busy machine, and the page may move meanwhile (a
            // press before changing its layout late): the control is clicked only where it still is, so the
            // click never lands on whatever took its place.
            std::optional<UiElement> inView;
            std::vector<UiElement> before;
            bool gone = false;
            for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
                inView = bringIntoView(*now);
                if (!inView) break;
                before = inWindow();
                now = ui_.read(control.object);
                if (!now) {
                    gone = true;
                    break;
                }
                if (samePlace(*now, *inView)) break;
                inView.reset();
            }
            if (gone) continue;
            if (!inView) {
                report.failures.push_back(control.label + " could not be scrolled into view, or kept moving");
                continue;
            }
            const size_t logBefore = harness_.app().lineCount();
            if (options_.pressBy == PressBy::Accessibility) {
                if (!ui_.press(*inView)) {
                    pressedKeys.insert(control.key);
                    report.failures.push_back(control.label + " offers no accessibility action");
                    continue;
                }
            } else {
                ui_.click(*inView);
            }
            pressedKeys.insert(control.key);
            report.pressed.push_back(control.label);

            const auto changed = [&] {
                return looks(inWindow()) != looks(before) || harness_.app().lineCount() != logBefore ||
                       shownWindows() != baselineWindows_;
            };
            // A busy application may answer late (a dialog built on first use): it gets a while before the
            // press counts as changing nothing, and what opened meanwhile is closed after it. A control
            // listed as one that may change nothing gets the short wait that every press gets to open
            // something: nothing is to be told from its showing nothing.
            auto opened =
                waitForAnswer(before, logBefore,
                              std::chrono::milliseconds(
                                  kOpenWaitMs + (changesNothingBecause(control) ? 0 : kSlowAnswerMs)));
            // The page moved under the pointer after the click was aimed (a press before changing the
            // layout late on a busy machine): the click went elsewhere, so the control is pressed again
            // where it is now, once.
            if (!opened && !changed() && options_.pressBy == PressBy::Pointer) {
                auto moved = ui_.read(control.object);
                if (moved && !samePlace(*moved, *inView)) {
                    if (auto again = bringIntoView(*moved)) {
                        ui_.click(*again);
                        UiDriver::poll(std::chrono::milliseconds(kSlowAnswerMs), [&] {
                            opened = openedSince(before);
                            return opened || changed();
                        });
                    }
                }
            }
            if (!opened && !changed()) {
                if (auto why = changesNothingBecause(control))
                    report.unchanged.push_back(control.label + ": " + *why);
                else
                    report.failures.push_back("pressing " + control.label +
                                              " changed nothing, and it is not listed as a control that "
                                              "may; on screen:\n" +
                                              ui_.dump());
            }
            // A picker's list opened through its action: a screen reader's user chooses in it the same way.
            if (opened && !opened->mode && control.role == "combo box" &&
                options_.pressBy == PressBy::Accessibility) {
                if (auto failure = chooseCurrent(*opened, before))
                    report.failures.push_back(control.label + ": " + *failure);
                else
                    report.chosen.push_back(control.label);
                opened.reset();
            }
            if (opened) {
                const auto failure = opened->mode ? endMode(*opened) : dismiss();
                report.dismissed.push_back(control.label + " opened " + opened->what + ", " +
                                           (opened->mode ? "ended with \"" + opened->mode->endedBy + "\""
                                                         : std::string("closed with Escape")));
                if (failure) report.failures.push_back(control.label + ": " + *failure);
            }
            if (auto failure = problemsSince(logBefore)) {
                report.failures.push_back("pressing " + control.label + ": " + *failure);
                if (!harness_.app().exited() && !harness_.frozen() && ui_.read(window_)) continue;
                return report; // nothing more to walk
            }
            // A link to another page went there: back to a fresh page, going on after this control.
            const auto frameNow = ui_.read(window_);
            if (frameNow && frameNow->name != pageTitle_) {
                if (!options_.returnToPage || !options_.returnToPage()) {
                    report.failures.push_back("pressing " + control.label + " left the page for \"" +
                                              frameNow->name + "\"");
                    return report;
                }
                ControlsWalkReport ignored;
                controls = collect(ignored);
                i = static_cast<size_t>(-1);
                continue;
            }
            // What the press brought up is pressed after the rest.
            std::set<std::string> known;
            for (const auto& c : controls) known.insert(c.object.path);
            ControlsWalkReport ignored;
            for (auto& added : collect(ignored))
                if (!known.count(added.object.path)) controls.push_back(std::move(added));
        }
        return report;
    }

    // Why the application or the window does not answer any more; nothing when both do.
    std::optional<std::string> whyNotAnswering() const {
        if (harness_.app().exited()) return "the application exited:\n" + harness_.app().tail();
        if (harness_.frozen()) return "the main thread hangs: " + harness_.frozenLine();
        if (!ui_.waitFor(within(options_.landmark), std::chrono::seconds(5)))
            return "the window no longer shows " + options_.landmark.describe() + "; on screen:\n" +
                   ui_.dump();
        return std::nullopt;
    }

private:
    struct Opened {
        std::string what;
        const PageMode* mode = nullptr; // a mode started, with the label that shows it
        UiElement label;
    };

    struct Control {
        AtSpiObject object;
        std::string key;   // role, name and its place among the controls with both: same on a rebuilt page
        std::string label; // role "name", for the report
        std::string role;
        std::string name;
    };

    // Why pressing the control may change nothing visible; nothing when it must change something.
    std::optional<std::string> changesNothingBecause(const Control& control) const {
        for (const auto& listed : options_.changeNothingVisible)
            if (listed.name == control.name && (listed.role.empty() || listed.role == control.role))
                return listed.reason;
        return std::nullopt;
    }

    UiQuery within(UiQuery query) const {
        query.inWindow = window_;
        return query;
    }

    std::vector<UiElement> inWindow() const {
        std::vector<UiElement> out;
        for (auto& element : ui_.elements())
            if (element.windowObject == window_) out.push_back(std::move(element));
        return out;
    }

    // The controls of the page, in the order of the tree (top to bottom), those out of view included. What
    // lies in an open dialog or pop-up is not the page's: it was opened to be closed again, never to be
    // confirmed.
    std::vector<Control> collect(ControlsWalkReport& report) const {
        std::vector<Control> out;
        std::map<std::string, int> seen;
        int openedDepth = 0; // the depth of the dialog or pop-up being passed over; 0 outside one
        // The named groups around the element, by depth: the five "Casual" buttons of five pickers read
        // apart in the report.
        std::vector<std::string> groups;
        for (const auto& element : inWindow()) {
            groups.resize(static_cast<size_t>(element.depth) + 1);
            groups[static_cast<size_t>(element.depth)] =
                kGroupRoles.count(element.role) ? element.name : std::string();
            if (openedDepth > 0 && element.depth > openedDepth) continue;
            openedDepth = element.onScreen() && kOpenedRoles.count(element.role) ? element.depth : 0;
            if (std::find(options_.roles.begin(), options_.roles.end(), element.role) == options_.roles.end())
                continue;
            // Laid out (out of view or not) and usable; a hidden control has no extents.
            if (element.width <= 0 || element.height <= 0 || !element.enabled) continue;
            std::string label = element.role + " \"" + element.name + "\"";
            for (size_t depth = groups.size() - 1; depth-- > 0;)
                if (!groups[depth].empty()) {
                    label += " in \"" + groups[depth] + "\"";
                    break;
                }
            const auto skip =
                std::find_if(options_.skipped.begin(), options_.skipped.end(), [&](const SkippedControl& s) {
                    return s.name == element.name && (s.role.empty() || s.role == element.role);
                });
            if (skip != options_.skipped.end()) {
                report.skipped.push_back(label + ": " + skip->reason);
                continue;
            }
            const std::string key = label + " #" + std::to_string(seen[label]++);
            out.push_back({element.object, key, label, element.role, element.name});
        }
        return out;
    }

    static bool samePlace(const UiElement& a, const UiElement& b) {
        return a.showing == b.showing && a.x == b.x && a.y == b.y && a.width == b.width &&
               a.height == b.height;
    }

    // The element again, wholly inside the window and showing, after turning the mouse wheel over the page
    // as often as needed; nothing when the page would not bring it there.
    std::optional<UiElement> bringIntoView(UiElement element) {
        const auto frame = ui_.read(window_);
        if (!frame) return std::nullopt;
        const int top = frame->y, bottom = frame->y + frame->height - kBottomMargin;
        auto inside = [&](const UiElement& e) {
            return e.showing && e.y >= top && e.y + e.height <= bottom && e.x >= frame->x &&
                   e.x + e.width <= frame->x + frame->width;
        };
        // Over the page, in the control's column; then over the window's right edge, where the page's
        // scroll bar is, should a text box in the column take the wheel for itself.
        const int points[2][2] = {{element.centreX(), frame->centreY()},
                                  {frame->x + frame->width - 5, frame->centreY()}};
        int point = 0;
        for (int notch = 0;; ++notch) {
            std::optional<UiElement> still = element;
            // A busy application handles the wheel late: after a notch, the control has to move at all
            // before "it stays where it is" means anything.
            if (notch > 0)
                UiDriver::poll(
                    std::chrono::milliseconds(kWheelAnswerMs),
                    [&] { return !(still = ui_.read(element.object)) || still->y != element.y; },
                    std::chrono::milliseconds(50));
            if (!still) return std::nullopt; // gone
            // The page glides after the wheel: where the control is counts once it stops, or a click
            // would land beside it.
            int lastY = still->y - 1;
            UiDriver::poll(
                std::chrono::seconds(2),
                [&] {
                    const int previous = lastY;
                    still = ui_.read(element.object);
                    if (!still) return true;
                    lastY = still->y;
                    return still->y == previous;
                },
                std::chrono::milliseconds(80));
            if (!still) return std::nullopt; // gone
            if (inside(*still)) return still;
            if (notch > 0 && still->y == element.y && ++point == 2) return std::nullopt; // nothing scrolls it
            if (notch == kMaxNotches) return std::nullopt;
            element = *still;
            ui_.scroll(points[point][0], points[point][1], element.centreY() > frame->centreY() ? 1 : -1);
        }
    }

    std::set<std::string> shownWindows() const {
        std::set<std::string> out;
        for (const auto& title : ui_.windowTitles()) out.insert(title);
        return out;
    }
    // What the window shows, as a user sees it (the keyboard focus aside: a click moves it).
    static std::set<std::string> looks(const std::vector<UiElement>& elements) {
        std::set<std::string> out;
        for (const auto& e : elements)
            if (e.onScreen())
                out.insert(e.role + "|" + e.name + "|" + e.description + "|" + std::to_string(e.enabled) +
                           std::to_string(e.checked) + std::to_string(e.selected) + "|" +
                           std::to_string(e.x) + "," + std::to_string(e.y) + "," + std::to_string(e.width) +
                           "," + std::to_string(e.height));
        return out;
    }

    // The mode the element shows, if it is the label of one.
    const PageMode* modeShownBy(const UiElement& element) const {
        if (element.role != "label") return nullptr;
        for (const auto& mode : options_.modes)
            if (mode.shows == element.name) return &mode;
        return nullptr;
    }
    // The objects opened over the page now: pop-ups, menus and dialogs in the window, and the labels of
    // the modes started.
    std::set<std::string> openedNow(const std::vector<UiElement>& elements) const {
        std::set<std::string> out;
        for (const auto& element : elements)
            if (element.onScreen() && (kOpenedRoles.count(element.role) || modeShownBy(element)))
                out.insert(element.object.path);
        return out;
    }

    // What a press opened since `before`, if it shows now: a pop-up in the window, a mode, another window
    // of the application that took the keyboard.
    std::optional<Opened> openedSince(const std::vector<UiElement>& before) const {
        return openedIn(before, inWindow(), shownWindows());
    }
    // The same, from a reading of the window and of the application's windows.
    std::optional<Opened> openedIn(const std::vector<UiElement>& before, const std::vector<UiElement>& now,
                                   const std::set<std::string>& windows) const {
        const auto beforeOpened = openedNow(before);
        for (const auto& element : now) {
            if (!element.onScreen() || !openedNow({element}).count(element.object.path)) continue;
            if (beforeOpened.count(element.object.path) || baselineOpened_.count(element.object.path))
                continue;
            return Opened{element.role + " \"" + element.name + "\"", modeShownBy(element), element};
        }
        for (const auto& title : windows)
            if (!baselineWindows_.count(title) && activeWindowTitled(title))
                return Opened{"the window \"" + title + "\""};
        return std::nullopt;
    }

    // Waits for what a press causes: something opens, or the window, the application's log or its
    // windows change, within `limit`. A change is followed until the window holds still (two readings
    // alike, the log quiet between them), at most kOpenWaitMs, for what a press opens a moment after it
    // shows its first change. What the press opened, if anything.
    std::optional<Opened> waitForAnswer(const std::vector<UiElement>& before, size_t logBefore,
                                        std::chrono::milliseconds limit) {
        const auto lookedBefore = looks(before);
        std::optional<Opened> opened;
        std::optional<std::chrono::steady_clock::time_point> changedAt;
        std::set<std::string> lastLooks;
        std::set<std::string> lastWindows;
        size_t lastLines = 0;
        UiDriver::poll(limit, [&] {
            const size_t lines = harness_.app().lineCount();
            const auto now = inWindow();
            const auto windows = shownWindows();
            if ((opened = openedIn(before, now, windows))) return true;
            auto looked = looks(now);
            const auto time = std::chrono::steady_clock::now();
            if (changedAt) {
                if (looked == lastLooks && windows == lastWindows && lines == lastLines) return true;
                if (time - *changedAt >= std::chrono::milliseconds(kOpenWaitMs)) return true;
            } else if (looked != lookedBefore || lines != logBefore || windows != baselineWindows_) {
                changedAt = time;
            }
            lastLooks = std::move(looked);
            lastWindows = windows;
            lastLines = lines;
            return false;
        });
        return opened;
    }

    // Each listed greyed control the page shows must read switched off.
    void checkSwitchedOff(ControlsWalkReport& report) const {
        for (const auto& element : inWindow()) {
            if (element.width <= 0 || element.height <= 0) continue;
            for (const auto& off : options_.switchedOff) {
                if (element.name != off.name || (!off.role.empty() && element.role != off.role)) continue;
                if (element.enabled)
                    report.failures.push_back(element.role + " \"" + element.name + "\" is greyed (" +
                                              off.reason + ") but reads usable to the accessibility bus");
                else
                    report.readOff.push_back(element.name);
            }
        }
    }

    // In a picker's open list (what `opened` shows), presses the choice made now (the first when none reads
    // chosen) through its accessibility action, which must close the list; why not, otherwise (the list is
    // then closed with Escape).
    std::optional<std::string> chooseCurrent(const Opened& opened, const std::vector<UiElement>& before) {
        std::optional<UiElement> choice;
        UiDriver::poll(std::chrono::seconds(3), [&] {
            choice.reset();
            int listDepth = -1; // the depth of the open list once met in the tree; its choices lie below it
            for (const auto& element : inWindow()) {
                if (element.object == opened.label.object) {
                    listDepth = element.depth;
                    continue;
                }
                if (listDepth < 0) continue;
                if (element.depth <= listDepth) break;
                if (!element.onScreen() || element.role != "list item") continue;
                if (!choice || (element.checked && !choice->checked)) choice = element;
            }
            return choice.has_value();
        });
        if (!choice) {
            dismiss();
            return "its list shows no choice a screen reader can press; on screen:\n" + ui_.dump();
        }
        if (!ui_.press(*choice)) {
            dismiss();
            return "the choice \"" + choice->name + "\" offers no accessibility action";
        }
        if (UiDriver::poll(std::chrono::seconds(5), [&] { return !openedSince(before); }))
            return std::nullopt;
        dismiss();
        return "pressing the choice \"" + choice->name + "\" left the list open; on screen:\n" + ui_.dump();
    }

    // Presses the control that ends the mode, the one nearest its label; why the mode did not end,
    // otherwise.
    std::optional<std::string> endMode(const Opened& opened) {
        UiQuery ender;
        ender.role = "push button";
        ender.name = opened.mode->endedBy;
        ender.inWindow = window_;
        auto control = ui_.nearest(opened.label, ender);
        if (!control) return "nothing named \"" + opened.mode->endedBy + "\" ends " + opened.what;
        if (options_.pressBy == PressBy::Accessibility)
            ui_.press(*control);
        else
            ui_.click(*control);
        // The label may stay and change its text: the mode is over once its text is gone.
        UiQuery label;
        label.role = "label";
        label.name = opened.label.name;
        label.object = opened.label.object;
        if (ui_.waitUntilGone(label, std::chrono::seconds(3))) return std::nullopt;
        return "\"" + opened.mode->endedBy + "\" did not end " + opened.what + "; on screen:\n" + ui_.dump();
    }

    bool activeWindowTitled(const std::string& title) const {
        for (const auto& element : ui_.elements())
            if (element.depth == 1 && element.name == title && element.active) return true;
        return false;
    }

    // Escape, then everything the press opened gone; why not, otherwise.
    std::optional<std::string> dismiss() {
        ui_.tapKey(XK_Escape);
        std::string left;
        const bool closed = UiDriver::poll(std::chrono::seconds(3), [&] {
            left.clear();
            for (const auto& path : openedNow(inWindow()))
                if (!baselineOpened_.count(path)) left = "something it opened";
            for (const auto& title : shownWindows())
                if (!baselineWindows_.count(title) && activeWindowTitled(title))
                    left = "the window \"" + title + "\"";
            return left.empty();
        });
        if (closed) return std::nullopt;
        return "Escape did not close " + left + "; on screen:\n" + ui_.dump();
    }

    // What went wrong in the application since its log had `from` lines: a QML warning, an exit, a hang,
    // the window no longer answering.
    std::optional<std::string> problemsSince(size_t from) {
        static const std::regex qmlWarning(R"(\.qml:[0-9]+)");
        std::string warnings;
        // QML prints its warnings as it meets them. One printed late, after the look at the press before,
        // counts here: the log is read on from where the last look ended.
        from = std::min(from, warningsReadTo_);
        warningsReadTo_ = harness_.app().lineCount();
        for (const auto& line : harness_.app().linesContaining(".qml:", from))
            if (std::regex_search(line, qmlWarning)) warnings += line + "\n";
        if (!warnings.empty()) return "QML warnings:\n" + warnings;
        return whyNotAnswering();
    }

    static constexpr int kBottomMargin = 12; // a horizontal scroll bar may lie over the page's bottom
    static constexpr int kMaxNotches = 60;
    // How long a busy application may take to move the page after a notch of the wheel, before the page
    // counts as not scrolling there.
    static constexpr int kWheelAnswerMs = 4000;
    static constexpr int kPlaceAttempts = 3;
    static constexpr int kOpenWaitMs = 500;
    static constexpr int kSlowAnswerMs = 4000;

    DictationHarness& harness_;
    UiDriver& ui_;
    ControlsWalkOptions options_;
    AtSpiObject window_;
    std::string pageTitle_;
    std::set<std::string> baselineWindows_;
    std::set<std::string> baselineOpened_;
    size_t warningsReadTo_ = 0; // the application's log lines looked at for QML warnings
};

} // namespace talvora::testing
