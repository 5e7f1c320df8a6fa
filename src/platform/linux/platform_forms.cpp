#include "platform/impl/platform_forms.h"

#include "platform/linux/portal_system_theme.h"
#include "platform/linux/xdg_launch_at_login.h"

std::unique_ptr<LaunchAtLogin> PlatformForms::launchAtLogin() {
    return std::make_unique<XdgLaunchAtLogin>();
}

std::unique_ptr<SystemTheme> PlatformForms::systemTheme() {
    return std::make_unique<PortalSystemTheme>();
}

void PlatformForms::registerFileSelection(Registry&) {}
void PlatformForms::registerIdentity(Registry&) {}
void PlatformForms::registerUrlLaunching(Registry&) {}
