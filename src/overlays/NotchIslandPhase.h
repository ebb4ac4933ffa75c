#pragma once

#include <string>
#include <string_view>

namespace talvora {

// What the island shows. Two phases carry a text: the error banner's message and the update notice's
// version. Phases compare equal when they are the same kind and their texts are canonically
// equivalent (the same characters, composed or not).
struct NotchIslandPhase {
    enum class Kind {
        // Nothing in progress: the resting island.
        Idle,
        Dictating,
        Transcribing,
        CleaningUp,
        // The copy card offers a dictation that was not pasted.
        CopyPrompt,
        MeetingRecording,
        Error,
        UpdateAvailable,
    };

    Kind kind = Kind::Idle;
    // The message (Error) or the version (UpdateAvailable); empty for the other kinds.
    std::string text;

    static NotchIslandPhase idle() { return {Kind::Idle, {}}; }
    static NotchIslandPhase dictating() { return {Kind::Dictating, {}}; }
    static NotchIslandPhase transcribing() { return {Kind::Transcribing, {}}; }
    static NotchIslandPhase cleaningUp() { return {Kind::CleaningUp, {}}; }
    static NotchIslandPhase copyPrompt() { return {Kind::CopyPrompt, {}}; }
    static NotchIslandPhase meetingRecording() { return {Kind::MeetingRecording, {}}; }
    static NotchIslandPhase error(std::string message) { return {Kind::Error, std::move(message)}; }
    static NotchIslandPhase updateAvailable(std::string version) {
        return {Kind::UpdateAvailable, std::move(version)};
    }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const NotchIslandPhase& other) const;
};

// The phase's name as the views and logs use it ("idle", "dictating", "transcribing", "cleaningUp",
// "copyPrompt", "meetingRecording", "error", "updateAvailable").
std::string_view rawValue(NotchIslandPhase::Kind kind);

} // namespace talvora
