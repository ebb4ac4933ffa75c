// A stand-in for the application a dictation goes to, started by the Linux-layer tests: a window with one
// focused text field (or a big word to read off the screen), that exposes itself through AT-SPI and can
// own or read the clipboard. It prints "ready <pid> <window id>" once its window is shown and focused,
// then answers commands on stdin, one per line (texts travel hex-encoded UTF-8):
//   state                      -> "state <text> <cursor> <selection start> <selection length>"
//   activate                   -> focus the window and the field again, "ok"
//   clipboard-write <text> <type>...  -> own the clipboard with the text and each type empty, "ok"
//   clipboard-read             -> "type <name> <data>" for each type, then "end"
//   quit
// Options (Qt itself takes "--title"): --window-title T, --text T, --caret N (UTF-16 units), --password,
// --multiline, --big-word W,
// --hidden (no window on screen: a clipboard owner only),
// --closes-on-focus-out (an item view's inline rename editor: the field closes, read-only and hidden, when
// it loses the keyboard, as when its window is deactivated; the focus goes to the view behind it),
// --selects-all-on-focus-in (a dialog field that selects all its text whenever the keyboard comes back to
// its window).
#if __has_include(<QApplication>)

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

QByteArray hex(const QByteArray& bytes) { return bytes.isEmpty() ? QByteArray("-") : bytes.toHex(); }
QByteArray unhex(const QByteArray& text) { return text == "-" ? QByteArray() : QByteArray::fromHex(text); }

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Qt builds its accessibility tree for AT-SPI only when asked to.
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    QApplication app(argc, argv);

    QString title = "Talvora test field";
    QString text;
    int caret = -1;
    bool password = false;
    bool multiline = false;
    bool hidden = false;
    bool closesOnFocusOut = false;
    bool selectsAllOnFocusIn = false;
    QString bigWord;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--window-title" && hasValue)
            title = args[++i];
        else if (arg == "--text" && hasValue)
            text = args[++i];
        else if (arg == "--caret" && hasValue)
            caret = args[++i].toInt();
        else if (arg == "--password")
            password = true;
        else if (arg == "--multiline")
            multiline = true;
        else if (arg == "--hidden")
            hidden = true;
        else if (arg == "--closes-on-focus-out")
            closesOnFocusOut = true;
        else if (arg == "--selects-all-on-focus-in")
            selectsAllOnFocusIn = true;
        else if (arg == "--big-word" && hasValue)
            bigWord = args[++i];
    }

    QWidget window;
    window.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* line = nullptr;
    QPlainTextEdit* area = nullptr;
    QWidget* field = nullptr;
    if (!bigWord.isEmpty()) {
        auto* label = new QLabel(bigWord);
        QFont font = label->font();
        font.setPixelSize(96);
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet("QLabel { background: white; color: black; padding: 24px; }");
        layout->addWidget(label);
    }
    if (multiline) {
        area = new QPlainTextEdit(text);
        field = area;
    } else {
        line = new QLineEdit(text);
        line->setObjectName("field");
        if (password) line->setEchoMode(QLineEdit::Password);
        field = line;
    }
    layout->addWidget(field);
    // The view an inline editor sits in: it takes the keys once the editor closed.
    QPlainTextEdit* view = nullptr;
    if (closesOnFocusOut) {
        view = new QPlainTextEdit;
        view->setReadOnly(true);
        layout->addWidget(view);
    }
    bool ready = false;
    struct FocusWatch : QObject {
        std::function<bool(QEvent*)> handle;
        bool eventFilter(QObject*, QEvent* event) override { return handle(event); }
    } focusWatch;
    focusWatch.handle = [&](QEvent* event) {
        if (!ready) return false;
        const auto reason = event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn
                                ? static_cast<QFocusEvent*>(event)->reason()
                                : Qt::OtherFocusReason;
        if (closesOnFocusOut && event->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason &&
            field->isVisible()) {
            std::fprintf(stderr, "the inline editor closed (focus out, reason %d)\n", static_cast<int>(reason));
            if (line) line->setReadOnly(true);
            if (area) area->setReadOnly(true);
            QTimer::singleShot(0, [&] {
                field->hide();
                view->setFocus(Qt::OtherFocusReason);
            });
        }
        if (selectsAllOnFocusIn && event->type() == QEvent::FocusIn && reason == Qt::ActiveWindowFocusReason) {
            std::fprintf(stderr, "the field selected all its text (focus in)\n");
            QTimer::singleShot(0, [&] {
                if (line) line->selectAll();
                if (area) area->selectAll();
            });
        }
        return false;
    };
    field->installEventFilter(&focusWatch);
    window.resize(bigWord.isEmpty() ? 420 : 900, bigWord.isEmpty() ? 120 : 320);
    window.move(40, 40);
    if (!hidden) window.show();

    const auto focusField = [&] {
        if (hidden) return;
        window.activateWindow();
        window.raise();
        field->setFocus(Qt::OtherFocusReason);
        if (line && caret >= 0) line->setCursorPosition(caret);
        if (area && caret >= 0) {
            QTextCursor cursor = area->textCursor();
            cursor.setPosition(caret);
            area->setTextCursor(cursor);
        }
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit(); // the test is gone
            return;
        }
        pending.append(buffer, static_cast<qsizetype>(got));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            const QList<QByteArray> words = command.split(' ');
            if (words.isEmpty()) continue;
            if (words[0] == "quit") {
                QApplication::quit();
            } else if (words[0] == "activate") {
                focusField();
                reply("ok");
            } else if (words[0] == "state") {
                QString value = line ? line->text() : area->toPlainText();
                int cursor = line ? line->cursorPosition() : area->textCursor().position();
                int start = line ? line->selectionStart() : area->textCursor().selectionStart();
                int length = line ? static_cast<int>(line->selectedText().size())
                                  : area->textCursor().selectionEnd() - area->textCursor().selectionStart();
                if (start < 0) start = cursor;
                reply("state " + hex(value.toUtf8()) + " " + QByteArray::number(cursor) + " " +
                      QByteArray::number(start) + " " + QByteArray::number(length));
            } else if (words[0] == "clipboard-write" && words.size() >= 2) {
                auto* data = new QMimeData;
                data->setText(QString::fromUtf8(unhex(words[1])));
                for (qsizetype i = 2; i < words.size(); ++i)
                    data->setData(QString::fromUtf8(words[i]), QByteArray());
                QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
                reply("ok");
            } else if (words[0] == "clipboard-read") {
                // Take in every owner change the server announced so far, so no stale copy is read.
                QGuiApplication::sync();
                const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
                if (data)
                    for (const QString& format : data->formats())
                        reply("type " + format.toUtf8() + " " + hex(data->data(format)));
                reply("end");
            } else {
                reply("unknown");
            }
        }
    });

    QTimer::singleShot(0, [&] {
        focusField();
        QTimer::singleShot(150, [&] {
            ready = true;
            reply("ready " + QByteArray::number(static_cast<qint64>(getpid())) + " " +
                  QByteArray::number(static_cast<qulonglong>(window.winId())));
        });
    });
    return app.exec();
}

#else

#include <cstdio>

// Built without Qt: the tests that need this helper skip themselves.
int main() {
    std::printf("unavailable\n");
    return 77;
}

#endif
