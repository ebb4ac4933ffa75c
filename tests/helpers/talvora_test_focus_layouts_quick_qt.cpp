// Qt windows whose text field sits where Qt marks more than the field as focused: a Qt Quick TextArea in a
// ScrollView, a Qt Quick TextField in a Page (each focus scope on the way has the active focus), and a Qt
// Widgets editor whose container and status-bar button have the text view as their focus proxy. The
// field has the keyboard; every change of its text is written to the --output file (replaced whole), and
// whether the window has the keyboard ("active" or "inactive") to the --active-output file when given.
//
//   talvora_test_focus_layouts_quick_qt --layout quick-scroll-view|quick-page|widgets-focus-proxy
//                                       --window-title TITLE --output FILE [--active-output FILE]
#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

void writeText(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.commit();
}

QString quickWindow(const QString& layout) {
    const QString field = layout == "quick-page"
                              ? "Page { anchors.fill: parent; header: Label { text: \"Notes\" }\n"
                                "  TextField { objectName: \"field\"; width: 400; focus: true;\n"
                                "    Component.onCompleted: forceActiveFocus() } }\n"
                              : "ScrollView { anchors.fill: parent\n"
                                "  TextArea { objectName: \"field\"; focus: true; wrapMode: TextEdit.Wrap;\n"
                                "    Component.onCompleted: forceActiveFocus() } }\n";
    return "import QtQuick\nimport QtQuick.Controls\n"
           "Window { width: 480; height: 240; visible: true; title: windowTitle\n" +
           field + "}\n";
}

} // namespace

int main(int argc, char** argv) {
    // Xvfb has no OpenGL; the field is drawn by the software renderer.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"layout", "quick-scroll-view, quick-page or widgets-focus-proxy", "layout"});
    parser.addOption({"window-title", "the window's title", "title", "Talvora focus layout"});
    parser.addOption({"output", "file that receives the text on every change", "file"});
    parser.addOption({"active-output", "file that receives whether the window has the keyboard", "file"});
    parser.process(app);
    const QString layout = parser.value("layout");
    const QString output = parser.value("output");
    const QString title = parser.value("window-title");
    if (output.isEmpty()) {
        std::fprintf(stderr, "--output is required\n");
        return 2;
    }
    writeText(output, "");
    // On Wayland nothing outside the program can tell which window has the keyboard: it says so itself.
    if (const QString activeOutput = parser.value("active-output"); !activeOutput.isEmpty()) {
        writeText(activeOutput, "inactive");
        QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                         [activeOutput](Qt::ApplicationState state) {
                             writeText(activeOutput, state == Qt::ApplicationActive ? "active" : "inactive");
                         });
    }

    if (layout == "widgets-focus-proxy") {
        auto* window = new QMainWindow;
        window->setWindowTitle(title);
        window->resize(480, 240);
        auto* container = new QWidget;
        auto* column = new QVBoxLayout(container);
        column->addWidget(new QLabel("Notes"));
        auto* editor = new QPlainTextEdit;
        column->addWidget(editor);
        // The container and the status-bar button hand their focus on to the text view.
        container->setFocusProxy(editor);
        window->setCentralWidget(container);
        auto* button = new QPushButton("Line 1");
        button->setFocusProxy(editor);
        window->statusBar()->addPermanentWidget(button);
        QObject::connect(editor, &QPlainTextEdit::textChanged,
                         [editor, output] { writeText(output, editor->toPlainText()); });
        window->show();
        container->setFocus();
        window->activateWindow();
        return app.exec();
    }
    if (layout != "quick-scroll-view" && layout != "quick-page") {
        std::fprintf(stderr, "unknown --layout\n");
        return 2;
    }
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("windowTitle", title);
    engine.loadData(quickWindow(layout).toUtf8());
    if (engine.rootObjects().isEmpty()) return 1;
    auto* field = engine.rootObjects().front()->findChild<QObject*>("field");
    if (!field) return 1;
    // The field's text, written whenever it changed (looked at every 20 ms: no signal wiring needed).
    QTimer watch;
    QString last;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString now = field->property("text").toString();
        if (now == last) return;
        last = now;
        writeText(output, now);
    });
    watch.start(20);
    return app.exec();
}
