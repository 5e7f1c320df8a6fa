#pragma once

#include "core/settings_store.h"

#include <QString>
#include <functional>

// Registers a settings store that holds what `fill` put in it but fails every later write
// and removal with SettingsWriteError, as a full or read-only disk does. `folder` must not exist.
void useUnwritableSettings(const QString& folder,
                           const std::function<void(SettingsStore&)>& fill = {});
