#include "Meetings/MeetingDetector.h"

#include "Meetings/BrowserMeetingProbe.h"
#include "Meetings/MeetingApps.h"
#include "foundation/SerialQueue.h"
#include "platform/FrontmostApplication.h"
#include "platform/GlobalEventMonitor.h"
#include "platform/MicrophoneActivity.h"

namespace talvora {

MeetingDetector::MeetingDetector(Scheduler& main, MicrophoneActivity& microphones,
                                 FrontmostApplicationReader& frontmost, MeetingApps& apps,
                                 BrowserMeetingProbe& probe, const std::string& queueLabel,
                                 GlobalEventMonitor* activations)
    : main_(main), microphones_(microphones), frontmost_(frontmost), apps_(apps), probe_(probe),
      activations_(activations), workQueue_(std::make_shared<SerialQueue>(queueLabel)) {}

MeetingDetector::~MeetingDetector() {
    activationWatch_.disconnect();
    frontWindowWatch_.disconnect();
    // After this, nothing queued later (by a listener that fires late) touches the detector.
    workQueue_->sync([this] {
        alive_->store(false);
        evalTimer_.cancel();
        windowChangeDue_.cancel();
        micRunningListener_.disconnect();
        deviceChangeListener_.disconnect();
    });
}

const char* MeetingDetector::name(EvalTrigger trigger) {
    switch (trigger) {
    case EvalTrigger::initial: return "initial";
    case EvalTrigger::tick: return "tick";
    case EvalTrigger::micChange: return "micChange";
    case EvalTrigger::deviceChange: return "deviceChange";
    case EvalTrigger::frontChange: return "frontChange";
    case EvalTrigger::windowChange: return "windowChange";
    }
    return "?";
}

void MeetingDetector::onQueue(std::function<void()> work) {
    workQueue_->async([alive = alive_, work = std::move(work)] {
        if (alive->load()) work();
    });
}

std::function<void()> MeetingDetector::queued(std::function<void()> work) const {
    return [queue = std::weak_ptr(workQueue_), alive = alive_, work = std::move(work)] {
        if (auto q = queue.lock())
            q->async([alive, work] {
                if (alive->load()) work();
            });
    };
}

void MeetingDetector::start() {
    // Ticks, reports and listener firings only hop to the queue.
    if (activations_ && !activationWatch_.connected())
        activationWatch_ = activations_->watchApplicationActivation(
            [frontChanged = queued([this] { evaluate(EvalTrigger::frontChange); })](int) { frontChanged(); });
    if (activations_ && !frontWindowWatch_.connected())
        frontWindowWatch_ = activations_->watchFrontWindowChanges(queued([this] { frontWindowChanged(); }));
    const bool frontChangesReported = activations_ && activations_->reportsApplicationActivation();
    onQueue([this, frontChangesReported] {
        frontChangesReported_ = frontChangesReported;
        if (isStarted_) {
            updateEvaluationTimer();
            return;
        }
        isStarted_ = true;
        bindDeviceChangeListener();
        bindMicrophoneListener();
        evaluate(EvalTrigger::initial);
        log_.info("meeting detector started");
    });
}

void MeetingDetector::stop() {
    activationWatch_.disconnect();
    frontWindowWatch_.disconnect();
    onQueue([this] {
        if (!isStarted_) return;
        isStarted_ = false;
        windowChangeDue_.cancel();
        windowChangeDue_ = {};
        updateEvaluationTimer();
        unbindMicrophoneListener();
        unbindDeviceChangeListener();
        pendingKey_.reset();
        pendingCount_ = 0;
        lastCountAt_ = -std::numeric_limits<double>::infinity();
        cooldownUntil_.clear();
        micHolder_.reset(); // told again after a restart
        log_.info("meeting detector stopped");
    });
}

void MeetingDetector::waitUntilIdle() { workQueue_->drain(); }

// ---- Listening to the sound server ----

void MeetingDetector::bindDeviceChangeListener() {
    deviceChangeListener_ = microphones_.observeDefaultInputDevice(queued([this] {
        if (!isStarted_) return;
        bindMicrophoneListener();
        evaluate(EvalTrigger::deviceChange);
    }));
}

void MeetingDetector::unbindDeviceChangeListener() { deviceChangeListener_.disconnect(); }

void MeetingDetector::bindMicrophoneListener() {
    unbindMicrophoneListener();
    auto device = microphones_.defaultInputDevice();
    if (!device || device->empty()) {
        currentInputDevice_.reset();
        return;
    }
    currentInputDevice_ = *device;
    micRunningListener_ =
        microphones_.observeDeviceRunning(*device, queued([this] { evaluate(EvalTrigger::micChange); }));
}

void MeetingDetector::unbindMicrophoneListener() { micRunningListener_.disconnect(); }

// ---- Evaluation ----

void MeetingDetector::updateEvaluationTimer() {
    const bool needed = needsEvaluationTimer();
    if (needed == timerRunning_) return;
    timerRunning_ = needed;
    evalTimer_.cancel();
    evalTimer_ = {};
    if (!needed) return;
    // Timer ticks arrive on the main thread and only hop here.
    evalTimer_ = main_.every(kEvaluationInterval, queued([this] { evaluate(EvalTrigger::tick); }));
}

bool MeetingDetector::needsEvaluationTimer() const {
    if (!isStarted_) return false;
    // With the microphone in use a meeting may open in a page, which nothing reports; a sighting's
    // confirmation and an episode's end fall due with time alone.
    if (micActive_ || pendingKey_ || episodeConfirmed_) return true;
    if (!apps_.isPromptOnOpenEnabled()) return false;
    // A meeting opening in the browser in front changes its window's title, which is reported.
    return !frontChangesReported_;
}

void MeetingDetector::frontWindowChanged() {
    if (!isStarted_ || windowChangeDue_.isValid()) return; // one evaluation already waits
    const double now = main_.now();
    const double due = lastWindowChangeAt_ + kEvaluationInterval;
    if (now >= due - 1e-9) {
        lastWindowChangeAt_ = now;
        return evaluate(EvalTrigger::windowChange);
    }
    auto evaluateThen = queued([this] {
        windowChangeDue_ = {};
        lastWindowChangeAt_ = main_.now();
        evaluate(EvalTrigger::windowChange);
    });
    windowChangeDue_ = main_.after(due - now, std::move(evaluateThen));
}

void MeetingDetector::evaluate(EvalTrigger trigger) {
    if (!isStarted_) return;
    const bool micActive =
        currentInputDevice_ && microphones_.isDeviceRunningSomewhere(*currentInputDevice_).value_or(false);
    micActive_ = micActive;
    if (micActive) unchangedBrowser_.reset(); // read on every tick during a call
    std::optional<MeetingDetectionInfo> detected;
    const char* tier = "-";
    std::optional<std::string> holder;
    if (micActive) {
        detected = identifyMeeting(holder);
        if (detected) tier = "A";
    }
    noteMicrophoneHolder(std::move(holder));
    if (!detected && apps_.isPromptOnOpenEnabled()) {
        detected = identifyOpenedMeeting(trigger);
        if (detected) tier = "B";
    }
    log_.debug("evaluate trigger=%s mic=%s detected=%s tier=%s", name(trigger), micActive ? "yes" : "no",
               detected ? detected->sourceName.c_str() : "none", tier);
    applyState(detected);
    updateEvaluationTimer();
}

MeetingDetectionInfo MeetingDetector::nativeInfo(const std::string& bundleID,
                                                 const std::vector<std::string>& seenIds) const {
    return MeetingDetectionInfo{apps_.nativeSourceName(bundleID), bundleID,
                                apps_.displayName(bundleID, seenIds), "app:" + bundleID};
}

std::optional<std::string> MeetingDetector::nativeMeetingAppOf(const AudioInputClient& client) const {
    for (const auto* id : {&client.applicationId, &client.binaryName})
        if (!id->empty() && MeetingApps::isNativeMeetingApp(*id)) return MeetingApps::tableBundleID(*id);
    return std::nullopt;
}

std::optional<std::string> MeetingDetector::browserOf(const AudioInputClient& client) const {
    for (const auto* id : {&client.applicationId, &client.binaryName})
        if (!id->empty() && apps_.isBrowser(*id)) return MeetingApps::tableBundleID(*id);
    return std::nullopt;
}

std::optional<MeetingDetectionInfo> MeetingDetector::identifyMeeting(std::optional<std::string>& holder) {
    const auto clients = microphones_.inputClients().value_or(std::vector<AudioInputClient>{});
    // A call application that records from a microphone.
    for (const auto& client : clients) {
        if (auto bundle = nativeMeetingAppOf(client)) {
            auto info = nativeInfo(*bundle, {client.applicationId, client.binaryName});
            holder = info.appDisplayName;
            return info;
        }
    }
    // A meeting in the browser in front.
    const auto front = frontmost_.frontmostApplication();
    const int frontPid = front ? front->processIdentifier : 0; // 0: none known
    if (front && front->bundleIdentifier && apps_.isBrowser(*front->bundleIdentifier)) {
        if (auto found = probe_.browserMeeting(MeetingApps::tableBundleID(*front->bundleIdentifier),
                                               front->processIdentifier, true, front->windowTitle))
            return found;
    }
    // A browser behind that records from a microphone.
    for (const auto& client : clients) {
        auto bundle = browserOf(client);
        if (!bundle || client.processIdentifier <= 0) continue;
        if (frontPid > 0 && frontPid == client.processIdentifier) return std::nullopt; // just looked at
        holder = apps_.displayName(*bundle, {client.applicationId, client.binaryName}) + " (process " +
                 std::to_string(client.processIdentifier) + ", behind the window in front)";
        return probe_.browserMeeting(*bundle, client.processIdentifier, true);
    }
    return std::nullopt;
}

void MeetingDetector::noteMicrophoneHolder(std::optional<std::string> holder) {
    if (holder == micHolder_) return;
    if (micHolder_) log_.info("%s stopped using the microphone", micHolder_->c_str());
    if (holder) log_.info("%s is using the microphone", holder->c_str());
    micHolder_ = std::move(holder);
}

std::optional<MeetingDetectionInfo> MeetingDetector::identifyOpenedMeeting(EvalTrigger trigger) {
    const auto front = frontmost_.frontmostApplication();
    if (!front || !front->bundleIdentifier) return std::nullopt;
    const std::string bundle = MeetingApps::tableBundleID(*front->bundleIdentifier);
    if (!bundle.empty() && apps_.isMuted(bundle)) return std::nullopt;
    if (MeetingApps::callFirstBundleIDs().contains(bundle))
        return nativeInfo(bundle, {*front->bundleIdentifier});
    if (!apps_.isBrowser(bundle)) return std::nullopt;
    // Reading a browser's page walks hundreds of elements of its tree (and wakes the browser): a tick
    // reads one that shows the same window and title as last time only when its wait is over.
    const double now = main_.now();
    const bool unchanged = unchangedBrowser_ && unchangedBrowser_->pid == front->processIdentifier &&
                           unchangedBrowser_->windowTitle == front->windowTitle;
    if (trigger == EvalTrigger::tick && unchanged && now < unchangedBrowser_->nextLookAt - 1e-9)
        return std::nullopt;
    auto found = probe_.browserMeeting(bundle, front->processIdentifier, false, front->windowTitle);
    if (found) {
        unchangedBrowser_.reset();
        return found;
    }
    const double wait =
        unchanged ? std::min(unchangedBrowser_->wait * 2, kLongestUnchangedBrowserWait) : kEvaluationInterval;
    unchangedBrowser_ = UnchangedBrowser{front->processIdentifier, front->windowTitle, wait, now + wait};
    return std::nullopt;
}

// ---- Episodes ----

void MeetingDetector::applyState(const std::optional<MeetingDetectionInfo>& detected) {
    const double now = main_.now();
    if (detected) {
        signalClearedAt_.reset();
        if (pendingKey_ == detected->meetingKey) {
            if (now - lastCountAt_ >= kMinimumSightingSpacing) {
                ++pendingCount_;
                lastCountAt_ = now;
            }
        } else {
            pendingKey_ = detected->meetingKey;
            pendingCount_ = 1;
            lastCountAt_ = now;
        }
        if (pendingCount_ >= kSightingsToConfirm) {
            episodeConfirmed_ = true;
            if (shouldPrompt(*detected, now)) {
                activePromptedKeys_.insert(detected->meetingKey);
                log_.info("meeting detected: %s [%s]", detected->sourceName.c_str(),
                          detected->meetingKey.c_str());
                fireDetected(*detected);
            }
        }
        return;
    }
    pendingKey_.reset();
    pendingCount_ = 0;
    lastCountAt_ = -std::numeric_limits<double>::infinity();
    if (!signalClearedAt_) signalClearedAt_ = now;
    if (episodeConfirmed_ && now - *signalClearedAt_ >= kSignalAbsenceEndsEpisode) {
        episodeConfirmed_ = false;
        for (const auto& key : activePromptedKeys_) cooldownUntil_[key] = *signalClearedAt_ + kCooldown;
        activePromptedKeys_.clear();
        log_.info("meeting signal ended");
        fireEnded();
    }
}

bool MeetingDetector::shouldPrompt(const MeetingDetectionInfo& info, double now) const {
    if (info.bundleID && !info.bundleID->empty() && apps_.isMuted(*info.bundleID)) return false;
    if (activePromptedKeys_.contains(info.meetingKey)) return false;
    if (auto it = cooldownUntil_.find(info.meetingKey); it != cooldownUntil_.end() && now < it->second)
        return false;
    return true;
}

void MeetingDetector::fireDetected(const MeetingDetectionInfo& info) {
    main_.post(lifetime_.guard([this, info] {
        if (onMeetingDetected) onMeetingDetected(info);
    }));
}

void MeetingDetector::fireEnded() {
    main_.post(lifetime_.guard([this] {
        if (onMeetingEnded) onMeetingEnded();
    }));
}

} // namespace talvora
