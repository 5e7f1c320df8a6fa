#include "platform/facilities.h"

#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/impl/keychain_secure_store.h"
#include "platform/impl/platform_forms.h"
#include "platform/launch_at_login.h"
#include "platform/mount_tools.h"
#include "platform/system_theme.h"

#include <QDir>

void PlatformFacilities::registerAll(const QString& dataDir) {
    auto& registry = Registry::instance();
    registry.setSettings(std::make_unique<SettingsStore>(QDir(dataDir).filePath("settings.json")));
    // The fixed registration order: deep links (none in this program), file selection, the
    // identity service's sign-in and core (provider sign-out), web view (none), secure
    // storage, geolocation, permissions and sharing (none), URL launching.
    PlatformForms::registerFileSelection(registry);
    PlatformForms::registerIdentity(registry);
    registry.setSecureStore(std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi")));
    PlatformForms::registerUrlLaunching(registry);
    // The desktop facilities of this program.
    registry.setLaunchAtLogin(PlatformForms::launchAtLogin());
    registry.setSystemTheme(PlatformForms::systemTheme());
    registry.setMountTools(createMountTools());
}
