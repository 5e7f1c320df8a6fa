#pragma once

#include <QCoroTask>
#include <QObject>

// The desktop's dark/light preference, followed live. This base form is a light desktop that
// never changes; the platform forms read the desktop's own setting.
class SystemTheme : public QObject {
    Q_OBJECT
public:
    ~SystemTheme() override = default;
    // Reads the current setting once and starts listening; never fails.
    virtual QCoro::Task<void> init() { co_return; }
    virtual bool prefersDark() const { return false; }

signals:
    void changed();
};
