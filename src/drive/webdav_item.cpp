#include "drive/webdav_item.h"

namespace {
QStringView opaqueTag(const QString& etag) {
    return etag.startsWith(QStringLiteral("W/")) ? QStringView(etag).sliced(2) : QStringView(etag);
}
} // namespace

bool WebDAVVersion::sameAs(const WebDAVVersion& other) const {
    if (exists != other.exists) {
        return false;
    }
    if (!exists) {
        return true;
    }
    // A server may mark a tag weak while the file is fresh and strong later: the same version.
    if (!etag.isEmpty() && !other.etag.isEmpty()) {
        return opaqueTag(etag) == opaqueTag(other.etag);
    }
    return size == other.size && modified == other.modified;
}
