/*
 * Gives each test case a fresh Registry and undoes it: stores are reset, settings live in their
 * own temporary folder, and secrets go to an in-memory store.
 */
#include "support/test_env.h"

#include "core/console.h"
#include "core/registry.h"
#include "core/stores/stores.h"

TestEnv::TestEnv(double timeScale) {
    Stores::resetAll();
    auto& registry = Registry::instance();
    registry.reset();
    registry.setSettings(std::make_unique<SettingsStore>(_dir.filePath("settings.json")));
    auto secure = std::make_unique<MemorySecureStore>();
    // Kept raw so secure() returns the concrete store; SiteWorld may replace it in the registry.
    _secure = secure.get();
    registry.setSecureStore(std::move(secure));
    registry.setTimeScale(timeScale);
    Console::setCapture(&console);
}

TestEnv::~TestEnv() {
    Stores::resetAll();
    Console::setCapture(nullptr);
    Registry::instance().reset();
}

SettingsStore& TestEnv::settings() {
    return Registry::instance().settings();
}
MemorySecureStore& TestEnv::secure() {
    return *_secure;
}
