#pragma once

#include "platform/secure_store.h"

// The secure store over QtKeychain: the Secret Service on Linux, the Credential Manager on
// Windows. The insecure plain-text fallback stays off.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _service;
};
