#include "platform/linux/LinuxFrontmostApplication.h"

#include "platform/linux/TextFieldHelper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "platform/linux/X11Headers.h"

namespace talvora {
namespace {

using testing::TempDir;
using testing::writeFile;

class ApplicationIdentityTest : public ::testing::Test {
protected:
    TempDir apps_;
    TempDir proc_;
    DesktopEntryIndex index_{{apps_.path()}, {"de"}};

    void SetUp() override {
        writeFile(apps_ / "org.gnome.Terminal.desktop", "[Desktop Entry]\nType=Application\nName=Terminal\n");
        writeFile(apps_ / "code.desktop",
                  "[Desktop Entry]\nType=Application\nName=Visual Studio Code\nStartupWMClass=Code\n");
        writeFile(apps_ / "firefox-esr.desktop",
                  "[Desktop Entry]\nType=Application\nName=Firefox ESR\nName[de]=Firefox ESR (de)\n");
        writeFile(apps_ / "org.kde.kate.desktop", "[Desktop Entry]\nType=Application\nName=Kate\n");
    }
    void process(int pid, const std::string& comm, const std::string& environ = {}) {
        std::filesystem::create_directories(proc_ / std::to_string(pid));
        writeFile(proc_ / std::to_string(pid) / "comm", comm + "\n");
        writeFile(proc_ / std::to_string(pid) / "environ", environ);
    }
    FrontmostApplication identify(ActiveWindowFacts facts) {
        return LinuxFrontmostApplication::identify(facts, index_, proc_.path());
    }
};

TEST_F(ApplicationIdentityTest, TheMostTrustedSourceNamesTheApplication) {
    using std::string_literals::operator""s;
    process(10, "gnome-terminal-",
            "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.kde.kate.desktop\0"
            "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s);
    process(20, "kate",
            "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.kde.kate.desktop\0"
            "GIO_LAUNCHED_DESKTOP_FILE_PID=20\0"s);
    // Started from a terminal that was itself launched from a desktop file: the variable is inherited.
    process(30, "vim",
            "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.Terminal.desktop\0"
            "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s);
    process(40, "mystery");
    struct Case {
        const char* name;
        ActiveWindowFacts facts;
        std::optional<std::string> id;
        std::optional<std::string> appName;
    };
    const Case cases[] = {
        {"toolkit application id",
         {.processIdentifier = 10,
          .gtkApplicationId = "org.gnome.Terminal",
          .classInstance = "gnome-terminal-server",
          .className = "Gnome-terminal"},
         "org.gnome.Terminal",
         "Terminal"},
        {"desktop file hint of the window",
         {.processIdentifier = 40, .kdeDesktopFile = "/opt/kate/org.kde.kate.desktop", .className = "kate"},
         "org.kde.kate",
         "Kate"},
        {"launched from a desktop file",
         {.processIdentifier = 20, .classInstance = "kate", .className = "Kate2"},
         "org.kde.kate",
         "Kate"},
        {"inherited launch variable is ignored",
         {.processIdentifier = 30, .classInstance = "xterm", .className = "XTerm"},
         "XTerm",
         "XTerm"},
        {"declared window class",
         {.processIdentifier = 40, .classInstance = "code", .className = "Code"},
         "code",
         "Visual Studio Code"},
        {"desktop file named like the class",
         {.processIdentifier = 40, .classInstance = "Navigator", .className = "firefox-esr"},
         "firefox-esr",
         "Firefox ESR (de)"},
        {"toolkit id without a desktop file",
         {.processIdentifier = 40, .gtkApplicationId = "org.example.Tool", .className = "Tool"},
         "org.example.Tool",
         "Tool"},
        {"no class at all", {.processIdentifier = 40}, std::nullopt, "mystery"},
        {"nothing known", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FrontmostApplication app = identify(c.facts);
        EXPECT_EQ(app.bundleIdentifier, c.id) << c.name;
        EXPECT_EQ(app.localizedName, c.appName) << c.name;
        EXPECT_EQ(app.processIdentifier, c.facts.processIdentifier) << c.name;
    }
}

class LinuxFrontmostApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (DISPLAY is unset): run through ./test.sh, which starts Xvfb";
        std::string whyNot;
        display_ = testing::PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
        writeFile(apps_ / "org.example.ScratchPad.desktop",
                  "[Desktop Entry]\nType=Application\nName=Scratch Pad\nName[de]=Notizblock\n");
        frontmost_ = std::make_unique<LinuxFrontmostApplication>(
            std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{apps_.path()},
                                                std::vector<std::string>{"de"}),
            display_->name());
    }

    TempDir apps_;
    std::unique_ptr<testing::PrivateDisplay> display_;
    std::unique_ptr<LinuxFrontmostApplication> frontmost_;
};

TEST_F(LinuxFrontmostApplicationTest, NoFocusedWindowMeansNoFrontmostApplication) {
    EXPECT_EQ(frontmost_->frontmostApplication(), std::nullopt);
    LinuxFrontmostApplication nowhere(
        std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), ":9999");
    EXPECT_EQ(nowhere.frontmostApplication(), std::nullopt);
}

TEST_F(LinuxFrontmostApplicationTest, TheFocusedWindowGivesItsProcessTitleAndApplication) {
    std::string whyNot;
    auto helper =
        testing::TextFieldHelper::start({"--window-title", "Draft — Scratch"}, whyNot, display_->name());
    if (!helper) GTEST_SKIP() << whyNot;
    auto app = frontmost_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->processIdentifier, helper->pid());
    EXPECT_EQ(app->windowTitle, "Draft — Scratch");
    EXPECT_EQ(app->bundleIdentifier, "talvora_test_text_field_qt")
        << "the window class without a desktop file";
    EXPECT_EQ(app->localizedName, "talvora_test_text_field_qt");

