#pragma once

#include "platform/SessionAccess.h"

namespace talvora {

class FakeSessionAccess final : public SessionAccess {
public:
    TypingAccess typing() const override { return state; }
    void requestTyping() override {
        ++requests;
        state = TypingAccess::AwaitingAnswer;
    }

    TypingAccess state = TypingAccess::NotGiven;
    int requests = 0;
};

} // namespace talvora
