#include "ui/settings/InstructionEditorModel.h"

namespace talvora {

InstructionEditorModel::InstructionEditorModel(std::unique_ptr<InstructionEditor> editor, QObject* parent)
    : QObject(parent), editor_(std::move(editor)) {
    connection_ = editor_->changed.connect([this] { Q_EMIT changed(); });
}

} // namespace talvora
