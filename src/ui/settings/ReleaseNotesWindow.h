#pragma once

#include "services/ReleaseNotes.h"

namespace talvora {

// The release-notes window as a modal window of its own (ReleaseNotesWindow.qml).
class QtReleaseNotesPresenter : public ReleaseNotesPresenter {
public:
    int runModal(const ReleaseNotesWindowContent& content) override;
};

} // namespace talvora
