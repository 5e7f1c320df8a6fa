#pragma once

#include <QString>
#include <chrono>
#include <memory>

class QNetworkAccessManager;
class SettingsStore;
class SecureStore;
class LaunchAtLogin;
class SystemTheme;
class UrlOpener;
class FilePicker;
class ProviderSignOut;
class MountTools;
class PushMessaging;
class BackgroundTaskScheduler;
class PlatformLocales;
class Clock;

// The one registry of facilities that the process-wide services take theirs from. The host
// fills it at start; tests fill it with fakes or real local servers and reset it between cases.
class Registry {
public:
    static Registry& instance();

    SettingsStore& settings();
    SecureStore& secureStore();
    QNetworkAccessManager& network();
    UrlOpener& urlOpener();
    FilePicker& filePicker();
    ProviderSignOut& providerSignOut();
    MountTools& mountTools();

    void setSettings(std::unique_ptr<SettingsStore> store);
    void setSecureStore(std::unique_ptr<SecureStore> store);
    void setNetwork(std::unique_ptr<QNetworkAccessManager> network);
    void setUrlOpener(std::unique_ptr<UrlOpener> opener);
    void setFilePicker(std::unique_ptr<FilePicker> picker);
    void setProviderSignOut(std::unique_ptr<ProviderSignOut> signOut);

    LaunchAtLogin& launchAtLogin();
    void setLaunchAtLogin(std::unique_ptr<LaunchAtLogin> facility);
    // The desktop's dark/light setting; without one registered, a light desktop that never changes.
    SystemTheme& systemTheme();
    void setSystemTheme(std::unique_ptr<SystemTheme> facility);
    void setMountTools(std::unique_ptr<MountTools> tools);

    // Without one registered, no push messaging app is initialised.
    PushMessaging& pushMessaging();
    void setPushMessaging(std::unique_ptr<PushMessaging> facility);
    BackgroundTaskScheduler& backgroundTaskScheduler();
    void setBackgroundTaskScheduler(std::unique_ptr<BackgroundTaskScheduler> scheduler);
    // Without one registered, the system locale's.
    PlatformLocales& platformLocales();
    void setPlatformLocales(std::unique_ptr<PlatformLocales> facility);

    // Without one registered, the system's.
    Clock& clock();
    void setClock(std::unique_ptr<Clock> clock);

    // Every time-out and poll interval is multiplied by this factor (tests make it small).
    void setTimeScale(double scale) { _timeScale = scale; }
    std::chrono::milliseconds scaled(std::chrono::milliseconds bound) const;

    // Drops every facility; the next use of one that was not set again fails.
    void reset();

private:
    Registry();
    ~Registry();

    std::unique_ptr<SettingsStore> _settings;
    std::unique_ptr<SecureStore> _secureStore;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<LaunchAtLogin> _launchAtLogin;
    std::unique_ptr<SystemTheme> _systemTheme;
    std::unique_ptr<UrlOpener> _urlOpener;
    std::unique_ptr<FilePicker> _filePicker;
    std::unique_ptr<ProviderSignOut> _providerSignOut;
    std::unique_ptr<MountTools> _mountTools;
    std::unique_ptr<PushMessaging> _pushMessaging;
    std::unique_ptr<BackgroundTaskScheduler> _backgroundTaskScheduler;
    std::unique_ptr<PlatformLocales> _platformLocales;
    std::unique_ptr<Clock> _clock;
    double _timeScale = 1.0;
};
