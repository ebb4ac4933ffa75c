#pragma once

#include "services/ReleaseNotes.h"
#include "services/ReleaseSource.h"
#include "services/UpdateInstalling.h"

#include <deque>
#include <optional>
#include <vector>

namespace talvora::testing {

// Answers each fetch with the next scripted result, or keeps it waiting when `hold` is set.
class FakeReleaseSource : public ReleaseSource {
public:
    std::vector<Release> releases;
    std::optional<Error> failure;
    bool hold = false;
    int fetches = 0;
    std::deque<Done> waiting;

    void fetch(Done done) override {
        ++fetches;
        if (hold) {
            waiting.push_back(std::move(done));
            return;
        }
        answer(done);
    }
    void answer(const Done& done) {
        if (failure)
            done(fail(*failure));
        else
            done(releases);
    }
};

class FakeNotesWindow : public ReleaseNotesPresenter {
public:
    std::vector<ReleaseNotesWindowContent> shown;
    int answer = kOk;
    int runModal(const ReleaseNotesWindowContent& content) override {
        shown.push_back(content);
        return answer;
    }
};

class FakeInstaller : public UpdateInstalling {
public:
    std::vector<UpdateInstallRequest> requests;
    StatusChanged report;
    bool canCancel = true;
    int cancels = 0;
    void downloadAndInstall(const UpdateInstallRequest& request, StatusChanged onStatus) override {
        requests.push_back(request);
        report = std::move(onStatus);
    }
    bool cancel() override {
        ++cancels;
        return canCancel;
    }
};

} // namespace talvora::testing
