/*
 * Keeps the local cart in memory, loaded once from the settings store and written back there as
 * encoded text. After each load or save, listeners get changed, and also countChanged when the
 * total quantity moved.
 */
#include "core/stores/cart_store.h"

#include "core/console.h"
#include "core/registry.h"
#include "core/settings_store.h"

namespace {
const QString cartKey = QStringLiteral("local_cart_items");
}

qint64 CartStore::itemCount() const {
    qint64 total = 0;
    for (const CartItem& item : _items) {
        total += item.quantity;
    }
    return total;
}

QCoro::Task<void> CartStore::init() {
    if (_loaded) {
        co_return;
    }
    QList<CartItem> items;
    try {
        // AppError covers a wrong-typed entry as well as a list that does not decode; either one
        // leaves the cart empty.
        items = CartItem::decodeList(Registry::instance().settings().getString(cartKey));
    } catch (const AppError& error) {
        Console::line(QStringLiteral("Error decoding cart: ") + error.message());
    }
    _items = items;
    _loaded = true;
    _publish();
}

QCoro::Task<void> CartStore::clear() {
    co_await init();
    _items.clear();
    co_await _save();
}

QCoro::Task<void> CartStore::_save() {
    Registry::instance().settings().setString(cartKey, CartItem::encodeList(_items));
    _publish();
    co_return;
}

void CartStore::_publish() {
    const qint64 total = itemCount();
    if (total != _count) {
        _count = total;
        emit countChanged(_count);
    }
    emit changed();
}
