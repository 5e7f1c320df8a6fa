#pragma once

#include <QCoroTask>
#include <QString>

// Starting the program when the current user logs in. `setup` only fixes the entry's name and
// the program it starts; turning it on writes the entry, turning it off removes it, and it
// counts as on only while the entry starts exactly this program and is not disabled (a moved
// program counts as off). Failures are AppErrors with a clear message.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual void setup(const QString& appName, const QString& appPath) = 0;
    virtual QCoro::Task<bool> isEnabled() = 0;
    virtual QCoro::Task<void> enable() = 0;
    virtual QCoro::Task<void> disable() = 0;
};
