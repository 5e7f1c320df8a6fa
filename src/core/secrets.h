#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// Secrets (login key, access token, drive tokens) live in the secure store under their key
// names. A value that an earlier version left under the same key in the plain settings store
// is moved on first read: written to the secure store, then removed from the settings store.
namespace Secrets {
QCoro::Task<std::optional<QString>> read(QString key);
QCoro::Task<void> write(QString key, QString value);
// Removes the key from the secure store and any plain copy from the settings store.
QCoro::Task<void> remove(QString key);
} // namespace Secrets
