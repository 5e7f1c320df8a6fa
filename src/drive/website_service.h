#pragma once

#include "core/models/page.h"
#include "drive/webdav_access.h"

#include <QCborValue>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

// The client of the backend's site API: the owner's sites, one site's drive access, and the
// move of a site to another free parent domain. Each call is one form post through the request
// envelope; the replies are judged by their JSON alone, never by the status code.
class WebsiteService {
public:
    // The first page (at most 50) of the owner's sites, in the order of the reply.
    static QCoro::Task<QList<Page>> fetchTouchpoints();
    // With `rotate` the backend replaces the site's token and shows the new one; the old one
    // stops working at once. An access with a line break or another control character in a
    // field fails as a refused reply, and so does an address that is neither HTTPS nor plain HTTP
    // to a loopback host.
    static QCoro::Task<WebdavAccess> fetchWebdavAccess(QString pageId, bool rotate = false);
    // Gives the site's new domain.
    static QCoro::Task<QString> updateFreeSubdomain(QString domainExt, QString pageId);

    static QUrl _uri(const QString& method);
    // The site list out of a "mypages" reply: the list itself, or an undefined value.
    static QCborValue _payload(const QCborValue& body);
};
