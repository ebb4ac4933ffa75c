#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <vector>

namespace talvora {

// Records every alert; answers with the scripted button indexes in order (then `defaultAnswer`).
class FakeAlertPresenter : public AlertPresenter {
public:
    std::vector<Alert> shown;
    std::deque<int> answers;
    int defaultAnswer = 1;

    int runModal(const Alert& alert) override {
        shown.push_back(alert);
        if (answers.empty()) return defaultAnswer;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace talvora
