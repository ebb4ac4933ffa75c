#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace talvora {

// What the setup view reads and calls.
class SetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
public:
    SetupModel(QString displayName, std::function<void()> onComplete, QObject* parent = nullptr)
        : QObject(parent), displayName_(std::move(displayName)), onComplete_(std::move(onComplete)) {}

    QString displayName() const { return displayName_; }
    // "Get Started": finishes setup.
    Q_INVOKABLE void complete();

private:
    QString displayName_;
    std::function<void()> onComplete_;
    bool completing_ = false;
};

} // namespace talvora
