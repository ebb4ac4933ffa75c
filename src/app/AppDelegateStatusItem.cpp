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
    // The selected engine's model being downloaded, converted or loaded, or failing: said in the menu.
    statusObservers_.push_back(services_.dictation.engines.preparationChanged().connect(
        lifetime_.guard([this] { refreshStatusButton(); })));
    statusObservers_.push_back(featureCoordinator_.isMeetingRecording.observe(
        deliver([this](bool) { updateRecordingObservationState(); }), true));
    statusObservers_.push_back(featureCoordinator_.isProcessingMeeting.observe(
        deliver([this](bool) { refreshStatusButton(); }), true));
    statusObservers_.push_back(vocabularyCheckmark_.observeShowCheckmark(
        deliver([this](bool) { refreshStatusButton(); })));

    // What else the menu shows follows the controller while the menu is open.
    auto menuFollows = [&](auto& published) {
        statusObservers_.push_back(published.observe(deliver([this](const auto&) { refreshStatusMenu(); })));
    };
    menuFollows(appState_.hasAccessibility);
    menuFollows(appState_.hasScreenRecordingPermission);
    menuFollows(appState_.debugStatusMessage);
    menuFollows(appState_.hotkeyMonitoringErrorMessage);
    menuFollows(appState_.desktopShortcuts);
    menuFollows(appState_.errorMessage);
    menuFollows(appState_.lastTranscript);
    menuFollows(appState_.pipelineHistory);
    menuFollows(appState_.holdShortcut);
    menuFollows(appState_.toggleShortcut);
    menuFollows(appState_.copyAgainShortcut);
    menuFollows(appState_.selectedMicrophoneID);
    menuFollows(appState_.availableMicrophones);
    menuFollows(appState_.engineNotices);
    statusObservers_.push_back(updateManager_.observe(lifetime_.guard([this, &main = services_.main] {
        main.post(lifetime_.guard([this] { refreshStatusMenu(); }));
    })));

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

void AppDelegate::refreshStatusMenu() {
    // An open menu keeps its items when only their texts and states change.
    if (statusItem_ && statusMenuBuilt_) statusItem_->setMenu(populateStatusMenu());
}

void AppDelegate::refreshStatusButton() {
    refreshStatusMenu();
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
    if (vocabularyCheckmark_.showCheckmark()) {
        statusItem_->setTitle({TitleRun{TitleRun::kCheckmark, TitleRun::Color::Label}});
        statusItem_->setToolTip(AppName::displayName() + " — added to the dictionary");
    } else if (busy) {
        statusItem_->setTitle({TitleRun{"…", TitleRun::Color::Label}});
        statusItem_->setToolTip(AppName::displayName() + " — working…");
    } else {
        statusItem_->setToolTip(AppName::displayName());
    }
}

StatusMenuState AppDelegate::statusMenuState() const {
    StatusMenuState s;
    s.displayName = AppName::displayName();
    s.appVersion = services_.bundle.shortVersion.value_or("1.0");
    s.hasScreenRecordingPermission = appState_.hasScreenRecordingPermission();
    s.hasAccessibility = appState_.hasAccessibility();
    s.isRecording = appState_.isRecording();
    s.isTranscribing = appState_.isTranscribing();
    s.isMeetingRecording = featureCoordinator_.isMeetingRecording();
    s.isProcessingMeeting = featureCoordinator_.isProcessingMeeting();
    s.meetingElapsed = featureCoordinator_.meetingElapsed();
    s.debugStatusMessage = appState_.debugStatusMessage();
    s.shortcutStatusText = appState_.shortcutStatusText();
    if (desktopShortcuts && desktopShortcuts->state().route == DesktopShortcutsState::Route::Unavailable) {
        // The recorded keys reach nothing here; the desktop's own shortcut may.
        const auto& state = desktopShortcuts->state();
        s.shortcutStatusText =
            state.hasCommandKey()
                ? "Press " + state.commandShortcut->triggerDescription + " to start or stop dictating"
                : "No global shortcut on this desktop: use Start Dictating";
    }

    // Smart Cleanup chosen on a computer that has no language model: said here, where it stays
    // visible, rather than after every dictation. A model still being prepared says nothing here.
    if (appState_.smartCleanupMode() == SmartCleanupMode::Smart) {
        const auto availability = languageModel_.availability();
        if (!availability.isAvailable &&
            availability.reason == LanguageModelUnavailableReason::DeviceNotEligible)
            s.notices.push_back(kNoLanguageModelNote);
    }
    // What the speech engines cannot do for this user (a spoken language nobody here can hear), each
    // told once and kept here rather than repeated after every dictation.
    for (const auto& notice : appState_.engineNotices()) s.notices.push_back(notice);
    // The selected engine's model being downloaded, converted or loaded, or why it cannot be.
    if (auto preparation = services_.dictation.engines.selectedPreparationStatus())
        s.notices.push_back(preparation->text);

    s.hotkeyMonitoringErrorMessage = appState_.hotkeyMonitoringErrorMessage();
    s.errorMessage = appState_.errorMessage();
    s.lastTranscript = appState_.lastTranscript();
    s.canRevertLastDictationToRaw = appState_.canRevertLastDictationToRaw();
    s.pipelineHistory = appState_.pipelineHistory();
    s.holdShortcut = appState_.holdShortcut();
    s.toggleShortcut = appState_.toggleShortcut();
    s.copyAgainShortcut = appState_.copyAgainShortcut();
    s.savedHoldCustomShortcut = appState_.savedHoldCustomShortcut();
    s.savedToggleCustomShortcut = appState_.savedToggleCustomShortcut();
    s.savedCopyAgainCustomShortcut = appState_.savedCopyAgainCustomShortcut();
    s.desktopShortcuts = appState_.desktopShortcuts();
    s.selectedMicrophoneID = appState_.selectedMicrophoneID();
    s.availableMicrophones = appState_.availableMicrophones();
    s.isCheckingForUpdates = updateManager_.isChecking();
    s.updateAvailable = updateManager_.updateAvailable();
    s.updateStatus = updateManager_.updateStatus();
    s.downloadProgress = updateManager_.downloadProgress();
    return s;
}