    // A toolkit application id on the window names the application, with its desktop file's name.
    Display* display = XOpenDisplay(display_->name().c_str());
    ASSERT_TRUE(display);
    const std::string id = "org.example.ScratchPad";
    XChangeProperty(display, helper->window(), XInternAtom(display, "_GTK_APPLICATION_ID", x11::kFalse),
                    XInternAtom(display, "UTF8_STRING", x11::kFalse), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()));
    XSync(display, x11::kFalse);
    XCloseDisplay(display);
    app = frontmost_->frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "org.example.ScratchPad");
    EXPECT_EQ(app->localizedName, "Notizblock");
}

// A few clients on the test's own display, playing a window manager and the applications it manages,
// with the root window's properties as a window manager writes them.
class FakeDesk {
public:
    explicit FakeDesk(const std::string& name)
        : apps(XOpenDisplay(name.c_str())), wm(XOpenDisplay(name.c_str())) {}
    ~FakeDesk() {
        if (wm) XCloseDisplay(wm);
        if (apps) XCloseDisplay(apps);
    }
    bool ok() const { return apps && wm; }

    // A mapped application window the window manager manages (WM_STATE), with its class and process.
    Window application(const char* className, unsigned long pid) {
        Window w = XCreateSimpleWindow(apps, DefaultRootWindow(apps), 0, 0, 200, 100, 0, 0, 0);
        XClassHint hint{const_cast<char*>(className), const_cast<char*>(className)};
        XSetClassHint(apps, w, &hint);
        setCardinal(apps, w, "_NET_WM_PID", XA_CARDINAL, pid);
        setCardinal(apps, w, "WM_STATE", atom(apps, "WM_STATE"), 1);
        XMapWindow(apps, w);
        XSync(apps, x11::kFalse);
        return w;
    }
    // The window manager's own window: it names itself as the check window, and the manager gives it the
    // keyboard when no application has it.
    Window startWindowManager() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = x11::kTrue;
        Window w = XCreateWindow(wm, DefaultRootWindow(wm), -100, -100, 1, 1, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attributes);
        setCardinal(wm, w, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, w);
        setCardinal(wm, DefaultRootWindow(wm), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, w);
        XMapWindow(wm, w);
        XSync(wm, x11::kFalse);
        return w;
    }
    // The manager's client goes away, its windows with it; the root's properties stay as they were.
    void windowManagerExits() {
        XCloseDisplay(wm);
        wm = nullptr;
        XSync(apps, x11::kFalse);
    }
    void setActive(std::optional<Window> active) {
        const Atom property = atom(apps, "_NET_ACTIVE_WINDOW");
        if (active)
            setCardinal(apps, DefaultRootWindow(apps), "_NET_ACTIVE_WINDOW", XA_WINDOW, *active);
        else
            XDeleteProperty(apps, DefaultRootWindow(apps), property);
        XSync(apps, x11::kFalse);
    }
    void focus(Window w) {
        XSetInputFocus(apps, w, RevertToParent, CurrentTime);
        XSync(apps, x11::kFalse);
    }

    Display* apps;
    Display* wm;

