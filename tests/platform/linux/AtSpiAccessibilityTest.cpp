// The AT-SPI layer against a real application: the text-field helper on an X display of the test's own,
// over the test script's D-Bus session and accessibility bus.
#include "platform/linux/AtSpiAccessibility.h"

#include "context/AppContextService.h"
#include "context/ScreenTextService.h"
#include "foundation/ManualScheduler.h"
#include "foundation/SerialQueue.h"
#include "platform/fake/FakePermissionService.h"
#include "platform/fake/FakeTextRecognizer.h"
#include "platform/fake/FakeWindowCapture.h"
#include "platform/linux/AtSpiElement.h"
#include "platform/linux/LinuxFocusedTextReader.h"
#include "platform/linux/LinuxFrontmostApplication.h"
#include "platform/linux/TextFieldHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace talvora {
namespace {

using testing::PrivateDisplay;
using testing::TextFieldHelper;

class AtSpiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = testing::missingDesktop()) GTEST_SKIP() << *missing;
        if (!accessibility_.isAvailable())
            GTEST_SKIP() << "AT-SPI is not available: " << accessibility_.unavailableReason();
        std::string whyNot;
        display_ = PrivateDisplay::start(whyNot);
        if (!display_) GTEST_SKIP() << whyNot;
        frontmost_ = std::make_unique<LinuxFrontmostApplication>(
            std::make_shared<DesktopEntryIndex>(std::vector<std::filesystem::path>{}), display_->name());
        service_ = std::make_unique<AppContextService>(main_, queue_, *frontmost_, accessibility_,
                                                       permissions_, primer_, defaults_);
    }

    // Starts the helper and waits until its field is reachable through AT-SPI.
    TextFieldHelper* startHelper(std::vector<std::string> arguments) {
        std::string whyNot;
        helper_ = TextFieldHelper::start(arguments, whyNot, display_->name());
        if (!helper_) {
            ADD_FAILURE() << whyNot;
            return nullptr;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto focused = application()->focusedElement(); focused && focused->role())
                return helper_.get();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the helper's focused field never appeared through AT-SPI";
        return nullptr;
    }
    std::shared_ptr<AccessibilityElement> application() {
        return accessibility_.applicationElement(helper_->pid());
    }
    std::shared_ptr<AccessibilityElement> focused() { return application()->focusedElement(); }

    // Runs a main-thread operation of the service: the work runs on the queue, the answer comes back to
    // the manual scheduler, which stands for the main thread.
    template <class T> std::optional<T> onMain(std::function<void(std::function<void(T)>)> operation) {
        std::optional<T> answer;
        operation([&](T value) { answer = std::move(value); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            if (!main_.waitForPosted(0.05)) main_.advance(0.05);
        }
        return answer;
    }

    AtSpiAccessibility accessibility_;
    std::unique_ptr<PrivateDisplay> display_;
    std::unique_ptr<LinuxFrontmostApplication> frontmost_;
    ManualScheduler main_;
    SettingsStore defaults_;
    FakePermissionService permissions_;
    LazyAccessibilityPrimer primer_{accessibility_};
    SerialQueue queue_{"com.talvora.Talvora.dev.selection.ax"};
    std::unique_ptr<AppContextService> service_;
    std::unique_ptr<TextFieldHelper> helper_;
};

TEST_F(AtSpiAccessibilityTest, ReadsTheFocusedFieldWithItsCaretInUtf16Units) {
    // "Dear Sam " is 9 code units, the emoji 2 more: the caret after it is at 11.
    auto* helper =
        startHelper({"--window-title", "Letter to Sam", "--text", "Dear Sam 😀 thanks", "--caret", "11"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextField);
    EXPECT_EQ(field->isSecureTextField(), false);
    EXPECT_EQ(field->isEditable(), true);
    EXPECT_EQ(field->isValueSettable(), true);
    EXPECT_EQ(field->value(), "Dear Sam 😀 thanks");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{11, 0}));

    AppContext context = service_->collectContext();
    EXPECT_EQ(context.textBeforeCaret, "Dear Sam 😀");
    EXPECT_EQ(context.windowTitle, "Letter to Sam");
    EXPECT_EQ(context.bundleIdentifier, "talvora_test_text_field_qt");
    EXPECT_EQ(context.currentActivity,
              "The user is writing in talvora_test_text_field_qt, treated as general writing.");
}

TEST_F(AtSpiAccessibilityTest, ASelectionIsReadAndTheFieldAcceptsPaste) {
    auto* helper = startHelper({"--text", "pick these words"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->setSelectedTextRange({5, 5}));
    auto state = helper->field();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selectionStart, 5);
    EXPECT_EQ(state->selectionLength, 5);
    EXPECT_EQ(field->selectedText(), "these");
    EXPECT_EQ(field->selectedTextRange(), (AccessibilityTextRange{5, 5}));
    EXPECT_EQ(service_->collectSelectionSnapshot().selectedText, "these");

    EXPECT_EQ(onMain<bool>([&](auto done) { service_->isEditableElementFocused(done); }), true);
    EXPECT_EQ(onMain<AXAvailability>([&](auto done) { service_->accessibilityAvailability(done); }),
              AXAvailability::Available);

    // The test desktop has accessibility switched on: there is nothing left to switch on.
    auto connection = AtSpiConnection::shared();
    auto enabled = connection->run<std::optional<bool>>([&] { return connection->accessibilityEnabled(); });
    if (enabled && *enabled == true) {
        EXPECT_EQ(accessibility_.enableManualAccessibility(helper->pid()),
                  AccessibilityStatus::AttributeUnsupported);
    }
}

