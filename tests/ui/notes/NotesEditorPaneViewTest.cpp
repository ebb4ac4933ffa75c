#include "ui/notes/NotesEditorPaneModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

const char* kSampleNotes = "# Design review\n"
                           "We went through the **new export flow** and the *draft* release plan.\n"
                           "\n"
                           "## Key points\n"
                           "- Export keeps the ~~old~~ file names\n"
                           "- Reviews move to **Thursdays**\n"
                           "\n"
                           "## Action items\n"
                           "1. Dana writes the release notes\n"
                           "2. Sam checks the *installer* on older systems";

// The pane as the notes tab places it, in a window of the test display, recording what it reports.
class NotesEditorPaneViewTest : public ::testing::Test {
protected:
    NotesEditorPaneViewTest() { registerNotesEditorQmlType(); }
    void TearDown() override {
        std::vector<std::string> all = warnings_.take();
        std::erase_if(all, [](const std::string& w) { return w.starts_with("This plugin does not support"); });
        EXPECT_EQ(all, std::vector<std::string>{});
    }

    void show(const char* markdown, QSize size = QSize(640, 460)) {
        view_ = std::make_unique<QQuickView>();
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(view_->engine());
        component.setData(R"(
import QtQuick
import "../kit"
Rectangle {
    id: host
    color: Theme.windowBackground
    property string markdown
    property int revision
    property bool editable: true
    property string lastMarkdown
    property int editCount
    NotesEditorPane {
        objectName: "pane"
        anchors.fill: parent
        anchors.margins: 20
        markdown: host.markdown
        revision: host.revision
        editable: host.editable
        onEdited: md => { host.lastMarkdown = md; host.editCount++; }
    }
})",
                          QUrl(QStringLiteral("qrc:/ui/notes/NotesEditorPaneTestHost.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        QVariantMap properties{{QStringLiteral("markdown"), QString::fromUtf8(markdown)}};
        root_ = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        ASSERT_NE(root_, nullptr);
        view_->setContent(QUrl(), nullptr, root_);
        view_->resize(size);
        view_->show();
        view_->requestActivate();
        ASSERT_TRUE(processEventsUntil([&] { return view_->isExposed(); }));
        processEventsUntil([&] { return view_->isActive(); }, std::chrono::seconds(2));
        area_ = findNamedItem(root_, QStringLiteral("notesTextArea"));
        ASSERT_NE(area_, nullptr);
    }

    std::string lastMarkdown() const { return root_->property("lastMarkdown").toString().toStdString(); }
    int editCount() const { return root_->property("editCount").toInt(); }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(view_.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(view_.get(), &release);
    }
    void type(const QString& text) {
        for (QChar c : text) {
            int code = c.unicode();
            if (c.isLetter()) code = Qt::Key_A + (c.toUpper().unicode() - u'A');
            key(code, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
        }
    }
    void click(QQuickItem* item, QPointF at) { testing::sendClick(view_.get(), item->mapToScene(at)); }
    void click(QQuickItem* item) { click(item, QPointF(item->width() / 2, item->height() / 2)); }
    // Clicks into the notes and puts the caret at the very end.
    void focusNotesEnd() {
        click(area_, QPointF(area_->width() / 2, 20));
        ASSERT_TRUE(area_->hasActiveFocus());
        key(Qt::Key_End, Qt::ControlModifier);
    }
    QQuickItem* toolbarButton(const QString& help) {
        QQuickItem* row = findNamedItem(root_, QStringLiteral("notesToolbarButtons"));
        for (QQuickItem* item : row->childItems())
            if (item->property("help").toString() == help) return item;
        ADD_FAILURE() << "no button " << help.toStdString();
        return row;
    }

    testing::QtWarnings warnings_;
    std::unique_ptr<QQuickView> view_;
    QQuickItem* root_ = nullptr;
    QQuickItem* area_ = nullptr;
};

TEST_F(NotesEditorPaneViewTest, ShowsTheNotesUnderTheToolbar) {
    show(kSampleNotes);
    EXPECT_EQ(editCount(), 0);

    // Ten items in order: three text styles, a divider, three block styles, a divider, two lists.
    QQuickItem* row = findNamedItem(root_, QStringLiteral("notesToolbarButtons"));
    ASSERT_NE(row, nullptr);
    std::vector<std::string> items;
    for (QQuickItem* item : row->childItems()) {
        const QString help = item->property("help").toString();
        items.push_back(help.isEmpty() ? "|" : help.toStdString());
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Bold", "Italic", "Strikethrough", "|", "Heading 1", "Heading 2",
                                               "Body text", "|", "Bulleted list", "Numbered list"}));
    for (QQuickItem* item : row->childItems())
        if (!item->property("help").toString().isEmpty()) {
            EXPECT_EQ(item->width(), 26);
            EXPECT_EQ(item->height(), 22);
        }

    testing::saveViewPicture(*view_, "notes-editor-pane.png");

    // A click anywhere in the editor, below the text too, goes into the notes.
    QQuickItem* flickable = area_->parentItem()->parentItem();
    click(flickable, QPointF(flickable->width() / 2, flickable->height() - 8));
    EXPECT_TRUE(area_->hasActiveFocus());
    EXPECT_EQ(area_->property("cursorPosition").toInt(), area_->property("length").toInt());
}

TEST_F(NotesEditorPaneViewTest, TypingAndTheBoldButtonWithRealKeys) {
    show("");
    focusNotesEnd();
    type("Hello ");
    EXPECT_EQ(lastMarkdown(), "Hello ");
    click(toolbarButton("Bold"));
    EXPECT_TRUE(area_->hasActiveFocus()) << "the toolbar leaves the keyboard with the notes";
    type("world");
    EXPECT_EQ(lastMarkdown(), "Hello **world**");
    EXPECT_EQ(editCount(), 11);

    // Bold off over the selected word is one step that the undo keys take back and forth.
    for (int i = 0; i < 5; ++i) key(Qt::Key_Left, Qt::ShiftModifier);
    click(toolbarButton("Bold"));
    EXPECT_EQ(lastMarkdown(), "Hello world");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lastMarkdown(), "Hello **world**");
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(lastMarkdown(), "Hello world");
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lastMarkdown(), "Hello ");

    testing::saveViewPicture(*view_, "notes-editor-pane-typed.png");
}

