#pragma once

#include <QObject>

// Tells when the process `pid` (not a child of ours) has ended.
class ProcessWatch : public QObject {
    Q_OBJECT
public:
    explicit ProcessWatch(qint64 pid, QObject* parent = nullptr);
    ~ProcessWatch() override;

signals:
    // Once, when the process has ended (at once when there is no such process).
    void ended();

private:
    void end();
    qintptr _handle = -1;
    bool _ended = false;
};
