#include "app/bootstrap.h"

#include "core/api_service.h"
#include "core/app_error.h"
#include "core/console.h"
#include "core/session_manager.h"
#include "core/stores/page_store.h"

QCoro::Task<void> _fetchProfile() {
    try {
        co_await PageStore::instance().init();
        co_await ApiService::fetchProfileInfo();
        const std::optional<QString> pageId = co_await SessionManager::getSelectedPageId();
        if (pageId) {
            co_await ApiService::fetchPageDetail(*pageId);
        }
    } catch (const std::exception& error) {
        // Start-up does not wait for this; the stored profile and site stay as they were.
        Console::line(QStringLiteral("Profile refresh failed: ") + errorText(error));
    }
}
