#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// The per-user secure credential store: read, write and remove a text by key. A store that
// cannot be reached fails with an AppError carrying a clear message; nothing falls back to
// plain text.
class SecureStore : public QObject {
    Q_OBJECT
public:
    ~SecureStore() override = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;

    // True while a call waits for the person to answer the system keyring's own question (the
    // password of a new keyring, or the one that unlocks it), which the keyring shows itself.
    bool asking() const { return _asking > 0; }

signals:
    void askingChanged(bool asking);

protected:
    // Marks one call as waiting for the keyring's question, for as long as it lives.
    class Asking {
    public:
        explicit Asking(SecureStore* store);
        ~Asking();
        Asking(const Asking&) = delete;
        Asking& operator=(const Asking&) = delete;

    private:
        QPointer<SecureStore> _store;
    };

private:
    int _asking = 0;
};
