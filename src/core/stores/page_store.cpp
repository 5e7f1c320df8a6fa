/*
 * Keeps the selected site's detail as JSON text in the settings store. setPageDetail writes it and
 * clear removes it, each emitting changed, while init only checks that what is stored decodes as a
 * Page.
 */
#include "core/stores/page_store.h"

#include "core/console.h"
#include "core/registry.h"
#include "core/settings_store.h"
#include "core/stores/stored_json.h"

namespace {
const QString detailKey = QStringLiteral("selected_page_detail_data");
}

// A stored site that cannot be read, whatever the reason, counts as absent.
QCoro::Task<void> PageStore::init() {
    try {
        const std::optional<QCborMap> json = StoredJson::readObject(detailKey);
        if (!json) {
            co_return;
        }
        // The decoded Page is not kept; only whether decoding throws matters here.
        Page::fromJson(*json);
    } catch (const AppError& error) {
        Console::line(QStringLiteral("Error decoding page detail: ") + error.message());
        co_return;
    }
    // Reached only when a stored detail decoded, so an empty setting emits no changed.
    emit changed();
}

QCoro::Task<void> PageStore::setPageDetail(Page page) {
    StoredJson::writeObject(detailKey, page.toJson());
    emit changed();
    co_return;
}

QCoro::Task<void> PageStore::clear() {
    Registry::instance().settings().remove(detailKey);
    emit changed();
    co_return;
}
