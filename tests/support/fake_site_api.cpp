/*
 * Serves the three site methods on the fake backend from an in-memory table of sites, listed in
 * the order they were first added. Each handler reads form fields from the recorded request,
 * changes the matching Site and answers a JSON object whose result is "ok" or "ko". Tokens come
 * from the queue a test fills, then from a numbered generator. Whenever a token is made or a
 * domain moves, the test's drive-change callback may give the site a new host.
 */
#include "support/fake_site_api.h"

#include "core/json.h"

#include <QCborArray>
#include <QCborMap>

namespace {
// Gives the first form value under name, or an empty string when the request has none, so a
// missing field and an empty one look alike to the handlers.
QString formValue(const RecordedRequest& request, const QString& name) {
    for (const auto& [key, value] : request.form()) {
        if (key == name) {
            return value;
        }
    }
    return QString();
}

FakeReply ko(const QString& feedback) {
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ko"));
    reply.insert(QStringLiteral("feedback"), feedback);
    return FakeReply::json(Json::write(reply).toUtf8());
}
} // namespace

FakeSiteApi::FakeSiteApi(FakeBackend& backend) : _backend(backend) {
    backend.on("POST", route("webdav_access"),
               [this](const RecordedRequest& request) { return webdavAccess(request); });
    backend.on("POST", route("mypages"), [this](const RecordedRequest&) { return myPages(); });
    backend.on("POST", route("update_domain"),
               [this](const RecordedRequest& request) { return updateDomain(request); });
}

QString FakeSiteApi::route(const QString& method) {
    return QStringLiteral("/api.php?_plugin=website&_method=") + method +
           QStringLiteral("&_output=json");
}

// Adding an id again replaces the site but keeps its first place in _order, so mypages lists each
// id once.
void FakeSiteApi::addSite(Site site) {
    if (!_sites.contains(site.id)) {
        _order.append(site.id);
    }
    _sites.insert(site.id, std::move(site));
}

QList<RecordedRequest> FakeSiteApi::requests(const QString& method) const {
    return _backend.requests("POST", route(method));
}

QString FakeSiteApi::takeToken() {
    if (!_nextTokens.isEmpty()) {
        return _nextTokens.takeFirst();
    }
    // With the queue empty, tokens are numbered from 1 on: the first one made is
    // generated-token-1.
    return QStringLiteral("generated-token-%1").arg(++_generated);
}

void FakeSiteApi::driveChanged(Site& site) {
    if (!_driveChange) {
        return;
    }
    if (const QString host = _driveChange(site); !host.isEmpty()) {
        site.host = host;
    }
}

FakeReply FakeSiteApi::webdavAccess(const RecordedRequest& request) {
    const QString id = formValue(request, QStringLiteral("pageId"));
    if (!_sites.contains(id)) {
        return ko(QStringLiteral("Touchpoint not found"));
    }
    Site& site = _sites[id];
    if (!site.domain) {
        return ko(QStringLiteral("needs_domain"));
    }
    bool shown = false;
    // A token is made when the request sends rotate as "1" or the site has none yet, as after a
    // move; only then does the reply carry it.
    if (formValue(request, QStringLiteral("rotate")) == u"1" || site.token.isEmpty()) {
        site.token = takeToken();
        shown = true;
        driveChanged(site);
    }
    QCborMap access;
    access.insert(QStringLiteral("host"), site.host);
    access.insert(QStringLiteral("username"), *site.domain);
    // For a site with domain shop.example.com the reply has username shop.example.com and path
    // sites/shop.example.com/.
    access.insert(QStringLiteral("path"), QStringLiteral("sites/") + *site.domain + u'/');
    access.insert(QStringLiteral("status"), QStringLiteral("active"));
    if (shown) {
        access.insert(QStringLiteral("token"), site.token);
    }
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ok"));
    reply.insert(QStringLiteral("feedback"), access);
    return FakeReply::json(Json::write(reply).toUtf8());
}

FakeReply FakeSiteApi::myPages() const {
    QCborArray pages;
    for (const QString& id : _order) {
        // Every id in _order has an entry in _sites, because addSite appends to _order only
        // alongside an insert.
        const Site& site = _sites[id];
        QCborMap page;
        page.insert(QStringLiteral("id"), site.id);
        page.insert(QStringLiteral("title"), site.title);
        page.insert(QStringLiteral("domain"),
                    site.domain ? QCborValue(*site.domain) : QCborValue(nullptr));
        pages.append(page);
    }
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ok"));
    reply.insert(QStringLiteral("pages"), pages);
    return FakeReply::json(Json::write(reply).toUtf8());
}

FakeReply FakeSiteApi::updateDomain(const RecordedRequest& request) {
    const QString id = formValue(request, QStringLiteral("pageId"));
    const QString ext = formValue(request, QStringLiteral("domain_ext"));
    if (!_sites.contains(id)) {
        return ko(QStringLiteral("Touchpoint not found"));
    }
    if (ext.isEmpty()) {
        return ko(QStringLiteral("invalid_domain"));
    }
    // Runs before the site is touched, so the callback still sees the old domain and token.
    if (_beforeMove) {
        _beforeMove();
    }
    Site& site = _sites[id];
    // The new domain keeps the label before the first dot: shop.old.net moved with ext new.org
    // becomes shop.new.org; a site without a domain uses its id as the label.
    const QString label = site.domain ? site.domain->section(u'.', 0, 0) : site.id;
    site.domain = label + u'.' + ext;
    site.token.clear(); // reissued: the next drive access makes and shows the new one
    driveChanged(site);
    QCborMap reply;
    reply.insert(QStringLiteral("result"), QStringLiteral("ok"));
    reply.insert(QStringLiteral("domain"), *site.domain);
    return FakeReply::json(Json::write(reply).toUtf8());
}