Menu AppDelegate::statusMenuFrom(const std::vector<StatusMenuRow>& rows) {
    Menu menu;
    for (const auto& row : rows) {
        switch (row.kind) {
        case StatusMenuRow::Kind::Separator: menu.items.push_back(MenuItem::separator()); break;
        case StatusMenuRow::Kind::Text: menu.items.push_back(actionItem(row.title, nullptr, false)); break;
        case StatusMenuRow::Kind::Submenu: {
            MenuItem item;
            item.title = row.title;
            item.submenu = std::make_shared<Menu>(statusMenuFrom(row.submenu));
            item.submenu->title = row.title;
            menu.items.push_back(std::move(item));
            break;
        }
        case StatusMenuRow::Kind::Command:
            if (row.command.kind == StatusMenuCommand::Kind::Quit) {
                menu.items.push_back(standardItem(row.title, StandardAction::Terminate, commandKey("q")));
                break;
            }
            menu.items.push_back(actionItem(
                row.title, lifetime_.guard([this, command = row.command] { performStatusMenuCommand(command); }),
                row.enabled));
            break;
        }
    }
    return menu;
}

Menu AppDelegate::populateStatusMenu() {
    statusMenuBuilt_ = true;
    return statusMenuFrom(status_menu::rows(statusMenuState()));
}

void AppDelegate::performStatusMenuCommand(const StatusMenuCommand& command) {
    using Kind = StatusMenuCommand::Kind;
    auto& center = services_.notifications;
    switch (command.kind) {
    case Kind::None: break;
    case Kind::RequestScreenRecording: appState_.requestScreenCapturePermission(); break;
    case Kind::ShowAccessibilityAlert: appState_.showAccessibilityAlert(); break;
    case Kind::ToggleDictation: appState_.toggleRecording(); break;
    case Kind::PasteAgain: appState_.copyLastTranscriptToPasteboard(); break;
    case Kind::RevertLastCleanup: appState_.revertLastDictationToRaw(); break;
    case Kind::CopyText:
        // Onto the clipboard as stored, for the user to paste; nothing is pasted or restored.
        if (command.text.empty()) break;
        services_.dictation.pasteboard.clearContents();
        services_.dictation.pasteboard.writeString(command.text, {});
        break;
    case Kind::OpenRunLog:
        appState_.selectedSettingsTab.set(SettingsTab::RunLog);
        center.post(notifications::kShowSettings);
        break;
    case Kind::AddClipboardWord:
        if (appState_.pasteWordToVocabulary()) vocabularyCheckmark_.flashCheckmark();
        break;
    case Kind::SetShortcut:
        // A preset that collides with the other dictation shortcut is not offered; any other conflict is
        // refused here, and the user is told why rather than left wondering why nothing changed.
        if (auto refusal = appState_.setShortcut(command.binding, command.role))
            showShortcutRefusal(command.role, *refusal);
        break;
    case Kind::CustomizeShortcuts:
        appState_.selectedSettingsTab.set(SettingsTab::Shortcuts);
        center.post(notifications::kShowSettings);
        break;
    case Kind::SelectMicrophone: appState_.selectedMicrophoneID.set(command.text); break;
    case Kind::ToggleMeeting: center.post(notifications::kTalvoraStartMeetingRecording); break;
    case Kind::OpenDashboard: center.post(notifications::kShowDashboard); break;
    case Kind::RerunSetup: center.post(notifications::kShowSetup); break;
    case Kind::OpenSettings: center.post(notifications::kShowSettings); break;
    // The check reports its own outcome; the menu does not wait for it.
    case Kind::CheckForUpdates: updateManager_.checkForUpdates(true); break;
    case Kind::ShowUpdateAlert: updateManager_.showUpdateAlert(); break;
    case Kind::Quit: shell_.terminate(); break;
    }
}

void AppDelegate::showShortcutRefusal(ShortcutRole role, const std::string& reason) {
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.iconSymbol = "xmark.circle.fill";
    alert.message = status_menu::shortcutSubmenuTitle(role) + " not changed";
    alert.informativeText = reason;
    alert.buttons = {"OK"};
    services_.alerts.runModal(alert);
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
