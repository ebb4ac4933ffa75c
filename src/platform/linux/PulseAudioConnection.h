#pragma once

#include "foundation/Result.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

namespace talvora {

// One connection to the sound server (PulseAudio, or PipeWire through its PulseAudio service), with
// its own event thread. Callbacks of the client library run on that thread with the loop locked.
// Callers lock the loop (Lock) around every call into the library and wait for answers with
// waitFor(), which gives up after a time-out, so a stuck server never blocks a caller for long.
class PulseAudioConnection {
public:
    explicit PulseAudioConnection(std::string clientName);
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    // Connects unless already connected (reconnects after the server went away). Blocks up to
    // `timeoutSeconds`; the error is a sentence for the user.
    Status ensureConnected(double timeoutSeconds = 5.0);
    bool isConnected();

    // Holds the loop lock (no-op on the loop's own thread, where it is held already).
    class Lock {
    public:
        explicit Lock(PulseAudioConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
        bool locked_;
    };

    // With the lock held: waits until `done` holds or `timeoutSeconds` pass; false on time-out. Library
    // callbacks that change what `done` looks at must call signal().
    bool waitFor(const std::function<bool()>& done, double timeoutSeconds);
    // With the lock held: waits for an operation to finish (and releases it); false on time-out or
    // when the operation failed to start.
    bool waitFor(pa_operation* operation, double timeoutSeconds);
    void signal();

    // Follows one stream's state (with the lock held): `settled` once it is ready, failed or terminated,
    // `ready` when it got ready; every change signals the connection. Must outlive the stream's use.
    struct StreamState {
        explicit StreamState(PulseAudioConnection& connection) : connection(&connection) {}
        void watch(pa_stream* stream);
        PulseAudioConnection* connection;
        bool settled = false;
        bool ready = false;
    };

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return loop_; }
    // The library's description of the context's last error.
    std::string lastError() const;

    // Called on the loop thread whenever the context connects or fails (set before connecting).
    void setStateObserver(std::function<void(bool ready)> observer);

private:
    void createContext();
    static void contextStateChanged(pa_context* context, void* self);

    std::string clientName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Several threads (the recorders' session queues, the main thread) may connect at once.
    std::mutex connectMutex_;
    bool started_ = false;
    std::function<void(bool)> stateObserver_;
};

} // namespace talvora
