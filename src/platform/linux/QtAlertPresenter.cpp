#include "platform/linux/QtAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace talvora {

int QtAlertPresenter::runModal(const Alert& alert) {
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationDisplayName());
    switch (alert.style) {
    case AlertStyle::Critical: box.setIcon(QMessageBox::Critical); break;
    case AlertStyle::Warning: box.setIcon(QMessageBox::Warning); break;
    case AlertStyle::Informational:
        box.setIcon(alert.iconSymbol ? QMessageBox::Warning : QMessageBox::Information);
        break;
    }
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    const std::vector<std::string> titles =
        alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    for (size_t i = 0; i < titles.size(); ++i) {
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        // '&' marks a mnemonic on a button; show it literally.
        const QString title =
            QString::fromStdString(titles[i]).replace(QLatin1Char('&'), QLatin1String("&&"));
        buttons.push_back(box.addButton(title, role));
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.setEscapeButton(buttons.back());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return -1;
}

} // namespace talvora
