#include "platform/linux/PipeWireFrame.h"

#include <pipewire/pipewire.h>
#include <spa/param/format-utils.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <mutex>

namespace talvora {

namespace {

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

struct LayoutFormat {
    spa_video_format format;
    FramePixelLayout layout;
};

// The formats we take, the most common on desktops first.
constexpr std::array<LayoutFormat, 8> kFormats{{
    {SPA_VIDEO_FORMAT_BGRx, FramePixelLayout::BGRx},
    {SPA_VIDEO_FORMAT_BGRA, FramePixelLayout::BGRA},
    {SPA_VIDEO_FORMAT_RGBx, FramePixelLayout::RGBx},
    {SPA_VIDEO_FORMAT_RGBA, FramePixelLayout::RGBA},
    {SPA_VIDEO_FORMAT_xRGB, FramePixelLayout::xRGB},
    {SPA_VIDEO_FORMAT_ARGB, FramePixelLayout::ARGB},
    {SPA_VIDEO_FORMAT_xBGR, FramePixelLayout::xBGR},
    {SPA_VIDEO_FORMAT_ABGR, FramePixelLayout::ABGR},
}};

std::optional<FramePixelLayout> layoutOf(std::uint32_t format) {
    for (const auto& known : kFormats)
        if (known.format == format) return known.layout;
    return std::nullopt;
}

// Byte offsets of red, green, blue and alpha (-1: none) within a pixel.
struct Channels {
    int r, g, b, a;
};

Channels channelsOf(FramePixelLayout layout) {
    switch (layout) {
    case FramePixelLayout::BGRx: return {2, 1, 0, -1};
    case FramePixelLayout::BGRA: return {2, 1, 0, 3};
    case FramePixelLayout::RGBx: return {0, 1, 2, -1};
    case FramePixelLayout::RGBA: return {0, 1, 2, 3};
    case FramePixelLayout::xRGB: return {1, 2, 3, -1};
    case FramePixelLayout::ARGB: return {1, 2, 3, 0};
    case FramePixelLayout::xBGR: return {3, 2, 1, -1};
    case FramePixelLayout::ABGR: return {3, 2, 1, 0};
    }
    return {0, 1, 2, 3};
}

// What the stream's callbacks share with the loop that waits for them.
struct Grab {
    pw_stream* stream = nullptr;
    bool done = false;
    std::string error;
    std::optional<CapturedImage> image;
    int width = 0;
    int height = 0;
    std::optional<FramePixelLayout> layout;

    void failWith(std::string why) {
        if (done) return;
        error = std::move(why);
        done = true;
    }
};

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* grab = static_cast<Grab*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        grab->failWith(std::string("the screen stream failed: ") + (error ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        grab->failWith("the screen stream was disconnected");
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* grab = static_cast<Grab*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0) {
        grab->failWith("the screen stream is not raw video");
        return;
    }
    grab->layout = layoutOf(info.format);
    if (!grab->layout) {
        grab->failWith("the screen stream's pixel format is not one we read");
        return;
    }
    grab->width = static_cast<int>(info.size.width);
    grab->height = static_cast<int>(info.size.height);

    // Buffers we can read in place: plain memory or shared memory files, never GPU buffers.
    std::array<std::uint8_t, 256> storage{};
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, storage.data(), storage.size());
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Flags, 0);
    spa_pod_builder_int(&builder, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    spa_pod_builder_pop(&builder, &choice);
    const auto* buffers = static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
    if (buffers) pw_stream_update_params(grab->stream, &buffers, 1);
}

void onProcess(void* data) {
    auto* grab = static_cast<Grab*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(grab->stream);
    if (!buffer) return;
    if (!grab->done && grab->layout && buffer->buffer && buffer->buffer->n_datas > 0) {
        const spa_data& plane = buffer->buffer->datas[0];
        const spa_chunk* chunk = plane.chunk;
        // Empty or damaged buffers (a compositor sends them when only the pointer moved) are passed over.
        if (plane.data && chunk && chunk->size > 0 && !(chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) &&
            plane.maxsize > 0) {
            const std::uint32_t offset = std::min(chunk->offset, plane.maxsize);
            const std::size_t available = std::min<std::size_t>(chunk->size, plane.maxsize - offset);
            const int stride = chunk->stride > 0 ? chunk->stride : grab->width * 4;
            auto image = convertFrame(static_cast<const std::uint8_t*>(plane.data) + offset, available, grab->width,
                                      grab->height, stride, *grab->layout);
            if (image) {
                grab->image = std::move(image);
                grab->done = true;
            } else {
                grab->failWith("the screen stream's frame does not match its format");
            }
        }
    }
    pw_stream_queue_buffer(grab->stream, buffer);
}

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    static_cast<Grab*>(data)->failWith(std::string("the screen stream's connection failed: ") +
                                       (message ? message : spa_strerror(res)));
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    return events;
}();

