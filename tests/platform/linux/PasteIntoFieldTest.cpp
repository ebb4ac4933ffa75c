// A dictation pasted into another application's field on a display of the test's own: the checks the
// controller makes before pasting, then Control+V typed with the key injector, until the text is in the
// field. The times are recorded as test properties (and printed), never asserted: speed is for bench/.
// Terminals of the xterm family are pasted into through the primary selection and Shift+Insert.
#include "app/AppState.h"
#include "context/AppContextService.h"
#include "foundation/Files.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/TextFieldHelper.h"
#include "platform/linux/X11KeyInjector.h"
#include "support/TestSupport.h"
#include "support/qt/QtTestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace talvora {
namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(PasteIntoFieldTest, TheCheckedPasteLandsInTheFocusedField) {
    if (auto missing = testing::missingDesktop()) GTEST_SKIP() << *missing;
    AtSpiAccessibility accessibility;
    if (!accessibility.isAvailable())
        GTEST_SKIP() << "AT-SPI is not available: " << accessibility.unavailableReason();
    std::string whyNot;
    auto display = testing::PrivateDisplay::start(whyNot);
    if (!display) GTEST_SKIP() << whyNot;
    // One helper owns the clipboard (as this application does after writing the dictation), the other
    // has the focused field the dictation goes to.
    auto owner =
        testing::TextFieldHelper::start({"--window-title", "Clipboard owner"}, whyNot, display->name());
    if (!owner) GTEST_SKIP() << whyNot;
    auto target = testing::TextFieldHelper::start({"--window-title", "Target", "--text", "Before: "}, whyNot,
                                                  display->name());
    ASSERT_TRUE(target) << whyNot;
    ASSERT_TRUE(owner->writeClipboard("dictated words", {"org.nspasteboard.TransientType"}));
    ASSERT_TRUE(target->activate());

    LinuxFrontmostApplication frontmost(
        std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display->name());
    ManualScheduler main;
    SettingsStore defaults;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer(accessibility);
    SerialQueue queue("com.talvora.Talvora.dev.selection.ax");
    AppContextService service(main, queue, frontmost, accessibility, permissions, primer, defaults);
    X11KeyInjector keys(display->name());

    // The helper's tree appears on the accessibility bus shortly after its window.
    const auto registered = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!accessibility.applicationElement(target->pid())->focusedElement() &&
           std::chrono::steady_clock::now() < registered)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(service.accessibilityAvailability(), AXAvailability::Available);
    auto application = frontmost.frontmostApplication();
    ASSERT_TRUE(application);
    ASSERT_EQ(application->processIdentifier, target->pid());
    ASSERT_TRUE(service.focusedElementAcceptsText(*application));
    const double checks = millisecondsSince(start);
    const auto pasted = std::chrono::steady_clock::now();
    ASSERT_TRUE(keys.post(KeyChord::paste()));
    std::optional<testing::TextFieldHelper::Field> field;
    while (millisecondsSince(pasted) < 5000) {
        field = target->field();
        if (field && field->text == "Before: dictated words") break;
    }
    const double arrived = millisecondsSince(pasted);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, "Before: dictated words");

    // What the controller reads while the dictation records.
    const auto read = std::chrono::steady_clock::now();
    AppContext context = service.collectContext();
    const double contextTime = millisecondsSince(read);
    EXPECT_EQ(context.textBeforeCaret, "Before: dictated words");

    ::testing::Test::RecordProperty("checks_ms", std::to_string(checks));
    ::testing::Test::RecordProperty("paste_to_text_ms", std::to_string(arrived));
    ::testing::Test::RecordProperty("context_ms", std::to_string(contextTime));
    std::printf("accessibility checks %.1f ms, Control+V to text in the field %.1f ms, context %.1f ms\n",
                checks, arrived, contextTime);
}

