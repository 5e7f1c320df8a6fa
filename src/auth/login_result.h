#pragma once

#include <QString>

// The kind of sign-in. `apple` serves the Apple button only; no request is ever made with it.
enum class LoginProvider { custom, facebook, google, apple };

// The fixed answer of Apple sign-in, which this platform does not offer.
inline const QString appleUnsupportedMessage =
    QStringLiteral("Apple Sign-In non è attualmente supportato nativamente su Windows/Linux.");

// "LoginProvider." followed by the value's name.
QString toString(LoginProvider provider);

// The outcome of a sign-in, sign-up or recovery attempt. `message` is empty on a successful
// sign-in or sign-up and exactly "Cancelled" when the user abandoned a browser sign-in.
struct LoginResult {
    bool success = false;
    QString message;

    static LoginResult ok(QString message = {}) { return {true, std::move(message)}; }
    static LoginResult failed(QString message) { return {false, std::move(message)}; }
};
