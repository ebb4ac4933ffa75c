#pragma once

#include "foundation/Signal.h"
#include "ui/dashboard/DashboardStyles.h"
#include "ui/settings/ShortcutsInputSettings.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// One style card for its view.
class StyleCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString bundleID READ bundleID CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString iconSource READ iconSource CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool changedElsewhere READ changedElsewhere NOTIFY changed)
    Q_PROPERTY(QString changedElsewhereQuestion READ changedElsewhereQuestion CONSTANT)
public:
    StyleCardModel(WritingStyleStore& store, const std::string& bundleID, QString name, QString iconSource,
                   QObject* parent = nullptr);

    QString bundleID() const { return QString::fromStdString(editor_.bundleID()); }
    QString name() const { return name_; }
    QString iconSource() const { return iconSource_; }
    QString text() const { return QString::fromStdString(editor_.text()); }
    bool changedElsewhere() const { return editor_.changedElsewhere(); }
    QString changedElsewhereQuestion() const;

    Q_INVOKABLE void edit(const QString& text);
    Q_INVOKABLE void keepMine();
    Q_INVOKABLE void takeStored();
    void storeChanged();

Q_SIGNALS:
    void changed();

private:
    StyleCardEditor editor_;
    QString name_;
    QString iconSource_;
};

// The writing-styles page: the cards in name order, deleting with a question, and the add sheet.
class DashboardStylesModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString emptyMessage READ emptyMessage CONSTANT)
    Q_PROPERTY(QString instructionLabel READ instructionLabel CONSTANT)
    Q_PROPERTY(QList<QObject*> cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY deleteRequestChanged)
    Q_PROPERTY(bool deleteRequested READ deleteRequested NOTIFY deleteRequestChanged)
    // ---- The add sheet ----
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    // Names of the suggested applications without a style, then "Other app…".
    Q_PROPERTY(QStringList pickerEntries READ pickerEntries NOTIFY sheetChanged)
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY sheetChanged)
    Q_PROPERTY(bool showsBundleIDField READ showsBundleIDField NOTIFY sheetChanged)
    // "Other app…": the installed applications by name, and the one chosen (-1: none, or typed).
    Q_PROPERTY(QStringList installedEntries READ installedEntries NOTIFY sheetChanged)
    Q_PROPERTY(int installedIndex READ installedIndex NOTIFY sheetChanged)
    Q_PROPERTY(QString customBundleID READ customBundleID WRITE setCustomBundleID NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetInstruction READ sheetInstruction WRITE setSheetInstruction NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetError READ sheetError NOTIFY sheetChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY sheetChanged)
    Q_PROPERTY(bool overwriteRequested READ overwriteRequested NOTIFY sheetChanged)
    Q_PROPERTY(QString overwriteQuestion READ overwriteQuestion NOTIFY sheetChanged)
public:
    using InstalledApplication =
        std::function<std::optional<ShortcutsInputSettings::InstalledApplication>(const std::string&)>;

    using InstalledIds = std::function<std::vector<std::string>()>;

    // `installedIds`: the applications "Other app…" offers (unset: the user types the identifier).
    DashboardStylesModel(QString appName, WritingStyleStore& store, InstalledApplication installed,
                         QObject* parent = nullptr, InstalledIds installedIds = {});
    ~DashboardStylesModel() override;

    QString subtitle() const;
    QString emptyMessage() const;
    QString instructionLabel() const;
    QList<QObject*> cards() const { return cards_; }
    QString deleteQuestion() const;
    bool deleteRequested() const { return pendingDelete_.has_value(); }

    bool sheetOpen() const { return sheet_ != nullptr; }
    QStringList pickerEntries() const;
    int pickerIndex() const;
    bool showsBundleIDField() const { return sheet_ && sheet_->selectedBundleID().empty(); }
    QString customBundleID() const;
    void setCustomBundleID(const QString& text);
    QStringList installedEntries() const;
    int installedIndex() const;
    QString sheetInstruction() const;
    void setSheetInstruction(const QString& text);
    QString sheetError() const;
    bool canSave() const { return sheet_ && sheet_->canSave(); }
    bool overwriteRequested() const { return overwriteRequested_; }
    QString overwriteQuestion() const;

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void requestDelete(const QString& bundleID);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void openSheet();
    Q_INVOKABLE void pick(int index);
    // An installed application for "Other app…", by its place in installedEntries.
    Q_INVOKABLE void pickInstalled(int index);
    Q_INVOKABLE void save();
    Q_INVOKABLE void confirmOverwrite();
    Q_INVOKABLE void cancelOverwrite();
    Q_INVOKABLE void closeSheet();

Q_SIGNALS:
    void cardsChanged();
    void deleteRequestChanged();
    void sheetChanged();

private:
    void reload();
    void setBundleIDs(std::vector<std::string> ids);
    void added(const std::string& bundleID);
    std::string appName(const std::string& bundleID) const;
    DashboardStyles::InstalledName installedName() const;

    QString appName_;
    WritingStyleStore& store_;
    InstalledApplication installed_;
    InstalledIds installedIds_;
    // What "Other app…" offers while the sheet is open: identifier and name, by name.
    std::vector<std::pair<std::string, std::string>> installedOffered_;
    std::vector<std::string> bundleIDs_;
    QList<QObject*> cards_;
    std::optional<std::string> pendingDelete_;
    std::unique_ptr<AddStyleSheet> sheet_;
    std::vector<DashboardStyles::SuggestedApp> offered_;
    bool overwriteRequested_ = false;
    Connection storeChanged_;
};

} // namespace talvora