TEST_F(AtSpiAccessibilityTest, APasswordFieldAcceptsPasteButIsNeverRead) {
    auto* helper = startHelper({"--password", "--text", "hunter2"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->isSecureTextField(), true);
    EXPECT_TRUE(field->isSecure());
    EXPECT_EQ(field->value(), std::nullopt);
    EXPECT_EQ(field->selectedText(), std::nullopt);
    EXPECT_EQ(service_->collectContext().textBeforeCaret, std::nullopt);
    EXPECT_FALSE(service_->selectTextImmediatelyBeforeCaret("hunter2"));
    auto application = frontmost_->frontmostApplication();
    ASSERT_TRUE(application);
    EXPECT_TRUE(service_->focusedElementAcceptsText(*application));
}

TEST_F(AtSpiAccessibilityTest, AMultiLineFieldIsATextAreaAndThePreviousInsertionCanBeSelected) {
    auto* helper = startHelper({"--multiline", "--text", "Notes\nI met Jon ", "--caret", "16"});
    ASSERT_TRUE(helper);
    auto field = focused();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), AccessibilityRole::TextArea);
    EXPECT_TRUE(service_->selectTextImmediatelyBeforeCaret("I met Jon"));
    auto state = helper->field();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->selectionStart, 6);
    EXPECT_EQ(state->selectionLength, 10);
    // Now something is selected: a second attempt changes nothing.
    EXPECT_FALSE(service_->selectTextImmediatelyBeforeCaret("I met Jon"));
}

TEST_F(AtSpiAccessibilityTest, TheWindowTextIsCollectedAndCorrectionLearningCanReadTheField) {
    auto* helper = startHelper({"--window-title", "Scratch", "--text", "Visible words in the field"});
    ASSERT_TRUE(helper);
    FakeWindowCapture capture;
    FakeTextRecognizer recognizer;
    ScreenTextService screen(main_, queue_, *frontmost_, accessibility_, permissions_, capture, recognizer);
    auto text = screen.accessibilityText(helper->pid());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Visible words in the field"), std::string::npos) << *text;

    LinuxFocusedTextReader reader(*frontmost_, accessibility_);
    EXPECT_EQ(reader.frontmostBundleIdentifier(), "talvora_test_text_field_qt");
    auto element = reader.focusedElement();
    ASSERT_TRUE(element);
    EXPECT_FALSE(element->isSecure());
    EXPECT_EQ(element->value(), "Visible words in the field");
}

TEST_F(AtSpiAccessibilityTest, AnApplicationThatIsNotThereAnswersNothing) {
    auto missing = accessibility_.applicationElement(999'999);
    EXPECT_EQ(missing->role(), std::nullopt);
    EXPECT_EQ(missing->focusedElement(), nullptr);
    EXPECT_EQ(missing->focusedWindow(), nullptr);
    EXPECT_FALSE(primer_.prime(999'999));
    EXPECT_NE(accessibility_.focusedApplicationStatus(), AccessibilityStatus::APIDisabled);
}

} // namespace
} // namespace talvora

namespace talvora {
namespace {

TEST(AtSpiUnavailableTest, WithoutABusNothingIsCalledAndEverythingIsAbsent) {
    EXPECT_NE(AtSpiConnection::whyUnavailable(nullptr).value_or("").find("no D-Bus session bus"),
              std::string::npos);
    EXPECT_NE(AtSpiConnection::whyUnavailable("unix:path=/nonexistent/talvora-bus")
                  .value_or("")
                  .find("does not answer"),
              std::string::npos);
    EXPECT_TRUE(AtSpiConnection::whyUnavailable("not an address"));

    AtSpiAccessibility accessibility(AtSpiConnection::unavailable("no bus in this test"));
    EXPECT_FALSE(accessibility.isAvailable());
    EXPECT_EQ(accessibility.unavailableReason(), "no bus in this test");
    auto application = accessibility.applicationElement(1);
    EXPECT_EQ(application->role(), std::nullopt);
    EXPECT_EQ(application->focusedElement(), nullptr);
    EXPECT_EQ(application->focusedWindow(), nullptr);
    EXPECT_EQ(accessibility.focusedApplicationStatus(), AccessibilityStatus::APIDisabled);
    EXPECT_EQ(accessibility.enableManualAccessibility(1), AccessibilityStatus::APIDisabled);

    // The service reports the interface unavailable and works from what the window system knows.
    class OneApplication : public FrontmostApplicationReader {
    public:
        std::optional<FrontmostApplication> frontmostApplication() override {
            return FrontmostApplication{1, "Editor", "org.example.Editor", "notes.txt"};
        }
    } frontmost;
    ManualScheduler main;
    SettingsStore defaults;
    FakePermissionService permissions;
    LazyAccessibilityPrimer primer(accessibility);
    SerialQueue queue("com.talvora.Talvora.dev.selection.ax");
    AppContextService service(main, queue, frontmost, accessibility, permissions, primer, defaults);
    EXPECT_EQ(service.accessibilityAvailability(), AXAvailability::Unavailable);
    AppContext context = service.collectContext();
    EXPECT_EQ(context.windowTitle, "notes.txt");
    EXPECT_EQ(context.textBeforeCaret, std::nullopt);
    EXPECT_FALSE(service.focusedElementAcceptsText(*frontmost.frontmostApplication()));
}

} // namespace
} // namespace talvora
