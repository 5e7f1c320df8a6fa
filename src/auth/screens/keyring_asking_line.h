#pragma once

#include <QLabel>
#include <QPointer>

class SecureStore;

// The line a sign-in shows while the system keyring asks the person for its password in a
// window of its own, so that the wait is not taken for a hang. Its screen gives its text.
class KeyringAskingLine : public QLabel {
    Q_OBJECT
public:
    explicit KeyringAskingLine(QWidget* parent = nullptr);

    // While `busy`, the line shows whenever the secure store waits for the keyring's question.
    void follow(bool busy);

private:
    void refresh();

    QPointer<SecureStore> _store;
    QMetaObject::Connection _watch;
};
