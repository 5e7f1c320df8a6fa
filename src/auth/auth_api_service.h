#pragma once

#include "auth/login_result.h"

#include <QCoroTask>
#include <QString>
#include <optional>

struct ApiResponse;

// The optional texts of a sign-in; each provider's request uses only its own.
struct LoginArgs {
    std::optional<QString> email;
    std::optional<QString> fbAccessToken;
    std::optional<QString> googleToken;
    std::optional<QString> password;
    std::optional<QString> username;
};

// The backend's account endpoints: sign-in, account creation and password recovery. Nothing
// here throws: every operation ends in a LoginResult.
class AuthApiService {
public:
    static QCoro::Task<LoginResult> login(LoginProvider provider, LoginArgs args = {});
    // Account creation ("register" is a keyword of the language).
    static QCoro::Task<LoginResult> registerAccount(QString email, QString password,
                                                    QString username);
    static QCoro::Task<LoginResult> recoverPassword(QString email);

    // The reply of login or registerAccount as a result; saves the session when the reply holds
    // both a user id and a login key.
    static QCoro::Task<LoginResult> parseLoginResponse(ApiResponse response);
};
