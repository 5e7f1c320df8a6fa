#pragma once

#include <QCoroTask>

// The social providers' own sign-out: the identity service's authentication and Facebook Login.
class ProviderSignOut {
public:
    virtual ~ProviderSignOut() = default;
    // Whether the identity service holds an initialised app (never so in this edition).
    virtual bool identityServiceInitialised() const = 0;
    virtual QCoro::Task<void> identitySignOut() = 0;
    virtual QCoro::Task<void> facebookLogOut() = 0;
};
