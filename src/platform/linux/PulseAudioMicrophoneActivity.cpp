#include "platform/linux/PulseAudioMicrophoneActivity.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace talvora {

namespace {

constexpr double kMicrophoneActivityConnectTimeout = 2.0;
constexpr double kMicrophoneActivityAnswerTimeout = 2.0;

std::string streamProperty(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

std::optional<std::string> executableOf(int pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    return target.string();
}

std::optional<int> parentOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ")".
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int parent = 0;
    if (!(rest >> state >> parent) || parent <= 1) return std::nullopt;
    return parent;
}

void callAll(const std::vector<std::function<void()>>& observers) {
    for (const auto& observer : observers) observer();
}

} // namespace

int PulseAudioMicrophoneActivity::applicationProcessOf(int pid) {
    const auto program = executableOf(pid);
    if (!program) return pid;
    for (int step = 0; step < 16; ++step) {
        const auto parent = parentOf(pid);
        if (!parent || executableOf(*parent) != program) break;
        pid = *parent;
    }
    return pid;
}

PulseAudioMicrophoneActivity::PulseAudioMicrophoneActivity(std::string clientName)
    : connection_(std::move(clientName)) {
    // A lost connection loses its subscription too: subscribe again on the next connection.
    connection_.setStateObserver([this](bool ready) {
        if (!ready) subscribedContext_ = nullptr;
    });
}

PulseAudioMicrophoneActivity::~PulseAudioMicrophoneActivity() {
    PulseAudioConnection::Lock lock(connection_);
    closing_ = true;
    if (connection_.context() && subscribedContext_ == connection_.context())
        pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
}

std::optional<std::string> PulseAudioMicrophoneActivity::defaultInputDevice() {
    if (!connection_.ensureConnected(kMicrophoneActivityConnectTimeout)) return std::nullopt;
    PulseAudioConnection::Lock lock(connection_);
    subscribeLocked();
    std::string name;
    auto serverInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_source_name)
            *static_cast<std::string*>(userdata) = info->default_source_name;
    };
    if (!connection_.waitFor(pa_context_get_server_info(connection_.context(), serverInfo, &name),
                             kMicrophoneActivityAnswerTimeout) ||
        name.empty())
        return std::nullopt;
    return name;
}

std::optional<bool> PulseAudioMicrophoneActivity::isDeviceRunningSomewhere(const std::string& device) {
    if (!connection_.ensureConnected(kMicrophoneActivityConnectTimeout)) return std::nullopt;
    PulseAudioConnection::Lock lock(connection_);
    std::optional<bool> running;
    auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        // A source runs while at least one uncorked stream records from it.
        if (eol == 0 && info) *static_cast<std::optional<bool>*>(userdata) = info->state == PA_SOURCE_RUNNING;
    };
    if (!connection_.waitFor(
            pa_context_get_source_info_by_name(connection_.context(), device.c_str(), sourceInfo, &running),
            kMicrophoneActivityAnswerTimeout))
        return std::nullopt;
    return running;
}