TEST_F(NotesEditorPaneViewTest, ReturnAfterAHeadingWithRealKeys) {
    show("# Title\n- item");
    focusNotesEnd();
    key(Qt::Key_Return);
    type("next");
    EXPECT_EQ(lastMarkdown(), "# Title\n- item\n- next");

    key(Qt::Key_Home, Qt::ControlModifier);
    key(Qt::Key_End);
    key(Qt::Key_Return);
    type("body");
    EXPECT_EQ(lastMarkdown(), "# Title\nbody\n- item\n- next");
}

TEST_F(NotesEditorPaneViewTest, ReloadsOnANewRevisionAndStopsTypingWhenNotEditable) {
    show("first");
    focusNotesEnd();
    root_->setProperty("markdown", QStringLiteral("## Second"));
    type("!");
    EXPECT_EQ(lastMarkdown(), "first!");

    root_->setProperty("revision", 1);
    EXPECT_EQ(editCount(), 1);
    EXPECT_EQ(area_->property("length").toInt(), 6);

    root_->setProperty("editable", false);
    type("x");
    key(Qt::Key_Return);
    EXPECT_EQ(editCount(), 1);
    root_->setProperty("editable", true);
    type("x");
    EXPECT_EQ(lastMarkdown(), "## Secondx");
}

TEST_F(NotesEditorPaneViewTest, ACommandKeepsTheNotesScrolledWhereTheyWere) {
    std::string longNotes = "# Long meeting";
    for (int i = 1; i <= 60; ++i) longNotes += "\nLine " + std::to_string(i) + " of the notes";
    show(longNotes.c_str());
    focusNotesEnd();
    auto* flickable = area_->parentItem()->parentItem();
    ASSERT_TRUE(flickable->inherits("QQuickFlickable"));
    ASSERT_TRUE(processEventsUntil([&] { return flickable->property("contentY").toDouble() > 100; }))
        << "the caret at the end is scrolled into view";
    const double scrolled = flickable->property("contentY").toDouble();

    key(Qt::Key_Home, Qt::ShiftModifier);
    click(toolbarButton("Bold"));
    EXPECT_TRUE(lastMarkdown().ends_with("\n**Line 60 of the notes**")) << lastMarkdown();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_NEAR(flickable->property("contentY").toDouble(), scrolled, 1);
}

} // namespace
} // namespace talvora
