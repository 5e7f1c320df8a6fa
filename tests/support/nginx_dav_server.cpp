/*
 * Runs nginx as the WebDAV test server behind LocalDavServer. start first checks that nginx and
 * its dav-ext module are installed and writes the password file. It then hands the process runner
 * a callback that, for whatever port it is given, writes a fresh nginx configuration and returns
 * the command line.
 */
#include "support/nginx_dav_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString nginx = QStringLiteral("/usr/sbin/nginx");
const QString davExt = QStringLiteral("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so");
} // namespace

QString NginxDavServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/dav/").arg(port());
}

QString NginxDavServer::log() const {
    return workLog(QStringLiteral("error.log"));
}

bool NginxDavServer::start(std::chrono::milliseconds bound) {
    // A server still running from an earlier start is stopped first.
    stop();
    _error.clear();
    if (!QFileInfo(nginx).isExecutable() || !QFileInfo::exists(davExt)) {
        _error =
            QStringLiteral("nginx with the dav-ext module is not installed (run scripts/setup)");
        return false;
    }
    const std::optional<QString> htpasswd = writeHtpasswd();
    if (!htpasswd) {
        return false;
    }
    const QString work = _work.path();
    // Every temporary folder named in the configuration sits under temp, which must exist before
    // nginx starts.
    QDir(work).mkpath(QStringLiteral("temp"));
    // One process without a master: nothing changes user, and it ends with the test.
    const auto args = [&](quint16 port) {
        // arg fills %1 with the work folder and %2 with the port; the three-argument arg then
        // fills the lowest markers left, in order: %3 the served root, %4 the module, %5 the
        // password file.
        const QString config = QStringLiteral(R"(load_module "%4";
daemon off;
master_process off;
pid "%1/nginx.pid";
error_log "%1/error.log" error;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path "%1/temp/body";
    proxy_temp_path "%1/temp/proxy";
    fastcgi_temp_path "%1/temp/fastcgi";
    uwsgi_temp_path "%1/temp/uwsgi";
    scgi_temp_path "%1/temp/scgi";
    client_max_body_size 0;
    server {
        listen 127.0.0.1:%2;
        location /dav/ {
            alias "%3/";
            dav_methods PUT DELETE MKCOL COPY MOVE;
            dav_ext_methods PROPFIND OPTIONS;
            create_full_put_path on;
            auth_basic "drive";
            auth_basic_user_file "%5";
        }
    }
}
)")
                                   .arg(work)
                                   .arg(port)
                                   .arg(_root, davExt, *htpasswd);
        const QString path = _work.filePath(QStringLiteral("nginx.conf"));
        QFile file(path);
        // The file is rewritten on each call, so it always names the port the callback was called
        // with.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(config.toUtf8());
        }
        // -p makes relative paths resolve in the work folder, and -e sends startup errors to the
        // same log before the configuration is read.
        return QStringList{QStringLiteral("-p"), work,
                           QStringLiteral("-e"), _work.filePath(QStringLiteral("error.log")),
                           QStringLiteral("-c"), path};
    };
    return _server.start(nginx, args, QProcessEnvironment::systemEnvironment(), bound);
}
