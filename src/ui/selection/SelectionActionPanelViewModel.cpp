#include "ui/selection/SelectionActionPanelViewModel.h"

#include "foundation/Text.h"

#include <QVariantMap>

namespace talvora {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
} // namespace

SelectionActionPanelViewModel::SelectionActionPanelViewModel(SelectionActionPanelModel& model,
                                                             QObject* parent)
    : QObject(parent), model_(model) {
    auto notify = [this](const auto&) { Q_EMIT changed(); };
    connections_.push_back(model_.tab.observe(notify));
    connections_.push_back(model_.runningAction.observe(notify));
    connections_.push_back(model_.errorText.observe(notify));
    connections_.push_back(model_.toast.observe(notify));
    connections_.push_back(model_.customRequest.observe(notify));
    connections_.push_back(model_.showOtherModes.observe(notify));
    connections_.push_back(model_.translateTarget.observe(notify));
    connections_.push_back(model_.chatInput.observe(notify));
    connections_.push_back(model_.chat().messages.observe(notify));
    connections_.push_back(model_.chat().isResponding.observe(notify));
    connections_.push_back(model_.chat().errorText.observe(notify));
}

QString SelectionActionPanelViewModel::tab() const {
    return model_.tab() == SelectionActionPanelModel::Tab::chat ? QStringLiteral("chat")
                                                                : QStringLiteral("instant");
}

QString SelectionActionPanelViewModel::toast() const { return q(model_.toast()); }
QString SelectionActionPanelViewModel::errorText() const { return q(model_.errorText()); }

QString SelectionActionPanelViewModel::runningAction() const {
    const auto& running = model_.runningAction();
    if (!running) return {};
    using Kind = SelectionActionPanelModel::ActionID::Kind;
    switch (running->kind) {
    case Kind::transform: return QStringLiteral("transform:") + q(running->transformID.string());
    case Kind::grammar: return QStringLiteral("grammar");
    case Kind::polish: return QStringLiteral("polish");
    case Kind::translate: return QStringLiteral("translate");
    case Kind::custom: return QStringLiteral("custom");
    }
    return {};
}

bool SelectionActionPanelViewModel::isRunning() const { return model_.runningAction().has_value(); }
bool SelectionActionPanelViewModel::hasTranslator() const { return model_.translator() != nullptr; }
bool SelectionActionPanelViewModel::hasTranslateTarget() const {
    return model_.translateTarget().has_value();
}

QString SelectionActionPanelViewModel::translateSubtitle() const {
    const auto& target = model_.translateTarget();
    return QStringLiteral("To ") + (target ? q(target->displayName) : QStringLiteral("\u2026"));
}

QString SelectionActionPanelViewModel::customRequest() const { return q(model_.customRequest()); }
void SelectionActionPanelViewModel::setCustomRequest(const QString& text) {
    if (text == customRequest()) return;
    model_.customRequest.set(text.toStdString());
}
bool SelectionActionPanelViewModel::canSendCustom() const {
    return !isRunning() && !text::trimmed(model_.customRequest()).empty();
}

bool SelectionActionPanelViewModel::showOtherModes() const { return model_.showOtherModes(); }
void SelectionActionPanelViewModel::setShowOtherModes(bool shown) { model_.showOtherModes.set(shown); }

QVariantList SelectionActionPanelViewModel::transforms() const {
    QVariantList list;
    for (const auto& t : model_.transforms())
        list.push_back(
            QVariantMap{{QStringLiteral("id"), q(t.id.string())}, {QStringLiteral("name"), q(t.name)}});
    return list;
}

bool SelectionActionPanelViewModel::chatAvailable() const { return model_.isChatAvailable(); }

QVariantList SelectionActionPanelViewModel::messages() const {
    QVariantList list;
    for (const auto& m : model_.chat().messages()) {
        list.push_back(QVariantMap{{QStringLiteral("id"), q(m.id.string())},
                                   {QStringLiteral("role"), m.role == SelectionChatSession::Role::user
                                                                ? QStringLiteral("user")
                                                                : QStringLiteral("assistant")},
                                   {QStringLiteral("text"), q(m.text)}});
    }
    return list;
}

bool SelectionActionPanelViewModel::isResponding() const { return model_.chat().isResponding(); }
QString SelectionActionPanelViewModel::chatError() const { return q(model_.chat().errorText()); }
QString SelectionActionPanelViewModel::chatInput() const { return q(model_.chatInput()); }
void SelectionActionPanelViewModel::setChatInput(const QString& text) {
    if (text == chatInput()) return;
    model_.chatInput.set(text.toStdString());
}
bool SelectionActionPanelViewModel::canSendChat() const {
    return !isResponding() && !text::trimmed(model_.chatInput()).empty();
}

QString SelectionActionPanelViewModel::lastAssistantID() const {
    const auto& list = model_.chat().messages();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->role == SelectionChatSession::Role::assistant) return q(it->id.string());
    return {};
}

void SelectionActionPanelViewModel::selectTab(const QString& tab) {
    model_.tab.set(tab == QLatin1String("chat") ? SelectionActionPanelModel::Tab::chat
                                                : SelectionActionPanelModel::Tab::instant);
    model_.errorText.set(std::nullopt);
}

void SelectionActionPanelViewModel::close() { model_.close(); }
void SelectionActionPanelViewModel::runGrammar() { model_.runGrammar(); }
void SelectionActionPanelViewModel::runPolish() { model_.runPolish(); }
void SelectionActionPanelViewModel::runTranslate() { model_.runTranslate(); }
void SelectionActionPanelViewModel::runCustom() { model_.runCustom(); }

void SelectionActionPanelViewModel::runTransform(const QString& id) {
    for (const auto& t : model_.transforms()) {
        if (q(t.id.string()) == id) {
            // A copy: the list may not be touched while the action starts.
            const Transform chosen = t;
            model_.runTransform(chosen);
            return;
        }
    }
}

QVariantList SelectionActionPanelViewModel::languages() const {
    QVariantList list;
    if (auto* translator = model_.translator()) {
        for (const auto& language : translator->availableLanguages())
            list.push_back(QVariantMap{{QStringLiteral("id"), q(language.id)},
                                       {QStringLiteral("displayName"), q(language.displayName)}});
    }
    return list;
}

void SelectionActionPanelViewModel::chooseLanguage(const QString& id, const QString& displayName) {
    model_.setTranslateTarget({id.toStdString(), displayName.toStdString()});
}

void SelectionActionPanelViewModel::sendChat() { model_.sendChat(); }
void SelectionActionPanelViewModel::apply(const QString& text) { model_.applyResult(text.toStdString()); }

void SelectionActionPanelViewModel::requestKeyboard() {
    if (auto handler = onKeyboardRequest) handler();
}

} // namespace talvora