// A terminal program on the test's display running a shell command; ended (by its id) when destroyed.
class TerminalProcess {
public:
    static std::unique_ptr<TerminalProcess> start(const std::string& program, const std::string& command) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with the test, even when the test is killed
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execlp(program.c_str(), program.c_str(), "-e", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        if (pid < 0) return nullptr;
        return std::unique_ptr<TerminalProcess>(new TerminalProcess(pid));
    }
    ~TerminalProcess() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

private:
    explicit TerminalProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

bool installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs Qt's events (this process owns the selection the terminal asks for) until `done` holds.
bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(PasteIntoFieldTest, TerminalsOfTheXtermFamilyGetTheDictationThroughThePrimarySelection) {
    if (!testing::onX11Display())
        GTEST_SKIP() << "needs an X display (DISPLAY is unset): run through ./test.sh, which starts Xvfb";
    // The terminals must be on the display whose selections this process serves: the shared one.
    testing::ClipboardLock lock;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    LinuxFrontmostApplication frontmost(std::make_shared<DesktopEntryIndex>());
    QtPasteboard clipboard;
    QtPasteboard primary(QtPasteboard::Selection::Primary);
    X11KeyInjector keys;
    int tried = 0;

    for (const std::string program : {"xterm", "uxterm", "urxvt"}) {
        SCOPED_TRACE(program);
        if (!installed(program)) {
            std::printf("%s is not installed (test.sh installs it): not tried\n", program.c_str());
            continue;
        }
        ++tried;
        testing::TempDir folder;
        const auto windowFile = folder / "window";
        const auto received = folder / "received";
        // The shell tells its window and then writes down every byte the terminal hands it, unechoed.
        auto terminal = TerminalProcess::start(
            program, "printf %s \"$WINDOWID\" > '" + windowFile.string() + ".part' && mv '" +
                         windowFile.string() + ".part' '" + windowFile.string() +
                         "' && stty -icanon -echo && exec cat > '" + received.string() + "'");
        ASSERT_TRUE(terminal);
        std::optional<std::string> windowId;
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (auto read = files::read(windowFile, 64)) windowId = *read;
                return windowId && !windowId->empty();
            },
            std::chrono::seconds(20)))
            << "the terminal did not start its shell";
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(received); }, std::chrono::seconds(10)));
        // The shell may start before its window is on screen, and focus on a window not yet shown is
        // refused: give it the focus once it is shown, and only then send the keys.
        const ::Window window = std::stoul(*windowId);
        ASSERT_TRUE(pumpUntil(
            [&] {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
                    return false;
                XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
                XSync(display, x11::kFalse);
                ::Window focused = 0;
                int revert = 0;
                XGetInputFocus(display, &focused, &revert);
                return focused == window;
            },
            std::chrono::seconds(10)))
            << "the terminal's window never took the keyboard focus";

        // The application in front is known as one that pastes the primary selection.
        auto application = frontmost.frontmostApplication();
        ASSERT_TRUE(application && application->bundleIdentifier);
        EXPECT_EQ(AppState::pasteChord(application->bundleIdentifier), KeyChord::primarySelectionPaste())
            << *application->bundleIdentifier;

        // The clipboard holds something else: only the primary selection can bring the dictation.
        ASSERT_TRUE(clipboard.writeString("not this", {}));
        const std::string dictation = "Dictated into " + program + ". ";
        ASSERT_TRUE(primary.writeString(dictation, {std::string(pasteboardtype::kTransient)}));
        QGuiApplication::sync();
        ASSERT_TRUE(keys.post(KeyChord::primarySelectionPaste()));
        std::optional<std::string> text;
        pumpUntil(
            [&] {
                if (auto read = files::read(received, 4096)) text = *read;
                return text == dictation;
            },
            std::chrono::seconds(10));
        EXPECT_EQ(text, dictation);
    }
    XCloseDisplay(display);
    if (tried == 0) GTEST_SKIP() << "no terminal of the xterm family is installed (test.sh installs them)";
}

} // namespace
} // namespace talvora
