#include "foundation/Files.h"
#include "postprocessing/DictionaryStore.h"
#include "postprocessing/SnippetStore.h"
#include "ui/dashboard/DashboardDictionaryModel.h"
#include "ui/dashboard/DashboardPageTestSupport.h"
#include "ui/dashboard/DashboardSnippetsModel.h"
#include "ui/dashboard/KeyedListModel.h"
#include "ui/dashboard/ListsTestSupport.h"
#include "ui/support/WindowServicesFixture.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQuickItem>

#include <fstream>

#include <sys/stat.h>

namespace talvora {
namespace {

using testing::DashboardPage;
using testing::dictionaryEntry;
using testing::snippet;
using EntryStatus = DictionaryEntry::Status;

// ---- The list model the pages' lists read ----

TEST(KeyedListModelTest, TellsTheViewWhatChangedSoItKeepsItsPlace) {
    KeyedListModel model({"key", "label"});
    struct Signals {
        int reset = 0, inserted = 0, removed = 0, moved = 0, changed = 0;
    } seen;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++seen.reset; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++seen.inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++seen.removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { ++seen.moved; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++seen.changed; });
    const auto rows = [](std::initializer_list<const char*> keys, const char* changedKey = "") {
        std::vector<KeyedListModel::Row> out;
        for (const char* key : keys)
            out.push_back({QString::fromLatin1(key), QString::fromLatin1(key) + (qstrcmp(key, changedKey) ? "" : "!")});
        return out;
    };
    const auto keys = [&model] {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) out << model.value(i, "key").toString();
        return out.join(",");
    };

    struct Step {
        const char* what;
        std::vector<KeyedListModel::Row> rows;
        Signals expected;
    };
    const std::vector<Step> steps{
        {"first fill", rows({"a", "b", "c", "d"}), {1, 0, 0, 0, 0}},
        {"same rows", rows({"a", "b", "c", "d"}), {1, 0, 0, 0, 0}},
        {"one value", rows({"a", "b", "c", "d"}, "c"), {1, 0, 0, 0, 1}},
        {"moved up (starred)", rows({"c", "a", "b", "d"}, "c"), {1, 0, 0, 1, 1}},
        {"moved down", rows({"a", "b", "c", "d"}, "c"), {1, 0, 0, 2, 1}},
        {"removed", rows({"a", "c", "d"}, "c"), {1, 0, 1, 2, 1}},
        {"added", rows({"a", "c", "e", "d"}, "c"), {1, 1, 1, 2, 1}},
        {"reordered", rows({"d", "e", "c", "a"}, "c"), {2, 1, 1, 2, 1}},
        {"emptied", rows({}), {3, 1, 1, 2, 1}},
    };
    for (const auto& step : steps) {
        model.setRows(step.rows);
        QStringList expectedKeys;
        for (const auto& row : step.rows) expectedKeys << row.value(0).toString();
        EXPECT_EQ(keys(), expectedKeys.join(",")) << step.what;
        EXPECT_EQ(seen.reset, step.expected.reset) << step.what;
        EXPECT_EQ(seen.inserted, step.expected.inserted) << step.what;
        EXPECT_EQ(seen.removed, step.expected.removed) << step.what;
        EXPECT_EQ(seen.moved, step.expected.moved) << step.what;
        EXPECT_EQ(seen.changed, step.expected.changed) << step.what;
    }
}

// ---- Backup texts ----

TEST(BackupTransferTest, SummariesCountWhatWasAddedAndWhatWasAlreadyHere) {
    using Summary = BackupArchive::MergeSummary;
    struct Case {
        Summary words, snippets;
        std::string text;
    };
    const std::vector<Case> cases{
        {{0, 0}, {0, 0}, "That backup was empty."},
        {{0, 4}, {0, 1}, "Nothing new \u2014 all 5 of those are already on this computer."},
        {{3, 0}, {1, 0}, "Added 3 words and 1 snippet."},
        {{3, 1}, {1, 1}, "Added 3 words and 1 snippet. 2 already here."},
        {{1, 0}, {0, 0}, "Added 1 word."},
        {{0, 0}, {2, 3}, "Added 2 snippets. 3 already here."},
    };
    for (const auto& c : cases) EXPECT_EQ(BackupTransfer::summary(c.words, c.snippets), c.text);
    EXPECT_EQ(BackupTransfer::exportedText(12, 1), "Exported 12 words and 1 snippet.");
    EXPECT_EQ(BackupTransfer::exportedText(0, 0), "Exported 0 words and 0 snippets.");
    EXPECT_EQ(BackupTransfer::exportedText(1, 2), "Exported 1 word and 2 snippets.");
}

