/*
 * Refreshes stored account data at start-up: it initialises the page store, then, in builds with
 * QUELTA_HAS_ACCOUNT_CALLS, fetches the profile and, when a selected page id is stored, that
 * page's details. Any std::exception is logged, not rethrown.
 */
#include "core/app/bootstrap.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/session_manager.h"
#include "core/stores/page_store.h"

#ifdef QUELTA_HAS_ACCOUNT_CALLS
#include "core/api_service.h"
#endif

QCoro::Task<void> _fetchProfile() {
    try {
        co_await PageStore::instance().init();
#ifdef QUELTA_HAS_ACCOUNT_CALLS
        co_await ApiService::fetchProfileInfo();
#endif
        const std::optional<QString> pageId = co_await SessionManager::getSelectedPageId();
        if (pageId) {
#ifdef QUELTA_HAS_ACCOUNT_CALLS
            co_await ApiService::fetchPageDetail(*pageId);
#endif
        }
    } catch (const std::exception& error) {
        // Start-up does not wait for this; the stored profile and site stay as they were.
        Console::line(QStringLiteral("Profile refresh failed: ") + errorText(error));
    }
}