std::optional<std::vector<AudioInputClient>> PulseAudioMicrophoneActivity::inputClients() {
    if (!connection_.ensureConnected(kMicrophoneActivityConnectTimeout)) return std::nullopt;
    PulseAudioConnection::Lock lock(connection_);
    std::set<std::uint32_t> monitors;
    auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol == 0 && info && info->monitor_of_sink != PA_INVALID_INDEX)
            static_cast<std::set<std::uint32_t>*>(userdata)->insert(info->index);
    };
    if (!connection_.waitFor(pa_context_get_source_info_list(connection_.context(), sourceInfo, &monitors),
                             kMicrophoneActivityAnswerTimeout))
        return std::nullopt;
    struct Listing {
        const std::set<std::uint32_t>* monitors;
        std::vector<AudioInputClient> clients;
    } listing{&monitors, {}};
    auto outputInfo = [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto* l = static_cast<Listing*>(userdata);
        if (eol != 0 || !info || info->corked || l->monitors->contains(info->source)) return;
        AudioInputClient client;
        const std::string pid = streamProperty(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        char* end = nullptr;
        const long value = std::strtol(pid.c_str(), &end, 10);
        if (!pid.empty() && end && *end == '\0' && value > 0 && value <= 0x7fffffff)
            client.processIdentifier = applicationProcessOf(static_cast<int>(value));
        client.binaryName = streamProperty(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        client.applicationName = streamProperty(info->proplist, PA_PROP_APPLICATION_NAME);
        client.applicationId = streamProperty(info->proplist, PA_PROP_APPLICATION_ID);
        if (client.applicationId.empty())
            client.applicationId = streamProperty(info->proplist, "pipewire.access.portal.app_id");
        l->clients.push_back(std::move(client));
    };
    if (!connection_.waitFor(
            pa_context_get_source_output_info_list(connection_.context(), outputInfo, &listing),
            kMicrophoneActivityAnswerTimeout))
        return std::nullopt;
    return listing.clients;
}

Connection PulseAudioMicrophoneActivity::add(std::map<int, std::function<void()>> Observers::*list,
                                             std::function<void()> changed) {
    int id = 0;
    {
        std::lock_guard lock(observers_->mutex);
        id = observers_->nextId++;
        ((*observers_).*list)[id] = std::move(changed);
    }
    if (connection_.ensureConnected(kMicrophoneActivityConnectTimeout)) {
        PulseAudioConnection::Lock lock(connection_);
        subscribeLocked();
    }
    std::weak_ptr<Observers> weak = observers_;
    return Connection([weak, list, id] {
        if (auto observers = weak.lock()) {
            std::lock_guard lock(observers->mutex);
            ((*observers).*list).erase(id);
        }
    });
}

Connection PulseAudioMicrophoneActivity::observeDefaultInputDevice(std::function<void()> changed) {
    return add(&Observers::defaultDevice, std::move(changed));
}

Connection PulseAudioMicrophoneActivity::observeDeviceRunning(const std::string&,
                                                              std::function<void()> changed) {
    // The server announces every recording stream that appears, goes, moves or is corked; one watch covers
    // every device.
    return add(&Observers::streams, std::move(changed));
}

void PulseAudioMicrophoneActivity::subscribeLocked() {
    pa_context* context = connection_.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY || subscribedContext_ == context)
        return;
    // The default source now, so that the first server event that does not change it is not taken for
    // a change.
    std::string current;
    auto serverInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_source_name)
            *static_cast<std::string*>(userdata) = info->default_source_name;
    };
    if (connection_.waitFor(pa_context_get_server_info(context, serverInfo, &current),
                            kMicrophoneActivityAnswerTimeout)) {
        std::lock_guard lock(observers_->mutex);
        observers_->lastDefault = current;
    }
    pa_context_set_subscribe_callback(
        context,
        [](pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
            subscriptionEvent(c, static_cast<int>(type), index, self);
        },
        this);
    const auto mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (auto* op = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(op);
    subscribedContext_ = context;
}

void PulseAudioMicrophoneActivity::subscriptionEvent(pa_context* context, int type, std::uint32_t,
                                                     void* self) {
    auto* activity = static_cast<PulseAudioMicrophoneActivity*>(self);
    if (activity->closing_) return;
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto observers = activity->observers_;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT || facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        std::vector<std::function<void()>> copy;
        {
            std::lock_guard lock(observers->mutex);
            for (auto& [id, observer] : observers->streams) copy.push_back(observer);
        }
        callAll(copy);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // The server changed something; only a new default source is news here.
        auto* holder = new std::weak_ptr<Observers>(observers);
        auto serverInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
            std::unique_ptr<std::weak_ptr<Observers>> weak(static_cast<std::weak_ptr<Observers>*>(userdata));
            auto o = weak->lock();
            if (!o || !info) return;
            const std::string name = info->default_source_name ? info->default_source_name : "";
            std::vector<std::function<void()>> copy;
            {
                std::lock_guard lock(o->mutex);
                if (name == o->lastDefault) return;
                o->lastDefault = name;
                for (auto& [id, observer] : o->defaultDevice) copy.push_back(observer);
            }
            callAll(copy);
        };
        if (auto* op = pa_context_get_server_info(context, serverInfo, holder))
            pa_operation_unref(op);
        else
            delete holder;
    }
}

} // namespace talvora
