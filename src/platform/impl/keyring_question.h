#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

// What the system keyring must ask the person before a call of the keychain library can go
// through: the password of a new keyring (a write while there is no default one) or the one
// that unlocks it. The Secret Service shows such a question itself, as a prompt that it
// reports back (platform/linux); the Credential Manager never asks (platform/windows).
namespace KeyringQuestion {
struct Call {
    QString service; // the keychain's service name
    QString key;
    bool writing = false;
    const char* what = ""; // "read", "write" or "remove", for the failure texts
    std::chrono::milliseconds callBound{};
};

// Asks the keyring for what the call needs and gives the question it puts for that, if any.
// Fails with a clear text when the keyring does not answer within the call's bound.
QCoro::Task<std::optional<QString>> pose(Call call);

// Shows the question and waits for the person's answer. Fails with a clear text when it is
// dismissed, or not answered within `answerBound` (then it is withdrawn).
QCoro::Task<void> waitForAnswer(QString question, Call call, std::chrono::milliseconds answerBound);
} // namespace KeyringQuestion
