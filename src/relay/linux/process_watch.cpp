#include "relay/process_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

ProcessWatch::ProcessWatch(qint64 pid, QObject* parent) : QObject(parent) {
    // A process descriptor stays with that process, whoever takes its pid once it has ended.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd >= 0) {
        _handle = fd;
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &ProcessWatch::end);
        return;
    }
    if (errno == ESRCH) {
        QTimer::singleShot(0, this, &ProcessWatch::end);
        return;
    }
    // A kernel without process descriptors: asked twice a second.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, pid] {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            end();
        }
    });
    poll->start(500ms);
}

ProcessWatch::~ProcessWatch() {
    if (_handle >= 0) {
        ::close(static_cast<int>(_handle));
    }
}

void ProcessWatch::end() {
    if (!std::exchange(_ended, true)) {
        emit ended();
    }
}
