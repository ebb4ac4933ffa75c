#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QWindow>

#include <algorithm>
#include <array>

namespace talvora {

QtPasteboard::~QtPasteboard() = default;

// Shared with the data we hand to Qt, which may outlive us on the clipboard.
struct QtPasteboard::ReadWatch {
    Signal<> textRead;
};

namespace {

// Reads of the selections by any pasteboard of this process under way (main thread only).
int ownReads = 0;

// Our text on the selection: Qt reads it through retrieveData() for every request of another
// application, and for our own reads (which the watch counts while they run).
class WatchedMimeData : public QMimeData {
public:
    explicit WatchedMimeData(std::shared_ptr<QtPasteboard::ReadWatch> watch) : watch_(std::move(watch)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (ownReads == 0 && mimeType.startsWith(QLatin1String("text/plain"))) watch_->textRead.emit();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<QtPasteboard::ReadWatch> watch_;
};

// Marks our own reads of a selection while it lives.
class OwnRead {
public:
    OwnRead() { ++ownReads; }
    ~OwnRead() { --ownReads; }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;
};

QClipboard::Mode modeOf(QtPasteboard::Selection selection) {
    return selection == QtPasteboard::Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

} // namespace

QtPasteboard::QtPasteboard(Selection selection, QObject* parent)
    : QObject(parent), selection_(selection), reads_(std::make_shared<ReadWatch>()) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == modeOf(selection_)) ++changes_;
    });
}

bool QtPasteboard::isTransferType(std::string_view type) {
    static constexpr std::array<std::string_view, 6> kTransfer{
        "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "application/x-qt-image"};
    return std::find(kTransfer.begin(), kTransfer.end(), type) != kTransfer.end() ||
           type.starts_with("INSERT_");
}

std::optional<std::string> QtPasteboard::plainText() {
    OwnRead own;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(selection_));
    if (!data || !data->hasText()) return std::nullopt;
    std::string text = data->text().toStdString();
    if (text.empty()) return std::nullopt;
    return text;
}

PasteboardSnapshot QtPasteboard::snapshot() {
    OwnRead own;
    PasteboardSnapshot snapshot;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(modeOf(selection_));
    if (!data) return snapshot;
    QElapsedTimer clock;
    clock.start();
    PasteboardItem item;
    const QStringList formats = data->formats();
    for (const QString& format : formats) {
        const std::string type = format.toStdString();
        if (isTransferType(type)) continue;
        if (clock.elapsed() > static_cast<qint64>(kReadBudgetSeconds * 1000)) {
            log_.error("clipboard owner is slow to answer: kept %zu of %lld types", item.entries.size(),
                       static_cast<long long>(formats.size()));
            break;
        }
        const QByteArray bytes = data->data(format);
        item.entries.push_back({type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    }
    if (!item.entries.empty()) snapshot.items.push_back(std::move(item));
    return snapshot;
}

void QtPasteboard::refreshServerTime() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (!timeWindow_) {
        timeWindow_ = std::make_unique<QWindow>();
        timeWindow_->create(); // never shown
    }
    timeWindow_->setTitle(QString::number(++timeTicks_));
    // Waits for the server to handle the change and takes in the events it sent back.
    QGuiApplication::sync();
}

void QtPasteboard::clearContents() {
    refreshServerTime();
    QGuiApplication::clipboard()->clear(modeOf(selection_));
}

bool QtPasteboard::take(QMimeData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection_ == Selection::Primary && !clipboard->supportsSelection()) {
        delete data;
        return false;
    }
    refreshServerTime();
    clipboard->setMimeData(data, modeOf(selection_));
    // Qt asks the server who owns the selection now: another owner means the server refused it to us.
    return clipboard->mimeData(modeOf(selection_)) == data;
}

bool QtPasteboard::writeString(std::string_view text, const std::vector<std::string>& markerTypes) {
    auto* data = new WatchedMimeData(reads_);
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    bool concealed = false;
    for (const auto& marker : markerTypes) {
        data->setData(QString::fromStdString(marker), QByteArray());
        concealed = concealed || marker == pasteboardtype::kConcealed;
    }
    if (concealed)
        data->setData(QString::fromUtf8(pasteboardtype::kPasswordManagerHint.data()),
                      QByteArray(pasteboardtype::kPasswordManagerHintSecret.data(),
                                 static_cast<qsizetype>(pasteboardtype::kPasswordManagerHintSecret.size())));
    return take(data);
}

Connection QtPasteboard::observeTextReads(std::function<void()> onRead) {
    return reads_->textRead.connect(std::move(onRead));
}

bool QtPasteboard::seesEachPaste() const {
    return !desktopReadsNewText_ && QGuiApplication::platformName() == QLatin1String("xcb");
}

void QtPasteboard::write(const PasteboardSnapshot& snapshot) {
    // The X11 clipboard holds one item: the items' types go together, the first of a type wins.
    auto* data = new QMimeData;
    bool any = false;
    for (const auto& item : snapshot.items) {
        for (const auto& entry : item.entries) {
            const QString type = QString::fromStdString(entry.type);
            if (data->hasFormat(type) || isTransferType(entry.type)) continue;
            data->setData(type, QByteArray(reinterpret_cast<const char*>(entry.data.data()),
                                           static_cast<qsizetype>(entry.data.size())));
            any = true;
        }
    }
    if (!any) {
        delete data;
        clearContents();
        return;
    }
    take(data);
}

} // namespace talvora
