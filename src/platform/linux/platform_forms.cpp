/*
 * Supplies the Linux forms of the platform facilities. Login start uses XDG autostart, the theme
 * comes from the desktop portal, files come from the toolkit's dialog, and URLs open through
 * xdg-open. Each call creates a fresh object that the caller or registry then owns.
 */
#include "platform/impl/platform_forms.h"

#include "core/registry.h"
#include "platform/impl/desktop_provider_sign_out.h"
#include "platform/impl/dialog_file_picker.h"
#include "platform/linux/xdg_url_opener.h"

#include "platform/linux/portal_system_theme.h"
#include "platform/linux/xdg_launch_at_login.h"

std::unique_ptr<LaunchAtLogin> PlatformForms::launchAtLogin() {
    return std::make_unique<XdgLaunchAtLogin>();
}

std::unique_ptr<SystemTheme> PlatformForms::systemTheme() {
    return std::make_unique<PortalSystemTheme>();
}

void PlatformForms::registerFileSelection(Registry& registry) {
    registry.setFilePicker(std::make_unique<DialogFilePicker>());
}
void PlatformForms::registerIdentity(Registry& registry) {
    registry.setProviderSignOut(std::make_unique<DesktopProviderSignOut>());
}
void PlatformForms::registerUrlLaunching(Registry& registry) {
    registry.setUrlOpener(std::make_unique<XdgUrlOpener>());
}
