#include "platform/linux/xdg_url_opener.h"

#include "core/safe_address.h"

#include <QProcess>

// Hands an address that SafeAddress accepts to xdg-open as a detached process; others give false.
QCoro::Task<bool> XdgUrlOpener::openUrl(QUrl url) {
    if (!SafeAddress::isSafe(url)) {
        co_return false;
    }
    co_return QProcess::startDetached(QStringLiteral("xdg-open"),
                                      {url.toString(QUrl::FullyEncoded)});
}
