#include "ui/shortcuts/ShortcutEditorModel.h"

#include "ui/shortcuts/DesktopShortcutsNote.h"
#include "ui/shortcuts/ShortcutRowModel.h"

namespace talvora {

namespace {
QString qt(const std::optional<std::string>& text) { return QString::fromStdString(text.value_or("")); }
} // namespace

ShortcutEditorModel::ShortcutEditorModel(DictationShortcutEditor::Layout layout,
                                         std::shared_ptr<ShortcutWindowContext> context,
                                         std::function<bool()> openKeyboardSettings, QObject* parent)
    : QObject(parent), context_(std::move(context)),
      editor_(std::make_unique<DictationShortcutEditor>(layout, context_->settings(), context_->arbiter(),
                                                        context_->monitors(),
                                                        std::move(openKeyboardSettings))) {
    for (const auto& recorder : editor_->rows()) rows_ << new ShortcutRowModel(*recorder, this);
    connection_ = editor_->changed.connect([this] { Q_EMIT changed(); });
}

ShortcutEditorModel::~ShortcutEditorModel() {
    desktopConnection_.disconnect();
    connection_.disconnect();
    qDeleteAll(rows_);
    rows_.clear();
    editor_.reset();
}

QString ShortcutEditorModel::introText() const { return qt(editor_->introText()); }
QString ShortcutEditorModel::warning() const { return qt(editor_->bothDisabledWarning()); }
QString ShortcutEditorModel::fnHint() const { return qt(editor_->fnHint()); }
QString ShortcutEditorModel::keyboardSettingsMessage() const {
    return qt(editor_->keyboardSettingsMessage());
}

QString ShortcutEditorModel::desktopNote() const {
    if (!desktopShortcuts_) return {};
    return QString::fromStdString(DesktopShortcutsNote::of(desktopShortcuts_->state(), appDisplayName_).text);
}

bool ShortcutEditorModel::desktopNoteIsWarning() const {
    return desktopShortcuts_ &&
           DesktopShortcutsNote::of(desktopShortcuts_->state(), appDisplayName_).isWarning;
}

bool ShortcutEditorModel::offersDesktopShortcut() const {
    if (!desktopShortcuts_ || !addCommandShortcut_) return false;
    const auto& state = desktopShortcuts_->state();
    return state.route == DesktopShortcutsState::Route::Unavailable && state.commandShortcut &&
           !state.commandShortcut->installed;
}

void ShortcutEditorModel::addDesktopShortcut() {
    if (offersDesktopShortcut()) addCommandShortcut_();
}

void ShortcutEditorModel::showDesktopShortcuts(DesktopShortcutsStatus* status, std::string appDisplayName,
                                               std::function<void()> addCommandShortcut) {
    desktopConnection_.disconnect();
    desktopShortcuts_ = status;
    appDisplayName_ = std::move(appDisplayName);
    addCommandShortcut_ = std::move(addCommandShortcut);
    if (status)
        desktopConnection_ = status->changed.connect([this] {
            showDesktopKeys();
            Q_EMIT changed();
        });
    showDesktopKeys();
    Q_EMIT changed();
}

void ShortcutEditorModel::showDesktopKeys() {
    for (QObject* object : rows_) {
        auto* model = static_cast<ShortcutRowModel*>(object);
        if (!desktopShortcuts_) {
            model->setDesktopKey({}, false);
            model->setDesktopKeyCaps({});
            continue;
        }
        const auto& state = desktopShortcuts_->state();
        const ShortcutRole role = model->recorder().setup().role;
        const auto trigger = state.triggerFor(DesktopShortcutsNote::shortcutId(role));
        model->setDesktopKey(QString::fromStdString(DesktopShortcutsNote::keyLine(state, role)),
                             state.problem.empty() && trigger && trigger->empty());
        // The chip shows the key that works: the desktop's, as it names it.
        QStringList caps;
        if (state.namesKeys() && trigger)
            for (const auto& cap : desktopKeyCaps(*trigger)) caps << QString::fromStdString(cap);
        model->setDesktopKeyCaps(caps);
    }
}

ShortcutRowModel* ShortcutEditorModel::row(ShortcutRole role) const {
    for (QObject* object : rows_) {
        auto* model = static_cast<ShortcutRowModel*>(object);
        if (model->recorder().setup().role == role) return model;
    }
    return nullptr;
}

} // namespace talvora
