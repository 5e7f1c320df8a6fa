#include "platform/linux/xdg_url_opener.h"

#include <QProcess>

QCoro::Task<bool> XdgUrlOpener::openUrl(QUrl url) {
    co_return QProcess::startDetached(QStringLiteral("xdg-open"),
                                      {url.toString(QUrl::FullyEncoded)});
}
