#include "postprocessing/WritingStyleStore.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

using testing::DashboardPage;

const std::string kSlackApp = "slack";
const std::string kEditorApp = "org.gnome.TextEditor";
const std::string kMailApp = "thunderbird";

class DashboardStylesViewTest : public ::testing::Test {
protected:
    WritingStyleStore& store() { return f_.app.dictation.writingStyles; }
    void withSampleStyles() {
        store().setInstruction("Casual and concise. Skip the greeting.", kSlackApp);
        store().setInstruction("Plain sentences, no Markdown, one idea per paragraph.", kEditorApp);
        store().setInstruction("Short and direct.", "com.example.NotInstalled");
        f_.installedApplications[kEditorApp] = {"text editor", std::nullopt};
    }
    std::unique_ptr<DashboardPage> open() {
        auto page = std::make_unique<DashboardPage>(f_.services(), "DashboardStylesView.qml");
        model_ = page->model("dashboardStyles");
        return page;
    }
    std::vector<std::string> cardNames() {
        std::vector<std::string> out;
        for (QObject* card : model_->property("cards").value<QList<QObject*>>())
            out.push_back(card->property("name").toString().toStdString());
        return out;
    }
    void type(DashboardPage& page, const QString& text) {
        for (QChar c : text)
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent event(t, c == ' ' ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(&page.view(), &event);
            }
        page.settle();
    }

    // Clicks after a frame is drawn: a sheet opened by the last event is laid out only then.
    void press(DashboardPage& page, QQuickItem* target) {
        page.view().grabWindow();
        page.click(target);
    }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;
    QObject* model_ = nullptr;
};

