#pragma once

// A PipeWire daemon of a test's own and a screen source in it, for the tests that take frames of a shared
// screen. Header only.

#include "platform/linux/PipeWireFrame.h"
#include "support/ProcessSpawn.h"
#include "support/TestSupport.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

namespace talvora::testing {

// A connection to the PipeWire socket at `path`, or -1.
inline int connectTo(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A PipeWire daemon of the test's own (its socket in a folder of its own, no session bus), ended with
// the test. No session manager runs: the test links the streams itself.
class PrivatePipeWire {
public:
    PrivatePipeWire() {
        auto environment = currentEnvironment();
        std::erase_if(environment, [](const std::string& v) {
            return v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("PIPEWIRE_") ||
                   v.starts_with("DBUS_SESSION_BUS_ADDRESS=");
        });
        environment.push_back("XDG_RUNTIME_DIR=" + folder_.path().string());
        environment.push_back("PIPEWIRE_RUNTIME_DIR=" + folder_.path().string());
        SpawnOptions options;
        options.searchPath = true;
        options.ownProcessGroup = true;
        options.output = folder_ / "pipewire.log";
        pid_ = spawnProcess({"pipewire"}, environment, options);
        // Ready once its socket takes connections (a bound for a broken machine, not a pace).
        for (int i = 0; pid_ > 0 && i < 500; ++i) {
            if (const int fd = connectTo(socket()); fd >= 0) {
                close(fd);
                ready_ = true;
                break;
            }
            poll(nullptr, 0, 10);
        }
    }
    ~PrivatePipeWire() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }
    std::filesystem::path socket() const { return folder_ / "pipewire-0"; }

private:
    TempDir folder_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A screen as a desktop shares it: a video source of fixed size in BGRx, rows padded, which drives its
// own frames. It links itself to our stream's node when that appears, as a session manager would.
class TestScreenSource {
public:
    static constexpr int kWidth = 6;
    static constexpr int kHeight = 3;
    static constexpr int kStride = 32; // 24 bytes of pixels, 8 of padding

    explicit TestScreenSource(const std::filesystem::path& socket) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-screen", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        if (pw_thread_loop_start(loop_) < 0) return;
        pw_thread_loop_lock(loop_);
        const int fd = connectTo(socket);
        core_ = fd >= 0 ? pw_context_connect_fd(context_, fd, nullptr, 0) : nullptr;
        if (core_) {
            registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
            static const pw_registry_events registryEvents = [] {
                pw_registry_events events{};
                events.version = PW_VERSION_REGISTRY_EVENTS;
                events.global = onGlobal;
                return events;
            }();
            pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
            stream_ = pw_stream_new(core_, "test screen",
                                    pw_properties_new(PW_KEY_NODE_NAME, "test-screen", PW_KEY_MEDIA_CLASS,
                                                      "Video/Source", PW_KEY_MEDIA_TYPE, "Video", nullptr));
            static const pw_stream_events streamEvents = [] {
                pw_stream_events events{};
                events.version = PW_VERSION_STREAM_EVENTS;
                events.state_changed = onStateChanged;
                events.param_changed = onParamChanged;
                events.process = onProcess;
                return events;
            }();
            pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
            timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), onTimer, this);
            std::array<std::uint8_t, 512> storage{};
            spa_pod_builder b{};
            spa_pod_builder_init(&b, storage.data(), storage.size());
            spa_pod_frame object{};
            spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
            spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
            spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
            spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
            spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
            spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
            spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
            spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
            spa_pod_builder_rectangle(&b, kWidth, kHeight);
            spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
            spa_pod_builder_fraction(&b, 30, 1);
            const auto* format = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
            pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), &format,
                              1);
        }
        pw_thread_loop_unlock(loop_);
    }

    ~TestScreenSource() {
        if (loop_) pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        if (core_) pw_core_disconnect(core_);
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    // The pixel at (x, y), as RGBA.
    static std::array<std::uint8_t, 4> expected(int x, int y) {
        return {200, static_cast<std::uint8_t>(y * 40), static_cast<std::uint8_t>(x * 30), 0xFF};
    }

    std::atomic<std::uint32_t> nodeId{SPA_ID_INVALID};
    std::atomic<bool> linked{false};

private:
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<TestScreenSource*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (!name) return;
        if (std::strcmp(name, "test-screen") == 0) self->nodeId.store(id);
        if (std::strcmp(name, kStreamNodeName) == 0) self->readerId_ = id;
        if (self->nodeId.load() != SPA_ID_INVALID && self->readerId_ != SPA_ID_INVALID && !self->linked.load()) {
            const std::string output = std::to_string(self->nodeId.load());
            const std::string input = std::to_string(self->readerId_);
            pw_properties* linkProps = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, output.c_str(), PW_KEY_LINK_INPUT_NODE,
                                                         input.c_str(), PW_KEY_OBJECT_LINGER, "true", nullptr);
            auto* link = static_cast<pw_proxy*>(pw_core_create_object(self->core_, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                      PW_VERSION_LINK, &linkProps->dict, 0));
            pw_properties_free(linkProps);
            if (link) {
                self->linked.store(true);
                pw_proxy_destroy(link); // it lingers in the daemon
            }
        }
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<TestScreenSource*>(data);
        timespec interval{0, 20'000'000};
        if (state == PW_STREAM_STATE_STREAMING)
            pw_loop_update_timer(pw_thread_loop_get_loop(self->loop_), self->timer_, &interval, &interval, false);
    }

    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<TestScreenSource*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        std::array<std::uint8_t, 256> storage{};
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage.data(), storage.size());
        spa_pod_frame object{};
        spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
        spa_pod_builder_int(&b, 4);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_blocks, 0);
        spa_pod_builder_int(&b, 1);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_size, 0);
        spa_pod_builder_int(&b, kStride * kHeight);
        spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_stride, 0);
        spa_pod_builder_int(&b, kStride);
        const auto* buffers = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
        pw_stream_update_params(self->stream_, &buffers, 1);
    }

    static void onTimer(void* data, std::uint64_t) {
        pw_stream_trigger_process(static_cast<TestScreenSource*>(data)->stream_);
    }

    static void onProcess(void* data) {
        auto* self = static_cast<TestScreenSource*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer) return;
        spa_data& plane = buffer->buffer->datas[0];
        if (plane.data && plane.maxsize >= static_cast<std::uint32_t>(kStride * kHeight)) {
            auto* bytes = static_cast<std::uint8_t*>(plane.data);
            std::memset(bytes, 0xEE, kStride * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const auto rgba = expected(x, y);
                    std::uint8_t* p = bytes + y * kStride + x * 4;
                    p[0] = rgba[2], p[1] = rgba[1], p[2] = rgba[0], p[3] = 0x11;
                }
            }
            plane.chunk->offset = 0;
            plane.chunk->size = kStride * kHeight;
            plane.chunk->stride = kStride;
        }
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_source* timer_ = nullptr;
    spa_hook registryListener_{};
    spa_hook streamListener_{};
    std::uint32_t readerId_ = SPA_ID_INVALID;
};

// Waits until the source is in the graph (a bound for a broken machine, not a pace).
inline bool waitForNode(const TestScreenSource& screen) {
    for (int i = 0; i < 500 && screen.nodeId.load() == SPA_ID_INVALID; ++i) poll(nullptr, 0, 10);
    return screen.nodeId.load() != SPA_ID_INVALID;
}

} // namespace talvora::testing
