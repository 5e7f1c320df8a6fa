#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

// The per-user secure credential store: read, write and remove a text by key. A store that
// cannot be reached fails with an AppError carrying a clear message; nothing falls back to
// plain text.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};
