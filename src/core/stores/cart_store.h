#pragma once

#include "core/models/cart_item.h"
#include "core/stores/store_instance.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

// The local cart, kept as a JSON list under "local_cart_items".
class CartStore : public QObject, public StoreInstance<CartStore> {
    Q_OBJECT
    // The total quantity, announced when it changes.
    Q_PROPERTY(qint64 count READ count NOTIFY countChanged)

public:
    const QList<CartItem>& items() const { return _items; }
    bool loaded() const { return _loaded; }
    qint64 count() const { return _count; }
    // The sum of the lines' quantities.
    qint64 itemCount() const;

    // Loads the stored cart the first time only. A stored cart that cannot be read is reported
    // on the console and read as empty, so that clearing it (sign-out) always completes.
    QCoro::Task<void> init();
    // Loads the stored cart once, then stores an empty one.
    QCoro::Task<void> clear();

signals:
    void changed();
    void countChanged(qint64 count);

private:
    QCoro::Task<void> _save();
    void _publish();

    QList<CartItem> _items;
    qint64 _count = 0;
    bool _loaded = false;
};
