// A dictation pasted into another application's field on a display of the test's own: the checks the
// controller makes before pasting, then Control+V typed with the key injector, until the text is in the
// field. The times are recorded as test properties (and printed), never asserted: speed is for bench/.
#include "context/AppContextService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/TextFieldHelper.h"
#include "platform/linux/X11KeyInjector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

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

} // namespace
} // namespace talvora
