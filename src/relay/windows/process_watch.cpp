/*
 * Watches a process by pid on Windows. A SYNCHRONIZE handle is signalled when the process exits,
 * and ended is then emitted once. If the process cannot be opened, ended is emitted from the event
 * loop just after construction.
 */
#include "relay/process_watch.h"

#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

ProcessWatch::ProcessWatch(qint64 pid, QObject* parent) : QObject(parent) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Deferred, so a caller can still connect to ended after the constructor returns, as
        // RelayLifetime::served does.
        QTimer::singleShot(0, this, &ProcessWatch::end);
        return;
    }
    _handle = reinterpret_cast<qintptr>(process);
    auto* notifier = new QWinEventNotifier(process, this);
    connect(notifier, &QWinEventNotifier::activated, this, &ProcessWatch::end);
}

ProcessWatch::~ProcessWatch() {
    if (_handle != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(_handle));
    }
}

void ProcessWatch::end() {
    if (!std::exchange(_ended, true)) {
        emit ended();
    }
}
