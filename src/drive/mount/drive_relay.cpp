/*
 * Starts the relay process, tells it its sites and keys, and saves or reads back the record a
 * later run uses to reach it. `start` launches the program, writes the setup line to its standard
 * input and waits for one line carrying its port. `serve` or `cancel` then closes that input,
 * which sets how long the relay lives, and `finish` waits for its end. `failures` needs only a
 * saved `Record`, so it can ask a relay that a previous run left behind.
 */
#include "drive/mount/drive_relay.h"

#include "core/app_error.h"
#include "core/registry.h"
#include "platform/mount_tools.h"
#include "relay/relay_setup.h"

#include <QCoroIODevice>
#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

using namespace std::chrono_literals;

// Returns nullopt when the file cannot be opened or its content gives a port outside 1..65535, a
// pid of zero or less, or an empty key; unparsable JSON yields an empty object, so it fails these
// same checks.
std::optional<DriveRelay::Record> DriveRelay::Record::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    Record record;
    const int port = saved.value(QStringLiteral("port")).toInt();
    record.pid = saved.value(QStringLiteral("pid")).toInteger();
    record.controlKey = saved.value(QStringLiteral("key")).toString();
    if (port <= 0 || port > 65535 || record.pid <= 0 || record.controlKey.isEmpty()) {
        return std::nullopt;
    }
    record.port = static_cast<quint16>(port);
    return record;
}

bool DriveRelay::Record::save(const QString& path) const {
    const QJsonObject saved{{QStringLiteral("port"), port},
                            {QStringLiteral("pid"), pid},
                            {QStringLiteral("key"), controlKey}};
    // QSaveFile writes to a temporary file and replaces the record only on commit, so a reader
    // never finds half a record.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QJsonDocument(saved).toJson(QJsonDocument::Compact));
    return file.commit();
}

QCoro::Task<DriveRelay> DriveRelay::start(QString program, QList<DriveCredentials> sites) {
    const Registry& registry = Registry::instance();
    const auto failed = [](const QString& why) {
        return StateError(QStringLiteral("Non si puo` montare: il relay del disco non parte (") +
                          why + QStringLiteral(")"));
    };
    RelaySetup setup;
    setup.controlKey = RelaySetup::newKey();
    DriveRelay relay;
    // Each site gets a fresh key, appended to `_keys` in the order of `sites`, so `keyOf(i)` pairs
    // with `sites[i]`.
    for (const DriveCredentials& site : sites) {
        RelaySite relayed;
        relayed.username = site.username;
        relayed.key = RelaySetup::newKey();
        relayed.drive = QUrl(site.url);
        relayed.token = site.token;
        setup.sites.append(relayed);
        relay._keys.append(relayed.key);
    }
    auto* process = new QProcess();
    // Its few lines join the program's console; nothing else of it is read but its port.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, {});
    if (!co_await waitForProcessStart(*process, registry.scaled(10s))) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw failed(reason);
    }
    // The tokens go through its standard input alone.
    process->write(setup.toLine());
    // Waits until a whole line has arrived, the process has ended, or the scaled deadline has
    // passed; the wait is at least 1 ms, because the remaining time reaches zero at the deadline.
    const QDeadlineTimer deadline(registry.scaled(15s));
    while (!process->canReadLine() && process->state() == QProcess::Running &&
           !deadline.hasExpired()) {
        co_await qCoro(process).waitForReadyRead(
            static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    // Only the first line is read; when it is missing or `portFrom` rejects it, the process is
    // killed and start fails.
    const std::optional<quint16> port =
        process->canReadLine() ? RelaySetup::portFrom(process->readLine()) : std::nullopt;
    if (!port) {
        process->kill();
        co_await waitForProcessEnd(*process, registry.scaled(10s));
        process->deleteLater();
        throw failed(QStringLiteral("nessuna risposta"));
    }
    // Standard output is no longer needed once the port is known; standard input stays open until
    // `serve` or `cancel`.
    process->closeReadChannel(QProcess::StandardOutput);
    relay._process = process;
    relay._record.port = *port;
    relay._record.pid = process->processId();
    relay._record.controlKey = setup.controlKey;
    co_return relay;
}

QString DriveRelay::addressFor(const QString& url) const {
    QString path = QUrl(url).path(QUrl::FullyEncoded);
    if (path.isEmpty()) {
        path = QStringLiteral("/");
    }
    return QStringLiteral("http://127.0.0.1:%1").arg(_record.port) + path;
}

void DriveRelay::serve(qint64 rclonePid) {
    if (_process) {
        // Sends the pid of the rclone it serves, then closes its input; `cancel` closes the input
        // without sending a pid.
        _process->write(RelaySetup::pidLine(rclonePid));
        _process->closeWriteChannel();
    }
}

void DriveRelay::cancel() {
    if (_process) {
        _process->closeWriteChannel();
    }
}

bool DriveRelay::ended() const {
    return _process == nullptr || _process->state() == QProcess::NotRunning;
}

QCoro::Task<void> DriveRelay::finish(std::chrono::milliseconds bound) {
    // `_process` is cleared first, so `ended()` is true from here on and a second `finish` returns
    // at once.
    QProcess* process = std::exchange(_process, nullptr);
    if (!process) {
        co_return;
    }
    // If the relay has not ended within `bound`, it is killed and given another scaled 10 s.
    if (!co_await waitForProcessEnd(*process, bound)) {
        process->kill();
        co_await waitForProcessEnd(*process, Registry::instance().scaled(10s));
    }
    process->deleteLater();
}

QCoro::Task<std::optional<QList<DriveRelay::Failure>>> DriveRelay::failures(Record record) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/uploads").arg(record.port)));
    request.setRawHeader("Authorization", "Bearer " + record.controlKey.toUtf8());
    // Redirects are not followed, and only a status of exactly 200 is accepted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(Registry::instance().network().get(request));
    co_await qCoro(reply.get()).waitForFinished(Registry::instance().scaled(5s));
    // A reply still unfinished after the scaled 5 s is aborted and counts as no answer.
    if (!reply->isFinished()) {
        reply->abort();
        co_return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
        co_return std::nullopt;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    QList<Failure> list;
    // A missing "failed" array gives an empty list; a missing "status" gives 0, and "unreachable"
    // is set only when "cut" is exactly "unreachable".
    for (const QJsonValue& value : answer.value(QStringLiteral("failed")).toArray()) {
        const QJsonObject item = value.toObject();
        Failure failure;
        failure.site = item.value(QStringLiteral("site")).toString();
        failure.path = item.value(QStringLiteral("path")).toString();
        failure.status = item.value(QStringLiteral("status")).toInt();
        failure.unreachable =
            item.value(QStringLiteral("cut")).toString() == QLatin1String("unreachable");
        failure.deleteHeld = item.value(QStringLiteral("deleteHeld")).toBool();
        list.append(failure);
    }
    co_return list;
}
