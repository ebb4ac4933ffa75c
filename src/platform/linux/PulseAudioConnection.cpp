#include "platform/linux/PulseAudioConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <cmath>

namespace talvora {

PulseAudioConnection::PulseAudioConnection(std::string clientName) : clientName_(std::move(clientName)) {
    loop_ = pa_threaded_mainloop_new();
}

PulseAudioConnection::~PulseAudioConnection() {
    if (!loop_) return;
    if (started_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
}

PulseAudioConnection::Lock::Lock(PulseAudioConnection& connection)
    : loop_(connection.loop_), locked_(loop_ && !pa_threaded_mainloop_in_thread(loop_)) {
    if (locked_) pa_threaded_mainloop_lock(loop_);
}

PulseAudioConnection::Lock::~Lock() {
    if (locked_) pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioConnection::signal() {
    if (loop_) pa_threaded_mainloop_signal(loop_, 0);
}

void PulseAudioConnection::setStateObserver(std::function<void(bool ready)> observer) {
    Lock lock(*this);
    stateObserver_ = std::move(observer);
}

void PulseAudioConnection::contextStateChanged(pa_context* context, void* self) {
    auto* connection = static_cast<PulseAudioConnection*>(self);
    const auto state = pa_context_get_state(context);
    if (connection->stateObserver_ &&
        (state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED))
        connection->stateObserver_(state == PA_CONTEXT_READY);
    connection->signal();
}

void PulseAudioConnection::createContext() {
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (context_) pa_context_set_state_callback(context_, &PulseAudioConnection::contextStateChanged, this);
}

bool PulseAudioConnection::isConnected() {
    Lock lock(*this);
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

Status PulseAudioConnection::ensureConnected(double timeoutSeconds) {
    if (!loop_) return fail(std::string("Could not connect to the sound server: out of memory."));
    std::lock_guard connecting(connectMutex_);
    if (!started_) {
        if (pa_threaded_mainloop_start(loop_) < 0)
            return fail(
                std::string("Could not connect to the sound server: its event thread did not start."));
        started_ = true;
    }
    Lock lock(*this);
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return {};
    createContext();
    if (!context_) return fail(std::string("Could not connect to the sound server: out of memory."));
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail("Could not connect to the sound server: " + lastError() + ".");
    const bool settled = waitFor(
        [this] {
            auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeoutSeconds);
    if (!settled)
        return fail(std::string("Could not connect to the sound server: it did not answer in time."));
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        return fail("Could not connect to the sound server: " + lastError() + ".");
    return {};
}

namespace {
struct Deadline {
    PulseAudioConnection* connection;
    bool expired = false;
};
void deadlinePassed(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->expired = true;
    api->time_free(event);
    deadline->connection->signal();
}
} // namespace

bool PulseAudioConnection::waitFor(const std::function<bool()>& done, double timeoutSeconds) {
    if (done()) return true;
    // Waiting on the loop's own thread would wait for ourselves.
    if (pa_threaded_mainloop_in_thread(loop_)) return false;
    Deadline deadline{this};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::max(0.0, timeoutSeconds) * 1e6));
    pa_time_event* timer = api->time_new(api, &when, &deadlinePassed, &deadline);
    while (!done() && !deadline.expired) pa_threaded_mainloop_wait(loop_);
    if (!deadline.expired && timer) api->time_free(timer);
    return done();
}

bool PulseAudioConnection::waitFor(pa_operation* operation, double timeoutSeconds) {
    if (!operation) return false;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<PulseAudioConnection*>(self)->signal(); },
        this);
    const bool finished = waitFor(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutSeconds);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    if (!finished) pa_operation_cancel(operation);
    const bool succeeded = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return succeeded;
}

std::string PulseAudioConnection::lastError() const {
    if (!context_) return "no connection";
    return pa_strerror(pa_context_errno(context_));
}

void PulseAudioConnection::StreamState::watch(pa_stream* stream) {
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* s, void* userdata) {
            auto* state = static_cast<StreamState*>(userdata);
            const auto current = pa_stream_get_state(s);
            if (current == PA_STREAM_READY || current == PA_STREAM_FAILED ||
                current == PA_STREAM_TERMINATED) {
                state->settled = true;
                state->ready = current == PA_STREAM_READY;
            }
            state->connection->signal();
        },
        this);
}

} // namespace talvora
