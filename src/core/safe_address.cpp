/*
 * Allows a URL to carry a secret when it is valid, has a host, and is https, or is http to a
 * loopback host.
 */
#include "core/safe_address.h"

#include <QHostAddress>

bool SafeAddress::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    QHostAddress address;
    // Host names other than localhost fail setAddress, so they never count as loopback.
    return address.setAddress(host) && address.isLoopback();
}

bool SafeAddress::isSafe(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host()));
}
