/*
 * Reads the industry sector setting at start-up through the registry's settings store, keeping
 * nothing of it.
 */
#include "core/stores/industry_service.h"

#include "core/registry.h"
#include "core/settings_store.h"

QCoro::Task<void> IndustryService::init() {
    Registry::instance().settings().getInt(QStringLiteral("selected_industry_sector"));
    co_return;
}
