#pragma once

#include "auth/login_result.h"

#include <QCoroTask>

// Provider sign-in for the screens, through the browser bridge; never throws.
class SocialAuthService {
public:
    static QCoro::Task<LoginResult> signInWithGoogle();
    static QCoro::Task<LoginResult> signInWithFacebook();
    // Not available on this platform: a fixed failure, without browser or request.
    static QCoro::Task<LoginResult> signInWithApple();
    // The providers' own sign-out; every failure is swallowed.
    static QCoro::Task<void> signOut();
};
