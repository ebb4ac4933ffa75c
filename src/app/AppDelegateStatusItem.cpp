#include "app/AppDelegate.h"

#include "app/AppName.h"
#include "app/AppNotifications.h"
#include "app/StampedMenuBarIcon.h"
#include "Transcription/TranscriptionEngineRegistry.h"
#include "ui/dashboard/MenuBarStatus.h"

namespace talvora {

namespace {

constexpr const char* kNoLanguageModelNote =
    "Smart Cleanup: no language model on this computer \u2014 using basic cleanup";

MenuItem actionItem(std::string title, std::function<void()> action, bool enabled = true) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.enabled = enabled;
    return item;
}

MenuItem standardItem(std::string title, StandardAction action, std::optional<KeyEquivalent> key) {
    MenuItem item;
    item.title = std::move(title);
    item.standardAction = action;
    item.keyEquivalent = std::move(key);
    return item;
}

KeyEquivalent commandKey(std::string key, bool shift = false, bool option = false) {
    KeyEquivalent k;
    k.key = std::move(key);
    k.command = true;
    k.shift = shift;
    k.option = option;
    return k;
}

} // namespace

// The development build shows the boxed icon. Read from the bundle handed in, like the version stamp.
const IconShape& AppDelegate::idleIcon() const {
    return AppBuild::isDevBundle(services_.bundle) ? StampedMenuBarIcon::stampedTemplateImage()
                                                   : StampedMenuBarIcon::templateImage();
}

void AppDelegate::setupStatusItem() {
    if (statusItem_) return;
    statusItem_ = statusBar_.makeStatusItem();
    statusItem_->setImage(idleIcon());
    statusItem_->setToolTip(AppName::displayName());
    statusItem_->setMenuWillOpen(lifetime_.guard([this] { statusItem_->setMenu(populateStatusMenu()); }));
    statusItem_->setMenu(populateStatusMenu());
    statusItem_->setVisible(!appState_.hideMenuBarIcon());

    // Each subscription is delivered on the main queue after the current work, and once at once.
    auto& main = services_.main;
    auto deliver = [this, &main](auto fn) {
        return [this, &main, fn](const auto& value) {
            auto copy = value;
            main.post(lifetime_.guard([fn, copy] { fn(copy); }));
        };
    };
    statusObservers_.push_back(appState_.hideMenuBarIcon.observe(
        deliver([this](bool hidden) { statusItem_->setVisible(!hidden); }), true));
    statusObservers_.push_back(appState_.isRecording.observe(
        deliver([this](bool recording) {
            dictationStartDate_ = recording ? std::optional<double>(services_.main.now()) : std::nullopt;
            updateRecordingObservationState();
        }),
        true));
    statusObservers_.push_back(
        appState_.isTranscribing.observe(deliver([this](bool) { refreshStatusButton(); }), true));
    // The selected engine's model being downloaded, converted or loaded, or failing: said in the header.
    statusObservers_.push_back(services_.dictation.engines.preparationChanged().connect(
        lifetime_.guard([this] { refreshStatusButton(); })));
    statusObservers_.push_back(featureCoordinator_.isMeetingRecording.observe(
        deliver([this](bool) { updateRecordingObservationState(); }), true));
    statusObservers_.push_back(featureCoordinator_.isProcessingMeeting.observe(
        deliver([this](bool) { refreshStatusButton(); }), true));

    updateRecordingObservationState();
}

void AppDelegate::updateRecordingObservationState() {
    if (appState_.isRecording() || featureCoordinator_.isMeetingRecording()) {
        startStatusTicker();
    } else {
        statusRefreshTimer_.cancel();
        statusRefreshTimer_ = {};
    }
    refreshStatusButton();
}

void AppDelegate::startStatusTicker() {
    if (statusRefreshTimer_.isValid()) return;
    statusRefreshTimer_ =
        services_.main.every(kStatusTickInterval, lifetime_.guard([this] { refreshStatusButton(); }));
}

std::optional<double> AppDelegate::dictationElapsed() const {
    if (!dictationStartDate_) return std::nullopt;
    return services_.main.now() - *dictationStartDate_;
}

void AppDelegate::refreshStatusButton() {
    if (statusMenu_ && statusItem_) {
        statusMenu_->items[0].title = statusHeaderTitle();
        statusItem_->setMenuItemTitle(0, statusMenu_->items[0].title);
    }
    if (!statusItem_) return;
    const bool meetingRecording = featureCoordinator_.isMeetingRecording();
    const double meetingElapsed = featureCoordinator_.meetingElapsed();
    const bool dictationRecording = appState_.isRecording();
    const double dictationSeconds = dictationElapsed().value_or(0);
    const bool busy = featureCoordinator_.isProcessingMeeting() || appState_.isTranscribing();
    if (meetingRecording || dictationRecording) {
        applyRecordingAppearance(meetingRecording ? meetingElapsed : dictationSeconds);
    } else {
        applyIdleAppearance(busy);
    }
}

void AppDelegate::applyRecordingAppearance(double elapsed) {
    const std::string text = MenuBarStatus::elapsedText(elapsed);
    statusItem_->setImage(std::nullopt);
    statusItem_->setTitle(
        {TitleRun{"● ", TitleRun::Color::SystemRed}, TitleRun{text, TitleRun::Color::Label}});
    statusItem_->setToolTip(AppName::displayName() + " — recording (" + text + ")");
}

void AppDelegate::applyIdleAppearance(bool busy) {
    statusItem_->setTitle({});
    statusItem_->setImage(idleIcon());
    if (busy) {
        statusItem_->setTitle({TitleRun{"…", TitleRun::Color::Label}});
        statusItem_->setToolTip(AppName::displayName() + " — working…");
    } else {
        statusItem_->setToolTip(AppName::displayName());
    }
}

