/*
 * Loads the theme mode from the integer setting "app_theme_mode" once at start-up, and emits
 * changed only when a valid mode was stored.
 */
#include "core/stores/theme_store.h"

#include "core/registry.h"
#include "core/settings_store.h"
#include "core/stores/stores.h"

QCoro::Task<void> ThemeStore::init() {
    const std::optional<qint64> stored =
        Registry::instance().settings().getInt(QStringLiteral("app_theme_mode"));
    if (!stored) {
        co_return;
    }
    if (*stored < 0 || *stored > 2) {
        throw StoredValueError(
            QStringLiteral("The setting \"app_theme_mode\" holds %1, not a theme mode (0 to 2)")
                .arg(*stored));
    }
    // The range check above keeps this cast inside the enum: 0, 1 and 2 become system, light and
    // dark.
    _mode = static_cast<ThemeMode>(*stored);
    emit changed();
}
