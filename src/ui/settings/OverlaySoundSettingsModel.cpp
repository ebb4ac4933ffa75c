#include "ui/settings/OverlaySoundSettingsModel.h"
#include "ui/QtText.h"

#include "app/AppState.h"
#include "ui/settings/PillPositionPickerModel.h"
#include "ui/setup/OverlayStyleOptionList.h"

#include <QColor>
#include <QVariantMap>

namespace talvora {

OverlaySoundSettingsModel::OverlaySoundSettingsModel(const QString& displayName,
                                                     OverlaySoundSettings::Dependencies dependencies,
                                                     QObject* parent)
    : QObject(parent), settings_(dependencies),
      pillPosition_(new PillPositionPickerModel(dependencies.defaults, this)),
      audioRestoreFootnote_(
          toQString(OverlaySoundSettings::audioRestoreFootnote(displayName.toStdString()))) {
    overlayOptions_ = overlayStyleOptionList(settings_.menuBarIconHidden());
    displayTitles_ = currentDisplayTitles();
    soundOptions_ = currentSoundOptions();
    connection_ = settings_.changed.connect([this] { update(); });
}

OverlaySoundSettingsModel::~OverlaySoundSettingsModel() = default;

void OverlaySoundSettingsModel::update() {
    if (auto options = overlayStyleOptionList(settings_.menuBarIconHidden()); options != overlayOptions_) {
        overlayOptions_ = std::move(options);
        Q_EMIT overlayOptionsChanged();
    }
    if (auto titles = currentDisplayTitles(); titles != displayTitles_) {
        displayTitles_ = std::move(titles);
        Q_EMIT displayTitlesChanged();
    }
    if (auto options = currentSoundOptions(); options != soundOptions_) {
        soundOptions_ = std::move(options);
        Q_EMIT soundOptionsChanged();
    }
    Q_EMIT changed();
}

QString OverlaySoundSettingsModel::overlayChoice() const {
    return toQString(std::string(rawValue(settings_.overlayChoice())));
}

bool OverlaySoundSettingsModel::showsAccentColors() const {
    return OverlaySoundSettings::showsAccentColors(settings_.overlayChoice());
}

bool OverlaySoundSettingsModel::showsPillPosition() const {
    return OverlaySoundSettings::showsPillPosition(settings_.overlayChoice());
}

QVariantList OverlaySoundSettingsModel::accentSwatches() const {
    QVariantList swatches;
    for (const auto& swatch : OverlaySoundSettings::accentSwatches())
        swatches.push_back(QVariantMap{{"raw", toQString(std::string(rawValue(swatch.color)))},
                                       {"name", toQString(swatch.name)},
                                       {"color", QColor::fromRgbF(static_cast<float>(swatch.rgb.red),
                                                                  static_cast<float>(swatch.rgb.green),
                                                                  static_cast<float>(swatch.rgb.blue))},
                                       {"outlineOpacity", swatch.outlineOpacity}});
    return swatches;
}

QString OverlaySoundSettingsModel::notchColor() const { return toQString(settings_.notchColor()); }

QObject* OverlaySoundSettingsModel::pillPosition() const { return pillPosition_; }

QString OverlaySoundSettingsModel::livePreviewFootnote() const {
    return toQString(OverlaySoundSettings::livePreviewFootnote(settings_.overlayChoice()));
}

QStringList OverlaySoundSettingsModel::currentDisplayTitles() const {
    QStringList titles;
    for (const auto& entry : settings_.displayEntries()) titles.push_back(toQString(entry.title));
    return titles;
}

int OverlaySoundSettingsModel::displayIndex() const {
    const auto index = settings_.selectedDisplayIndex();
    return index ? static_cast<int>(*index) : -1;
}

QString OverlaySoundSettingsModel::volumeText() const {
    return toQString(OverlaySoundSettings::volumePercentText(settings_.soundVolume()));
}

QStringList OverlaySoundSettingsModel::soundLabels() const {
    QStringList labels;
    for (AlertSoundEvent event : kOverlaySoundPageSoundEvents)
        labels.push_back(toQString(SoundPicker::label(event)));
    return labels;
}

QStringList OverlaySoundSettingsModel::soundSelections() const {
    QStringList selections;
    for (AlertSoundEvent event : kOverlaySoundPageSoundEvents)
        selections.push_back(toQString(settings_.soundName(event)));
    return selections;
}

QVariantList OverlaySoundSettingsModel::currentSoundOptions() const {
    QVariantList rows;
    for (AlertSoundEvent event : kOverlaySoundPageSoundEvents) {
        QStringList options;
        for (const auto& option : SoundPicker::options(settings_.soundName(event)))
            options.push_back(toQString(option));
        rows.push_back(options);
    }
    return rows;
}

QVariantList OverlaySoundSettingsModel::soundPreviewable() const {
    QVariantList previewable;
    for (AlertSoundEvent event : kOverlaySoundPageSoundEvents)
        previewable.push_back(SoundPicker::canPreview(settings_.soundName(event)));
    return previewable;
}

void OverlaySoundSettingsModel::selectOverlayChoice(const QString& raw) {
    if (const auto choice = recordingOverlayChoiceFromRaw(raw.toStdString()))
        settings_.selectOverlayChoice(*choice);
}

void OverlaySoundSettingsModel::selectNotchColor(const QString& raw) {
    if (const auto color = notchColorFromRaw(raw.toStdString())) settings_.selectNotchColor(*color);
}

void OverlaySoundSettingsModel::selectDisplay(int index) {
    if (index >= 0) settings_.selectDisplay(static_cast<std::size_t>(index));
}

void OverlaySoundSettingsModel::preview() { settings_.preview(); }

void OverlaySoundSettingsModel::setSound(int row, const QString& name) {
    if (row < 0 || row >= static_cast<int>(kOverlaySoundPageSoundEvents.size())) return;
    settings_.setSoundName(kOverlaySoundPageSoundEvents[static_cast<std::size_t>(row)], name.toStdString());
}

void OverlaySoundSettingsModel::playSound(const QString& name) { settings_.playSound(name.toStdString()); }

} // namespace talvora
