#include "services/ReleaseNotes.h"
#include "ui/settings/ReleaseNotesModel.h"

#include "support/qt/QtTestSupport.h"
#include "support/qt/ViewPictures.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

namespace talvora {
namespace {

using testing::findNamedItem;
using testing::processEventsUntil;

const char* kSampleReleaseNotes =
    "## What's New\n"
    "**Faster start:** the speech model loads in the background while you speak.\n"
    "\n"
    "### Fixes\n"
    "- The overlay no longer flickers on **multi-monitor** setups\n"
    "  - Dictation into terminals keeps   its spacing, and a very long bullet wraps onto a second line "
    "under its own text rather than under the bullet\n"
    "- Unpaired **markers stay as written\n"
    "#### Not a heading, *not emphasis*, `not code` & <not html>\n"
    "\n"
    "    Indented text keeps its leading spaces.\n"
    "\n"
    "## 1.4.2\n"
    "- Smaller download\n";

ReleaseNotesWindowContent sample() {
    return ReleaseNotesWindowContent{"What's New in Talvora v1.5.0", "Release notes from the release page.",
                                     release_notes::render(kSampleReleaseNotes), true};
}

TEST(ReleaseNotesModelTest, RowsCarryKindMarkerAndEscapedStyledText) {
    ReleaseNotesModel model(sample());
    ASSERT_EQ(model.rowCount(), 14);
    auto row = [&model](int r, int role) { return model.data(model.index(r), role).toString(); };
    EXPECT_EQ(row(0, ReleaseNotesModel::KindRole), "heading2");
    EXPECT_EQ(row(1, ReleaseNotesModel::StyledTextRole),
              "<b>Faster start:</b> the speech model loads in the background while you speak.");
    EXPECT_EQ(row(4, ReleaseNotesModel::KindRole), "bullet");
    EXPECT_EQ(row(4, ReleaseNotesModel::MarkerRole), QString::fromUtf8("\u2022 "));
    EXPECT_EQ(row(7, ReleaseNotesModel::KindRole), "text");
    EXPECT_EQ(row(7, ReleaseNotesModel::StyledTextRole),
              "#### Not a heading, *not emphasis*, `not code` &amp; &lt;not html&gt;");
    EXPECT_EQ(row(9, ReleaseNotesModel::StyledTextRole),
              "&nbsp;&nbsp;&nbsp;&nbsp;Indented text keeps its leading spaces.");
    EXPECT_EQ(row(13, ReleaseNotesModel::StyledTextRole), ""); // after the final line break
    EXPECT_EQ(ReleaseNotesModel::styledText({{"a  b", false}, {"<c>", true}}), "a &nbsp;b<b>&lt;c&gt;</b>");

    int chosen = -2;
    QObject::connect(&model, &ReleaseNotesModel::chosen, [&chosen](int button) { chosen = button; });
    model.choose(1);
    EXPECT_EQ(chosen, 1);
}

TEST(ReleaseNotesViewTest, ShowsTheNotesInAScrollingBoxWithItsButtons) {
    testing::QtWarnings warnings;
    for (bool offersWebPage : {true, false}) {
        SCOPED_TRACE(offersWebPage);
        auto content = sample();
        content.offersWebPage = offersWebPage;
        ReleaseNotesModel model(content);
        int chosen = -2;
        QObject::connect(&model, &ReleaseNotesModel::chosen, [&chosen](int button) { chosen = button; });
        QQuickView view;
        view.rootContext()->setContextProperty("releaseNotes", &model);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl("qrc:/ui/settings/ReleaseNotesWindow.qml"));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(processEventsUntil([&] { return view.isExposed(); }));
        QQuickItem* root = view.rootObject();
        EXPECT_EQ(findNamedItem(root, "releaseNotesTitle")->property("text").toString(),
                  "What's New in Talvora v1.5.0");
        QQuickItem* box = findNamedItem(root, "releaseNotesBox");
        ASSERT_NE(box, nullptr);
        EXPECT_GE(box->width(), 520);
        EXPECT_GE(box->height(), 280);
        QQuickItem* open = findNamedItem(root, "openWebPageButton");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->isVisible(), offersWebPage);
        if (offersWebPage) {
            testing::saveViewPicture(view, "release-notes-window.png");
            QMetaObject::invokeMethod(open, "clicked");
            EXPECT_EQ(chosen, 1);
        }
        QMetaObject::invokeMethod(findNamedItem(root, "releaseNotesOkButton"), "clicked");
        EXPECT_EQ(chosen, 0);
    }
    EXPECT_EQ(warnings.take(), std::vector<std::string>{});
}

} // namespace
} // namespace talvora