TEST(BackupTransferTest, AFileThatCannotBeWrittenIsReportedAndAnExistingOneIsReplacedWhole) {
    testing::WindowServicesFixture f;
    const auto& snippets = f.app.dictation.snippets.snippets();
    testing::TempDir folder;
    auto failed = BackupTransfer::write(folder / "missing" / "b.talvorabackup", {}, snippets, Date{0});
    EXPECT_TRUE(failed.failed);
    EXPECT_THAT(failed.message, ::testing::StartsWith("Couldn't write that file. "));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    std::ofstream(folder / "b.talvorabackup") << std::string(100000, 'x');
    auto written = BackupTransfer::write(folder / "b.talvorabackup", {}, snippets, Date{0});
    EXPECT_FALSE(written.failed);
    auto decoded = BackupArchive::decode(*files::read(folder / "b.talvorabackup"), Date{0});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->snippets.size(), snippets.size());
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

// ---- The pages offscreen ----

class ListsPageTest : public ::testing::Test {
protected:
    ListsPageTest() {
        // Start from empty stores: the snippet store seeds its starters.
        for (const auto& s : std::vector<Snippet>(snippets().snippets())) snippets().deleteSnippet(s.id);
    }

    DictionaryStore& dictionary() { return f_.app.dictation.dictionary; }
    SnippetStore& snippets() { return f_.app.dictation.snippets; }
    const DictionaryEntry* entry(const std::string& term) {
        for (const auto& e : dictionary().entries())
            if (e.term == term) return &e;
        return nullptr;
    }
    const Snippet* findSnippet(const std::string& trigger) {
        for (const auto& s : snippets().snippets())
            if (s.trigger == trigger) return &s;
        return nullptr;
    }
    // The rows of the page's list as laid out now (the list lays out changes once a frame otherwise).
    static std::vector<QQuickItem*> rows(DashboardPage& page, const char* rowName) {
        for (const char* list : {"dictionaryList", "snippetsList"})
            if (QQuickItem* view = page.item(list)) QMetaObject::invokeMethod(view, "forceLayout");
        std::vector<QQuickItem*> shown;
        for (QQuickItem* row : page.all(rowName)) {
            // A removed row can linger until it is deleted, with no index.
            if (DashboardPage::shown(row) && row->property("index").toInt() >= 0) shown.push_back(row);
        }
        return shown;
    }
    // The row whose label named `labelName` reads `text`.
    static QQuickItem* rowWith(DashboardPage& page, const char* rowName, const char* labelName, const QString& text) {
        for (QQuickItem* row : rows(page, rowName))
            if (QQuickItem* label = page.item(labelName, row); label && label->property("text").toString() == text)
                return row;
        return nullptr;
    }
    static QStringList texts(DashboardPage& page, const char* rowName, const char* labelName) {
        std::vector<QQuickItem*> rows = ListsPageTest::rows(page, rowName);
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        QStringList out;
        for (QQuickItem* row : rows)
            if (DashboardPage::shown(row)) out << page.item(labelName, row)->property("text").toString();
        return out;
    }
    // Real key presses carrying their text, as a keyboard types them.
    static void type(DashboardPage& page, const QString& text) {
        for (QChar c : text) {
            const int key = c == QLatin1Char('\n') ? int(Qt::Key_Return) : int(c.toUpper().unicode());
            const QString keyText = c == QLatin1Char('\n') ? QStringLiteral("\r") : QString(c);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, keyText);
            QCoreApplication::sendEvent(&page.view(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, keyText);
            QCoreApplication::sendEvent(&page.view(), &release);
        }
        page.settle();
    }
    static void selectAll(DashboardPage& page) { page.pressKey(Qt::Key_A, Qt::ControlModifier); }

    void seedDictionary() {
        dictionary().importEntries({dictionaryEntry("Kubernetes", EntryStatus::Active, false, 12),
                                    dictionaryEntry("Talvora", EntryStatus::Active, true, 0),
                                    dictionaryEntry("Nguyễn", EntryStatus::Active, false, 3),
                                    dictionaryEntry("PostgreSQL", EntryStatus::Suggested),
                                    dictionaryEntry("old term", EntryStatus::Rejected),
                                    dictionaryEntry("Zanzibar", EntryStatus::Active, false, 0, false),
                                    dictionaryEntry("acme widgets", EntryStatus::Active, false, 0)});
    }
    // Changed before now, in the order sig, standup, my address.
    void seedSnippets() {
        const double now = f_.app.main.wallNow().secondsSince1970;
        snippets().importSnippets(
            {snippet("my address", "12 Harbour Lane, Flat 3, Brighton BN1 1AA", now - 300),
             snippet("sig", "Best,\nAda Lovelace\nAnalytical Engines Ltd.", now - 100),
             snippet("standup", "Yesterday I worked on the importer; today I am finishing the review of the "
                                "backup format and pairing on the dashboard.",
                     now - 200, false)});
    }

