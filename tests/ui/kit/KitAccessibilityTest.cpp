// The design kit's controls as a screen reader hears them: a control switched off reads as such, and a
// pop-up picker's choices are chosen through their Press,
// which closes the list, and are drawn with their titles when highlighted.
#include "platform/linux/QuickEnablementAccessible.h"

#include "support/qt/QtTestSupport.h"
#include "ui/support/QmlSample.h"
#include "ui/support/ScreenReader.h"

#include <gtest/gtest.h>

#include <QAccessibleActionInterface>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::AccessibilityEvents;
using testing::findNamedItem;
using testing::processEventsUntil;
using testing::ScreenReader;

class KitAccessibilityTest : public ::testing::Test {
protected:
    KitAccessibilityTest() { QuickEnablementAccessible::install(); }

    QQuickItem* show(const QByteArray& qml, QSize size) { return testing::showQmlSample(view_, qml, size); }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    testing::QtWarnings warnings_;
    ScreenReader reader_;
    std::unique_ptr<QQuickView> view_;
};

// Each kind of control the windows grey out, switched off by its own `enabled` or by its row's (the item
// named "switch"), then on again.
TEST_F(KitAccessibilityTest, AControlSwitchedOffReadsAsSuch) {
    struct Case {
        const char* what;
        const char* qml; // an item named "control" and the item named "switch" that turns it off
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"push button", R"(KitButton { objectName: "control"; text: "Add" })", QAccessible::Button},
        {"symbol button", R"(IconButton { objectName: "control"; symbol: "trash"; help: "Delete" })",
         QAccessible::Button},
        {"choice", R"(ChoiceButton { objectName: "control"; text: "Manual" })", QAccessible::RadioButton},
        {"button in a row switched off",
         R"(Row { objectName: "switch"; KitButton { objectName: "control"; text: "Use" } })",
         QAccessible::Button},
        // A hand-made button: a mouse area's own `enabled` stops its clicks without disabling the item.
        {"hand-made button",
         R"(MouseArea { objectName: "control"; width: 60; height: 20; Accessible.role: Accessible.Button
                        Accessible.name: "Change…" })",
         QAccessible::Button},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray qml = QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nimport \"../kit\"\n"
                                          "Item {\n") +
                               c.qml + "\n}";
        QQuickItem* root = show(qml, QSize(200, 60));
        ASSERT_NE(root, nullptr);
        QQuickItem* control = findNamedItem(root, QStringLiteral("control"));
        ASSERT_NE(control, nullptr);
        QQuickItem* switched = findNamedItem(root, QStringLiteral("switch"));
        if (!switched) switched = control;

        ScreenReader::Heard heard = ScreenReader::hear(control);
        EXPECT_EQ(heard.role, c.role);
        EXPECT_FALSE(heard.disabled) << "on, it reads switched off";

        switched->setProperty("enabled", false);
        settle();
        heard = ScreenReader::hear(control);
        EXPECT_TRUE(heard.disabled) << "greyed, it reads as usable";
        switched->setProperty("enabled", true);
        settle();
        EXPECT_FALSE(ScreenReader::hear(control).disabled) << "on again, it still reads switched off";
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// Each action of a control is offered once (the toolkit lists a button's Press twice when the control
// handles Press itself, and a screen reader shows both), and a Press clicks it once.
TEST_F(KitAccessibilityTest, EachActionIsOfferedOnceAndAPressClicksOnce) {
    const char* controls[] = {
        R"(KitButton { objectName: "control"; text: "Add"; onClicked: parent.clicks++ })",
        R"(IconButton { objectName: "control"; symbol: "trash"; help: "Delete"; onClicked: parent.clicks++ })",
        R"(ChoiceButton { objectName: "control"; text: "Manual"; onClicked: parent.clicks++ })",
        R"(MouseArea { objectName: "control"; width: 60; height: 20; Accessible.role: Accessible.Button
                       Accessible.name: "Change…"; Accessible.onPressAction: parent.clicks++ })",
    };
    for (const char* control : controls) {
        SCOPED_TRACE(control);
        const QByteArray qml = QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nimport \"../kit\"\n"
                                          "Item {\nproperty int clicks: 0\n") +
                               control + "\n}";
        QQuickItem* root = show(qml, QSize(200, 60));
        ASSERT_NE(root, nullptr);
        QQuickItem* item = findNamedItem(root, QStringLiteral("control"));
        ASSERT_NE(item, nullptr);
        const auto actions = ScreenReader::hear(item).actions;
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "Press"), 1);
        std::set<std::string> distinct(actions.begin(), actions.end());
        EXPECT_EQ(distinct.size(), actions.size()) << "an action is offered twice";
        ASSERT_TRUE(ScreenReader::act(item));
        settle();
        EXPECT_EQ(root->property("clicks").toInt(), 1);
    }
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// Shows the picker on a page of its own (loaded as the settings window loads its pages) and opens its list
// with the screen reader's Press.
class PickerTest : public KitAccessibilityTest {
protected:
    QQuickItem* showPicker() {
        QQuickItem* root = show(R"(
import QtQuick
import "../settings"
Item {
    id: window
    property int chosen: -1
    Loader {
        objectName: "page"
        anchors.fill: parent
        sourceComponent: Item {
            PopUpPicker {
                objectName: "picker"
                x: 10; y: 10; width: 180
                accessibleName: "Time range"
                model: ["Today", "This week", "This month", "All time"]
                currentIndex: 0
                onActivated: index => window.chosen = index
            }
        }
    }
})",
                                QSize(220, 200));
        if (!root) return nullptr;
        picker_ = findNamedItem(root, QStringLiteral("picker"));
        EXPECT_NE(picker_, nullptr);
        EXPECT_TRUE(ScreenReader::act(picker_)) << "the picker offers no Press";
        EXPECT_TRUE(processEventsUntil([&] { return listOpen() && choice(3) != nullptr; }))
            << "Press did not open the list";
        settle();
        return root;
    }
    bool listOpen() const {
        auto* popup = picker_ ? picker_->property("popup").value<QObject*>() : nullptr;
        return popup && popup->property("visible").toBool();
    }
    QQuickItem* choice(int index) const {
        return findNamedItem(view_->contentItem(), QStringLiteral("pickerChoice_%1").arg(index));
    }

    QQuickItem* picker_ = nullptr;
};

