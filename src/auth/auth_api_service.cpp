/*
 * Builds the login, registration and password-recovery requests, posts them and turns each reply
 * into a `LoginResult`. `loginOrFail` and `recoverPassword` catch any exception and turn it into a
 * failed result with its text. A successful login or sign-up runs the follow-up: the profile
 * fetch, then the push token sync. `parseLoginResponse` saves the session when the reply carries
 * both a user id and a login key.
 */
#include "auth/auth_api_service.h"

#include "core/api_exception.h"
#include "core/api_service.h"
#include "core/base_api_service.h"
#include "core/console.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/notification_service.h"
#include "core/session_manager.h"

namespace {

using Pairs = QList<std::pair<QString, QString>>;

// A JSON value in its text form, or none when it is missing or null.
std::optional<QString> textOf(const QCborValue& object, const QString& key) {
    const QCborValue value = Json::field(object, key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A missing key or a JSON null gives none, and any other value gives its text form.
    return Json::plainText(value);
}

// Only an absent value is skipped; an empty string is still added.
void addWhenGiven(Pairs& pairs, const QString& name, const std::optional<QString>& value) {
    if (value) {
        pairs.append({name, *value});
    }
}

// After a successful sign-in or sign-up: refresh the profile, then hand over the push token.
QCoro::Task<void> followUp() {
    co_await ApiService::fetchProfileInfo();
    co_await NotificationService::instance().syncAfterLogin();
}

QCoro::Task<LoginResult> loginOrFail(QUrl address, Pairs form, Pairs headers, bool logged) {
    try {
        // An invalid address ends in the catch below as the failed result "Invalid request
        // address".
        if (!address.isValid()) {
            throw AppError(QStringLiteral("Invalid request address"));
        }
        const ApiResponse response =
            co_await BaseApiService::postRequest(address, std::move(form), std::move(headers));
        if (logged) {
            // Only the address without query, fragment and user info is printed, so a token in the
            // query never reaches the console.
            Console::line(
                QStringLiteral("🔐 LOGIN URL: ") +
                address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                    .toString());
            Console::line(QStringLiteral("🔐 LOGIN STATUS: ") +
                          QString::number(response.statusCode));
        }
        const LoginResult result = co_await AuthApiService::parseLoginResponse(response);
        if (result.success) {
            // A throw in the follow-up lands in the catch below and turns the result into a
            // failure, even when the session was already saved.
            co_await followUp();
        }
        co_return result;
    } catch (...) {
        co_return LoginResult::failed(errorText(std::current_exception()));
    }
}

} // namespace

// Gives the provider's name in the form "LoginProvider.google", or an empty string for a value
// outside the enumeration.
QString toString(LoginProvider provider) {
    switch (provider) {
    case LoginProvider::custom:
        return QStringLiteral("LoginProvider.custom");
    case LoginProvider::facebook:
        return QStringLiteral("LoginProvider.facebook");
    case LoginProvider::google:
        return QStringLiteral("LoginProvider.google");
    case LoginProvider::apple:
        return QStringLiteral("LoginProvider.apple");
    }
    return {};
}

QCoro::Task<LoginResult> AuthApiService::login(LoginProvider provider, LoginArgs args) {
    QUrl address;
    Pairs form;
    Pairs headers;
    switch (provider) {
    case LoginProvider::custom:
        address = Hosts::apiUrl(QStringLiteral("/api/login/auth/json"));
        // The credentials travel as headers; the form stays empty.
        addWhenGiven(headers, QStringLiteral("USERNAME"), args.username);
        addWhenGiven(headers, QStringLiteral("PASSWORD"), args.password);
        break;
    case LoginProvider::facebook:
        address = Hosts::apiUrl(QStringLiteral("/api/user/register/json"));
        addWhenGiven(form, QStringLiteral("email"), args.email);
        addWhenGiven(form, QStringLiteral("access_token"), args.fbAccessToken);
        break;
    case LoginProvider::apple:
        // Apple sign-in never reaches the backend on this platform.
        co_return LoginResult::failed(appleUnsupportedMessage);
    case LoginProvider::google: {
        // The token goes into the query as it is, not percent-encoded.
        const QString base = Hosts::apiUrl(QStringLiteral("/api/user/register/json")).toString();
        // For example, a token `abc` gives
        // `…/api/user/register/json?id_token=abc&google=true&android=true`. A missing token leaves
        // `id_token=` empty.
        address = QUrl(base + QStringLiteral("?id_token=") + args.googleToken.value_or(QString()) +
                       QStringLiteral("&google=true&android=true"));
        // The two flags go both in the query and in the form, and the token goes in the form as
        // `idToken` too.
        form.append({QStringLiteral("google"), QStringLiteral("true")});
        form.append({QStringLiteral("android"), QStringLiteral("true")});
        addWhenGiven(form, QStringLiteral("idToken"), args.googleToken);
        break;
    }
    }
    co_return co_await loginOrFail(address, std::move(form), std::move(headers), true);
}

QCoro::Task<LoginResult> AuthApiService::registerAccount(QString email, QString password,
                                                         QString username) {
    Pairs form;
    form.append({QStringLiteral("email"), email});
    form.append({QStringLiteral("username"), username});
    form.append({QStringLiteral("password"), password});
    const QUrl address = Hosts::apiUrl(QStringLiteral("/api/user/register/json"));
    // Registration does not print the address or status, but it runs the same follow-up on
    // success.
    co_return co_await loginOrFail(address, form, Pairs(), false);
}

QCoro::Task<LoginResult> AuthApiService::recoverPassword(QString email) {
    try {
        const QUrl address = Hosts::apiUrl(QStringLiteral("/api/user/recoverPassword/json"));
        Pairs form;
        form.append({QStringLiteral("email"), email});
        const ApiResponse response = co_await BaseApiService::postRequest(address, form);
        const QCborValue reply = Json::parse(response.text());
        if (!reply.isMap()) {
            // A reply that is not an object gives a failure with an empty message.
            co_return LoginResult::failed(QString());
        }
        const QCborValue result = Json::field(reply, QStringLiteral("result"));
        // Success needs `result` to be exactly the string "ok". The feedback text becomes the
        // message whether or not it succeeded.
        co_return LoginResult{result.isString() && result.toString() == QLatin1String("ok"),
                              textOf(reply, QStringLiteral("feedback")).value_or(QString())};
    } catch (...) {
        co_return LoginResult::failed(errorText(std::current_exception()));
    }
}

QCoro::Task<LoginResult> AuthApiService::parseLoginResponse(ApiResponse response) {
    // A status other than 200 prefers a non-empty `feedback` text, so 503 with none gives "Server
    // error: 503".
    if (response.statusCode != 200) {
        try {
            const QCborValue reply = Json::parse(response.text());
            if (reply.isMap()) {
                const auto feedback = textOf(reply, QStringLiteral("feedback"));
                if (feedback && !feedback->isEmpty()) {
                    co_return LoginResult::failed(*feedback);
                }
            }
        } catch (const std::exception&) {
            // Not JSON: the status code speaks instead.
        }
        co_return LoginResult::failed(QStringLiteral("Server error: ") +
                                      QString::number(response.statusCode));
    }

    std::optional<qint64> userId;
    std::optional<QString> loginKey, accessToken, email, photo;
    try {
        const QCborValue reply = Json::parse(response.text());
        if (!reply.isMap()) {
            throw AppError(QStringLiteral("not an object"));
        }
        const QCborValue result = Json::field(reply, QStringLiteral("result"));
        // A result other than "ok" takes the first of `feedback`, `error` and `message` that is
        // present, even if it is empty. For example, `{"result":"no","error":"locked"}` gives
        // "locked"; with none of the three, the message is "Invalid credentials".
        if (!(result.isString() && result.toString() == QLatin1String("ok"))) {
            QString message = QStringLiteral("Invalid credentials");
            for (const char* key : {"feedback", "error", "message"}) {
                if (const auto text = textOf(reply, QLatin1String(key))) {
                    message = *text;
                    break;
                }
            }
            co_return LoginResult::failed(message);
        }
        const QCborValue uid = Json::field(reply, QStringLiteral("uid"));
        // The user id is taken from a JSON integer or from numeric text, so "42" gives 42. Text
        // that is not a number leaves the id unset.
        if (uid.isInteger()) {
            userId = uid.toInteger();
        } else {
            bool parsed = false;
            const qint64 number =
                textOf(reply, QStringLiteral("uid")).value_or(QString()).toLongLong(&parsed);
            if (parsed) {
                userId = number;
            }
        }
        loginKey = textOf(reply, QStringLiteral("login_key"));
        accessToken = textOf(reply, QStringLiteral("access_token"));
        email = textOf(reply, QStringLiteral("email"));
        photo = textOf(reply, QStringLiteral("photo"));
    } catch (...) {
        // Any throw while the reply is read, including "not an object", gives this same message.
        co_return LoginResult::failed(QStringLiteral("Failed to parse response"));
    }
    // The reply was read: a session that cannot be kept (the keyring refused or gave up) says
    // so itself rather than blaming the reply.
    std::exception_ptr failure;
    try {
        // The session is saved only when both the user id and the login key were found; otherwise
        // the result is ok with nothing saved.
        if (userId && loginKey) {
            co_await SessionManager::saveSession(*userId, *loginKey, accessToken, email, photo);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure ? LoginResult::failed(errorText(failure)) : LoginResult::ok();
}
