/*
 * Builds the backend's API and profile addresses. Each base starts as https with the build-time
 * host name. If the base's environment variable holds a non-empty address that SafeAddress::isSafe
 * accepts, that address, with its path cleared, is the base instead. apiUrl and profileUrl set a
 * path on the base, and refusedReplacements names the variables that are set but were rejected.
 */
#include "core/hosts.h"

#include "build_config.h"
#include "core/safe_address.h"

#include <optional>

namespace {
// The order matters: index 0 feeds apiBase and index 1 feeds profileBase, and refusedReplacements
// reports the variables in this order.
const char* const variables[] = {"QUELTA_API_BASE", "QUELTA_PROFILE_BASE"};

// The environment's replacement of a base address, when it may carry the login key.
std::optional<QUrl> replacement(const char* variable) {
    const QByteArray replaced = qgetenv(variable);
    if (replaced.isEmpty()) {
        return std::nullopt;
    }
    QUrl url(QString::fromUtf8(replaced));
    url.setPath(QString());
    if (!SafeAddress::isSafe(url)) {
        return std::nullopt;
    }
    return url;
}

QUrl base(const char* variable, const QString& host) {
    if (std::optional<QUrl> replaced = replacement(variable)) {
        return *replaced;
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
    return base(variables[0], apiHostName());
}
QUrl Hosts::profileBase() {
    return base(variables[1], profileHostName());
}
QStringList Hosts::refusedReplacements() {
    QStringList refused;
    for (const char* variable : variables) {
        // A variable counts as refused only when it is set and non-empty but replacement gives
        // none, which is exactly when base falls back to the built-in host.
        if (!qgetenv(variable).isEmpty() && !replacement(variable)) {
            refused.append(QLatin1String(variable));
        }
    }
    return refused;
}
QUrl Hosts::apiUrl(const QString& path) {
    return withPath(apiBase(), path);
}
QUrl Hosts::profileUrl(const QString& path) {
    return withPath(profileBase(), path);
}