TEST_F(PickerTest, EachChoiceIsChosenThroughItsPressWhichClosesTheList) {
    QQuickItem* root = showPicker();
    ASSERT_NE(root, nullptr);
    const char* titles[] = {"Today", "This week", "This month", "All time"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(choice(i), nullptr) << i;
        const ScreenReader::Heard heard = ScreenReader::hear(choice(i));
        EXPECT_EQ(heard.name, titles[i]);
        EXPECT_EQ(heard.role, QAccessible::ListItem);
        EXPECT_EQ(heard.checked, i == 0) << titles[i];
        EXPECT_NE(std::find(heard.actions.begin(), heard.actions.end(), "Press"), heard.actions.end())
            << titles[i] << " offers no Press";
    }
    // Where a screen reader looks for them: in the window's tree.
    EXPECT_TRUE(
        ScreenReader::anyNamed(ScreenReader::everything(view_.get()), "This month", QAccessible::ListItem))
        << "the open list's choices are not in the accessibility tree";
    ASSERT_TRUE(ScreenReader::act(choice(2)));
    settle();
    EXPECT_EQ(root->property("chosen").toInt(), 2);
    EXPECT_EQ(picker_->property("currentIndex").toInt(), 2);
    EXPECT_TRUE(processEventsUntil([&] { return !listOpen(); })) << "the list stayed open";
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

// The choice under the keys is drawn with its title: some pixels of it stand out from its background.
TEST_F(PickerTest, TheHighlightedChoiceShowsItsTitle) {
    ASSERT_NE(showPicker(), nullptr);
    QQuickItem* highlighted = choice(0);
    ASSERT_NE(highlighted, nullptr);
    ASSERT_TRUE(highlighted->property("highlighted").toBool())
        << "the current choice is highlighted on opening";
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300)); // the list's opening fade
    const QImage window = view_->grabWindow();
    testing::saveTestImage(window, "kit-picker-open.png");
    const auto inkOf = [&](QQuickItem* item) {
        const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
        const QImage part = window.copy(area.adjusted(2, 2, -2, -2));
        const QColor ground = part.pixelColor(1, part.height() / 2);
        int ink = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x) {
                const QColor c = part.pixelColor(x, y);
                if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                        std::abs(c.blue() - ground.blue()) >
                    200)
                    ++ink;
            }
        return ink;
    };
    EXPECT_GT(inkOf(highlighted), 20) << "the highlighted choice is drawn blank";
    EXPECT_GT(inkOf(choice(1)), 20) << "a choice is drawn blank";
}

// A picker whose list was opened and closed loses its choices: its page is left, its window goes, or its
// titles change. A choice hidden only because its list is closed must not be reported shown as it goes
// (taken out of the closed list in its own destructor it looks shown for a moment): a listening screen
// reader would be sent a half-destroyed item, which brings the application down.
TEST_F(PickerTest, AChoiceOfAClosedListIsNeverReportedShownAsItGoes) {
    struct Case {
        const char* what;
        std::function<void(QQuickItem* root)> take;
    };
    const Case cases[] = {
        {"page left",
         [](QQuickItem* root) { findNamedItem(root, QStringLiteral("page"))->setProperty("active", false); }},
        {"window gone", [this](QQuickItem*) { view_.reset(); }},
        {"titles changed",
         [this](QQuickItem*) {
             picker_->setProperty("model", QStringList{QStringLiteral("Yesterday"), QStringLiteral("Never")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessibilityEvents events;
        QQuickItem* root = showPicker();
        ASSERT_NE(root, nullptr);
        if (!QAccessible::isActive()) GTEST_SKIP() << "this platform has no accessibility bridge to tell";
        std::set<const QObject*> choices;
        std::vector<QPointer<QQuickItem>> alive;
        for (int i = 0; i < 4; ++i) {
            choices.insert(choice(i));
            alive.emplace_back(choice(i));
        }
        ASSERT_EQ(choices.count(nullptr), 0u);
        ASSERT_TRUE(ScreenReader::act(choice(1)));
        ASSERT_TRUE(processEventsUntil([&] { return !listOpen(); })) << "the list stayed open";
        settle();
        // Closing the list hid them: the toolkit's events are seen here.
        ASSERT_TRUE(events.anyAbout(choices)) << "no event told of the choices";

        const std::size_t closed = events.events().size();
        c.take(root);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        ASSERT_TRUE(std::none_of(alive.begin(), alive.end(), [](const auto& choice) {
            return !choice.isNull();
        })) << "the choices outlived their list";
        EXPECT_FALSE(events.anyAbout(choices, closed, QAccessible::ObjectShow))
            << "a choice of the closed list is reported shown";
        EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
    }
}

} // namespace
} // namespace talvora