    // Runs the main thread's work until `done` holds, waiting for what the backup worker hands back.
    bool waitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) f_.app.main.waitForPosted(5.0);
        return done();
    }
    bool finished(BackupControlsModel& backup) {
        return waitUntil([&backup] { return !backup.busy(); });
    }
    static BackupControlsModel& backupOf(DashboardPage& page, const char* pageModel) {
        return *qobject_cast<BackupControlsModel*>(page.model(pageModel)->property("backup").value<QObject*>());
    }
    int storeWrites() const { return storeWrites_; }

    testing::QtWarnings warnings_;
    testing::WindowServicesFixture f_;

private:
    int storeWrites_ = 0;
    Connection dictionaryWrites_ =
        f_.app.defaults.observe(dictionary().keys().storage, [this](const std::string&) { ++storeWrites_; });
    Connection snippetWrites_ =
        f_.app.defaults.observe(snippets().storageKey(), [this](const std::string&) { ++storeWrites_; });
};

TEST_F(ListsPageTest, APageShownAnewStartsWithEmptyFieldsNoMessageNoSheetAndNoBackupLine) {
    seedDictionary();
    seedSnippets();
    BackupControlsModel::Choosers cancelled{[](const std::string&) { return std::optional<std::filesystem::path>(); },
                                            [] { return std::optional<std::filesystem::path>("/nonexistent/backup"); }};
    const BackupTransfer transfer(dictionary(), snippets(), f_.app.main);
    auto now = [this] { return f_.app.main.wallNow(); };

    DashboardDictionaryModel words("Talvora", dictionary(), transfer, cancelled, now);
    words.setQuery("kub");
    words.setNewTerm("talvora");
    words.addTerm();
    static_cast<BackupControlsModel*>(words.backup())->importBackup();
    ASSERT_TRUE(finished(*static_cast<BackupControlsModel*>(words.backup())));
    ASSERT_EQ(words.entryList().count(), 1);
    ASSERT_FALSE(words.errorMessage().isEmpty());
    ASSERT_TRUE(static_cast<BackupControlsModel*>(words.backup())->hasStatus());
    words.appeared();
    EXPECT_EQ(words.query(), "");
    EXPECT_EQ(words.newTerm(), "");
    EXPECT_EQ(words.errorMessage(), "");
    EXPECT_EQ(words.entryList().count(), 6);
    EXPECT_FALSE(static_cast<BackupControlsModel*>(words.backup())->hasStatus());

    DashboardSnippetsModel snippetsPage("Talvora", snippets(), transfer, cancelled, now);
    snippetsPage.openNew();
    snippetsPage.saveEditor();
    ASSERT_TRUE(snippetsPage.editorOpen());
    ASSERT_FALSE(snippetsPage.editorError().isEmpty());
    snippetsPage.appeared();
    EXPECT_FALSE(snippetsPage.editorOpen());
    snippetsPage.openNew();
    EXPECT_EQ(snippetsPage.editorError(), "");
    EXPECT_EQ(snippetsPage.editorTitle(), "New Snippet");
    // An id no row has opens nothing.
    snippetsPage.closeEditor();
    snippetsPage.openEditor(QString::fromStdString(Uuid::random().string()));
    EXPECT_FALSE(snippetsPage.editorOpen());
}

