#pragma once

#include "foundation/Result.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Xlib stays out of our headers: only .cpp files include it (through X11Headers.h).
struct _XDisplay;

namespace talvora::x11 {

// A protocol error the server reported for one of our requests.
struct ProtocolError {
    int errorCode = 0;   // BadAccess, BadValue, ...
    int requestCode = 0; // major opcode of the failed request
    int minorCode = 0;
    unsigned long resourceId = 0;
    unsigned long serial = 0;
};

// One client connection to the X server whose failures are values instead of process exits: Xlib's
// default handlers end the process on a protocol error (a grab another client holds) or a lost
// connection. Handlers are installed once per process; errors of connections that are not ours go to
// whatever handler was installed before, as they did without us.
//
// A connection belongs to one thread at a time (we do not enable Xlib's locking).
class Connection {
public:
    // Opens the display (`displayName` empty: $DISPLAY).
    static Result<std::unique_ptr<Connection>, std::string> open(const std::string& displayName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* display() const { return display_; }
    int fileDescriptor() const;
    // The server closed the connection (it was killed or the server went away). Every later request on
    // it does nothing.
    bool isBroken() const { return broken_.load(); }

    // Waits until the server has handled every request sent so far, then returns the protocol errors
    // they caused (oldest first) and forgets them.
    std::vector<ProtocolError> sync();
    // The errors recorded so far, without a round trip.
    std::vector<ProtocolError> takeErrors();

private:
    friend struct ConnectionRegistry;
    explicit Connection(_XDisplay* display) : display_(display) {}

    _XDisplay* display_ = nullptr;
    std::atomic<bool> broken_{false};
    std::vector<ProtocolError> errors_;
};

} // namespace talvora::x11
