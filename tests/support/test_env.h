#pragma once

#include "core/settings_store.h"
#include "support/memory_secure_store.h"
#include "support/tracked_temp_dir.h"

#include <QStringList>

// A fresh registry for one test case: a settings file in a temporary folder, an in-memory
// secure store, a small time scale, and the console captured. Undone when destroyed.
class TestEnv {
public:
    explicit TestEnv(double timeScale = 1.0);
    ~TestEnv();

    SettingsStore& settings();
    MemorySecureStore& secure();
    QString dir() const { return _dir.path(); }

    QStringList console;

private:
    TrackedTempDir _dir;
    MemorySecureStore* _secure = nullptr;
};
