#pragma once

#include "platform/secure_store.h"

#include <chrono>

// The secure store over QtKeychain: the Secret Service on Linux, the Credential Manager on
// Windows. The insecure plain-text fallback stays off. Each call fails with a clear text when
// the keyring does not answer within callBound. When the keyring must first ask the person
// (a password for a new keyring, or to unlock it), the call waits for the answer up to
// answerBound, asking() true meanwhile. Both bounds are scaled by the registry's time scale.
class KeychainSecureStore : public SecureStore {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds callBound{5};
    static constexpr std::chrono::minutes answerBound{5};

    explicit KeychainSecureStore(QString service,
                                 std::chrono::milliseconds answerWithin = answerBound);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    // Puts the keyring's own question first, when it has one, and waits for its answer.
    QCoro::Task<void> askFirst(QString key, bool writing, const char* what);

    QString _service;
    std::chrono::milliseconds _answerBound;
};
