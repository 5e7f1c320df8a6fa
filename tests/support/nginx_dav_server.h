#pragma once

#include "support/local_dav_server.h"

// A third, independently written WebDAV server for tests: nginx with its WebDAV module and the
// dav-ext module for PROPFIND, on 127.0.0.1, on a free port, run by the test itself as the
// current user, with a configuration of its own in its work folder. It serves the folder below
// the base path "/dav/".
class NginxDavServer : public LocalDavServer {
public:
    explicit NginxDavServer(QString user = QStringLiteral("U"),
                            QString password = QStringLiteral("P"), QString root = {})
        : LocalDavServer(std::move(user), std::move(password), std::move(root)) {}

    // False also when nginx or its dav-ext module is not installed.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(20)) override;
    // The drive's base address, "http://127.0.0.1:<port>/dav/".
    QString url() const override;
    // nginx's error log, then its standard error.
    QString log() const override;
};
