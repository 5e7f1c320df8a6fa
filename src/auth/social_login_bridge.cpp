/*
 * Implements sign-in through the system browser. A random state is drawn and a loopback server is
 * started whose handler decodes each callback's query and checks the state. The first valid answer
 * completes a Completer shared by copies in the handler and the timer. The browser is then sent to
 * the backend's bridge page with provider, port, state and language, and the coroutine waits on
 * that Completer. A single-shot timer bounds the wait. cleanUp stops the timer, closes the server
 * and defers its deletion, on every exit after the server has started.
 */
#include "auth/social_login_bridge.h"

#include "auth/loopback_http_server.h"
#include "core/app_error.h"
#include "core/completer.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/registry.h"
#include "core/stores/locale_store.h"
#include "platform/url_opener.h"

#include <QRandomGenerator>
#include <QTimer>
#include <cctype>
#include <functional>

namespace {

// A map whose only key is "_diag"; SocialAuthService turns it into a failure text.
QCborMap diagnostic(const QString& text) {
    QCborMap map;
    map.insert(QStringLiteral("_diag"), text);
    return map;
}

// Returns the first item with that name; _decodeQuery has already kept only the first of any
// duplicates.
std::optional<QString> item(const QList<std::pair<QString, QString>>& query, const QString& name) {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Falls back to "en" when the locale store holds no locale.
QString currentLanguage() {
    const auto locale = LocaleStore::instance().locale();
    return locale ? locale->languageCode : QStringLiteral("en");
}

} // namespace

// Eight draws of bounded(256), each padded to two hex digits (10 gives "0a"), make 16 characters
// from the system generator.
QString SocialBridge::_randomState() {
    QString state;
    auto* random = QRandomGenerator::system();
    for (int i = 0; i < 8; ++i) {
        state += QStringLiteral("%1").arg(random->bounded(256), 2, 16, QLatin1Char('0'));
    }
    return state;
}

// Any exception from the opener becomes false, so the caller treats it like a browser that did not
// start.
QCoro::Task<bool> SocialBridge::_openBrowser(QUrl address) {
    try {
        co_return co_await Registry::instance().urlOpener().openUrl(address);
    } catch (...) {
        co_return false;
    }
}

// Only "it" gets the Italian message; any other language gets the English one. The language is
// HTML-escaped because it goes into an attribute, and the page's script closes the tab after 1500
// ms.
QString SocialBridge::_donePage(const QString& language) {
    const QString message =
        language == QLatin1String("it")
            ? QStringLiteral(
                  "Accesso completato. Puoi chiudere questa scheda e tornare a Quelta Drovi.")
            : QStringLiteral(
                  "Sign-in complete. You can close this tab and return to Quelta Drovi.");
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>Quelta Drovi</title>\n</head>\n"
               "<body style=\"margin:0;height:100vh;display:flex;align-items:center;"
               "justify-content:center;font:16px/1.5 system-ui,-apple-system,Segoe UI,Roboto,"
               "sans-serif;color:#1c1c22;background:#f8f9fa\">\n"
               "<div style=\"text-align:center\">%2</div>\n"
               "<script>setTimeout(function(){window.close();},1500);</script>\n"
               "</body>\n</html>\n")
        .arg(language.toHtmlEscaped(), message);
}

// Example: "a%2Bb+c" decodes to "a+b c", and "%zz" stays as it is.
QList<std::pair<QString, QString>> SocialBridge::_decodeQuery(const QByteArray& encodedQuery) {
    QList<std::pair<QString, QString>> items;
    QSet<QString> seen;
    // A "%" not followed by two hexadecimal digits stays as it is.
    const auto decode = [](const QByteArray& part) {
        QByteArray bytes;
        bytes.reserve(part.size());
        for (qsizetype i = 0; i < part.size(); ++i) {
            const char c = part[i];
            if (c == '+') {
                bytes += ' ';
            } else if (c == '%' && i + 2 < part.size() && isxdigit(uchar(part[i + 1])) &&
                       isxdigit(uchar(part[i + 2]))) {
                // Bytes are collected first and decoded as UTF-8 at the end, so an escape pair
                // such as %C3%A8 becomes a single character.
                bytes += char(QByteArray::fromHex(part.mid(i + 1, 2)).at(0));
                i += 2;
            } else {
                bytes += c;
            }
        }
        return QString::fromUtf8(bytes);
    };
    // Empty pieces from "&&" or a trailing "&" are skipped. A piece without "=" gets an empty
    // value. For "state=a&state=b" only state=a is kept.
    for (const QByteArray& piece : encodedQuery.split('&')) {
        if (piece.isEmpty()) {
            continue;
        }
        const qsizetype equals = piece.indexOf('=');
        const QString key = decode(equals < 0 ? piece : piece.left(equals));
        const QString value = equals < 0 ? QString() : decode(piece.mid(equals + 1));
        if (!seen.contains(key)) {
            seen.insert(key);
            items.append({key, value});
        }
    }
    return items;
}

