/*
 * Secret storage kept in the public values map; each operation throws AppError while the public
 * failing flag is set.
 */
#include "support/memory_secure_store.h"

#include "core/app_error.h"

namespace {
void check(bool failing) {
    if (failing) {
        throw AppError(QStringLiteral("Secure store unavailable"));
    }
}
} // namespace

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key) {
    check(failing);
    // An absent key gives nullopt, while a key stored with an empty value gives that empty value.
    if (!values.contains(key)) {
        co_return std::nullopt;
    }
    co_return values.value(key);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value) {
    check(failing);
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key) {
    check(failing);
    values.remove(key);
    co_return;
}
