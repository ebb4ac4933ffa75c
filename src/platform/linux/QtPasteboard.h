#pragma once

#include "foundation/Log.h"
#include "platform/Pasteboard.h"

#include <QObject>

#include <memory>

class QMimeData;
class QWindow;

namespace talvora {

// The general clipboard through Qt (on X11 the CLIPBOARD selection), or the primary selection (X11's
// PRIMARY), with a change counter of our own: it grows with every change Qt reports of that selection,
// ours and other applications'. The types are MIME types; the markers that keep a dictation out of
// clipboard managers are offered as types of their own, and with the concealed marker the
// password-manager hint Linux clipboard managers honour. Main thread only. Reading another
// application's selection waits for that application: a snapshot stops reading further types once it
// has spent kReadBudgetSeconds. A desktop without a primary selection refuses every write to it.
// While a text we wrote is on the selection, Qt answers other applications' requests for it from our
// data, so each request for its text is seen (our own reads are told apart).
class QtPasteboard : public QObject, public Pasteboard {
public:
    static constexpr double kReadBudgetSeconds = 1.0;

    enum class Selection { Clipboard, Primary };

    explicit QtPasteboard(Selection selection = Selection::Clipboard, QObject* parent = nullptr);
    ~QtPasteboard() override;

    std::optional<std::string> plainText() override;
    std::int64_t changeCount() override { return changes_; }
    PasteboardSnapshot snapshot() override;
    void clearContents() override;
    bool writeString(std::string_view text, const std::vector<std::string>& markerTypes) override;
    void write(const PasteboardSnapshot& snapshot) override;
    Connection observeTextReads(std::function<void()> onRead) override;
    bool desktopReadsNewText() const override { return desktopReadsNewText_; }
    // On X11 every paste asks the owner; a compositor that copies each new text serves pastes itself.
    bool seesEachPaste() const override;
    // Set where the compositor reads each new text of our X clipboard before offering it to its own
    // applications (GNOME Shell on Wayland).
    void setDesktopReadsNewText(bool reads) { desktopReadsNewText_ = reads; }

    // Types that describe the transfer rather than the contents; never kept or restored.
    static bool isTransferType(std::string_view type);

    struct ReadWatch;

private:
    // Brings Qt's idea of the X server time up to date before we take the clipboard. Qt stamps the
    // ownership with the time of the last event it saw; another Qt application ignores an ownership
    // change stamped no later than its own last copy, and keeps listing the types it read before (a
    // restore after a paste would show the dictation's types with the restored text). A property change
    // on a window of ours comes back with the server's current time.
    void refreshServerTime();
    // Hands the data to Qt for our selection; false when we do not own the selection afterwards.
    bool take(QMimeData* data);

    const Selection selection_;
    std::int64_t changes_ = 0;
    std::shared_ptr<ReadWatch> reads_;
    std::unique_ptr<QWindow> timeWindow_;
    int timeTicks_ = 0;
    bool desktopReadsNewText_ = false;
    Logger log_{"Pasteboard"};
};

} // namespace talvora