QCoro::Task<SocialBridge::Outcome> SocialBridge::openSocialLoginDesktop(QString provider) {
    const QString language = currentLanguage();
    const QString state = _randomState();

    // Set once: by the first callback that carries data or an error, or by the timer.
    Completer<Outcome> done;
    auto server = std::make_unique<LoopbackHttpServer>(
        [done, state, language](const LoopbackHttpServer::Request& request) mutable {
            // The query is the target after the first "?" and before any "#".
            const qsizetype mark = request.target.indexOf('?');
            QByteArray query = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
            if (const qsizetype fragment = query.indexOf('#'); fragment >= 0) {
                query.truncate(fragment);
            }
            const auto items = _decodeQuery(query);
            const auto data = item(items, QStringLiteral("data"));
            const auto error = item(items, QStringLiteral("error"));
            // A request carrying neither data nor error, such as a favicon fetch, gets 204 and
            // leaves the wait running.
            if (!data && !error) {
                return LoopbackHttpServer::Response{204, {}, {}, false};
            }
            // Any local program, or a web page trying loopback ports, can send a callback: only
            // the one with this attempt's state counts, and the wait goes on for it.
            if (item(items, QStringLiteral("state")) != state) {
                return LoopbackHttpServer::Response{400, "text/plain; charset=utf-8",
                                                    "This is not the sign-in under way.", false};
            }
            // Once the attempt has its answer, nothing more is read.
            const LoopbackHttpServer::Response page{200, "text/html; charset=utf-8",
                                                    _donePage(language).toUtf8(), true};
            // A later valid callback still gets the done page but cannot change the outcome
            // already set.
            if (done.isCompleted()) {
                return page;
            }
            if (error) {
                done.complete(diagnostic(QStringLiteral("provider: ") + *error));
            } else {
                try {
                    // data is JSON text. Text that is not an object, or that does not parse, still
                    // completes the wait, with the json-parse-fail diagnostic.
                    const QCborValue value = Json::parse(*data);
                    done.complete(value.isMap() ? value.toMap()
                                                : diagnostic(QStringLiteral("json-parse-fail")));
                } catch (const JsonError&) {
                    done.complete(diagnostic(QStringLiteral("json-parse-fail")));
                }
            }
            return page;
        });

    // Throws before the browser opens; the server is still owned by the unique_ptr, so nothing
    // else needs undoing.
    if (!server->listen()) {
        throw AppError(
            QStringLiteral("Could not start the sign-in callback server on 127.0.0.1: ") +
            server->errorString());
    }
    const quint16 port = server->port();

    // The timer exists from here so cleanUp can stop it, but it starts only once the browser has
    // opened.
    QTimer timer;
    timer.setSingleShot(true);
    // Can be called more than once: release() empties the pointer, so a second call returns at
    // once. Deletion goes through deleteLater rather than happening here.
    const auto cleanUp = [&]() {
        if (!server) {
            return;
        }
        timer.stop();
        server->close();
        server.release()->deleteLater();
    };

    try {
        // The port tells the bridge page where to send its callback, for example
        // provider=google&port=53121&state=…&lang=en.
        QUrl address = Hosts::apiUrl(QStringLiteral("/admin/social-login-bridge.html"));
        address.setQuery(QStringLiteral("provider=%1&port=%2&state=%3&lang=%4")
                             .arg(provider)
                             .arg(port)
                             .arg(state, language));
        // A browser that did not start gives none, the same as a timeout.
        if (!co_await _openBrowser(address)) {
            cleanUp();
            co_return std::nullopt;
        }
        QObject::connect(&timer, &QTimer::timeout,
                         [done]() mutable { done.complete(std::nullopt); });
        // waitBound is 300 seconds, scaled by the registry's time scale before the timer starts.
        timer.start(Registry::instance().scaled(waitBound));
        Outcome outcome = co_await done.wait();
        cleanUp();
        co_return outcome;
    } catch (...) {
        cleanUp();
        throw;
    }
}
