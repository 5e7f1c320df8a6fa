/*
 * Picks the WebDAV endpoint: the environment's replacement when it parses strictly and passes the
 * address check with no user info, query or fragment, else the build setting. A rejected value is
 * reported on the console once per process.
 */
#include "core/webdav_endpoint.h"

#include "build_config.h"
#include "core/console.h"
#include "core/safe_address.h"

#include <QUrl>

QString WebdavEndpoint::builtIn() {
    return QString::fromUtf8(BuildConfig::defaultWebdavEndpoint);
}

QString WebdavEndpoint::current() {
    const QString replaced = qEnvironmentVariable("QUELTA_WEBDAV_ENDPOINT");
    if (replaced.isEmpty()) {
        return builtIn();
    }
    QUrl url(replaced, QUrl::StrictMode);
    if (!SafeAddress::isSafe(url) || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        // The function-local flag keeps a repeatedly called function from printing the same
        // warning each time.
        static bool told = false;
        if (!told) {
            told = true;
            Console::line(QStringLiteral("QUELTA_WEBDAV_ENDPOINT is not taken: only an https "
                                         "address, or http to this computer, may be"));
        }
        return builtIn();
    }
    if (!url.path().endsWith(QLatin1Char('/'))) {
        url.setPath(url.path() + QLatin1Char('/'));
    }
    return url.toString();
}
