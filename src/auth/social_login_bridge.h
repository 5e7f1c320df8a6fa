#pragma once

#include <QCborMap>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

// Social sign-in through the system browser: a one-shot HTTP server on 127.0.0.1 receives the
// provider's token from the backend's bridge page.
namespace SocialBridge {

// None: the user did not finish in time or the browser did not start. Otherwise the provider
// data the browser passed back, or a map holding only "_diag" with a diagnostic text. A callback
// without this attempt's state is answered 400 and decides nothing.
using Outcome = std::optional<QCborMap>;

// The whole wait is bounded by this, scaled by the registry's time scale.
constexpr std::chrono::seconds waitBound{300};

// `provider` is "google" or "facebook". Throws only when the loopback server cannot be started
// or a later step fails unexpectedly (after cleaning up).
QCoro::Task<Outcome> openSocialLoginDesktop(QString provider);

// 8 secure random bytes as 16 lower-case hexadecimal digits.
QString _randomState();

// Starts the system URL handler on `address`; true when it started. Never throws.
QCoro::Task<bool> _openBrowser(QUrl address);

// The page the browser is shown after its callback.
QString _donePage(const QString& language);

// The query of a callback, decoded as a URL query ("+" as a blank, escapes in UTF-8); the first
// of several items of the same name counts.
QList<std::pair<QString, QString>> _decodeQuery(const QByteArray& encodedQuery);

} // namespace SocialBridge
