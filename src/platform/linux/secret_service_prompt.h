#pragma once

#include <QObject>

class QDBusVariant;

// Follows one prompt of the Secret Service to its Completed signal.
class SecretServicePrompt : public QObject {
    Q_OBJECT
public:
    // Listens on the session bus to the prompt at `path`; false when the bus refused.
    bool listen(const QString& path);

    bool dismissed = false;

signals:
    void completed();

private slots:
    void onCompleted(bool dismissed, const QDBusVariant& result);
};
