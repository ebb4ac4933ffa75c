#pragma once

#include "ui/settings/OverlaySoundSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace talvora {

class PillPositionPickerModel;

// The Overlay & Sound tab for its view: a thin adapter over OverlaySoundSettings. Every property is read
// afresh on each change the page reports; the lists the view builds rows and menus from are announced
// only when they differ, so the rows, the menus' entries and the keyboard focus in them stay.
class OverlaySoundSettingsModel : public QObject {
    Q_OBJECT
    // Recording Overlay card.
    Q_PROPERTY(QVariantList overlayOptions READ overlayOptions NOTIFY overlayOptionsChanged)
    Q_PROPERTY(QString overlayChoice READ overlayChoice NOTIFY changed)
    Q_PROPERTY(bool showsAccentColors READ showsAccentColors NOTIFY changed)
    Q_PROPERTY(bool showsPillPosition READ showsPillPosition NOTIFY changed)
    // {raw, name, color, outlineOpacity} per swatch, in menu order.
    Q_PROPERTY(QVariantList accentSwatches READ accentSwatches CONSTANT)
    Q_PROPERTY(QString notchColor READ notchColor NOTIFY changed)
    Q_PROPERTY(QObject* pillPosition READ pillPosition CONSTANT)
    Q_PROPERTY(
        bool liveTranscriptPreview READ liveTranscriptPreview WRITE setLiveTranscriptPreview NOTIFY changed)
    Q_PROPERTY(QString livePreviewFootnote READ livePreviewFootnote NOTIFY changed)
    Q_PROPERTY(QStringList displayTitles READ displayTitles NOTIFY displayTitlesChanged)
    // -1 while the stored display is not connected.
    Q_PROPERTY(int displayIndex READ displayIndex NOTIFY changed)
    // Audio During Dictation card.
    Q_PROPERTY(bool muteAudioDuringDictation READ muteAudioDuringDictation WRITE setMuteAudioDuringDictation
                   NOTIFY changed)
    Q_PROPERTY(QString audioRestoreFootnote READ audioRestoreFootnote CONSTANT)
    // Sound Volume card.
    Q_PROPERTY(bool alertSoundsEnabled READ alertSoundsEnabled WRITE setAlertSoundsEnabled NOTIFY changed)
    Q_PROPERTY(double soundVolume READ soundVolume WRITE setSoundVolume NOTIFY changed)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY changed)
    Q_PROPERTY(bool showsMutedHint READ showsMutedHint NOTIFY changed)
    // The sound rows, in display order: their captions, then per row the chosen sound, the menu's
    // entries (a list of names) and whether the play button has something to play.
    Q_PROPERTY(QStringList soundLabels READ soundLabels CONSTANT)
    Q_PROPERTY(QStringList soundSelections READ soundSelections NOTIFY changed)
    Q_PROPERTY(QVariantList soundOptions READ soundOptions NOTIFY soundOptionsChanged)
    Q_PROPERTY(QVariantList soundPreviewable READ soundPreviewable NOTIFY changed)

public:
    OverlaySoundSettingsModel(const QString& displayName, OverlaySoundSettings::Dependencies dependencies,
                              QObject* parent = nullptr);
    ~OverlaySoundSettingsModel() override;

    QVariantList overlayOptions() const { return overlayOptions_; }
    QString overlayChoice() const;
    bool showsAccentColors() const;
    bool showsPillPosition() const;
    QVariantList accentSwatches() const;
    QString notchColor() const;
    QObject* pillPosition() const;
    bool liveTranscriptPreview() const { return settings_.liveTranscriptPreview(); }
    void setLiveTranscriptPreview(bool enabled) { settings_.setLiveTranscriptPreview(enabled); }
    QString livePreviewFootnote() const;
    QStringList displayTitles() const { return displayTitles_; }
    int displayIndex() const;

    bool muteAudioDuringDictation() const { return settings_.muteAudioDuringDictation(); }
    void setMuteAudioDuringDictation(bool enabled) { settings_.setMuteAudioDuringDictation(enabled); }
    QString audioRestoreFootnote() const { return audioRestoreFootnote_; }

    bool alertSoundsEnabled() const { return settings_.alertSoundsEnabled(); }
    void setAlertSoundsEnabled(bool enabled) { settings_.setAlertSoundsEnabled(enabled); }
    double soundVolume() const { return settings_.soundVolume(); }
    void setSoundVolume(double volume) { settings_.setSoundVolume(volume); }
    QString volumeText() const;
    bool showsMutedHint() const { return settings_.showsMutedHint(); }
    QStringList soundLabels() const;
    QStringList soundSelections() const;
    QVariantList soundOptions() const { return soundOptions_; }
    QVariantList soundPreviewable() const;

    // A raw overlay choice ("floatingPill", ...); anything else is ignored.
    Q_INVOKABLE void selectOverlayChoice(const QString& raw);
    // A raw colour name ("teal", ...); anything else is ignored.
    Q_INVOKABLE void selectNotchColor(const QString& raw);
    Q_INVOKABLE void selectDisplay(int index);
    Q_INVOKABLE void preview();
    Q_INVOKABLE void setSound(int row, const QString& name);
    Q_INVOKABLE void playSound(const QString& name);

    // The tab is shown / left (the window builds the page afresh each time).
    Q_INVOKABLE void appeared() { settings_.appeared(); }
    Q_INVOKABLE void disappeared() { settings_.disappeared(); }

    OverlaySoundSettings& settings() { return settings_; }

Q_SIGNALS:
    void changed();
    void overlayOptionsChanged();
    void displayTitlesChanged();
    void soundOptionsChanged();

private:
    void update();
    QStringList currentDisplayTitles() const;
    QVariantList currentSoundOptions() const;

    OverlaySoundSettings settings_;
    PillPositionPickerModel* pillPosition_;
    QString audioRestoreFootnote_;
    QVariantList overlayOptions_;
    QStringList displayTitles_;
    QVariantList soundOptions_;
    Connection connection_;
};

} // namespace talvora