private:
    static Atom atom(Display* d, const char* name) { return XInternAtom(d, name, x11::kFalse); }
    static void setCardinal(Display* d, Window w, const char* property, Atom type, unsigned long value) {
        XChangeProperty(d, w, atom(d, property), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
};

// The keys go where the X server sends them: a window manager that exited leaves its last active window
// behind (xterm got Ctrl+V meant for the editor named there), and a running one gives the keyboard to a
// window of its own when no application has it (a dictation pasted into nothing).
TEST_F(LinuxFrontmostApplicationTest, OnlyARunningWindowManagerNamesTheActiveWindowAndItsOwnWindowIsNone) {
    FakeDesk desk(display_->name());
    ASSERT_TRUE(desk.ok());
    const Window editor = desk.application("Mousepad", 1111);
    const Window terminal = desk.application("XTerm", 2222);
    const Window managersOwn = desk.startWindowManager();
    const auto front = [&]() -> std::optional<std::string> {
        auto app = frontmost_->frontmostApplication();
        if (!app) return std::nullopt;
        return app->bundleIdentifier.value_or("an application without a name");
    };

    // Running: its word names the application in front, whatever window the focus sits in meanwhile.
    desk.setActive(editor);
    desk.focus(terminal);
    EXPECT_EQ(front(), "Mousepad");
    EXPECT_FALSE(frontmost_->keyboardGoesNowhere());

    // The keyboard on the manager's own window: no application has it, whether the manager cleared its
    // active window or left none at all.
    desk.focus(managersOwn);
    for (const std::optional<Window> active : {std::optional<Window>(x11::kNone), std::optional<Window>()}) {
        desk.setActive(active);
        EXPECT_EQ(front(), std::nullopt);
        EXPECT_TRUE(frontmost_->keyboardGoesNowhere());
    }

    // Gone: what it left on the root window names nothing any more; the focus tells.
    desk.setActive(editor);
    desk.focus(terminal);
    desk.windowManagerExits();
    EXPECT_EQ(front(), "XTerm");
    EXPECT_FALSE(frontmost_->keyboardGoesNowhere());
    desk.setActive(x11::kNone); // even a "nothing active" it left behind
    EXPECT_EQ(front(), "XTerm");
    EXPECT_FALSE(frontmost_->keyboardGoesNowhere());
    desk.focus(x11::kNone);
    EXPECT_TRUE(frontmost_->keyboardGoesNowhere());
}

// An open menu of another application grabs the keyboard: keys typed then reach only that menu. The
// question is asked without taking the keyboard, so the application in front loses no focus to it.
TEST_F(LinuxFrontmostApplicationTest, AnotherClientsKeyboardGrabIsSeenWithoutTakingTheKeyboard) {
    FakeDesk desk(display_->name());
    ASSERT_TRUE(desk.ok());
    const Window editor = desk.application("Mousepad", 1111);
    desk.focus(editor);
    XSelectInput(desk.apps, editor, FocusChangeMask);
    XSync(desk.apps, x11::kFalse);
    const auto focusEvents = [&] {
        XSync(desk.apps, x11::kFalse);
        int count = 0;
        XEvent event;
        while (XCheckWindowEvent(desk.apps, editor, FocusChangeMask, &event)) ++count;
        return count;
    };

    EXPECT_FALSE(frontmost_->keyboardGrabbedElsewhere());
    EXPECT_EQ(focusEvents(), 0) << "the question took the focus away for a moment";

    // A menu of another client: mapped, with the keyboard grabbed.
    Display* menuClient = XOpenDisplay(display_->name().c_str());
    ASSERT_TRUE(menuClient);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = x11::kTrue;
    Window menu = XCreateWindow(menuClient, DefaultRootWindow(menuClient), 10, 10, 100, 100, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(menuClient, menu);
    XSync(menuClient, x11::kFalse);
    ASSERT_EQ(XGrabKeyboard(menuClient, menu, x11::kFalse, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess)
        << "the question left the keyboard grabbed";
    XSync(menuClient, x11::kFalse);
    focusEvents(); // the menu's own grab moves the focus: not ours to count
    EXPECT_TRUE(frontmost_->keyboardGrabbedElsewhere());
    EXPECT_TRUE(frontmost_->keyboardGrabbedElsewhere()) << "asking again changes nothing";

    XUngrabKeyboard(menuClient, CurrentTime);
    XSync(menuClient, x11::kFalse);
    focusEvents();
    EXPECT_FALSE(frontmost_->keyboardGrabbedElsewhere());
    EXPECT_EQ(focusEvents(), 0);
    XCloseDisplay(menuClient);
}

// A program whose popover (a rename field over its window) takes the keyboard keeps the keys for itself:
// that is the focused field's own program, not another application's menu. Its classic menus, and any
// popup of another program, are menus. A tooltip above the popover changes nothing.
TEST_F(LinuxFrontmostApplicationTest, ThePopoverOfTheFocusedProgramIsToldApartFromAnotherProgramsMenu) {
    struct Case {
        const char* name;
        bool sameProgram;
        const char* type; // nullptr: none set
        bool tooltipAbove;
        bool focusedProgramsPopover;
    };
    const Case cases[] = {
        {"the focused program's popover", true, "_NET_WM_WINDOW_TYPE_MENU", false, true},
        {"the same, with no type", true, nullptr, false, true},
        {"the same, under a tooltip of another program", true, "_NET_WM_WINDOW_TYPE_MENU", true, true},
        {"the focused program's context menu", true, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false, false},
        {"the focused program's drop-down menu", true, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", false, false},
        {"another program's popover", false, "_NET_WM_WINDOW_TYPE_MENU", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesk desk(display_->name());
        ASSERT_TRUE(desk.ok());
        const Window editor = desk.application("Files", 2222);
        desk.focus(editor);
        Display* other = XOpenDisplay(display_->name().c_str());
        ASSERT_TRUE(other);
        Display* owner = c.sameProgram ? desk.apps : other;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = x11::kTrue;
        const Window popover = XCreateWindow(owner, DefaultRootWindow(owner), 10, 10, 100, 40, 0, CopyFromParent,
                                             InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        if (c.type) {
            const Atom type = XInternAtom(owner, c.type, x11::kFalse);
            XChangeProperty(owner, popover, XInternAtom(owner, "_NET_WM_WINDOW_TYPE", x11::kFalse), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
        }
        XMapWindow(owner, popover);
        XSync(owner, x11::kFalse);
        ASSERT_EQ(XGrabKeyboard(owner, popover, x11::kFalse, GrabModeAsync, GrabModeAsync, CurrentTime),
                  GrabSuccess);
        XSync(owner, x11::kFalse);
        if (c.tooltipAbove) {
            const Window tooltip = XCreateWindow(other, DefaultRootWindow(other), 20, 20, 50, 20, 0,
                                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                                                 &attributes);
            const Atom type = XInternAtom(other, "_NET_WM_WINDOW_TYPE_TOOLTIP", x11::kFalse);
            XChangeProperty(other, tooltip, XInternAtom(other, "_NET_WM_WINDOW_TYPE", x11::kFalse), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
            XMapWindow(other, tooltip);
            XSync(other, x11::kFalse);
        }

        EXPECT_TRUE(frontmost_->keyboardGrabbedElsewhere());
        EXPECT_EQ(frontmost_->keyboardGrabbedByFocusedProgramsPopover(), c.focusedProgramsPopover);
        XCloseDisplay(other);
    }
}

} // namespace
} // namespace talvora
