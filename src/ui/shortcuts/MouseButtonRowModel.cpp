#include "ui/shortcuts/MouseButtonRowModel.h"

namespace talvora {

MouseButtonRowModel::MouseButtonRowModel(std::shared_ptr<ShortcutWindowContext> context, QObject* parent)
    : QObject(parent), context_(std::move(context)),
      recorder_(std::make_unique<MouseButtonRecorder>(context_->settings(), context_->arbiter(),
                                                      context_->monitors())) {
    connection_ = recorder_->changed.connect([this] { Q_EMIT changed(); });
}

MouseButtonRowModel::~MouseButtonRowModel() {
    connection_.disconnect();
    recorder_.reset();
}

void MouseButtonRowModel::setMouseDictationEnabled(bool enabled) {
    if (enabled == mouseDictationEnabled()) return;
    context_->settings().setMouseDictationEnabled(enabled);
}

void MouseButtonRowModel::activate() {
    if (recorder_->isCapturing())
        recorder_->cancelCapture();
    else
        recorder_->startCapture();
}

} // namespace talvora
