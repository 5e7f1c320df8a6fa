/*
 * Builds a settings store, then puts a plain file where its folder was and hands the store to the
 * Registry, which keeps it.
 */
#include "support/unwritable_settings.h"

#include "core/app_error.h"
#include "core/registry.h"

#include <QDir>
#include <QFile>

void useUnwritableSettings(const QString& folder, const std::function<void(SettingsStore&)>& fill) {
    auto store = std::make_unique<SettingsStore>(folder + QStringLiteral("/settings.json"));
    // `fill` runs first, while the folder can still be written.
    if (fill) {
        fill(*store);
    }
    // A plain file where the folder was makes every later write fail.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    if (!blocker.open(QIODevice::WriteOnly)) {
        throw AppError(QStringLiteral("Cannot block the settings folder ") + folder);
    }
    blocker.close();
    Registry::instance().setSettings(std::move(store));
}
