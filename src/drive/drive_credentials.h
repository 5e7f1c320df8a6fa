#pragma once

#include <QString>

// What is needed to mount one site's drive.
struct DriveCredentials {
    QString pageId;
    QString url;      // base address of the site's WebDAV server
    QString username; // the WebDAV user name, the site's host name
    QString token;    // the drive token (a secret)

    bool operator==(const DriveCredentials&) const = default;
};
