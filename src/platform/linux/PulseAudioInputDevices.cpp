#include "platform/linux/PulseAudioInputDevices.h"

#include "foundation/Log.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace talvora {

namespace {

constexpr double kInputDevicesAnswerTimeout = 3.0;

const Logger& inputDevicesLog() {
    static const Logger logger("Recording");
    return logger;
}

std::string property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// The monitor of an output: the server says so by naming its sink, or (some servers) by its class.
bool isMonitorSource(const pa_source_info& info) {
    return info.monitor_of_sink != PA_INVALID_INDEX ||
           property(info.proplist, PA_PROP_DEVICE_CLASS) == "monitor";
}

PulseAudioInputDevices::SourceDescription describe(const pa_source_info& info) {
    PulseAudioInputDevices::SourceDescription d;
    d.name = info.name ? info.name : "";
    d.description = info.description ? info.description : "";
    d.isMonitor = isMonitorSource(info);
    d.isHardware = (info.flags & PA_SOURCE_HARDWARE) != 0;
    d.bus = property(info.proplist, PA_PROP_DEVICE_BUS);
    d.api = property(info.proplist, PA_PROP_DEVICE_API);
    d.deviceClass = property(info.proplist, PA_PROP_DEVICE_CLASS);
    return d;
}

struct SourceList {
    PulseAudioConnection* connection;
    std::vector<PulseAudioInputDevices::SourceDescription> sources;
    std::map<std::uint32_t, std::string>* names = nullptr;
};

void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* list = static_cast<SourceList*>(userdata);
    if (eol == 0 && info) {
        list->sources.push_back(describe(*info));
        if (list->names) (*list->names)[info->index] = info->name ? info->name : "";
    }
}

} // namespace

std::uint32_t PulseAudioInputDevices::transportTypeFor(const SourceDescription& source) {
    using namespace AudioTransportType;
    if (source.isMonitor || source.deviceClass == "monitor") return kVirtual;
    if (source.bus == "usb") return kUSB;
    if (source.bus == "bluetooth" || source.api == "bluez") return kBluetooth;
    if (source.bus == "pci" || source.bus == "isa" || source.bus == "platform") return kBuiltIn;
    if (source.bus == "firewire" || source.bus == "ieee1394") return kFireWire;
    if (source.bus == "thunderbolt") return kThunderbolt;
    // Remapped, null, loopback and filter sources are made in software.
    if (source.deviceClass == "filter" || source.deviceClass == "abstract" || !source.isHardware)
        return kVirtual;
    return kUnknown;
}

PulseAudioInputDevices::PulseAudioInputDevices(Scheduler& main, std::string clientName)
    : main_(main), changes_(std::make_shared<Signal<const AudioDeviceEvent&>>()),
      connection_(std::move(clientName)) {
    // A lost connection loses its subscription too: subscribe again on the next connection.
    connection_.setStateObserver([this](bool ready) {
        if (!ready) subscribedContext_ = nullptr;
    });
}

PulseAudioInputDevices::~PulseAudioInputDevices() {
    PulseAudioConnection::Lock lock(connection_);
    closing_ = true;
    if (connection_.context() && subscribedContext_ == connection_.context())
        pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
}

std::vector<PulseAudioInputDevices::SourceDescription> PulseAudioInputDevices::listSources() {
    if (auto connected = connection_.ensureConnected(); !connected) {
        inputDevicesLog().error("cannot list audio devices: %s", connected.error().c_str());
        return {};
    }
    PulseAudioConnection::Lock lock(connection_);
    if (wantsChanges_) subscribeLocked();
    SourceList list{&connection_, {}};
    if (!connection_.waitFor(pa_context_get_source_info_list(connection_.context(), &collectSource, &list),
                             kInputDevicesAnswerTimeout)) {
        inputDevicesLog().error("cannot list audio devices: %s", connection_.lastError().c_str());
        return {};
    }
    return list.sources;
}

std::vector<PulseAudioInputDevices::SourceDescription> PulseAudioInputDevices::listMicrophones() {
    auto sources = listSources();
    std::erase_if(sources, [](const SourceDescription& source) { return source.isMonitor; });
    return sources;
}

std::vector<CaptureDeviceInfo> PulseAudioInputDevices::captureDevices() {
    std::vector<CaptureDeviceInfo> out;
    for (auto& source : listMicrophones()) out.push_back(CaptureDeviceInfo{source.name, source.description});
    return out;
}