const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

// The formats we offer: raw video in any layout we read, any size up to the limit, any rate.
const spa_pod* formatOffer(spa_pod_builder& builder) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&builder, kFormats.front().format); // the preferred one
    for (const auto& known : kFormats) spa_pod_builder_id(&builder, known.format);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_rectangle(&builder, 1920, 1080);
    spa_pod_builder_rectangle(&builder, 1, 1);
    spa_pod_builder_rectangle(&builder, 8192, 8192);
    spa_pod_builder_pop(&builder, &choice);
    spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(&builder, 30, 1);
    spa_pod_builder_fraction(&builder, 0, 1);
    spa_pod_builder_fraction(&builder, 1000, 1);
    spa_pod_builder_pop(&builder, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

} // namespace

std::optional<CapturedImage> convertFrame(const std::uint8_t* data, std::size_t size, int width, int height,
                                          int stride, FramePixelLayout layout) {
    if (!data || width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxFramePixels)
        return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    if (stride < 0 || static_cast<std::size_t>(stride) < row) return std::nullopt;
    // The last row needs its pixels only, not the padding after them.
    if (size < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) + row) return std::nullopt;
    const Channels c = channelsOf(layout);
    CapturedImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(row * static_cast<std::size_t>(height));
    std::uint8_t* out = image.rgba.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = data + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[c.r];
            out[1] = in[c.g];
            out[2] = in[c.b];
            out[3] = c.a >= 0 ? in[c.a] : 0xFF;
        }
    }
    return image;
}

Result<CapturedImage, std::string> grabPipeWireFrame(int fd, std::uint32_t nodeId, std::uint64_t timeoutMicroseconds) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    pw_loop* loop = pw_loop_new(nullptr);
    if (!loop) {
        close(fd);
        return fail(std::string("cannot create a loop for the screen stream"));
    }
    Grab grab;
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = context ? pw_context_connect_fd(context, fd, nullptr, 0) : nullptr;
    if (!context) close(fd);
    spa_hook coreListener{};
    spa_hook streamListener{};
    std::string setUpError;
    if (!core) {
        setUpError = "cannot connect to the screen stream";
    } else {
        pw_core_add_listener(core, &coreListener, &kCoreEvents, &grab);
        grab.stream = pw_stream_new(core, "screen text",
                                    pw_properties_new(PW_KEY_NODE_NAME, kStreamNodeName, PW_KEY_MEDIA_TYPE, "Video",
                                                      PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                                                      nullptr));
        if (!grab.stream) {
            setUpError = "cannot create the screen stream";
        } else {
            pw_stream_add_listener(grab.stream, &streamListener, &kStreamEvents, &grab);
            std::array<std::uint8_t, 1024> storage{};
            spa_pod_builder builder{};
            spa_pod_builder_init(&builder, storage.data(), storage.size());
            const spa_pod* offer = formatOffer(builder);
            const int r = offer ? pw_stream_connect(grab.stream, PW_DIRECTION_INPUT, nodeId,
                                                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                                                 PW_STREAM_FLAG_MAP_BUFFERS),
                                                    &offer, 1)
                                : -EINVAL;
            if (r < 0) setUpError = std::string("cannot connect the screen stream: ") + spa_strerror(r);
        }
    }

    if (setUpError.empty()) {
        pw_loop_enter(loop);
        const std::uint64_t deadline = monotonicMicroseconds() + timeoutMicroseconds;
        while (!grab.done) {
            const std::uint64_t now = monotonicMicroseconds();
            if (now >= deadline) {
                grab.failWith("no frame came from the screen stream in time");
                break;
            }
            const int sliceMs = static_cast<int>(std::min<std::uint64_t>((deadline - now + 999) / 1000, 100));
            const int r = pw_loop_iterate(loop, sliceMs);
            if (r < 0 && r != -EINTR) grab.failWith(std::string("the screen stream's loop failed: ") + spa_strerror(r));
        }
        pw_loop_leave(loop);
    }

    if (grab.stream) {
        spa_hook_remove(&streamListener);
        pw_stream_destroy(grab.stream);
    }
    if (core) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
    }
    if (context) pw_context_destroy(context);
    pw_loop_destroy(loop);

    if (!setUpError.empty()) return fail(std::move(setUpError));
    if (grab.image) return std::move(*grab.image);
    return fail(grab.error.empty() ? std::string("no frame came from the screen stream") : grab.error);
}

} // namespace talvora
