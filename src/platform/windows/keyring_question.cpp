#include "platform/impl/keyring_question.h"

// The Credential Manager asks nothing of the person.
QCoro::Task<std::optional<QString>> KeyringQuestion::pose(Call) {
    co_return std::nullopt;
}

QCoro::Task<void> KeyringQuestion::waitForAnswer(QString, Call, std::chrono::milliseconds) {
    co_return;
}
