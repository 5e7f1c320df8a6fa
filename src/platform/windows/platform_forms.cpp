#include "platform/impl/platform_forms.h"

#include "core/registry.h"
#include "platform/impl/desktop_provider_sign_out.h"
#include "platform/impl/dialog_file_picker.h"
#include "platform/windows/rundll32_url_opener.h"

#include "core/app_error.h"
#include "platform/launch_at_login.h"
#include "platform/system_theme.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <windows.h>

namespace {
const wchar_t* const runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approvedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* const personalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::wstring wide(const QString& text) {
    return text.toStdWString();
}

// Launch at login under the current user's Run key, with the Explorer approval value.
class RegistryLaunchAtLogin : public LaunchAtLogin {
public:
    void setup(const QString& appName, const QString& appPath) override {
        _name = appName;
        _path = QDir::toNativeSeparators(appPath);
    }

    QCoro::Task<bool> isEnabled() override {
        wchar_t data[4096];
        DWORD size = sizeof(data);
        if (RegGetValueW(HKEY_CURRENT_USER, runKey, wide(_name).c_str(), RRF_RT_REG_SZ, nullptr,
                         data, &size) != ERROR_SUCCESS) {
            co_return false;
        }
        if (QString::fromWCharArray(data) != _path) {
            co_return false; // the program moved: off until turned on again
        }
        BYTE approval[64];
        DWORD approvalSize = sizeof(approval);
        if (RegGetValueW(HKEY_CURRENT_USER, approvedKey, wide(_name).c_str(), RRF_RT_REG_BINARY,
                         nullptr, approval, &approvalSize) != ERROR_SUCCESS ||
            approvalSize < 2) {
            co_return true;
        }
        co_return (approval[0] & 1) == 0;
    }

    QCoro::Task<void> enable() override {
        const std::wstring path = wide(_path);
        const LSTATUS run =
            RegSetKeyValueW(HKEY_CURRENT_USER, runKey, wide(_name).c_str(), REG_SZ, path.c_str(),
                            static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
        if (run != ERROR_SUCCESS) {
            throw AppError(QStringLiteral("Could not write the login entry (%1)").arg(run));
        }
        const BYTE approval[12] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const LSTATUS approved =
            RegSetKeyValueW(HKEY_CURRENT_USER, approvedKey, wide(_name).c_str(), REG_BINARY,
                            approval, sizeof(approval));
        if (approved != ERROR_SUCCESS) {
            throw AppError(QStringLiteral("Could not write the login approval (%1)").arg(approved));
        }
        co_return;
    }

    QCoro::Task<void> disable() override {
        for (const wchar_t* key : {runKey, approvedKey}) {
            const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, wide(_name).c_str());
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                throw AppError(QStringLiteral("Could not remove the login entry (%1)").arg(status));
            }
        }
        co_return;
    }

private:
    QString _name;
    QString _path;
};

// The personalisation value AppsUseLightTheme, read again when Windows announces a change.
class WindowsSystemTheme : public SystemTheme, public QAbstractNativeEventFilter {
public:
    WindowsSystemTheme() { QCoreApplication::instance()->installNativeEventFilter(this); }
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
        if (msg->message == WM_SETTINGCHANGE && msg->lParam &&
            QString::fromWCharArray(reinterpret_cast<const wchar_t*>(msg->lParam)) ==
                QLatin1String("ImmersiveColorSet")) {
            read();
        }
        return false;
    }

private:
    void read() {
        DWORD light = 1;
        DWORD size = sizeof(light);
        const bool dark = RegGetValueW(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme",
                                       RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS &&
                          light == 0;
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
