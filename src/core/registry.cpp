/*
 * Holds each process-wide facility in a slot that it owns. Some getters throw a StateError naming
 * the facility when nothing was registered, while network, systemTheme, pushMessaging,
 * platformLocales and clock build a default on first use instead. Setting a slot replaces and
 * destroys the previous object, so references taken from it earlier must not be used afterwards.
 */
#include "core/registry.h"

#include "core/app_error.h"
#include "core/clock.h"
#include "core/settings_store.h"
#include "platform/background_task_scheduler.h"
#include "platform/file_picker.h"
#include "platform/launch_at_login.h"
#include "platform/mount_tools.h"
#include "platform/platform_locales.h"
#include "platform/provider_sign_out.h"
#include "platform/push_messaging.h"
#include "platform/secure_store.h"
#include "platform/system_theme.h"
#include "platform/url_opener.h"

#include <QNetworkAccessManager>
#include <cmath>

Registry::Registry() = default;
// Defined here, where the facility types are complete, so that the unique_ptr members can destroy
// them.
Registry::~Registry() = default;

Registry& Registry::instance() {
    // A function-local static, built on the first call and shared by every later one.
    static Registry registry;
    return registry;
}

// Returns the registered object or throws, for example with "No settings store registered".
template <typename T> static T& require(const std::unique_ptr<T>& slot, const char* name) {
    if (!slot) {
        throw StateError(QStringLiteral("No %1 registered").arg(QLatin1String(name)));
    }
    return *slot;
}

SettingsStore& Registry::settings() {
    return require(_settings, "settings store");
}
SecureStore& Registry::secureStore() {
    return require(_secureStore, "secure store");
}
UrlOpener& Registry::urlOpener() {
    return require(_urlOpener, "URL opener");
}
FilePicker& Registry::filePicker() {
    return require(_filePicker, "file picker");
}
void Registry::setFilePicker(std::unique_ptr<FilePicker> picker) {
    _filePicker = std::move(picker);
}
ProviderSignOut& Registry::providerSignOut() {
    return require(_providerSignOut, "provider sign-out");
}

QNetworkAccessManager& Registry::network() {
    // Created lazily; a manager set earlier, such as a fake in tests, is kept instead.
    if (!_network) {
        _network = std::make_unique<QNetworkAccessManager>();
    }
    return *_network;
}

LaunchAtLogin& Registry::launchAtLogin() {
    return require(_launchAtLogin, "launch-at-login facility");
}
void Registry::setLaunchAtLogin(std::unique_ptr<LaunchAtLogin> facility) {
    _launchAtLogin = std::move(facility);
}

SystemTheme& Registry::systemTheme() {
    if (!_systemTheme) {
        _systemTheme = std::make_unique<SystemTheme>();
    }
    return *_systemTheme;
}
void Registry::setSystemTheme(std::unique_ptr<SystemTheme> facility) {
    _systemTheme = std::move(facility);
}

MountTools& Registry::mountTools() {
    return require(_mountTools, "mount tools");
}

void Registry::setSettings(std::unique_ptr<SettingsStore> store) {
    _settings = std::move(store);
}
void Registry::setSecureStore(std::unique_ptr<SecureStore> store) {
    _secureStore = std::move(store);
}
void Registry::setNetwork(std::unique_ptr<QNetworkAccessManager> network) {
    _network = std::move(network);
}
void Registry::setUrlOpener(std::unique_ptr<UrlOpener> opener) {
    _urlOpener = std::move(opener);
}
void Registry::setProviderSignOut(std::unique_ptr<ProviderSignOut> signOut) {
    _providerSignOut = std::move(signOut);
}

void Registry::setMountTools(std::unique_ptr<MountTools> tools) {
    _mountTools = std::move(tools);
}

// With nothing registered, a default PushMessaging is built, which NotificationService checks
// before any sync.
PushMessaging& Registry::pushMessaging() {
    if (!_pushMessaging) {
        _pushMessaging = std::make_unique<PushMessaging>();
    }
    return *_pushMessaging;
}
void Registry::setPushMessaging(std::unique_ptr<PushMessaging> facility) {
    _pushMessaging = std::move(facility);
}

BackgroundTaskScheduler& Registry::backgroundTaskScheduler() {
    return require(_backgroundTaskScheduler, "background task scheduler");
}
void Registry::setBackgroundTaskScheduler(std::unique_ptr<BackgroundTaskScheduler> scheduler) {
    _backgroundTaskScheduler = std::move(scheduler);
}

PlatformLocales& Registry::platformLocales() {
    if (!_platformLocales) {
        _platformLocales = std::make_unique<PlatformLocales>();
    }
    return *_platformLocales;
}
void Registry::setPlatformLocales(std::unique_ptr<PlatformLocales> facility) {
    _platformLocales = std::move(facility);
}

Clock& Registry::clock() {
    if (!_clock) {
        _clock = std::make_unique<Clock>();
    }
    return *_clock;
}
void Registry::setClock(std::unique_ptr<Clock> clock) {
    _clock = std::move(clock);
}

std::chrono::milliseconds Registry::scaled(std::chrono::milliseconds bound) const {
    // Rounds to the nearest millisecond: 5000 ms at scale 0.01 gives 50 ms, and 15 ms at scale 0.1
    // gives 1.5, which rounds to 2.
    return std::chrono::milliseconds(std::llround(static_cast<double>(bound.count()) * _timeScale));
}

// After a reset the lazily built facilities come back as fresh defaults on their next use, while
// the required ones throw until they are set again; the time scale returns to 1.0.
void Registry::reset() {
    _settings.reset();
    _secureStore.reset();
    _network.reset();
    _launchAtLogin.reset();
    _systemTheme.reset();
    _urlOpener.reset();
    _filePicker.reset();
    _providerSignOut.reset();
    _pushMessaging.reset();
    _backgroundTaskScheduler.reset();
    _platformLocales.reset();
    _mountTools.reset();
    _clock.reset();
    _timeScale = 1.0;
}
