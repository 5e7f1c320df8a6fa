/*
 * Wraps the registry's launch-at-login facility in two coroutines. The query turns any exception
 * into none, while switching the launch on or off lets the facility's errors reach the caller.
 */
#include "workspace/launch_at_login_service.h"

#include "core/registry.h"
#include "platform/launch_at_login.h"

QCoro::Task<std::optional<bool>> LaunchAtLoginService::isEnabled() {
    try {
        const bool enabled = co_await Registry::instance().launchAtLogin().isEnabled();
        co_return enabled;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> LaunchAtLoginService::setEnabled(bool on) {
    LaunchAtLogin& facility = Registry::instance().launchAtLogin();
    if (on) {
        co_await facility.enable();
    } else {
        co_await facility.disable();
    }
}
