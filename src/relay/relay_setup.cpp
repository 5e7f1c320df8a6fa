/*
 * Writes and reads the lines of the start-up exchange: the setup as one compact JSON line, then a
 * port line and a pid line, each a decimal number ending in a newline. Each reader trims its line
 * and gives back either a whole value or none, so a caller never sees a partly read setup or a
 * number out of range. newKey makes the random keys that the setup carries.
 */
#include "relay/relay_setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

QByteArray RelaySetup::toLine() const {
    QJsonArray list;
    for (const RelaySite& site : sites) {
        list.append(QJsonObject{{QStringLiteral("username"), site.username},
                                {QStringLiteral("key"), site.key},
                                {QStringLiteral("drive"), site.drive.toString(QUrl::FullyEncoded)},
                                {QStringLiteral("token"), site.token}});
    }
    const QJsonObject setup{{QStringLiteral("controlKey"), controlKey},
                            {QStringLiteral("sites"), list}};
    // Compact output keeps the JSON on a single line, so the reader can take it with one readLine.
    return QJsonDocument(setup).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RelaySetup> RelaySetup::fromLine(const QByteArray& line) {
    // A line that is not a JSON object gives an empty object, whose missing fields read as empty
    // strings and fail the checks below.
    const QJsonObject json = QJsonDocument::fromJson(line.trimmed()).object();
    RelaySetup setup;
    setup.controlKey = json.value(QStringLiteral("controlKey")).toString();
    for (const QJsonValue& value : json.value(QStringLiteral("sites")).toArray()) {
        const QJsonObject item = value.toObject();
        RelaySite site;
        site.username = item.value(QStringLiteral("username")).toString();
        site.key = item.value(QStringLiteral("key")).toString();
        // StrictMode makes a malformed URL invalid instead of tolerated, so isValid rejects it.
        site.drive = QUrl(item.value(QStringLiteral("drive")).toString(), QUrl::StrictMode);
        site.token = item.value(QStringLiteral("token")).toString();
        const QString scheme = site.drive.scheme();
        if (site.username.isEmpty() || site.key.isEmpty() || !site.drive.isValid() ||
            site.drive.host().isEmpty() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
            // One bad site rejects the whole setup, not just that site. The token is never checked
            // and may be empty.
            return std::nullopt;
        }
        setup.sites.append(site);
    }
    if (setup.controlKey.isEmpty() || setup.sites.isEmpty()) {
        return std::nullopt;
    }
    return setup;
}

QByteArray RelaySetup::portLine(quint16 port) {
    return QByteArray::number(port) + '\n';
}

std::optional<quint16> RelaySetup::portFrom(const QByteArray& line) {
    bool ok = false;
    // For example, "8080\n" trims to 8080, while "0", "70000" or "-1" give none.
    const uint port = line.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(port);
}

QByteArray RelaySetup::pidLine(qint64 pid) {
    return QByteArray::number(pid) + '\n';
}

std::optional<qint64> RelaySetup::pidFrom(const QByteArray& line) {
    bool ok = false;
    const qint64 pid = line.trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

QString RelaySetup::newKey() {
    // 24 bytes are filled as six 32-bit words. Since 24 is a multiple of 3, Base64 gives exactly
    // 32 characters with no padding, using '-' and '_' in place of '+' and '/'.
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                          random.size() / sizeof(quint32));
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding));
}