std::string AppDelegate::statusHeaderTitle() const {
    if (featureCoordinator_.isMeetingRecording())
        return "Recording meeting  " + MenuBarStatus::elapsedText(featureCoordinator_.meetingElapsed());
    if (appState_.isRecording())
        return "Dictating  " + MenuBarStatus::elapsedText(dictationElapsed().value_or(0));
    if (featureCoordinator_.isProcessingMeeting()) return "Transcribing meeting…";
    if (appState_.isTranscribing()) return "Transcribing…";
    if (auto preparation = services_.dictation.engines.selectedPreparationStatus())
        return AppName::displayName() + " — " + preparation->text;
    return AppName::displayName() + " — Ready";
}

Menu AppDelegate::populateStatusMenu() {
    const std::string& name = AppName::displayName();
    const bool recording = appState_.isRecording();
    const bool transcribing = appState_.isTranscribing();
    const bool meetingRecording = featureCoordinator_.isMeetingRecording();
    const bool meetingProcessing = featureCoordinator_.isProcessingMeeting();
    auto post = [this](const char* notification) {
        return lifetime_.guard([this, notification] { services_.notifications.post(notification); });
    };

    Menu menu;
    menu.items.push_back(actionItem(statusHeaderTitle(), nullptr, false));
    // Smart Cleanup chosen on a computer that has no language model: said here, where it stays
    // visible, rather than after every dictation. A model still being prepared says nothing here.
    if (appState_.smartCleanupMode() == SmartCleanupMode::Smart) {
        const auto availability = languageModel_.availability();
        if (!availability.isAvailable &&
            availability.reason == LanguageModelUnavailableReason::DeviceNotEligible)
            menu.items.push_back(actionItem(kNoLanguageModelNote, nullptr, false));
    }
    // What the speech engines cannot do for this user (a spoken language nobody here can hear), each
    // told once and kept here rather than repeated after every dictation.
    for (const auto& notice : appState_.engineNotices())
        menu.items.push_back(actionItem(notice, nullptr, false));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem(recording ? "Stop Dictation" : "Start Dictating",
                                    lifetime_.guard([this] { appState_.toggleRecording(); }), !transcribing));
    std::string meetingTitle = meetingProcessing  ? "Transcribing Meeting…"
                               : meetingRecording ? "Finish Meeting Recording"
                                                  : "Start Meeting Recording";
    menu.items.push_back(
        actionItem(std::move(meetingTitle), post(notifications::kTalvoraStartMeetingRecording),
                   !meetingProcessing && (meetingRecording || (!recording && !transcribing))));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(actionItem("Open " + name + "…", post(notifications::kShowDashboard)));
    menu.items.push_back(actionItem("Settings…", post(notifications::kShowSettings)));
    menu.items.push_back(actionItem("Re-run Setup…", post(notifications::kShowSetup)));
    menu.items.push_back(MenuItem::separator());
    menu.items.push_back(standardItem("Quit " + name, StandardAction::Terminate, commandKey("q")));
    statusMenu_ = menu;
    return menu;
}

void AppDelegate::setupMainMenu() {
    const std::string& name = AppName::displayName();
    auto appMenu = std::make_shared<Menu>();
    appMenu->items.push_back(standardItem("About " + name, StandardAction::AboutPanel, std::nullopt));
    appMenu->items.push_back(MenuItem::separator());
    MenuItem settings = actionItem("Settings…", lifetime_.guard([this] { handleShowSettings(); }));
    settings.keyEquivalent = commandKey(",");
    appMenu->items.push_back(std::move(settings));
    appMenu->items.push_back(MenuItem::separator());
    appMenu->items.push_back(standardItem("Hide " + name, StandardAction::Hide, commandKey("h")));
    appMenu->items.push_back(
        standardItem("Hide Others", StandardAction::HideOthers, commandKey("h", false, true)));
    appMenu->items.push_back(MenuItem::separator());
    appMenu->items.push_back(standardItem("Quit " + name, StandardAction::Terminate, commandKey("q")));

    Menu mainMenu;
    MenuItem appItem;
    appItem.submenu = appMenu;
    mainMenu.items.push_back(std::move(appItem));
    mainMenu.items.push_back(makeEditMenuItem());
    shell_.setMainMenu(mainMenu);

    mainMenuObserver_ = shell_.mainMenuChanged.connect(lifetime_.guard([this] { ensureEditMenu(); }));
    ensureEditMenu();
}

MenuItem AppDelegate::makeEditMenuItem() {
    auto edit = std::make_shared<Menu>();
    edit->title = "Edit";
    edit->items.push_back(standardItem("Undo", StandardAction::Undo, commandKey("z")));
    edit->items.push_back(standardItem("Redo", StandardAction::Redo, commandKey("z", true)));
    edit->items.push_back(MenuItem::separator());
    edit->items.push_back(standardItem("Cut", StandardAction::Cut, commandKey("x")));
    edit->items.push_back(standardItem("Copy", StandardAction::Copy, commandKey("c")));
    edit->items.push_back(standardItem("Paste", StandardAction::Paste, commandKey("v")));
    edit->items.push_back(standardItem("Select All", StandardAction::SelectAll, commandKey("a")));
    MenuItem item;
    item.title = "Edit";
    item.submenu = edit;
    return item;
}

void AppDelegate::ensureEditMenu() {
    auto menu = shell_.mainMenu();
    if (!menu) return;
    for (const auto& item : menu->items)
        if (item.submenu && item.submenu->title == "Edit") return;
    auto position = menu->items.begin() + (menu->items.empty() ? 0 : 1);
    menu->items.insert(position, makeEditMenuItem());
    shell_.setMainMenu(*menu);
}

} // namespace talvora
