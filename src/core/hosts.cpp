#include "core/hosts.h"

#include "build_config.h"

namespace {
QUrl base(const char* variable, const QString& host) {
    const QByteArray replaced = qgetenv(variable);
    if (!replaced.isEmpty()) {
        QUrl url(QString::fromUtf8(replaced));
        url.setPath(QString());
        return url;
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    return url;
}

QUrl withPath(QUrl url, const QString& path) {
    url.setPath(path);
    return url;
}
} // namespace

QString Hosts::apiHostName() {
    return QString::fromUtf8(BuildConfig::apiHost);
}
QString Hosts::profileHostName() {
    return QString::fromUtf8(BuildConfig::profileHost);
}
QUrl Hosts::apiBase() {
    return base("QUELTA_API_BASE", apiHostName());
}
QUrl Hosts::profileBase() {
    return base("QUELTA_PROFILE_BASE", profileHostName());
}
QUrl Hosts::apiUrl(const QString& path) {
    return withPath(apiBase(), path);
}
QUrl Hosts::profileUrl(const QString& path) {
    return withPath(profileBase(), path);
}
