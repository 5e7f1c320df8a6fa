/*
 * Runs Apache's httpd with mod_dav as a local WebDAV server for tests. Start first checks that the
 * binary and the dav_fs module exist and writes an htpasswd file. It then hands LocalDavServer's
 * process runner a callback that, given a port, writes a complete httpd.conf into the work folder
 * and returns the arguments to run httpd in the foreground with it.
 */
#include "support/apache_dav_server.h"

#include <QFile>
#include <QFileInfo>

namespace {
const QString apache = QStringLiteral("/usr/sbin/apache2");
const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
} // namespace

QString ApacheDavServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/dav/").arg(port());
}

QString ApacheDavServer::log() const {
    return workLog(QStringLiteral("error.log"));
}

bool ApacheDavServer::start(std::chrono::milliseconds bound) {
    // Stops any running instance first, so a second start replaces it instead of running beside
    // it.
    stop();
    _error.clear();
    // A missing installation returns false with a readable _error instead of a failed launch.
    if (!QFileInfo(apache).isExecutable() || !QFileInfo::exists(modules + "mod_dav_fs.so")) {
        _error = QStringLiteral("Apache with mod_dav is not installed (run scripts/setup)");
        return false;
    }
    const std::optional<QString> htpasswd = writeHtpasswd();
    if (!htpasswd) {
        return false;
    }
    const QString work = _work.path();
    // The callback takes the port, so the configuration is written again for each port it is
    // called with.
    const auto args = [&](quint16 port) {
        QStringList modulesToLoad;
        // Each name becomes a LoadModule line; "dav_fs" becomes "LoadModule dav_fs_module
        // <modules>mod_dav_fs.so".
        for (const char* name : {"mpm_event", "authn_core", "authn_file", "authz_core",
                                 "authz_user", "auth_basic", "alias", "dav", "dav_fs"}) {
            modulesToLoad << QStringLiteral("LoadModule %1_module %2mod_%1.so")
                                 .arg(QString::fromLatin1(name), modules);
        }
        // The work folder (%1) holds the pid file, error log, mutex and DAV lock database; Alias
        // maps /dav to the served root (%4), which is why url() ends in "/dav/"; every request
        // needs a user from the htpasswd file (%5).
        const QString config = QStringLiteral(R"(ServerRoot "%1"
ServerName 127.0.0.1
Listen 127.0.0.1:%2
PidFile "%1/httpd.pid"
ErrorLog "%1/error.log"
LogLevel error
Mutex file:%1
%3
DavLockDB "%1/davlock"
Alias /dav "%4"
<Directory "%4">
    Dav On
    AuthType Basic
    AuthName "drive"
    AuthBasicProvider file
    AuthUserFile "%5"
    Require valid-user
</Directory>
)")
                                   .arg(work)
                                   .arg(port)
                                   .arg(modulesToLoad.join(QLatin1Char('\n')), _root, *htpasswd);
        const QString path = _work.filePath(QStringLiteral("httpd.conf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(config.toUtf8());
        }
        // FOREGROUND keeps httpd from detaching, so the started process is the server itself.
        return QStringList{QStringLiteral("-f"), path, QStringLiteral("-DFOREGROUND")};
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LANG=C keeps Apache's messages in the C locale.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    return _server.start(apache, args, env, bound);
}
