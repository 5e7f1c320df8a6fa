#include "platform/windows/rundll32_url_opener.h"

#include <QProcess>

QCoro::Task<bool> Rundll32UrlOpener::openUrl(QUrl url) {
    co_return QProcess::startDetached(
        QStringLiteral("rundll32"),
        {QStringLiteral("url.dll,FileProtocolHandler"), url.toString(QUrl::FullyEncoded)});
}
