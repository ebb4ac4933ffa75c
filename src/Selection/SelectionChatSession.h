#pragma once

#include "Selection/SelectionContext.h"
#include "foundation/Error.h"
#include "foundation/Lifetime.h"
#include "foundation/Scheduler.h"
#include "foundation/Signal.h"
#include "foundation/Timeout.h"
#include "foundation/Uuid.h"
#include "platform/OnDeviceLanguageModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvora {

// The failures of one chat turn, as Error values of this domain with one user-facing sentence each.
struct SelectionChatError {
    static constexpr const char* kDomain = "SelectionChatError";
    enum Code { Unavailable = 1, TimedOut = 2, EmptyReply = 3 };

    // What is missing for the chat and where to get it, by the model's reason.
    static Error unavailable(LanguageModelUnavailableReason reason);
    // "The model timed out after " + whole seconds + "s"
    static Error timedOut(double seconds);
    static Error emptyReply();
};

// A short conversation with the on-device model about one selection: every user message asks for a
// change, every reply is the whole rewritten text. One model session serves the whole conversation, so
// the model sees every earlier turn. Lives on the main thread; replies are raced against the time-out.
class SelectionChatSession {
public:
    enum class Role { user, assistant };
    struct Message {
        Uuid id;
        Role role = Role::user;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    // The model and the scheduler must outlive the session.
    SelectionChatSession(OnDeviceLanguageModel& model, Scheduler& scheduler, SelectionContext context,
                         std::optional<std::string> styleInstruction, double timeout);
    // Stops a reply still on its way; it is never delivered.
    ~SelectionChatSession();
    SelectionChatSession(const SelectionChatSession&) = delete;
    SelectionChatSession& operator=(const SelectionChatSession&) = delete;

    Published<std::vector<Message>> messages;
    Published<bool> isResponding{false};
    Published<std::optional<std::string>> errorText;

    // Sends one request. `done` (optional) runs once with the cleaned reply, or with nothing when the
    // request was ignored or failed (the failure's sentence is in errorText). Blank text and a send while
    // a reply is awaited are ignored.
    void send(const std::string& text, std::function<void(std::optional<std::string>)> done = {});

    // The instructions the model session is created with.
    std::string instructions() const;

    const SelectionContext& context() const { return context_; }
    const std::optional<std::string>& styleInstruction() const { return styleInstruction_; }
    double timeout() const { return timeout_; }

private:
    void finishTurn(Result<std::string, Error> reply,
                    const std::function<void(std::optional<std::string>)>& done);

    OnDeviceLanguageModel& model_;
    Scheduler& scheduler_;
    SelectionContext context_;
    std::optional<std::string> styleInstruction_;
    double timeout_;
    std::shared_ptr<LanguageModelSession> session_;
    RaceHandle race_;
    Lifetime lifetime_;
};

} // namespace talvora