TEST_F(DashboardStylesViewTest, WithoutStylesThePageSaysHowToStart) {
    auto page = open();
    QQuickItem* empty = page->item("stylesEmptyState");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(DashboardPage::shown(empty));
    page->windowPicture("dashboard-styles-empty.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DashboardStylesViewTest, CardsAreSortedByAppNameWithoutRegardToCase) {
    withSampleStyles();
    auto page = open();
    EXPECT_EQ(cardNames(), (std::vector<std::string>{"com.example.NotInstalled", "Slack", "text editor"}));
    EXPECT_FALSE(DashboardPage::shown(page->item("stylesEmptyState")));
    page->windowPicture("dashboard-styles.png");
    EXPECT_EQ(warnings_.take(), std::vector<std::string>{});
}

TEST_F(DashboardStylesViewTest, TypingInACardSavesAndAChangeMadeElsewhereShowsInTheCard) {
    withSampleStyles();
    auto page = open();
    QQuickItem* card = page->item(("styleCard_" + kSlackApp).c_str());
    ASSERT_NE(card, nullptr);
    QQuickItem* field = page->item("styleInstructionField", card);
    press(*page, field);
    page->pressKey(Qt::Key_End, Qt::ControlModifier);
    type(*page, " Thanks");
    EXPECT_EQ(store().instruction(kSlackApp), "Casual and concise. Skip the greeting. Thanks");

    store().setInstruction("Changed in another window.", kSlackApp);
    page->settle();
    EXPECT_EQ(field->property("text").toString(), "Changed in another window.");
    type(*page, "!");
    EXPECT_NE(field->property("text").toString(), "Changed in another window.");
    EXPECT_EQ(store().instruction(kSlackApp), field->property("text").toString().toStdString())
        << "keeps saving over what it now shows";
}

TEST_F(DashboardStylesViewTest, AddingOffersTheFirstAppWithoutAStyleAndAsksBeforeReplacingOne) {
    withSampleStyles();
    auto page = open();
    press(*page, page->item("addStyleButton"));
    ASSERT_TRUE(model_->property("sheetOpen").toBool());
    EXPECT_EQ(model_->property("pickerEntries").toStringList().value(0), "Thunderbird") << "Slack already has a style";
    EXPECT_EQ(model_->property("sheetInstruction").toString().toStdString(),
              WritingStyleStore::suggestedPlaceholder(kMailApp));
    page->windowPicture("dashboard-styles-add.png");
    press(*page, page->item("styleSaveButton"));
    EXPECT_FALSE(model_->property("sheetOpen").toBool());
    EXPECT_EQ(store().instruction(kMailApp), WritingStyleStore::suggestedPlaceholder(kMailApp));
    EXPECT_EQ(cardNames().size(), 4u);

    // Another app that already has a style: nothing replaced without a yes.
    press(*page, page->item("addStyleButton"));
    const int other = model_->property("pickerEntries").toStringList().size() - 1;
    QMetaObject::invokeMethod(model_, "pick", Q_ARG(int, other));
    page->settle();
    QQuickItem* idField = page->item("styleBundleIDField");
    ASSERT_TRUE(DashboardPage::shown(idField));
    press(*page, idField);
    type(*page, QString::fromStdString(kEditorApp));
    press(*page, page->item("styleSheetInstructionField"));
    type(*page, "Bullet points.");
    press(*page, page->item("styleSaveButton"));
    EXPECT_TRUE(model_->property("overwriteRequested").toBool());
    EXPECT_EQ(store().instruction(kEditorApp), "Plain sentences, no Markdown, one idea per paragraph.");
    page->windowPicture("dashboard-styles-overwrite.png");
    press(*page, page->item("confirmButton", page->item("overwriteStyleDialog")));
    EXPECT_EQ(store().instruction(kEditorApp), "Bullet points.");
    EXPECT_FALSE(model_->property("sheetOpen").toBool());
    EXPECT_EQ(cardNames().size(), 4u) << "no second card";
    QQuickItem* card = page->item(("styleCard_" + kEditorApp).c_str());
    EXPECT_EQ(page->item("styleInstructionField", card)->property("text").toString(), "Bullet points.");
}

// Another app is one of the installed applications, chosen by name and stored by its desktop file ID;
// one without an entry can still be typed in.
TEST_F(DashboardStylesViewTest, AnotherAppIsChosenAmongTheInstalledOnes) {
    f_.installedApplications["org.kde.kate"] = {"Kate", std::nullopt};
    f_.installedApplications["libreoffice-writer"] = {"LibreOffice Writer", std::nullopt};
    f_.installedApplications[kEditorApp] = {"Text Editor", std::nullopt};
    auto page = open();
    press(*page, page->item("addStyleButton"));
    const int other = model_->property("pickerEntries").toStringList().size() - 1;
    QMetaObject::invokeMethod(model_, "pick", Q_ARG(int, other));
    page->settle();
    EXPECT_EQ(model_->property("installedEntries").toStringList(),
              (QStringList{"Kate", "LibreOffice Writer", "Text Editor"}));
    EXPECT_EQ(model_->property("installedIndex").toInt(), -1);
    QQuickItem* picker = page->item("styleInstalledAppPicker");
    ASSERT_TRUE(DashboardPage::shown(picker));
    EXPECT_EQ(picker->property("displayText").toString(), "Choose an application\u2026");
    EXPECT_EQ(page->item("styleBundleIDField")->property("placeholderText").toString(),
              "org.gnome.TextEditor");
    page->windowPicture("dashboard-styles-other-app.png");

    QMetaObject::invokeMethod(model_, "pickInstalled", Q_ARG(int, 1));
    page->settle();
    EXPECT_EQ(model_->property("customBundleID").toString(), "libreoffice-writer");
    EXPECT_EQ(picker->property("displayText").toString(), "LibreOffice Writer");
    press(*page, page->item("styleSheetInstructionField"));
    type(*page, "Formal.");
    press(*page, page->item("styleSaveButton"));
    EXPECT_FALSE(model_->property("sheetOpen").toBool());
    EXPECT_EQ(store().instruction("libreoffice-writer"), "Formal.");
    EXPECT_EQ(cardNames(), std::vector<std::string>{"LibreOffice Writer"});
}

TEST_F(DashboardStylesViewTest, TheKeyboardReachesEveryCardAndEscapeClosesTheSheet) {
    withSampleStyles();
    auto page = open();
    page->item("addStyleButton")->forceActiveFocus(Qt::TabFocusReason);
    int deletes = 0, fields = 0;
    for (int i = 0; i < 6; ++i) {
        page->pressKey(Qt::Key_Tab);
        const QString name = page->view().activeFocusItem() ? page->view().activeFocusItem()->objectName() : "";
        deletes += name == "deleteStyleButton";
        fields += name == "styleInstructionField";
    }
    EXPECT_EQ(deletes, 3);
    EXPECT_EQ(fields, 3);

    page->item("addStyleButton")->forceActiveFocus(Qt::TabFocusReason);
    page->pressKey(Qt::Key_Return);
    EXPECT_TRUE(model_->property("sheetOpen").toBool());
    page->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(model_->property("sheetOpen").toBool());
    EXPECT_EQ(cardNames().size(), 3u);
}

TEST_F(DashboardStylesViewTest, DeletingAsksFirst) {
    withSampleStyles();
    auto page = open();
    QQuickItem* card = page->item(("styleCard_" + kSlackApp).c_str());
    press(*page, page->item("deleteStyleButton", card));
    EXPECT_TRUE(model_->property("deleteRequested").toBool());
    EXPECT_TRUE(store().instruction(kSlackApp).has_value());
    page->pressKey(Qt::Key_Escape);
    EXPECT_FALSE(model_->property("deleteRequested").toBool());
    EXPECT_TRUE(store().instruction(kSlackApp).has_value());

    press(*page, page->item("deleteStyleButton", page->item(("styleCard_" + kSlackApp).c_str())));
    press(*page, page->item("confirmButton"));
    EXPECT_FALSE(store().instruction(kSlackApp).has_value());
    EXPECT_EQ(cardNames(), (std::vector<std::string>{"com.example.NotInstalled", "text editor"}));
}

} // namespace
} // namespace talvora
