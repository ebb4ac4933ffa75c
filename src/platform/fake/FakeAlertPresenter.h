#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <functional>
#include <vector>

namespace talvora {

// Records every alert; answers with the scripted button indexes in order (then `defaultAnswer`).
class FakeAlertPresenter : public AlertPresenter {
public:
    std::vector<Alert> shown;
    std::deque<int> answers;
    int defaultAnswer = 1;
    // Called as each alert is shown, before it is answered (to see the state at that moment).
    std::function<void(const Alert&)> onShow;

    int runModal(const Alert& alert) override {
        shown.push_back(alert);
        if (onShow) onShow(alert);
        if (answers.empty()) return defaultAnswer;
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace talvora
