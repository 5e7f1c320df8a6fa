/*
 * Runs the sign-out steps strictly one after another, so any upload that `unmountAll` waits for
 * finishes before the session is cleared.
 */
#include "workspace/sign_out_service.h"

#include "auth/social_auth_service.h"
#include "core/session_manager.h"
#include "core/stores/cart_store.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"
#include "drive/desktop_mount_service.h"

QCoro::Task<void> SignOutService::signOut() {
    co_await DesktopMountService::instance().unmountAll();
    co_await SocialAuthService::signOut();
    co_await SessionManager::clearSession();
    co_await ProfileStore::instance().clear();
    co_await PageStore::instance().clear();
    co_await CartStore::instance().clear();
}
