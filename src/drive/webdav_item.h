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
