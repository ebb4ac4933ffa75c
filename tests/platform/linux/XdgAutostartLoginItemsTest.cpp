#include "platform/linux/XdgAutostartLoginItems.h"

#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace talvora {
namespace {

using ::testing::HasSubstr;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kAppId = "com.talvora.Talvora.dev";

// ---- A small reader of desktop entries, written from the file format's rules, so the tests check what
// a session manager would read rather than the strings the writer happens to produce. ----

// Undoes the value encoding: \s \n \t \r \\ .
std::string decodeValue(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\', out += value[i]; break;
        }
    }
    return out;
}

// Splits a decoded Exec value into arguments: double-quoted arguments take \" \` \$ \\ escapes, and
// "%%" stands for one '%'. Returns nothing for a malformed line.
std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 == exec.size()) return std::nullopt;
                char next = exec[++i];
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                current += next;
            } else if (c == '`' || c == '$') {
                return std::nullopt; // must be escaped inside quotes
            } else if (c == '%') {
                if (i + 1 == exec.size() || exec[i + 1] != '%') return std::nullopt;
                current += '%';
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ') {
            if (inArgument) args.push_back(std::exchange(current, {}));
            inArgument = false;
        } else if (c == '"') {
            inArgument = quoted = true;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) args.push_back(current);
    return args;
}

struct AutostartEntry {
    std::vector<std::string> groups;
    std::map<std::string, std::string> keys; // of [Desktop Entry], raw (still encoded) values
    std::vector<std::string> lines;
};

AutostartEntry parseEntry(const std::string& text) {
    AutostartEntry entry;
    std::istringstream in(text);
    std::string line, group;
    while (std::getline(in, line)) {
        entry.lines.push_back(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            entry.groups.push_back(line);
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos || group != "[Desktop Entry]") continue;
        entry.keys.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return entry;
}

// ---- Exec quoting ----

struct ExecCase {
    const char* name;
    std::string path;
    std::string exec;
};
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.name; }

class XdgAutostartExecValueTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(XdgAutostartExecValueTest, QuotesThePathSoItReadsBackAsOneArgument) {
    const auto& c = GetParam();
    const std::string value = XdgAutostartLoginItems::execValue(c.path);
    EXPECT_EQ(value, c.exec);
    // Whatever the path holds, a reader following the file format gets exactly it back, as one argument.
    auto args = execArguments(decodeValue(value));
    ASSERT_TRUE(args.has_value()) << value;
    EXPECT_EQ(*args, std::vector<std::string>{c.path}) << value;
    EXPECT_EQ(value.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, XdgAutostartExecValueTest,
    ::testing::Values(ExecCase{"Plain", "/usr/bin/talvora", R"("/usr/bin/talvora")"},
                      ExecCase{"Spaces", "/opt/My Apps/Talvora Dev", R"("/opt/My Apps/Talvora Dev")"},
                      ExecCase{"DoubleQuote", R"(/opt/say "hi"/talvora)", R"("/opt/say \\"hi\\"/talvora")"},
                      ExecCase{"SingleQuote", "/opt/it's/talvora", R"("/opt/it's/talvora")"},
                      ExecCase{"Dollar", "/opt/$HOME/talvora", R"("/opt/\\$HOME/talvora")"},
                      ExecCase{"Backtick", "/opt/`id`/talvora", R"("/opt/\\`id\\`/talvora")"},
                      ExecCase{"Backslash", R"(/opt/a\b/talvora)", R"("/opt/a\\\\b/talvora")"},
                      ExecCase{"Percent", "/opt/100%/talvora", R"("/opt/100%%/talvora")"},
                      ExecCase{"FieldCodeLookalike", "/opt/%U %f/talvora", R"("/opt/%%U %%f/talvora")"},
                      ExecCase{"Everything", R"(/a b/"$`\%)", R"("/a b/\\"\\$\\`\\\\%%")"},
                      ExecCase{"LineBreakAndTab", "/opt/a\nb\tc/talvora", R"("/opt/a\nb\tc/talvora")"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Registering, status, unregistering ----

class XdgAutostartLoginItemsTest : public ::testing::Test {
protected:
    std::filesystem::path folder() const { return dir_ / "autostart"; }
    XdgAutostartLoginItems items(std::string displayName = "Talvora Dev",
                                 std::filesystem::path executable = "/opt/Talvora Dev/talvora") const {
        return XdgAutostartLoginItems(kAppId, std::move(displayName), std::move(executable), folder());
    }
    std::filesystem::path entryFile() const { return folder() / (std::string(kAppId) + ".desktop"); }

    TempDir dir_;
};

TEST_F(XdgAutostartLoginItemsTest, RegisterWritesAValidEntryThatLaunchesThisProgram) {
    auto login = items();
    EXPECT_EQ(login.entryPath(), entryFile());
    EXPECT_EQ(login.status(), LoginItemStatus::NotRegistered);

    // The autostart folder does not exist yet: registering creates it.
    ASSERT_TRUE(login.registerMainApp().ok());
    EXPECT_EQ(login.status(), LoginItemStatus::Enabled);

    AutostartEntry entry = parseEntry(readFile(entryFile()));
    ASSERT_FALSE(entry.lines.empty());
    EXPECT_EQ(entry.lines.front(), "[Desktop Entry]");
    EXPECT_EQ(entry.groups, std::vector<std::string>{"[Desktop Entry]"});
    EXPECT_EQ(entry.keys["Type"], "Application");
    EXPECT_EQ(decodeValue(entry.keys["Name"]), "Talvora Dev");
    EXPECT_EQ(entry.keys["Terminal"], "false");
    auto args = execArguments(decodeValue(entry.keys["Exec"]));
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (std::vector<std::string>{"/opt/Talvora Dev/talvora", "--login-item"}));

    // Written through a temporary sibling that is gone afterwards.
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder()))
        names.push_back(file.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{std::string(kAppId) + ".desktop"});
}

TEST_F(XdgAutostartLoginItemsTest, DefaultFolderIsAutostartInTheUsersConfigFolder) {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    XdgAutostartLoginItems login(kAppId, "Talvora Dev", "/usr/bin/talvora");
    if (saved)
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(login.entryPath(), entryFile());
}

TEST_F(XdgAutostartLoginItemsTest, RegisterReplacesAnEntryTheUserDisabled) {
    writeFile(entryFile(), "[Desktop Entry]\nType=Application\nName=Old\nExec=/old\nHidden=true\n");
    auto login = items();
    ASSERT_EQ(login.status(), LoginItemStatus::NotRegistered);
    ASSERT_TRUE(login.registerMainApp().ok());
    EXPECT_EQ(login.status(), LoginItemStatus::Enabled);
    EXPECT_EQ(readFile(entryFile()).find("Hidden"), std::string::npos);
    // Registering again is harmless.
    ASSERT_TRUE(login.registerMainApp().ok());
    EXPECT_EQ(login.status(), LoginItemStatus::Enabled);
}

TEST_F(XdgAutostartLoginItemsTest, DisplayNamesWithLineBreaksOrBackslashesStayOneValue) {
    for (const std::string name :
         {"Talvora\nHidden=true", "Talvora\r\n[Other]\nX-GNOME-Autostart-enabled=false",
          R"(Talvora\nDev\s)"}) {
        SCOPED_TRACE(name);
        auto login = items(name);
        ASSERT_TRUE(login.registerMainApp().ok());
        EXPECT_EQ(login.status(), LoginItemStatus::Enabled);
        AutostartEntry entry = parseEntry(readFile(entryFile()));
        EXPECT_EQ(entry.groups, std::vector<std::string>{"[Desktop Entry]"});
        EXPECT_EQ(entry.keys.count("Hidden"), 0u);
        EXPECT_EQ(entry.keys["X-GNOME-Autostart-enabled"], "true");
        // The name reads back as written, with its line breaks turned into spaces.
        std::string expected = name;
        for (char& c : expected)
            if (c == '\n' || c == '\r') c = ' ';
        EXPECT_EQ(decodeValue(entry.keys["Name"]), expected);
        for (const auto& line : entry.lines) EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
}

struct StatusCase {
    const char* name;
    const char* contents;
    LoginItemStatus status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class XdgAutostartStatusTest : public XdgAutostartLoginItemsTest,
                               public ::testing::WithParamInterface<StatusCase> {};

TEST_P(XdgAutostartStatusTest, ReadsWhetherTheEntryIsDisabled) {
    writeFile(entryFile(), GetParam().contents);
    EXPECT_EQ(items().status(), GetParam().status) << GetParam().contents;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, XdgAutostartStatusTest,
    ::testing::Values(
        StatusCase{"Plain", "[Desktop Entry]\nType=Application\nName=Talvora\nExec=/usr/bin/talvora\n",
                   LoginItemStatus::Enabled},
        StatusCase{"Hidden", "[Desktop Entry]\nType=Application\nHidden=true\nExec=/usr/bin/talvora\n",
                   LoginItemStatus::NotRegistered},
        StatusCase{"GnomeDisabled",
                   "[Desktop Entry]\nExec=/usr/bin/talvora\nX-GNOME-Autostart-enabled=false\n",
                   LoginItemStatus::NotRegistered},
        StatusCase{"GnomeEnabled", "[Desktop Entry]\nExec=/usr/bin/talvora\nX-GNOME-Autostart-enabled=true\n",
                   LoginItemStatus::Enabled},
        StatusCase{"HiddenFalse", "[Desktop Entry]\nExec=/usr/bin/talvora\nHidden=false\n",
                   LoginItemStatus::Enabled},
        StatusCase{"SpacesAroundEquals", "[Desktop Entry]\nExec=/usr/bin/talvora\nHidden = true\n",
                   LoginItemStatus::NotRegistered},
        StatusCase{"SpacesAroundEqualsGnome", "[Desktop Entry]\nX-GNOME-Autostart-enabled =false \n",
                   LoginItemStatus::NotRegistered},
        StatusCase{"WindowsLineEnds", "[Desktop Entry]\r\nExec=/usr/bin/talvora\r\nHidden=true\r\n",
                   LoginItemStatus::NotRegistered},
        StatusCase{"NoFinalLineBreak", "[Desktop Entry]\nExec=/usr/bin/talvora\nHidden=true",
                   LoginItemStatus::NotRegistered},
        StatusCase{"InAnotherGroup",
                   "[Desktop Entry]\nExec=/usr/bin/talvora\n[Desktop Action Quit]\nHidden=true\n"
                   "X-GNOME-Autostart-enabled=false\n",
                   LoginItemStatus::Enabled},
        StatusCase{"BeforeAnyGroup", "Hidden=true\n[Desktop Entry]\nExec=/usr/bin/talvora\n",
                   LoginItemStatus::Enabled},
        StatusCase{"Commented", "[Desktop Entry]\nExec=/usr/bin/talvora\n# Hidden=true\n",
                   LoginItemStatus::Enabled},
        StatusCase{"OtherKeyMentioningIt", "[Desktop Entry]\nComment=Hidden=true\n",
                   LoginItemStatus::Enabled},
        StatusCase{"BackInTheEntryGroup", "[Desktop Action Quit]\nName=Quit\n[Desktop Entry]\nHidden=true\n",
                   LoginItemStatus::NotRegistered}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XdgAutostartLoginItemsTest, AnEntryThatCannotBeReadIsNotRegistered) {
    std::filesystem::create_directories(entryFile()); // a folder where the file should be
    EXPECT_EQ(items().status(), LoginItemStatus::NotRegistered);
}

TEST_F(XdgAutostartLoginItemsTest, UnregisterRemovesTheEntryAndSucceedsWhenAbsent) {
    auto login = items();
    ASSERT_TRUE(login.registerMainApp().ok());
    ASSERT_TRUE(login.unregisterMainApp().ok());
    EXPECT_FALSE(std::filesystem::exists(entryFile()));
    EXPECT_EQ(login.status(), LoginItemStatus::NotRegistered);
    // Nothing to remove, and not even a folder.
    EXPECT_TRUE(login.unregisterMainApp().ok());
    std::filesystem::remove_all(folder());
    EXPECT_TRUE(login.unregisterMainApp().ok());
}

TEST_F(XdgAutostartLoginItemsTest, AFolderThatIsAFileFailsWithAReason) {
    writeFile(folder(), "not a folder");
    auto login = items();
    Status status = login.registerMainApp();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), HasSubstr(folder().string()));
    EXPECT_EQ(readFile(folder()), "not a folder");
    EXPECT_EQ(login.status(), LoginItemStatus::NotRegistered);
}

TEST_F(XdgAutostartLoginItemsTest, AnEntryThatCannotBeReplacedOrRemovedFails) {
    // A non-empty folder in place of the entry: neither renaming over it nor removing it works, even
    // for the superuser.
    writeFile(entryFile() / "keep", "x");
    auto login = items();
    Status registered = login.registerMainApp();
    ASSERT_FALSE(registered.ok());
    EXPECT_FALSE(registered.error().empty());
    Status unregistered = login.unregisterMainApp();
    ASSERT_FALSE(unregistered.ok());
    EXPECT_THAT(unregistered.error(), HasSubstr(entryFile().string()));
    EXPECT_EQ(readFile(entryFile() / "keep"), "x");
    // No temporary file is left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(folder())) ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(XdgAutostartLoginItemsTest, AReadOnlyFolderFailsAndKeepsTheEntry) {
    if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    const std::string original = "[Desktop Entry]\nExec=/old\nHidden=true\n";
    writeFile(entryFile(), original);
    std::filesystem::permissions(folder(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    auto login = items();
    Status registered = login.registerMainApp();
    Status unregistered = login.unregisterMainApp();
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(registered.ok());
    EXPECT_FALSE(unregistered.ok());
    EXPECT_EQ(readFile(entryFile()), original);
}

} // namespace
} // namespace talvora
