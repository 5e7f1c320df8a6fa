#include "platform/process_setup.h"

#include "core/console.h"
#include "platform/linux/start_up_warm_up.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// On Linux the console is inherited as it is, there is no COM, and the window manager draws
// the title bar in the desktop's own theme. The keyring's session opens while the toolkit starts.
void ProcessSetup::prepare() {
    StartUpWarmUp::start();
}
QByteArrayList ProcessSetup::engineArguments() {
    return ProcessSetup::collectEngineArguments(QCoreApplication::arguments());
}
ProcessSetup::NativeHandler ProcessSetup::decorateMainWindow(QMainWindow&) {
    return {};
}
void ProcessSetup::finish() {}

namespace {
// Why `path` is not a folder of this user's alone; empty when it is one.
QString privateFolderProblem(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("it is not a folder");
    }
    if (info.st_uid != getuid()) {
        return QStringLiteral("another user owns it");
    }
    if ((info.st_mode & 077) != 0) {
        return QStringLiteral("other users may enter it");
    }
    return {};
}
} // namespace

std::optional<QString> ProcessSetup::instanceFolder(QString* refusal) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString problem = QDir::isAbsolutePath(runtime)
                                    ? privateFolderProblem(runtime)
                                    : QStringLiteral("it is no absolute path");
        if (problem.isEmpty()) {
            return runtime;
        }
        Console::line(QStringLiteral("The runtime folder ") + runtime +
                      QStringLiteral(" is not used: ") + problem);
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir::isAbsolutePath(data)) {
        *refusal = QStringLiteral("there is no folder for the program's data");
        return std::nullopt;
    }
    const QString own = data + QStringLiteral("/run");
    QDir().mkpath(data);
    const QByteArray ownPath = QFile::encodeName(own);
    if (mkdir(ownPath.constData(), 0700) != 0 && errno == EEXIST) {
        struct stat info {};
        // One of the user's own that an earlier umask left open is closed again.
        if (lstat(ownPath.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == getuid() && (info.st_mode & 077) != 0) {
            chmod(ownPath.constData(), 0700);
        }
    }
    const QString problem = privateFolderProblem(own);
    if (!problem.isEmpty()) {
        *refusal = own + QStringLiteral(": ") + problem;
        return std::nullopt;
    }
    return own;
}
