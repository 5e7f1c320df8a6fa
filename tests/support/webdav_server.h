#pragma once

#include "support/local_dav_server.h"

#include <QStringList>

// A real WebDAV server for tests: `rclone serve webdav` on 127.0.0.1, on a free port, over a
// folder, with Basic authentication.
class WebDavServer : public LocalDavServer {
public:
    explicit WebDavServer(QString user = QStringLiteral("U"),
                          QString password = QStringLiteral("P"), QString root = {})
        : LocalDavServer(std::move(user), std::move(password), std::move(root)) {}

    // Extra rclone options may be set in `extraArgs` before.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(20)) override;
    // The base address, "http://127.0.0.1:<port>/".
    QString url() const override;

    QStringList extraArgs;
    // The port to serve on when it is free (a drive that keeps its address across runs).
    quint16 preferredPort = 0;
};
