#pragma once

#include "core/stores/store_instance.h"
#include <QCoroTask>
#include <QObject>

enum class ThemeMode { system, light, dark };

// The theme mode stored under "app_theme_mode" (0 system, 1 light, 2 dark).
class ThemeStore : public QObject, public StoreInstance<ThemeStore> {
    Q_OBJECT

public:
    ThemeMode mode() const { return _mode; }

    // Nothing stored changes nothing. A stored value outside 0 to 2 or not a whole number
    // fails, leaving the mode as it was.
    QCoro::Task<void> init();

signals:
    void changed();

private:
    ThemeMode _mode = ThemeMode::system;
};
