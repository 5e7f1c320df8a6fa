// The local stand-in platform across two runs on one data folder: what a backend keeps (the
// session, the drive's token, its domain and address) is still there for the second run. Its
// drives are laid out as the platform's endpoint is, so that the copied instructions reach them.
#include "demo_platform.h"
#include "drive/agent_prompt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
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
// A line of the instructions: what follows "- <label>: ".
QString valueOf(const QString& instructions, const QString& label) {
    const QRegularExpression line(QStringLiteral("^- %1: (.*)$").arg(label),
                                  QRegularExpression::MultilineOption);
    return line.match(instructions).captured(1);
}

// What curl answers to a depth-1 PROPFIND: the status, then the body.
std::pair<int, QByteArray> curlListing(const QString& url, const QString& user,
                                       const QString& token) {
    QProcess curl;
    // The credentials go on curl's standard input, never on a command line.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--silent"), QStringLiteral("--config"), QStringLiteral("-"),
                QStringLiteral("--request"), QStringLiteral("PROPFIND"), QStringLiteral("--header"),
                QStringLiteral("Depth: 1"), QStringLiteral("--write-out"),
                QStringLiteral("\n%{http_code}"), url});
    curl.write(QStringLiteral("user = \"%1:%2\"\n").arg(user, token).toUtf8());
    curl.closeWriteChannel();
    // The stand-in answers on this thread's event loop, which must run meanwhile.
    QSignalSpy finished(&curl, &QProcess::finished);
    if (!finished.wait(30000)) {
        return {0, {}};
    }
    QByteArray out = curl.readAllStandardOutput();
    const qsizetype cut = out.lastIndexOf('\n');
    return {out.mid(cut + 1).toInt(), out.left(cut)};
}
} // namespace

class TstDemoPlatform : public QObject {
    Q_OBJECT
private slots:
    void aSecondRunGoesOnWhereTheFirstEnded();
    void copiedInstructionsListTheDrive();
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

// As `scripts/run` starts the program: the built-in endpoint is the stand-in's drive host. The
// Connect tab's instructions, given to curl as an agent would use them, list the site's drive.
void TstDemoPlatform::copiedInstructionsListTheDrive() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QNetworkAccessManager network;
    DemoPlatform platform(data.path());
    QVERIFY2(platform.start(), qPrintable(platform.errorString()));
    const Reply login = post(network, platform.baseUrl(), "/api/login/auth/json", {}, {},
                             {{"USERNAME", "demo"}, {"PASSWORD", platform.password().toUtf8()}});
    const Session session{QString::number(login.json().value("uid").toInteger()),
                          login.json().value("login_key").toString()};
    const QJsonObject access = post(network, platform.baseUrl(), "/api.php?_method=webdav_access",
                                    {{"pageId", "501"}}, session)
                                   .json();
    const QString user = access.value("username").toString();
    const QString token = access.value("token").toString();
    QCOMPARE(user, QStringLiteral("bottega-demo.quelta.example"));
    QVERIFY(!token.isEmpty());

    qputenv("QUELTA_WEBDAV_ENDPOINT", platform.driveEndpoint().toString().toUtf8());
    AgentPrompt::Options options;
    options.token = token;
    const QString instructions =
        AgentPrompt::build(user, QStringLiteral("en"), QStringLiteral("sites/") + user + '/',
                           QStringLiteral("Bottega Demo"), user, options);
    qunsetenv("QUELTA_WEBDAV_ENDPOINT");
    const QString endpoint = valueOf(instructions, QStringLiteral("Endpoint"));
    const QString folder = valueOf(instructions, QStringLiteral("Folder"));
    QCOMPARE(endpoint, platform.driveEndpoint().toString());
    QCOMPARE(valueOf(instructions, QStringLiteral("Username")), user);
    QCOMPARE(valueOf(instructions, QStringLiteral("Token")), token);

    const auto [status, body] = curlListing(endpoint + folder, user, token);
    QCOMPARE(status, 207);
    QVERIFY2(body.contains("/sites/bottega-demo.quelta.example/index.html"), body.constData());
    QVERIFY(body.contains("/sites/bottega-demo.quelta.example/quelta/"));
    // The program's own drive address is the same folder on the same host.
    QCOMPARE(access.value("host").toString(), endpoint + folder);

    // Each drive is its own user's: another drive's folder, or the host's root, lists nothing.
    QCOMPARE(curlListing(endpoint + "sites/studio-demo.quelta.example/", user, token).first, 401);
    QCOMPARE(curlListing(endpoint, user, token).first, 404);
    QCOMPARE(curlListing(endpoint + folder, user, token + 'x').first, 401);
}

QTEST_GUILESS_MAIN(TstDemoPlatform)
#include "tst_demo_platform.moc"
