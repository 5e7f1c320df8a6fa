#include "drive/mount/mount_configuration.h"

#include "core/app_error.h"
#include "core/registry.h"
#include "drive/line_safe.h"
#include "drive/mount/drive_relay.h"
#include "platform/mount_tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace std::chrono_literals;

static QString rawSupportDir() {
    return Registry::instance().mountTools().supportDir();
}
static QString configPathIn(const QString& dir) {
    return dir + QStringLiteral("/rclone.conf");
}
static QString controlPathIn(const QString& dir) {
    return dir + QStringLiteral("/remote-control.json");
}
static QString htpasswdPathIn(const QString& dir) {
    return dir + QStringLiteral("/remote-control.htpasswd");
}
static QString relayRecordPathIn(const QString& dir) {
    return dir + QStringLiteral("/relay.json");
}

static StateError unsafeValue() {
    return StateError(QStringLiteral("Non si puo` montare: l'indirizzo, l'utente o il token di un "
                                     "sito contiene un a capo o un altro carattere di controllo"));
}

static StateError unsafeFolder() {
    return StateError(QStringLiteral(
        "Non si puo` montare: l'utente di un sito non puo` dare il nome alla sua cartella (e` "
        "vuoto, e` \".\" o \"..\", comincia o finisce con uno spazio, o contiene \", =, / o \\)"));
}

// Whether a user name can stand in the combine remote's upstreams line and name the site's
// folder in the mount. rclone reads that line as blank-separated fields that quotes open and
// close (two quotes standing for one), cuts each entry at its first "=" into folder and remote,
// refuses a folder holding "/" or none, and trims the blanks around the "user" line's value;
// "." and ".." would be the mount itself and the folder above it, and a "\" another folder in
// the path on Windows. A host name is always fine.
static bool namesItsFolder(QStringView username) {
    return !username.isEmpty() && username != u"." && username != u".." &&
           !username.front().isSpace() && !username.back().isSpace() && !username.contains(u'"') &&
           !username.contains(u'=') && !username.contains(u'/') && !username.contains(u'\\');
}

// The site's entry of the upstreams line: its folder, named after its user, over its remote.
static QString upstreamEntry(const QString& username, const QString& remote) {
    if (!namesItsFolder(username)) {
        throw unsafeFolder();
    }
    return QStringLiteral("\"") + username + QStringLiteral("=") + remote + QStringLiteral(":\"");
}

// One "key = value" line of the configuration; a value that could begin a line of its own, and
// so add settings of its own (a command to run among them), is never written.
static QString configLine(const QString& key, const QString& value) {
    if (!isLineSafe(value)) {
        throw unsafeValue();
    }
    return key + QStringLiteral(" = ") + value + QStringLiteral("\n");
}

void MountConfiguration::refuseUnsafe(const DriveCredentials& site) {
    if (!isLineSafe(site.url) || !isLineSafe(site.username) || !isLineSafe(site.token)) {
        throw unsafeValue();
    }
    if (!namesItsFolder(site.username)) {
        throw unsafeFolder();
    }
}

QString MountConfiguration::supportDir() const {
    const QString dir = rawSupportDir();
    QDir().mkpath(dir);
    // It holds the relay's keys, if only in rclone's obscured form, and the cached files: the
    // user's alone, also when it was there before.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

QString MountConfiguration::cacheDir() const {
    return supportDir() + QStringLiteral("/cache");
}

QString MountConfiguration::configPath() const {
    return configPathIn(rawSupportDir());
}

QString MountConfiguration::controlPath() const {
    return controlPathIn(rawSupportDir());
}

QString MountConfiguration::htpasswdPath() const {
    return htpasswdPathIn(supportDir());
}

QString MountConfiguration::relayRecordPath() const {
    return relayRecordPathIn(rawSupportDir());
}

QString MountConfiguration::logPath() const {
    return supportDir() + QStringLiteral("/drive.log");
}

QStringList MountConfiguration::earlierUsernames() const {
    QFile file(configPath());
    QStringList names;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("user = "))) {
                names.append(line.mid(7));
            }
        }
    }
    return names;
}

