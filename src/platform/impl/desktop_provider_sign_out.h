#pragma once

#include "platform/provider_sign_out.h"

// On the desktop the provider sign-in runs in the browser, so the program holds no provider
// session of its own: the identity service is never initialised and Facebook Login has nothing
// to log out.
class DesktopProviderSignOut : public ProviderSignOut {
public:
    bool identityServiceInitialised() const override { return false; }
    QCoro::Task<void> identitySignOut() override { co_return; }
    QCoro::Task<void> facebookLogOut() override { co_return; }
};
