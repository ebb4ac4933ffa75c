#pragma once

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QString>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <set>

#include <string>
#include <vector>

namespace talvora::testing {

// What a screen reader is told of the controls of a view, read through the toolkit's accessibility
// interfaces. Alive, it switches the toolkit's accessibility on, as a screen reader starting does
// (controls then tell their own role and state), and off again when it goes.
class ScreenReader {
public:
    ScreenReader() { QAccessible::setActive(true); }
    ~ScreenReader() { QAccessible::setActive(false); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    struct Heard {
        QAccessible::Role role = QAccessible::NoRole;
        std::string name;
        bool checkable = false;
        bool checked = false;
        bool disabled = false;
        std::vector<std::string> actions;
    };

    static Heard hear(QQuickItem* item) {
        Heard heard;
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!face) {
            ADD_FAILURE() << "no accessible interface for "
                          << (item ? item->objectName().toStdString() : "null");
            return heard;
        }
        return tell(face);
    }

    // Everything in the window's accessibility tree, found as a screen reader finds it: from the window down
    // through each element's children.
    static std::vector<Heard> everything(QWindow* window) {
        std::vector<Heard> found;
        if (QAccessibleInterface* face = window ? QAccessible::queryAccessibleInterface(window) : nullptr)
            walk(face, found, 0);
        return found;
    }
    static bool anyNamed(const std::vector<Heard>& heard, const std::string& name, QAccessible::Role role) {
        return std::any_of(heard.begin(), heard.end(),
                           [&](const Heard& h) { return h.name == name && h.role == role; });
    }

    // Does the element's accessibility action, as a screen reader or switch device does; false when the
    // element offers no such action.
    static bool act(QQuickItem* item, const QString& action = QAccessibleActionInterface::pressAction()) {
        QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(action)) return false;
        actions->doAction(action);
        return true;
    }

    // The names of the choices heard as checked, in order. Each choice must be heard as a checkable
    // control of `role` with a name.
    static std::vector<std::string> checked(const std::vector<QQuickItem*>& choices,
                                            QAccessible::Role role = QAccessible::RadioButton) {
        std::vector<std::string> names;
        for (QQuickItem* choice : choices) {
            const Heard heard = hear(choice);
            const std::string id = choice ? choice->objectName().toStdString() : "null";
            EXPECT_EQ(heard.role, role) << id << " is heard with role 0x" << std::hex << heard.role;
            EXPECT_TRUE(heard.checkable) << id << " is not heard as checkable";
            EXPECT_FALSE(heard.name.empty()) << id << " has no accessible name";
            if (heard.checked) names.push_back(heard.name);
        }
        return names;
    }
    // The same of the items under `root` whose names start with `prefix`, in the order of the item tree.
    static std::vector<std::string> checkedUnder(QQuickItem* root, const char* prefix,
                                                 QAccessible::Role role = QAccessible::RadioButton) {
        std::vector<QQuickItem*> choices;
        if (root)
            for (QQuickItem* child : root->childItems()) collect(child, QString::fromLatin1(prefix), choices);
        EXPECT_GE(choices.size(), 2u) << "choices named " << prefix;
        return checked(choices, role);
    }

private:
    static Heard tell(QAccessibleInterface* face) {
        Heard heard;
        heard.role = face->role();
        heard.name = face->text(QAccessible::Name).toStdString();
        heard.checkable = face->state().checkable;
        heard.checked = face->state().checked;
        heard.disabled = face->state().disabled;
        if (QAccessibleActionInterface* actions = face->actionInterface())
            for (const QString& action : actions->actionNames())
                heard.actions.push_back(action.toStdString());
        return heard;
    }
    static void walk(QAccessibleInterface* face, std::vector<Heard>& found, int depth) {
        if (depth > 64) return;
        found.push_back(tell(face));
        for (int i = 0; i < face->childCount(); ++i)
            if (QAccessibleInterface* child = face->child(i)) walk(child, found, depth + 1);
    }
    static void collect(QQuickItem* root, const QString& prefix, std::vector<QQuickItem*>& found) {
        if (!root) return;
        if (root->objectName().startsWith(prefix)) found.push_back(root);
        for (QQuickItem* child : root->childItems()) collect(child, prefix, found);
    }
};

// The accessibility events the toolkit sends while it lives (and a screen reader is on), kept in place of
// the bridge's: what the bridge would have passed on to a screen reader listening.
class AccessibilityEvents {
public:
    struct Event {
        QAccessible::Event type;
        const QObject* object;
    };
    AccessibilityEvents() {
        seen().clear();
        previous_ = QAccessible::installUpdateHandler(&AccessibilityEvents::keep);
    }
    ~AccessibilityEvents() { QAccessible::installUpdateHandler(previous_); }
    AccessibilityEvents(const AccessibilityEvents&) = delete;
    AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

    const std::vector<Event>& events() const { return seen(); }
    // Whether any event since the first `from` was about one of `objects`; of that type when given.
    bool anyAbout(const std::set<const QObject*>& objects, std::size_t from = 0,
                  std::optional<QAccessible::Event> type = std::nullopt) const {
        return std::any_of(
            seen().begin() + static_cast<std::ptrdiff_t>(std::min(from, seen().size())), seen().end(),
            [&](const Event& e) { return objects.count(e.object) > 0 && (!type || e.type == *type); });
    }

private:
    static std::vector<Event>& seen() {
        static std::vector<Event> events;
        return events;
    }
    static void keep(QAccessibleEvent* event) { seen().push_back({event->type(), event->object()}); }
    QAccessible::UpdateHandler previous_ = nullptr;
};

} // namespace talvora::testing
