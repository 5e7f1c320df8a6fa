#pragma once

#include "platform/secure_store.h"

#include <chrono>

// The secure store over QtKeychain: the Secret Service on Linux, the Credential Manager on
// Windows. The insecure plain-text fallback stays off. Each call fails with a clear text when
// the keyring does not answer within callBound (scaled by the registry's time scale).
class KeychainSecureStore : public SecureStore {
public:
    static constexpr std::chrono::seconds callBound{5};

    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString _service;
};
