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

} // namespace
} // namespace talvora
