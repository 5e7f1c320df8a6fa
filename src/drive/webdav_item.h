#pragma once

#include <QDateTime>
#include <QString>

// One entry of a folder listing.
struct WebDAVItem {
    QString name; // last segment of the path; never empty, never starting with "."
    QString path; // the entry's href, percent-decoded; a folder's usually ends in "/"
    bool isCollection = false;
    qint64 size = 0;    // getcontentlength, 0 when absent or not a number
    QDateTime modified; // getlastmodified, or the time of the listing

    bool operator==(const WebDAVItem&) const = default;
};

// The drive's space use.
struct WebDAVQuota {
    qint64 usedBytes = 0;

    bool operator==(const WebDAVQuota&) const = default;
};

// The version of a file on the drive, as a save compares it: the server's entity tag where it
// gives one, else the size and modification time.
struct WebDAVVersion {
    bool exists = false;
    QString etag;     // as the server writes it, with its quotes and any weak mark; empty: none
    qint64 size = 0;  // getcontentlength, 0 when absent
    QString modified; // the getlastmodified text

    // The same version: by entity tag (the weak comparison) where both have one, else by size
    // and modification time.
    bool sameAs(const WebDAVVersion& other) const;
    // A tag that If-Match can carry: a weak one never matches there.
    bool hasStrongTag() const { return !etag.isEmpty() && !etag.startsWith(QStringLiteral("W/")); }

    bool operator==(const WebDAVVersion&) const = default;
};
