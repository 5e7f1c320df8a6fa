// The local stand-in platform across two runs on one data folder: what a backend keeps (the
// session, the drive's token, its domain and address) is still there for the second run.
#include "demo_platform.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {
struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

struct Session {
    QString uid;
    QString key;
};

Reply send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& verb,
           const QByteArray& body = {}) {
    QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished()) {
        finished.wait(15000);
    }
    Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->readAll()};
    reply->deleteLater();
    return result;
}

// A form post to the stand-in backend, signed in when a session is given.
Reply post(QNetworkAccessManager& network, const QUrl& base, const QString& target,
           const QList<std::pair<QString, QString>>& form, const Session& session = {},
           const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(base.resolved(QUrl(target)));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!session.uid.isEmpty()) {
        request.setRawHeader("UID", session.uid.toUtf8());
        request.setRawHeader("LKEY", session.key.toUtf8());
    }
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QUrlQuery query;
    for (const auto& [name, value] : form) {
        query.addQueryItem(name, value);
    }
    return send(network, request, "POST", query.toString(QUrl::FullyEncoded).toUtf8());
}

Reply propfind(QNetworkAccessManager& network, const QString& url, const QString& user,
               const QString& token) {
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Depth", "0");
    request.setRawHeader("Authorization", "Basic " + (user + ':' + token).toUtf8().toBase64());
    return send(network, request, "PROPFIND");
}
} // namespace

class TstDemoPlatform : public QObject {
    Q_OBJECT
private slots:
    void aSecondRunGoesOnWhereTheFirstEnded();
};

void TstDemoPlatform::aSecondRunGoesOnWhereTheFirstEnded() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QNetworkAccessManager network;
    Session session;
    QString host;
    QString token;
    {
        DemoPlatform first(data.path());
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        const Reply login = post(network, first.baseUrl(), "/api/login/auth/json", {}, {},
                                 {{"USERNAME", "demo"}, {"PASSWORD", first.password().toUtf8()}});
        QCOMPARE(login.json().value("result").toString(), QStringLiteral("ok"));
        session = {QString::number(login.json().value("uid").toInteger()),
                   login.json().value("login_key").toString()};
        QVERIFY(!session.key.isEmpty());
        const Reply moved =
            post(network, first.baseUrl(), "/api.php?_method=update_domain",
                 {{"pageId", "501"}, {"domain_ext", "queltasite.example"}}, session);
        QCOMPARE(moved.json().value("result").toString(), QStringLiteral("ok"));
        const QJsonObject access = post(network, first.baseUrl(), "/api.php?_method=webdav_access",
                                        {{"pageId", "501"}}, session)
                                       .json();
        host = access.value("host").toString();
        token = access.value("token").toString();
        QVERIFY(!token.isEmpty());
        QCOMPARE(propfind(network, host, "bottega-demo.queltasite.example", token).status, 207);
    }
    // The kept tokens and sessions are for this user alone.
    QCOMPARE(QFile::permissions(data.filePath("state.json")) &
                 ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);

    DemoPlatform second(data.path());
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    // The program signed in during the first run is still signed in.
    const Reply pages = post(network, second.baseUrl(), "/api.php?_method=mypages", {}, session);
    QCOMPARE(pages.json().value("result").toString(), QStringLiteral("ok"));
    QString domain;
    for (const QJsonValue& page : pages.json().value("pages").toArray()) {
        if (page.toObject().value("id").toString() == QLatin1String("501")) {
            domain = page.toObject().value("domain").toString();
        }
    }
    QCOMPARE(domain, QStringLiteral("bottega-demo.queltasite.example"));
    // The token was shown once already; the drive answers at its old address to the old token.
    const QJsonObject access = post(network, second.baseUrl(), "/api.php?_method=webdav_access",
                                    {{"pageId", "501"}}, session)
                                   .json();
    QCOMPARE(access.value("token").toString(), QString());
    QCOMPARE(access.value("host").toString(), host);
    QCOMPARE(propfind(network, host, domain, token).status, 207);
    QCOMPARE(propfind(network, host, domain, token + 'x').status, 401);
}

QTEST_GUILESS_MAIN(TstDemoPlatform)
#include "tst_demo_platform.moc"
