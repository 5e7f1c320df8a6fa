#pragma once

#include <memory>

class LaunchAtLogin;
class Registry;
class SystemTheme;

// The facilities whose form differs between Linux and Windows; each platform folder defines
// these (platform/linux/platform_forms.cpp, platform/windows/platform_forms.cpp).
namespace PlatformForms {
std::unique_ptr<LaunchAtLogin> launchAtLogin();
std::unique_ptr<SystemTheme> systemTheme();
// Registration points of facilities of the other parts of the program.
void registerFileSelection(Registry& registry);
void registerIdentity(Registry& registry);
void registerUrlLaunching(Registry& registry);
} // namespace PlatformForms
