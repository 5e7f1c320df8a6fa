#pragma once

#include <QCborValue>
#include <QString>
#include <optional>

// A site's drive access as the site API gives it. Never stored.
struct WebdavAccess {
    QString host;     // base address of the site's WebDAV server
    QString username; // the WebDAV user name, the site's host name
    QString token;    // the drive token (a secret); empty when the backend keeps only its hash

    bool hasToken() const { return !token.isEmpty(); }
    // The first field ("address", "user name", "token") that holds a line break or another
    // control character; none when every one can be written into a configuration line.
    std::optional<QString> unsafeField() const;

    // Each field is the text of the map's entry of that name; a missing or null one is empty.
    static WebdavAccess fromJson(const QCborValue& map);

    bool operator==(const WebdavAccess&) const = default;
};
