#pragma once

#include "support/local_dav_server.h"

// A second, independently written WebDAV server for tests: Apache's mod_dav on 127.0.0.1, on a
// free port, run by the test itself with a configuration of its own in its work folder. It
// serves the folder below the base path "/dav/".
class ApacheDavServer : public LocalDavServer {
public:
    explicit ApacheDavServer(QString user = QStringLiteral("U"),
                             QString password = QStringLiteral("P"), QString root = {})
        : LocalDavServer(std::move(user), std::move(password), std::move(root)) {}

    // False also when Apache with mod_dav is not installed.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(20)) override;
    // The drive's base address, "http://127.0.0.1:<port>/dav/".
    QString url() const override;
    // Apache's error log, then its standard error.
    QString log() const override;
};