static QCoro::Task<QString> obscured(QString rclone, QString secret) {
    const auto failed = [] {
        return StateError(QStringLiteral("rclone non ha potuto offuscare il token"));
    };
    QProcess obscure;
    obscure.setStandardErrorFile(QProcess::nullDevice());
    // The key goes through standard input, never on the command line.
    obscure.start(rclone, {QStringLiteral("obscure"), QStringLiteral("-")});
    if (!co_await waitForProcessStart(obscure, Registry::instance().scaled(10s))) {
        throw failed();
    }
    obscure.write(secret.toUtf8() + '\n');
    obscure.closeWriteChannel();
    if (!co_await waitForProcessEnd(obscure, Registry::instance().scaled(30s))) {
        obscure.kill();
        obscure.waitForFinished(1000);
        throw failed();
    }
    if (obscure.exitStatus() != QProcess::NormalExit || obscure.exitCode() != 0) {
        throw failed();
    }
    co_return QString::fromUtf8(obscure.readAllStandardOutput()).trimmed();
}

QCoro::Task<QString> MountConfiguration::write(QString rclone, QList<DriveCredentials> sites,
                                               const DriveRelay& relay) {
    QString text;
    QStringList upstreams;
    for (qsizetype i = 0; i < sites.size(); ++i) {
        const DriveCredentials& site = sites[i];
        const QString remote = QStringLiteral("site%1").arg(i);
        upstreams.append(upstreamEntry(site.username, remote));
        // rclone reaches the drive through the relay, with the relay's key for this site.
        const QString pass = co_await obscured(rclone, relay.keyOf(i));
        text += QStringLiteral("[") + remote + QStringLiteral("]\n");
        text += configLine(QStringLiteral("type"), QStringLiteral("webdav"));
        text += configLine(QStringLiteral("url"), relay.addressFor(site.url));
        text += configLine(QStringLiteral("vendor"), QStringLiteral("other"));
        text += configLine(QStringLiteral("user"), site.username);
        text += configLine(QStringLiteral("pass"), pass);
        text += QStringLiteral("\n");
    }
    text += QStringLiteral("[quelta]\n");
    text += configLine(QStringLiteral("type"), QStringLiteral("combine"));
    text += configLine(QStringLiteral("upstreams"), upstreams.join(QLatin1Char(' ')));

    const QString path = configPathIn(supportDir());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppError(QStringLiteral("Non si puo` scrivere ") + path + QStringLiteral(": ") +
                       file.errorString());
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        throw AppError(QStringLiteral("Non si puo` scrivere ") + path + QStringLiteral(": ") +
                       file.errorString());
    }
    file.close();
    co_return path;
}

RcloneControl MountConfiguration::writeControl(const QString& target) {
    const QString dir = supportDir();
    const RcloneControl control = RcloneControl::create(target);
    if (!control.saveHtpasswd(htpasswdPathIn(dir)) || !control.save(controlPathIn(dir))) {
        throw AppError(QStringLiteral("Non si puo` scrivere in ") + dir);
    }
    return control;
}

void MountConfiguration::removeSecrets() {
    // The configuration's keys are only obscured, which anyone can undo.
    const QString dir = rawSupportDir();
    QFile::remove(configPathIn(dir));
    QFile::remove(controlPathIn(dir));
    QFile::remove(relayRecordPathIn(dir));
    // rclone checks every call against it (and fails the call when it is gone): one asked to end
    // through its remote control may not have taken that call yet.
    if (_quitting > 0) {
        _htpasswdDue = true;
    } else {
        QFile::remove(htpasswdPathIn(dir));
    }
}

void MountConfiguration::keyInUse() {
    ++_quitting;
}

void MountConfiguration::keyFreed(bool mountRunning) {
    --_quitting;
    if (_quitting == 0 && std::exchange(_htpasswdDue, false) && !mountRunning) {
        QFile::remove(htpasswdPathIn(rawSupportDir()));
    }
}
