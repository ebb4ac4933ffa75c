#include "ui/settings/AudioPlayerModel.h"

namespace talvora {

AudioPlayerModel::AudioPlayerModel(AudioFilePlayer& player, Scheduler& main,
                                   std::shared_ptr<AudioPlayerSlot> slot,
                                   std::optional<std::filesystem::path> file, QObject* parent)
    : QObject(parent), slot_(std::move(slot)), controller_(player, main, *slot_, std::move(file)),
      connection_(controller_.changed.connect([this] { Q_EMIT changed(); })) {}

AudioPlayerModel::~AudioPlayerModel() {
    connection_.disconnect();
    controller_.stopPlayback();
}

} // namespace talvora
