#pragma once

#include "Meetings/MeetingAudioController.h"
#include "foundation/Signal.h"
#include "ui/dashboard/MeetingDetail.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

namespace talvora {

class AudioFilePlayer;
class MeetingPlayerViewModel;
class MeetingStore;
class MeetingTranscriptViewModel;
class Pasteboard;
class Scheduler;
class SerialQueue;

// The screen of one stored meeting, for MeetingDetailView.qml: its header, the notes draft, and the player
// and transcript it shows. Created when the meeting is opened and dropped when the screen goes; the owner
// calls leave() first so that the last edits are stored.
class MeetingDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString meetingId READ meetingId CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QObject* player READ player CONSTANT)
    Q_PROPERTY(QObject* transcript READ transcript CONSTANT)
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY changed)
    // "recording", "processing", "ready" or "failed"; empty once the meeting is gone.
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool regenerateEnabled READ regenerateEnabled NOTIFY changed)
    Q_PROPERTY(QString regenerateLabel READ regenerateLabel NOTIFY changed)
    Q_PROPERTY(bool isRegenerating READ isRegenerating NOTIFY changed)
    Q_PROPERTY(QString regenerateError READ regenerateError NOTIFY changed)
    Q_PROPERTY(bool confirmingRegenerate READ confirmingRegenerate NOTIFY changed)
    // "none", "copied" or "nothing".
    Q_PROPERTY(QString copyState READ copyState NOTIFY changed)
    Q_PROPERTY(QString copyLabel READ copyLabel NOTIFY changed)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete NOTIFY changed)
    Q_PROPERTY(bool isRenaming READ isRenaming NOTIFY changed)
    Q_PROPERTY(QString titleDraft READ titleDraft NOTIFY changed)
    // 0: the notes, 1: the transcript.
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY changed)
    // "generating", "noNotes", "seeding" or "editor".
    Q_PROPERTY(QString notesView READ notesView NOTIFY changed)
    Q_PROPERTY(QString placeholderError READ placeholderError NOTIFY changed)
    // Why the others' track is silent; empty for most meetings.
    Q_PROPERTY(QString systemAudioNotice READ systemAudioNotice NOTIFY changed)
    Q_PROPERTY(bool generateNotesShown READ generateNotesShown NOTIFY changed)
    Q_PROPERTY(QString draftMarkdown READ draftMarkdown NOTIFY draftChanged)
    Q_PROPERTY(int notesRevision READ notesRevision NOTIFY draftChanged)
    Q_PROPERTY(bool notesEditable READ notesEditable NOTIFY changed)
public:
    struct Dependencies {
        MeetingStore& store;
        Scheduler& main;
        Pasteboard& pasteboard;
        // One player per track, so that both sound at once.
        AudioFilePlayer& micPlayer;
        AudioFilePlayer& systemPlayer;
        // Reads the tracks for the waveform.
        SerialQueue& waveformQueue;
        MeetingDetail::Regenerate regenerate;
        std::function<void()> onBack;
        std::string locale;
        std::string timeZone;
        // The language model notes are written with, and its changes (both may be null).
        OnDeviceLanguageModel* languageModel = nullptr;
        Signal<>* languageModelChanged = nullptr;
    };

    MeetingDetailViewModel(Uuid sessionID, Dependencies dependencies, QObject* parent = nullptr);
    // Stores what is pending and stops playback, as leave() does.
    ~MeetingDetailViewModel() override;

    MeetingDetail& detail() { return detail_; }
    MeetingAudioController& audio() { return audio_; }

    QString meetingId() const;
    QVariantMap texts() const;
    QObject* player() const;
    QObject* transcript() const;
    bool available() const { return detail_.available(); }
    QString title() const;
    QString dateLine() const;
    QString status() const;
    QString statusText() const;
    bool regenerateEnabled() const { return detail_.regenerateEnabled(); }
    QString regenerateLabel() const { return QString::fromStdString(detail_.regenerateLabel()); }
    bool isRegenerating() const { return detail_.isRegenerating(); }
    QString regenerateError() const;
    bool confirmingRegenerate() const { return detail_.confirmingRegenerate(); }
    QString copyState() const;
    QString copyLabel() const;
    bool confirmingDelete() const { return detail_.confirmingDelete(); }
    bool isRenaming() const { return detail_.isRenaming(); }
    QString titleDraft() const;
    int selectedTab() const { return detail_.selectedTab() == MeetingDetail::Tab::notes ? 0 : 1; }
    QString notesView() const;
    QString placeholderError() const;
    QString systemAudioNotice() const { return QString::fromStdString(detail_.systemAudioNotice()); }
    bool generateNotesShown() const { return detail_.generateNotesShown(); }
    QString draftMarkdown() const;
    int notesRevision() const { return detail_.notesRevision(); }
    bool notesEditable() const { return detail_.notesEditable(); }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void back();
    // The screen goes away: stores pending edits and stops playback.
    Q_INVOKABLE void leave();
    Q_INVOKABLE void selectTab(int tab);
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void setTitleDraft(const QString& text);
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void requestRegenerate();
    Q_INVOKABLE void writeNotes() { detail_.writeNotes(); }
    Q_INVOKABLE void confirmRegenerate();
    Q_INVOKABLE void cancelRegenerate();
    // The notes editor's whole Markdown after a user edit.
    Q_INVOKABLE void notesEdited(const QString& markdown);

Q_SIGNALS:
    void changed();
    void draftChanged();

private:
    void detailChanged();

    Dependencies deps_;
    MeetingAudioController audio_;
    MeetingDetail detail_;
    MeetingPlayerViewModel* player_ = nullptr;
    MeetingTranscriptViewModel* transcript_ = nullptr;
    std::string shownDraft_;
    int shownRevision_ = 0;
    Connection storeConnection_;
    Connection languageModelConnection_;
};

} // namespace talvora