std::vector<std::pair<std::string, std::uint32_t>> PulseAudioInputDevices::transportTypes() {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (auto& source : listMicrophones()) out.emplace_back(source.name, transportTypeFor(source));
    return out;
}

std::optional<CaptureDeviceInfo> PulseAudioInputDevices::defaultCaptureDevice() {
    if (!connection_.ensureConnected()) return std::nullopt;
    PulseAudioConnection::Lock lock(connection_);
    struct Answer {
        std::string name;
        std::optional<CaptureDeviceInfo> device;
        bool isMonitor = false;
    } answer;
    auto serverInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_source_name)
            static_cast<Answer*>(userdata)->name = info->default_source_name;
    };
    if (!connection_.waitFor(pa_context_get_server_info(connection_.context(), serverInfo, &answer),
                             kInputDevicesAnswerTimeout) ||
        answer.name.empty())
        return std::nullopt;
    auto sourceInfo = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol != 0 || !info) return;
        auto* found = static_cast<Answer*>(userdata);
        found->device =
            CaptureDeviceInfo{info->name ? info->name : "", info->description ? info->description : ""};
        found->isMonitor = isMonitorSource(*info);
    };
    // A default that names a source no longer there counts as no default.
    if (!connection_.waitFor(pa_context_get_source_info_by_name(connection_.context(), answer.name.c_str(),
                                                                sourceInfo, &answer),
                             kInputDevicesAnswerTimeout))
        return std::nullopt;
    // With the last microphone gone, some servers make an output's monitor the default: what the
    // speakers play is no dictation, so there is no default input then.
    if (answer.isMonitor) return std::nullopt;
    return answer.device;
}

Connection
PulseAudioInputDevices::observeDeviceChanges(std::function<void(const AudioDeviceEvent&)> handler) {
    auto connection = changes_->connect(std::move(handler));
    if (auto connected = connection_.ensureConnected(); !connected) {
        inputDevicesLog().error("cannot watch audio devices: %s", connected.error().c_str());
    }
    PulseAudioConnection::Lock lock(connection_);
    wantsChanges_ = true;
    subscribeLocked();
    return connection;
}

void PulseAudioInputDevices::subscribeLocked() {
    pa_context* context = connection_.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY || subscribedContext_ == context)
        return;
    // Learn the names of the sources there now, so a later removal (which names only an index) can be told.
    SourceList list{&connection_, {}, &namesByIndex_};
    namesByIndex_.clear();
    connection_.waitFor(pa_context_get_source_info_list(context, &collectSource, &list),
                        kInputDevicesAnswerTimeout);
    pa_context_set_subscribe_callback(
        context,
        [](pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
            subscriptionEvent(c, static_cast<int>(type), index, self);
        },
        this);
    if (auto* op = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
        pa_operation_unref(op);
    subscribedContext_ = context;
}

void PulseAudioInputDevices::post(AudioDeviceEvent event) {
    std::weak_ptr<Signal<const AudioDeviceEvent&>> weakChanges = changes_;
    main_.post([weakChanges, event] {
        if (auto changes = weakChanges.lock()) changes->emit(event);
    });
}

void PulseAudioInputDevices::subscriptionEvent(pa_context* context, int type, std::uint32_t index,
                                               void* self) {
    auto* devices = static_cast<PulseAudioInputDevices*>(self);
    if (devices->closing_) return;
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
        auto found = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* d = static_cast<PulseAudioInputDevices*>(userdata);
            if (eol != 0 || !info || d->closing_) return;
            std::string name = info->name ? info->name : "";
            d->namesByIndex_[info->index] = name;
            d->post(AudioDeviceEvent{AudioDeviceEvent::Kind::Connected, name});
        };
        // Disconnecting the context cancels the query, so the callback never outlives this object.
        if (auto* op = pa_context_get_source_info_by_index(context, index, found, devices))
            pa_operation_unref(op);
    } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
        auto it = devices->namesByIndex_.find(index);
        if (it == devices->namesByIndex_.end()) return;
        std::string name = it->second;
        devices->namesByIndex_.erase(it);
        devices->post(AudioDeviceEvent{AudioDeviceEvent::Kind::Disconnected, name});
    }
}

} // namespace talvora
