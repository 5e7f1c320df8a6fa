/*
 * Resets every store singleton in turn. Each reset destroys the held instance, so its in-memory
 * state is lost and the next instance() call builds a new one.
 */
#include "core/stores/stores.h"

#include "core/stores/cart_store.h"
#include "core/stores/industry_service.h"
#include "core/stores/locale_store.h"
#include "core/stores/page_store.h"
#include "core/stores/profile_store.h"
#include "core/stores/theme_store.h"

void Stores::resetAll() {
    ThemeStore::resetInstance();
    LocaleStore::resetInstance();
    ProfileStore::resetInstance();
    PageStore::resetInstance();
    CartStore::resetInstance();
    IndustryService::resetInstance();
}
