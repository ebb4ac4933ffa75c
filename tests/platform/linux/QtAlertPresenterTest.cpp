#include "platform/linux/QtAlertPresenter.h"

#include "support/qt/QtTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace talvora {
namespace {

// What the alert looked like while it was up.
struct Seen {
    bool shown = false;
    QString text, informativeText;
    std::vector<std::string> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs the alert and, from inside its modal loop, records the box and lets `act` answer it.
int runAndAnswer(const Alert& alert, const std::function<void(QMessageBox&)>& act, Seen& seen) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no modal message box is up";
            // End whatever box there is, so a broken alert fails instead of hanging.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* other = qobject_cast<QMessageBox*>(w)) other->done(-1);
            return;
        }
        seen.shown = true;
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons()) seen.buttons.push_back(b->text().toStdString());
        act(*box);
    });
    QtAlertPresenter presenter;
    return presenter.runModal(alert);
}

QAbstractButton* buttonTitled(QMessageBox& box, const char* title) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == QLatin1String(title)) return b;
    ADD_FAILURE() << "no button " << title;
    return nullptr;
}

Alert threeButtons() {
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.message = "Smart cleanup needs the on-device model";
    alert.informativeText = "Turn it on in settings, or use basic cleanup.";
    alert.buttons = {"Open Settings", "Use Basic", "Not Now"};
    return alert;
}

TEST(QtAlertPresenterTest, ReturnsTheIndexOfTheClickedButton) {
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        Seen seen;
        const Alert alert = threeButtons();
        int result = runAndAnswer(
            alert,
            [&](QMessageBox& box) {
                if (auto* b = buttonTitled(box, alert.buttons[size_t(index)].c_str())) b->click();
            },
            seen);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(result, index);
        EXPECT_EQ(seen.text, QString::fromStdString(alert.message));
        EXPECT_EQ(seen.informativeText, QString::fromStdString(alert.informativeText));
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons.size(), 3u);
    }
}

TEST(QtAlertPresenterTest, EscapeChoosesTheLastButton) {
    Seen seen;
    int result = runAndAnswer(
        threeButtons(),
        [](QMessageBox& box) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&box, &press);
        },
        seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, 2);
}

TEST(QtAlertPresenterTest, ReturnChoosesTheFirstButton) {
    Seen seen;
    int result = runAndAnswer(
        threeButtons(),
        [](QMessageBox& box) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&box, &press);
        },
        seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, 0);
}

TEST(QtAlertPresenterTest, AnAlertWithoutButtonsOffersOk) {
    Alert alert;
    alert.style = AlertStyle::Critical;
    alert.message = "Something went wrong";
    Seen seen;
    int escaped = runAndAnswer(
        alert,
        [](QMessageBox& box) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&box, &press);
        },
        seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(escaped, 0);
}

TEST(QtAlertPresenterTest, AnAmpersandInAButtonTitleIsShownLiterally) {
    Alert alert;
    alert.message = "Quit and reopen?";
    alert.buttons = {"Save & Quit", "Cancel"};
    Seen seen;
    QString label;
    int result = runAndAnswer(
        alert,
        [&](QMessageBox& box) {
            QAbstractButton* save = box.buttons().value(0);
            for (QAbstractButton* b : box.buttons())
                if (b->text().startsWith(QLatin1String("Save"))) save = b;
            label = save->text();
            save->click();
        },
        seen);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(result, 0);
    // A button label takes a single '&' as a mnemonic marker and shows "&&" as one '&'.
    EXPECT_EQ(label, QString("Save && Quit"));
    EXPECT_TRUE(QKeySequence::mnemonic(label).isEmpty());
}

} // namespace
} // namespace talvora
