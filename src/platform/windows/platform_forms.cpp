/*
 * Supplies the Windows forms of the platform services: a launch-at-login setting kept in the
 * registry, a system theme that follows the app-theme value, and registrations of the file picker,
 * the provider sign-out and the URL opener. The theme object filters the application's native
 * events from construction to destruction, so the application must exist when the theme object is
 * made.
 */
#include "platform/impl/platform_forms.h"

#include "core/registry.h"
#include "platform/impl/desktop_provider_sign_out.h"
#include "platform/impl/dialog_file_picker.h"
#include "platform/windows/rundll32_url_opener.h"

#include "core/app_error.h"
#include "platform/launch_at_login.h"
#include "platform/system_theme.h"
#include "platform/win32/launch_registry.h"
#include "platform/win32/personalization.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <windows.h>

namespace {
std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// Launch at login under the current user's Run key, with the Explorer approval value.
class RegistryLaunchAtLogin : public LaunchAtLogin {
public:
    void setup(const QString& appName, const QString& appPath) override {
        _name = wide(appName);
        // Native separators turn "C:/App/x.exe" into "C:\App\x.exe", the form that is written to
        // the Run value and compared with it.
        _path = wide(QDir::toNativeSeparators(appPath));
    }

    QCoro::Task<bool> isEnabled() override { co_return Win32::isLaunchAtLoginOn(_name, _path); }

    QCoro::Task<void> enable() override {
        // A nonzero registry status becomes an AppError that carries the number, so the caller
        // sees the failure.
        if (const long status = Win32::enableLaunchAtLogin(_name, _path); status != ERROR_SUCCESS) {
            throw AppError(QStringLiteral("Could not write the login entry (%1)").arg(status));
        }
        co_return;
    }

    QCoro::Task<void> disable() override {
        if (const long status = Win32::disableLaunchAtLogin(_name); status != ERROR_SUCCESS) {
            throw AppError(QStringLiteral("Could not remove the login entry (%1)").arg(status));
        }
        co_return;
    }

private:
    std::wstring _name;
    std::wstring _path;
};

// The personalisation value AppsUseLightTheme, read again when Windows announces a change.
class WindowsSystemTheme : public SystemTheme, public QAbstractNativeEventFilter {
public:
    WindowsSystemTheme() { QCoreApplication::instance()->installNativeEventFilter(this); }
    // The application may already be gone at teardown, so the filter is removed only while the
    // application exists.
    ~WindowsSystemTheme() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }

    QCoro::Task<void> init() override {
        read();
        co_return;
    }
    bool prefersDark() const override { return _dark; }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const MSG* msg = static_cast<const MSG*>(message);
        // Only a WM_SETTINGCHANGE whose lParam text is ImmersiveColorSet triggers a reread; a null
        // lParam is skipped before it could be read as text.
        if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
            QString::fromWCharArray(reinterpret_cast<const wchar_t*>(msg->lParam)) ==
                QLatin1String("ImmersiveColorSet")) {
            read();
        }
        // Returning false lets the message go on to the toolkit's own handling.
        return false;
    }

private:
    void read() {
        // An unreadable value compares unequal to 0, so it counts as light.
        const bool dark = Win32::appsUseLightTheme() == DWORD{0};
        // changed fires only on a real flip; since _dark starts false, init signals only when the
        // desktop is dark.
        if (dark != _dark) {
            _dark = dark;
            emit changed();
        }
    }
    bool _dark = false;
};
} // namespace

std::unique_ptr<LaunchAtLogin> PlatformForms::launchAtLogin() {
    return std::make_unique<RegistryLaunchAtLogin>();
}

std::unique_ptr<SystemTheme> PlatformForms::systemTheme() {
    return std::make_unique<WindowsSystemTheme>();
}

void PlatformForms::registerFileSelection(Registry& registry) {
    registry.setFilePicker(std::make_unique<DialogFilePicker>());
}
void PlatformForms::registerIdentity(Registry& registry) {
    registry.setProviderSignOut(std::make_unique<DesktopProviderSignOut>());
}
void PlatformForms::registerUrlLaunching(Registry& registry) {
    registry.setUrlOpener(std::make_unique<Rundll32UrlOpener>());
}