TEST_F(ListsPageTest, DictionaryListsStarredThenUsedThenByTermAndEachRowActsOnItsEntry) {
    seedDictionary();
    DashboardPage page(f_.services(), "DashboardDictionaryView.qml");
    EXPECT_EQ(page.item("pageTitle")->property("text").toString(), "Dictionary");
    EXPECT_EQ(texts(page, "dictionaryRow", "dictionaryTerm"),
              QStringList({"Talvora", "Kubernetes", "Nguyễn", "acme widgets", "PostgreSQL", "Zanzibar"}));
    page.picture("dashboard-dictionary.png");

    // The badge and the accept button only on the suggestion.
    QQuickItem* suggestion = rowWith(page, "dictionaryRow", "dictionaryTerm", "PostgreSQL");
    QQuickItem* plain = rowWith(page, "dictionaryRow", "dictionaryTerm", "Kubernetes");
    ASSERT_TRUE(suggestion && plain);
    EXPECT_TRUE(DashboardPage::shown(page.item("dictionarySuggestedBadge", suggestion)));
    EXPECT_FALSE(DashboardPage::shown(page.item("dictionarySuggestedBadge", plain)));
    EXPECT_FALSE(DashboardPage::shown(page.item("dictionaryAcceptButton", plain)));
    page.click(page.item("dictionaryAcceptButton", suggestion));
    EXPECT_EQ(entry("PostgreSQL")->status, EntryStatus::Active);
    EXPECT_FALSE(DashboardPage::shown(page.item("dictionarySuggestedBadge", suggestion)));

    // Starring moves the entry into the starred group at the top.
    page.click(page.item("dictionaryStarButton", rowWith(page, "dictionaryRow", "dictionaryTerm", "acme widgets")));
    EXPECT_TRUE(entry("acme widgets")->starred);
    EXPECT_EQ(texts(page, "dictionaryRow", "dictionaryTerm").mid(0, 2), QStringList({"acme widgets", "Talvora"}));
    page.picture("dashboard-dictionary-starred.png");

    // Switching off keeps the row.
    page.click(page.item("dictionaryEnabledSwitch", rowWith(page, "dictionaryRow", "dictionaryTerm", "Kubernetes")));
    EXPECT_FALSE(entry("Kubernetes")->isEnabled);
    EXPECT_TRUE(rowWith(page, "dictionaryRow", "dictionaryTerm", "Kubernetes"));

    // Deleting asks first; cancelling keeps the entry, confirming removes it for good.
    page.click(page.item("dictionaryDeleteButton", rowWith(page, "dictionaryRow", "dictionaryTerm", "Zanzibar")));
    QQuickItem* confirm = page.item("confirmButton");
    ASSERT_TRUE(DashboardPage::shown(confirm));
    page.windowPicture("dashboard-dictionary-confirm-delete.png");
    page.pressKey(Qt::Key_Escape);
    EXPECT_NE(entry("Zanzibar"), nullptr);
    page.click(page.item("dictionaryDeleteButton", rowWith(page, "dictionaryRow", "dictionaryTerm", "Zanzibar")));
    page.click(page.item("confirmButton"));
    EXPECT_EQ(entry("Zanzibar"), nullptr);
    EXPECT_EQ(rowWith(page, "dictionaryRow", "dictionaryTerm", "Zanzibar"), nullptr);
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(ListsPageTest, DictionaryAddFieldTakesTypedTermsAndShowsWhyOneWasRefused) {
    seedDictionary();
    DashboardPage page(f_.services(), "DashboardDictionaryView.qml");
    QQuickItem* field = page.item("dictionaryAddField");
    QQuickItem* add = page.item("dictionaryAddButton");
    QQuickItem* error = page.item("dictionaryAddError");
    EXPECT_FALSE(add->isEnabled());

    page.click(field);
    type(page, "   ");
    EXPECT_FALSE(add->isEnabled());
    page.pressKey(Qt::Key_Return);
    EXPECT_FALSE(DashboardPage::shown(error));

    selectAll(page);
    type(page, "TALVORA\n");
    EXPECT_TRUE(DashboardPage::shown(error));
    EXPECT_EQ(error->property("text").toString(), "That word or phrase is already in your Dictionary.");
    EXPECT_EQ(field->property("text").toString(), "TALVORA");
    page.picture("dashboard-dictionary-add-error.png");

    selectAll(page);
    type(page, "  Ada   Lovelace ");
    EXPECT_TRUE(add->isEnabled());
    page.click(add);
    ASSERT_NE(entry("Ada Lovelace"), nullptr);
    EXPECT_EQ(field->property("text").toString(), "");
    EXPECT_FALSE(DashboardPage::shown(error));
    EXPECT_TRUE(rowWith(page, "dictionaryRow", "dictionaryTerm", "Ada Lovelace"));
}

TEST_F(ListsPageTest, DictionarySearchFiltersAndAnEmptyResultShowsTheEmptyState) {
    seedDictionary();
    DashboardPage page(f_.services(), "DashboardDictionaryView.qml");
    page.click(page.item("dictionarySearch"));
    type(page, "GR");
    EXPECT_EQ(texts(page, "dictionaryRow", "dictionaryTerm"), QStringList({"PostgreSQL"}));
    type(page, "xyz");
    EXPECT_TRUE(texts(page, "dictionaryRow", "dictionaryTerm").isEmpty());
    EXPECT_TRUE(DashboardPage::shown(page.item("dictionaryEmptyState")));
    page.picture("dashboard-dictionary-no-match.png");
}

TEST_F(ListsPageTest, AnEmptyOrAllRejectedDictionaryShowsTheEmptyState) {
    dictionary().importEntries({dictionaryEntry("gone", EntryStatus::Rejected)});
    DashboardPage page(f_.services(), "DashboardDictionaryView.qml");
    EXPECT_TRUE(rows(page, "dictionaryRow").empty());
    EXPECT_TRUE(DashboardPage::shown(page.item("dictionaryEmptyState")));
    EXPECT_TRUE(DashboardPage::shown(page.withText("No words yet")));
    page.picture("dashboard-dictionary-empty.png");
}

TEST_F(ListsPageTest, AThousandsLongDictionaryBuildsRowsOnlyForWhatIsOnScreen) {
    std::vector<DictionaryEntry> many;
    for (int i = 0; i < 5000; ++i) many.push_back(dictionaryEntry("term " + std::to_string(i)));
    dictionary().importEntries(many);
    DashboardPage page(f_.services(), "DashboardDictionaryView.qml");
    QObject* list = page.item("dictionaryList");
    EXPECT_EQ(list->property("count").toInt(), 5000);
    EXPECT_LT(page.all("dictionaryRow").size(), 60u);
}

TEST_F(ListsPageTest, SnippetsShowLatestChangeFirstOnOneLineEach) {
    seedSnippets();
    DashboardPage page(f_.services(), "DashboardSnippetsView.qml");
    EXPECT_EQ(page.item("pageTitle")->property("text").toString(), "Snippets");
    EXPECT_EQ(page.item("pageSubtitle")->property("text").toString(),
              "The stuff you shouldn't have to re-type. Say a trigger and Talvora Dev drops the text in.");
    EXPECT_EQ(texts(page, "snippetRow", "snippetTrigger"),
              QStringList({"\u201csig\u201d", "\u201cstandup\u201d", "\u201cmy address\u201d"}));
    QQuickItem* sig = rowWith(page, "snippetRow", "snippetTrigger", "\u201csig\u201d");
    QQuickItem* expansion = page.item("snippetExpansion", sig);
    EXPECT_EQ(expansion->property("lineCount").toInt(), 1);
    EXPECT_LT(expansion->height(), 20);
    page.picture("dashboard-snippets.png");

    // Switching a snippet moves it to the top.
    page.click(page.item("snippetEnabledSwitch", rowWith(page, "snippetRow", "snippetTrigger", "\u201cmy address\u201d")));
    EXPECT_FALSE(findSnippet("my address")->isEnabled);
    EXPECT_EQ(texts(page, "snippetRow", "snippetTrigger").front(), "\u201cmy address\u201d");

    // Deleting asks first.
    page.click(page.item("snippetDeleteButton", rowWith(page, "snippetRow", "snippetTrigger", "\u201cstandup\u201d")));
    ASSERT_NE(findSnippet("standup"), nullptr);
    page.click(page.item("confirmButton"));
    EXPECT_EQ(findSnippet("standup"), nullptr);
    EXPECT_EQ(texts(page, "snippetRow", "snippetTrigger").size(), 2);
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(ListsPageTest, AnEmptySnippetStoreShowsTheEmptyStateAndNoCard) {
    DashboardPage page(f_.services(), "DashboardSnippetsView.qml");
    EXPECT_TRUE(DashboardPage::shown(page.item("snippetsEmptyState")));
    EXPECT_TRUE(DashboardPage::shown(page.withText("No snippets yet")));
    EXPECT_TRUE(rows(page, "snippetRow").empty());
    page.picture("dashboard-snippets-empty.png");
}

TEST_F(ListsPageTest, EditingASnippetWithTheKeyboardStoresTheChange) {
    seedSnippets();
    DashboardPage page(f_.services(), "DashboardSnippetsView.qml", QSize(732, 620));
    page.click(page.item("snippetEditButton", rowWith(page, "snippetRow", "snippetTrigger", "\u201cmy address\u201d")));
    QQuickItem* sheet = page.item("snippetSheetTitle");
    ASSERT_TRUE(DashboardPage::shown(sheet));
    EXPECT_EQ(sheet->property("text").toString(), "Edit Snippet");
    QQuickItem* trigger = page.item("snippetTriggerField");
    QQuickItem* expansion = page.item("snippetExpansionField");
    EXPECT_EQ(trigger->property("text").toString(), "my address");
    EXPECT_TRUE(trigger->hasActiveFocus());

    selectAll(page);
    type(page, "home  address");
    page.pressKey(Qt::Key_Tab);
    EXPECT_TRUE(expansion->hasActiveFocus());
    selectAll(page);
    type(page, "7 Quay Street\nBristol");
    EXPECT_EQ(expansion->property("text").toString(), "7 Quay Street\nBristol");
    page.windowPicture("dashboard-snippets-sheet.png");
    // Tab leaves the text for the buttons: Cancel, then Save.
    page.pressKey(Qt::Key_Tab);
    page.pressKey(Qt::Key_Tab);
    EXPECT_TRUE(page.item("snippetSaveButton")->hasActiveFocus());
    page.pressKey(Qt::Key_Return);

    EXPECT_FALSE(DashboardPage::shown(page.item("snippetSheetTitle")));
    EXPECT_EQ(findSnippet("my address"), nullptr);
    const Snippet* saved = findSnippet("home address");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->expansion, "7 Quay Street\nBristol");
    EXPECT_EQ(snippets().snippets().size(), 3u);
    EXPECT_EQ(texts(page, "snippetRow", "snippetTrigger").front(), "\u201chome address\u201d");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(ListsPageTest, TheNewSnippetSheetShowsWhySaveFailedAndEscapeClosesItWithoutStoring) {
    seedSnippets();
    DashboardPage page(f_.services(), "DashboardSnippetsView.qml");
    page.click(page.item("snippetsAddButton"));
    ASSERT_TRUE(DashboardPage::shown(page.item("snippetSheetTitle")));
    EXPECT_EQ(page.item("snippetSheetTitle")->property("text").toString(), "New Snippet");
    EXPECT_EQ(page.item("snippetTriggerField")->property("text").toString(), "");
    EXPECT_EQ(page.item("snippetExpansionField")->property("text").toString(), "");

    page.pressKey(Qt::Key_Return); // Save from the trigger field
    QQuickItem* error = page.item("snippetSheetError");
    ASSERT_TRUE(DashboardPage::shown(error));
    EXPECT_EQ(error->property("text").toString(), "Enter a trigger phrase.");

    type(page, "SIG");
    page.click(page.item("snippetExpansionField"));
    type(page, "Cheers");
    page.click(page.item("snippetSaveButton"));
    EXPECT_EQ(error->property("text").toString(), "A snippet with that trigger already exists.");
    EXPECT_EQ(page.item("snippetTriggerField")->property("text").toString(), "SIG");
    page.windowPicture("dashboard-snippets-sheet-error.png");

    page.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(DashboardPage::shown(page.item("snippetSheetTitle")));
    EXPECT_EQ(snippets().snippets().size(), 3u);
    EXPECT_EQ(findSnippet("sig")->expansion, "Best,\nAda Lovelace\nAnalytical Engines Ltd.");

    // A new sheet starts clean.
    page.click(page.item("snippetsAddButton"));
    EXPECT_FALSE(DashboardPage::shown(page.item("snippetSheetError")));
    EXPECT_EQ(page.item("snippetTriggerField")->property("text").toString(), "");
    page.click(page.item("snippetCancelButton"));
    EXPECT_FALSE(DashboardPage::shown(page.item("snippetSheetTitle")));
}

TEST_F(ListsPageTest, BackupButtonsWriteAFileAndAddABackupsNewItems) {
    seedDictionary();
    seedSnippets();
    testing::TempDir folder;
    std::optional<std::filesystem::path> destination = folder / "mine.talvorabackup";
    std::optional<std::filesystem::path> toImport;
    std::string proposedName;
    WindowServices services = f_.services();
    services.chooseBackupDestination = [&](const std::string& proposed) {
        proposedName = proposed;
        return destination;
    };
    services.chooseBackupToImport = [&] { return toImport; };
    DashboardPage page(services, "DashboardSnippetsView.qml");
    BackupControlsModel& backup = backupOf(page, "dashboardSnippets");
    QQuickItem* status = page.item("backupStatus");
    QQuickItem* exportButton = page.item("backupExportButton");
    QQuickItem* importButton = page.item("backupImportButton");
    EXPECT_FALSE(DashboardPage::shown(status));
    page.picture("dashboard-snippets-backup-idle.png");

    // The buttons rest while the file is written; the result comes when it is done.
    page.click(exportButton);
    EXPECT_THAT(proposedName, ::testing::MatchesRegex("Talvora-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.talvorabackup"));
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_FALSE(importButton->isEnabled());
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_TRUE(exportButton->isEnabled());
    EXPECT_TRUE(importButton->isEnabled());
    ASSERT_TRUE(std::filesystem::exists(*destination));
    EXPECT_EQ(status->property("text").toString(), "Exported 7 words and 3 snippets.");

    // The same file again adds nothing.
    toImport = destination;
    const int writesBefore = storeWrites();
    page.click(importButton);
    EXPECT_FALSE(importButton->isEnabled());
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_EQ(status->property("text").toString(), "Nothing new \u2014 all 10 of those are already on this computer.");
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#6e6e73"));
    EXPECT_EQ(storeWrites(), writesBefore);

    // New items are added; what is already here is counted.
    std::vector<Snippet> more{snippet("sig", "x", 1), snippet("new one", "y", 2)};
    std::ofstream(folder / "more.talvorabackup")
        << BackupArchive::encode({dictionaryEntry("Talvora"), dictionaryEntry("Brand New")}, more, Date{0});
    toImport = folder / "more.talvorabackup";
    page.click(importButton);
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_EQ(status->property("text").toString(), "Added 1 word and 1 snippet. 2 already here.");
    EXPECT_NE(findSnippet("new one"), nullptr);
    EXPECT_NE(entry("Brand New"), nullptr);
    EXPECT_TRUE(rowWith(page, "snippetRow", "snippetTrigger", "\u201cnew one\u201d"));
    page.picture("dashboard-snippets-backup-ok.png");

    // A file that is no backup leaves both stores alone and says so in red.
    std::ofstream(folder / "notes.txt") << "shopping list";
    toImport = folder / "notes.txt";
    const auto entriesBefore = dictionary().entries();
    page.click(importButton);
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_EQ(status->property("text").toString(),
              "That file couldn't be read. It may be damaged or not a Talvora backup.");
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#e5372c"));
    EXPECT_EQ(dictionary().entries(), entriesBefore);
    page.picture("dashboard-snippets-backup-failed.png");

    // A cancelled dialog, either one, leaves the line as it is.
    toImport.reset();
    destination.reset();
    page.click(importButton);
    EXPECT_FALSE(backup.busy());
    page.click(exportButton);
    EXPECT_FALSE(backup.busy());
    EXPECT_EQ(status->property("text").toString(),
              "That file couldn't be read. It may be damaged or not a Talvora backup.");
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

TEST_F(ListsPageTest, DictionaryPageBackupRowShowsItsResultBelowTheSearchField) {
    seedDictionary();
    seedSnippets();
    testing::TempDir folder;
    std::optional<std::filesystem::path> toImport;
    WindowServices services = f_.services();
    services.chooseBackupDestination = [&](const std::string&) {
        return std::optional<std::filesystem::path>(folder / "words.talvorabackup");
    };
    services.chooseBackupToImport = [&] { return toImport; };
    DashboardPage page(services, "DashboardDictionaryView.qml");
    BackupControlsModel& backup = backupOf(page, "dashboardDictionary");
    QQuickItem* status = page.item("backupStatus");
    QQuickItem* search = page.item("dictionarySearch");
    EXPECT_FALSE(DashboardPage::shown(status));
    EXPECT_GT(page.item("backupImportButton")->mapToScene({0, 0}).y(), search->mapToScene({0, 0}).y());
    page.picture("dashboard-dictionary-backup-idle.png");

    page.click(page.item("backupExportButton"));
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_EQ(status->property("text").toString(), "Exported 7 words and 3 snippets.");
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#6e6e73"));
    page.picture("dashboard-dictionary-backup-ok.png");

    // The snippets page has its own line.
    EXPECT_FALSE(backupOf(page, "dashboardSnippets").hasStatus());

    std::ofstream(folder / "newer.talvorabackup")
        << R"({"format":"talvora.backup","version":2,"exportedAt":"2026-03-01T10:00:00Z","dictionary":[],"snippets":[]})";
    toImport = folder / "newer.talvorabackup";
    page.click(page.item("backupImportButton"));
    ASSERT_TRUE(finished(backup));
    page.settle();
    EXPECT_EQ(status->property("text").toString(),
              "This backup was made by a newer version of Talvora (format 2). Update Talvora and try again.");
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#e5372c"));
    page.picture("dashboard-dictionary-backup-failed.png");

    // Success after the failure replaces the line again.
    toImport = folder / "words.talvorabackup";
    page.click(page.item("backupImportButton"));
    ASSERT_TRUE(finished(backup));
    EXPECT_EQ(backup.statusText(), "Nothing new \u2014 all 10 of those are already on this computer.");
    EXPECT_FALSE(backup.statusFailed());
    EXPECT_THAT(warnings_.take(), ::testing::IsEmpty());
}

// The worker reads and merges; the stores change on the main thread, after a change the user made
// meanwhile, and even when the page has gone.
TEST_F(ListsPageTest, AnImportRunsOnTheWorkerAndASecondClickWhileItRunsDoesNothing) {
    seedDictionary();
    testing::TempDir folder;
    std::ofstream(folder / "b.talvorabackup") << BackupArchive::encode(
        {dictionaryEntry("Brand New"), dictionaryEntry("Talvora")}, {snippet("new one", "y", 2)}, Date{0});
    int destinationsAsked = 0, importsAsked = 0;
    BackupControlsModel::Choosers choosers{
        [&](const std::string&) {
            ++destinationsAsked;
            return std::optional<std::filesystem::path>(folder / "out.talvorabackup");
        },
        [&] {
            ++importsAsked;
            return std::optional<std::filesystem::path>(folder / "b.talvorabackup");
        }};
    const BackupTransfer transfer(dictionary(), snippets(), f_.app.main);
    auto now = [this] { return f_.app.main.wallNow(); };
    auto backup = std::make_unique<BackupControlsModel>(transfer, choosers, now);
    int busyChanges = 0;
    QObject::connect(backup.get(), &BackupControlsModel::busyChanged, [&] { ++busyChanges; });

    backup->importBackup();
    EXPECT_TRUE(backup->busy());
    EXPECT_FALSE(backup->hasStatus());
    EXPECT_EQ(entry("Brand New"), nullptr);
    backup->importBackup();
    backup->exportBackup();
    EXPECT_EQ(importsAsked, 1);
    EXPECT_EQ(destinationsAsked, 0);
    // Typed while the file is read: kept, and the backup's copy counted as already here.
    ASSERT_TRUE(dictionary().addManual("brand new", now()));

    ASSERT_TRUE(finished(*backup));
    EXPECT_EQ(busyChanges, 2);
    EXPECT_EQ(backup->statusText(), "Added 1 snippet. 2 already here.");
    EXPECT_NE(entry("brand new"), nullptr);
    EXPECT_EQ(entry("Brand New"), nullptr);
    EXPECT_NE(findSnippet("new one"), nullptr);

    // The export writes what the stores held when it was asked for.
    backup->exportBackup();
    EXPECT_TRUE(backup->busy());
    ASSERT_TRUE(dictionary().addManual("after the click", now()));
    ASSERT_TRUE(finished(*backup));
    EXPECT_EQ(destinationsAsked, 1);
    EXPECT_EQ(backup->statusText(), "Exported 8 words and 1 snippet.");

    // Closing the page while an import runs still adds what was chosen.
    std::ofstream(folder / "b.talvorabackup") << BackupArchive::encode({dictionaryEntry("Late")}, {}, Date{0});
    backup->importBackup();
    backup.reset();
    EXPECT_TRUE(waitUntil([this] { return entry("Late") != nullptr; }));
}

TEST_F(ListsPageTest, AnImportBeyondTheLimitsIsRefusedAndChangesNeitherStore) {
    seedDictionary();
    seedSnippets();
    testing::TempDir folder;
    const std::string id = R"("id":"1B4E28BA-2FA1-41D2-883F-0016D3CCA427")";
    auto backupWith = [&](const std::string& dictionary, const std::string& snippets) {
        return R"({"format":"talvora.backup","version":1,"exportedAt":"2026-03-01T10:00:00Z","dictionary":)" +
               dictionary + R"(,"snippets":)" + snippets + "}";
    };
    std::string manyEntries = "[";
    for (size_t i = 0; i <= BackupArchive::kMaxItems; ++i)
        manyEntries += std::string(i ? "," : "") + "{" + id +
                       R"(,"term":"w","source":"manual","status":"active","isEnabled":true,"observationCount":0,)"
                       R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})";
    manyEntries += "]";
    const std::string longExpansion =
        "[{" + id + R"(,"trigger":"t","expansion":")" + std::string(BackupArchive::kMaxTextLength + 1, 'e') + "\"}]";

    auto file = [&](const std::string& name, const std::string& contents) {
        std::ofstream(folder / name) << contents;
        return folder / name;
    };
    // Larger than any backup, and never read: its bytes are not even there.
    const auto huge = file("huge.talvorabackup", "");
    std::filesystem::resize_file(huge, BackupArchive::kMaxFileBytes + 1);
    const auto pipe = folder / "pipe.talvorabackup";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::string message; // a prefix when it ends in ". "
    };
    const std::vector<Case> cases{
        {"too large", huge, "That file is too large to be a Talvora backup (more than 64 MB)."},
        {"a pipe", pipe, "Couldn't read that file. "},
        {"missing", folder / "gone.talvorabackup", "Couldn't read that file. "},
        {"too many words", file("many.talvorabackup", backupWith(manyEntries, "[]")),
         "That backup holds more than 100000 words or snippets, more than Talvora can import."},
        {"an expansion too long", file("long.talvorabackup", backupWith("[]", longExpansion)),
         "That backup holds a word or snippet longer than 10000 characters, longer than Talvora can import."},
        {"not a backup", file("notes.json", R"({"format":"notes","items":[]})"), "That isn't a Talvora backup file."},
    };
    BackupTransfer transfer(dictionary(), snippets(), f_.app.main);
    const auto entriesBefore = dictionary().entries();
    const auto snippetsBefore = snippets().snippets();
    const int writesBefore = storeWrites();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BackupTransfer::Status> result;
        transfer.importFrom(c.path, f_.app.main.wallNow(), [&](BackupTransfer::Status status) { result = status; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->failed);
        if (c.message.ends_with(". "))
            EXPECT_THAT(result->message, ::testing::StartsWith(c.message));
        else
            EXPECT_EQ(result->message, c.message);
    }
    EXPECT_EQ(dictionary().entries(), entriesBefore);
    EXPECT_EQ(snippets().snippets(), snippetsBefore);
    EXPECT_EQ(storeWrites(), writesBefore);
}

} // namespace
} // namespace talvora
