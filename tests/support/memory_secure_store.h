#pragma once

#include "platform/secure_store.h"

#include <QHash>

// An in-memory secure store for unit tests. `failing` makes every operation fail, as a store
// that cannot be reached does.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QHash<QString, QString> values;
    bool failing = false;
};
