/*
 * Runs provider sign-in for the screens. The browser bridge returns the provider's data as a CBOR
 * map, the token is taken from it, and AuthApiService::login does the rest. Each sign-in catches
 * every exception and turns its errorText into a failed LoginResult. An outcome of none becomes
 * the fixed "Cancelled" failure, and a map without the token becomes a text built from its "_diag"
 * or from its keys. signOut looks up the registry's provider sign-out facility, signs out of the
 * identity service only when it is initialised, then logs out of Facebook.
 */
#include "auth/social_auth_service.h"

#include "auth/auth_api_service.h"
#include "auth/social_login_bridge.h"
#include "core/app_error.h"
#include "core/console.h"
#include "core/registry.h"
#include "platform/provider_sign_out.h"

namespace {

// Failure text for a bridge outcome of none, which means the user did not finish in time or the
// browser did not start.
const QString cancelled = QStringLiteral("Cancelled");

// The text under `key`, none when absent or null; anything else is a failure.
std::optional<QString> textField(const QCborMap& map, const QString& key) {
    // A value that is present but not a string throws AppError, for example {"idToken": 5}. Inside
    // the sign-in methods their catch turns that into a failed result.
    const QCborValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw AppError(QStringLiteral("The provider data's %1 is not a text").arg(key));
    }
    return value.toString();
}

// "<Provider> desktop: " and the diagnostic, or the keys that were there instead of the token.
QString withoutToken(const QString& prefix, const QString& token, const QCborMap& outcome) {
    // With {"_diag": "provider: access_denied"} the result is "Google desktop: provider:
    // access_denied". Without "_diag" the map's keys follow, joined by commas. A non-text "_diag"
    // throws instead.
    if (const auto diag = textField(outcome, QStringLiteral("_diag"))) {
        return prefix + *diag;
    }
    QStringList keys;
    for (const QCborValue& key : outcome.keys()) {
        keys << key.toString();
    }
    return prefix + QStringLiteral("senza %1 (chiavi: %2)").arg(token, keys.join(u','));
}

} // namespace

QCoro::Task<LoginResult> SocialAuthService::signInWithGoogle() {
    try {
        Console::line(QStringLiteral("🔐 Starting Google Sign In flow..."));
        const SocialBridge::Outcome outcome =
            co_await SocialBridge::openSocialLoginDesktop(QStringLiteral("google"));
        // Timeout and a browser that did not start both land here, so the user sees them as a
        // cancellation.
        if (!outcome) {
            co_return LoginResult::failed(cancelled);
        }
        // The login call's result is returned unchanged, so a backend refusal reaches the caller
        // as it stands.
        if (const auto idToken = textField(*outcome, QStringLiteral("idToken"))) {
            LoginArgs args;
            args.googleToken = *idToken;
            co_return co_await AuthApiService::login(LoginProvider::google, args);
        }
        co_return LoginResult::failed(
            withoutToken(QStringLiteral("Google desktop: "), QStringLiteral("idToken"), *outcome));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        Console::line(QStringLiteral("🔐 EXCEPTION IN GOOGLE SIGN IN: ") + text);
        co_return LoginResult::failed(text);
    }
}

QCoro::Task<LoginResult> SocialAuthService::signInWithFacebook() {
    try {
        const SocialBridge::Outcome outcome =
            co_await SocialBridge::openSocialLoginDesktop(QStringLiteral("facebook"));
        if (!outcome) {
            co_return LoginResult::failed(cancelled);
        }
        if (const auto token = textField(*outcome, QStringLiteral("accessToken"))) {
            LoginArgs args;
            args.fbAccessToken = *token;
            // The email is optional. It is none when absent or null, and a non-text value throws
            // into the catch below.
            args.email = textField(*outcome, QStringLiteral("email"));
            co_return co_await AuthApiService::login(LoginProvider::facebook, args);
        }
        co_return LoginResult::failed(withoutToken(QStringLiteral("Facebook desktop: "),
                                                   QStringLiteral("accessToken"), *outcome));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        Console::line(QStringLiteral("Facebook sign in error: ") + text);
        co_return LoginResult::failed(text);
    }
}

QCoro::Task<LoginResult> SocialAuthService::signInWithApple() {
    // Returns at once: no browser is opened and no request is made.
    co_return LoginResult::failed(appleUnsupportedMessage);
}

QCoro::Task<void> SocialAuthService::signOut() {
    ProviderSignOut* providers = nullptr;
    try {
        // The registry lookup may throw. Catching it turns a missing facility into a silent no-op.
        providers = &Registry::instance().providerSignOut();
    } catch (...) {
        co_return; // no provider facility: nothing to sign out of
    }
    // When the identity sign-out fails, the method returns early, so Facebook logout is skipped on
    // that path.
    if (providers->identityServiceInitialised()) {
        try {
            co_await providers->identitySignOut();
        } catch (...) {
            Console::line(QStringLiteral("Error signing out: ") +
                          errorText(std::current_exception()));
            co_return;
        }
    }
    try {
        // Attempted whether or not the identity service was initialised.
        co_await providers->facebookLogOut();
    } catch (...) {
        // Facebook Login's failures are swallowed without a line.
    }
}
