/*
 * Starts rundll32's URL handler detached, only for addresses SafeAddress accepts; true means the
 * process started, not that the page opened.
 */
#include "platform/windows/rundll32_url_opener.h"

#include "core/safe_address.h"

#include <QProcess>

QCoro::Task<bool> Rundll32UrlOpener::openUrl(QUrl url) {
    if (!SafeAddress::isSafe(url)) {
        co_return false;
    }
    co_return QProcess::startDetached(
        QStringLiteral("rundll32"),
        {QStringLiteral("url.dll,FileProtocolHandler"), url.toString(QUrl::FullyEncoded)});
}
