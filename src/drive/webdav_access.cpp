/*
 * Builds a site's drive access from its API map and reports the first field, in the order address,
 * user name, token, that isLineSafe rejects.
 */
#include "drive/webdav_access.h"

#include "core/json.h"
#include "core/models/record_read.h"
#include "drive/line_safe.h"

namespace {
// When RecordRead::textOf yields no text, the field becomes empty rather than failing.
QString textOf(const QCborValue& map, const QString& key) {
    return RecordRead::textOf(Json::field(map, key)).value_or(QString());
}
} // namespace

WebdavAccess WebdavAccess::fromJson(const QCborValue& map) {
    return WebdavAccess{textOf(map, QStringLiteral("host")),
                        textOf(map, QStringLiteral("username")),
                        textOf(map, QStringLiteral("token"))};
}

std::optional<QString> WebdavAccess::unsafeField() const {
    if (!isLineSafe(host)) {
        return QStringLiteral("address");
    }
    if (!isLineSafe(username)) {
        return QStringLiteral("user name");
    }
    if (!isLineSafe(token)) {
        return QStringLiteral("token");
    }
    return std::nullopt;
}
