/*
 * Runs a private session bus, a scripted prompter and gnome-keyring-daemon so tests can drive
 * keyring prompts. startBus comes first: it starts dbus-daemon, points this process at its
 * address, and starts the prompter, whose bus name startKeyring then hands to the keyring. tell,
 * answer and dismiss send line commands to the prompter and read back "ok". collections,
 * forgetKeyrings and lockAll call the Secret Service over the private bus. Each child is noted in
 * TestLeftovers while it runs and forgotten when it ends; the destructor ends the keyring, the
 * prompter and the bus in that order.
 */
#include "support/prompting_keyring.h"

#include "support/test_leftovers.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {
// The Secret Service's well-known bus name.
const QString secrets = QStringLiteral("org.freedesktop.secrets");

// Reads one line of `process` within `bound`.
QByteArray lineOf(QProcess& process, int bound) {
    // Stops at `bound` milliseconds or when the process stops running, and gives an empty line
    // either way.
    const QDeadlineTimer deadline(bound);
    while (!process.canReadLine() && !deadline.hasExpired() &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
    }
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}

void end(std::unique_ptr<QProcess>& process) {
    if (!process) {
        return;
    }
    // The pid is read first, since it is gone once the process has finished.
    const qint64 pid = process->processId();
    process->terminate();
    // terminate sends SIGTERM; a process still running after 5 seconds is killed.
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
    TestLeftovers::forgetPid(pid);
    process.reset();
}

bool secretsOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secrets).value();
}
} // namespace

PromptingKeyring::~PromptingKeyring() {
    // The keyring goes first, while the bus it registered on still runs.
    stopKeyring();
    if (_prompter) {
        // Closing its input lets the prompter see end of input before it is terminated.
        _prompter->closeWriteChannel();
    }
    end(_prompter);
    end(_bus);
}

std::unique_ptr<QProcess> PromptingKeyring::process(const QProcessEnvironment& environment) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    // Runs in the child before it execs, so the child gets SIGTERM when the thread that started it
    // ends and no daemon outlives the test.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

bool PromptingKeyring::startBus() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    _bus = process(environment);
    // --print-address makes the daemon write its address as its first line of output.
    _bus->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address")});
    if (!_bus->waitForStarted(5000)) {
        _error = QStringLiteral("dbus-daemon did not start: run scripts/setup");
        return false;
    }
    TestLeftovers::notePid(_bus->processId());
    _address = QString::fromLatin1(lineOf(*_bus, 10000));
    if (_address.isEmpty()) {
        _error = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    // Set for this process too, as Qt finds its session bus through this variable.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toLatin1());

    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    _prompter = process(environment);
    // The prompter's errors appear in the test's own output, while its standard output carries its
    // replies.
    _prompter->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _prompter->start(QStringLiteral(QUELTA_BINARY_DIR "/tests/keyring_prompter"), {});
    if (!_prompter->waitForStarted(5000)) {
        _error = QStringLiteral("keyring_prompter did not start");
        return false;
    }
    TestLeftovers::notePid(_prompter->processId());
    // The prompter's first line is the bus name it took; startKeyring passes it on to the keyring.
    _prompterName = QString::fromLatin1(lineOf(*_prompter, 10000));
    if (_prompterName.isEmpty()) {
        _error = QStringLiteral("keyring_prompter gave no bus name");
        return false;
    }
    return true;
}

bool PromptingKeyring::startKeyring() {
    const QString home = _home.path();
    for (const char* folder : {"data", "run"}) {
        QDir().mkpath(QDir(home).filePath(QLatin1String(folder)));
    }
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(QDir(home).filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       QDir(home).filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       QDir(home).filePath(QStringLiteral("run")));
    // Names the scripted prompter to the keyring by its bus name.
    environment.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), _prompterName);
    _keyring = process(environment);
    _keyring->setStandardOutputFile(QDir(home).filePath(QStringLiteral("keyring.out")));
    _keyring->setStandardErrorFile(QDir(home).filePath(QStringLiteral("keyring.err")));
    _keyring->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--components=secrets")});
    if (!_keyring->waitForStarted(5000)) {
        _error = QStringLiteral("gnome-keyring-daemon did not start: run scripts/setup");
        return false;
    }
    TestLeftovers::notePid(_keyring->processId());
    const QDeadlineTimer deadline(20000);
    // Polls every 20 ms while processing events, for up to 20 seconds; a daemon that exits ends
    // the wait early.
    while (!secretsOwned()) {
        if (deadline.hasExpired() || _keyring->state() != QProcess::Running) {
            _error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name");
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

void PromptingKeyring::stopKeyring() {
    if (!_keyring) {
        return;
    }
    end(_keyring);
    // The name is free again before the next keyring takes it.
    const QDeadlineTimer deadline(10000);
    // Waits at most 10 seconds and returns either way.
    while (secretsOwned() && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
}

bool PromptingKeyring::tell(const QByteArray& command) {
    _prompter->write(command + '\n');
    // The prompter replies "ok" to a command it accepted; no reply within 10 seconds counts as
    // false.
    return lineOf(*_prompter, 10000) == "ok";
}

void PromptingKeyring::answer(const QString& password, int delayMs) {
    // The delay is sent first, then the password, each as its own line; both replies are ignored.
    tell("delay " + QByteArray::number(delayMs));
    tell("password " + password.toUtf8());
}

void PromptingKeyring::dismiss(int delayMs) {
    tell("delay " + QByteArray::number(delayMs));
    tell("dismiss");
}

QList<QString> PromptingKeyring::collections() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get takes the interface name, then the property name.
    get << QStringLiteral("org.freedesktop.Secret.Service") << QStringLiteral("Collections");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    QList<QDBusObjectPath> paths;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        // The reply is a variant that holds an array of object paths and is unwrapped in three
        // steps; any other reply leaves the list empty.
        reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>() >>
            paths;
    }
    QList<QString> found;
    for (const QDBusObjectPath& path : paths) {
        // The keyring of the running session, held in memory, is no keyring of the user's.
        if (!path.path().endsWith(QLatin1String("/session"))) {
            found.append(path.path());
        }
    }
    return found;
}

bool PromptingKeyring::forgetKeyrings() {
    for (const QString& path : collections()) {
        const QDBusMessage deleted = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(secrets, path,
                                           QStringLiteral("org.freedesktop.Secret.Collection"),
                                           QStringLiteral("Delete")),
            QDBus::Block, 10000);
        // Stops at the first deletion the service refuses, leaving the remaining collections.
        if (deleted.type() != QDBusMessage::ReplyMessage) {
            return false;
        }
    }
    // Success means that no collection except the session one remains.
    return collections().isEmpty();
}

bool PromptingKeyring::lockAll() {
    QList<QDBusObjectPath> paths;
    for (const QString& path : collections()) {
        paths.append(QDBusObjectPath(path));
    }
    // Registers the list type so that it is sent as an array of object paths.
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    QDBusMessage lock = QDBusMessage::createMethodCall(
        secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    lock << QVariant::fromValue(paths);
    // With no collections it returns false without calling Lock.
    return !paths.isEmpty() &&
           QDBusConnection::sessionBus().call(lock, QDBus::Block, 10000).type() ==
               QDBusMessage::ReplyMessage;
}
